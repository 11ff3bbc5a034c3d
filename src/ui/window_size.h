#pragma once
// The size of the main window: Options > Window Size.
//
// The window is laid out at its design size; the editor shows it larger by
// the toolkit's own scaling, chosen before the application object exists
// (QT_SCALE_FACTOR from the configured size). Every widget, font, meter and
// graph is then painted at the screen's full resolution. A new size takes a
// new start: the editor restarts itself at once when that loses nothing (not
// linked, settings and presets as they were at start), else the size applies
// at the next start. "Follow the Screen" leaves the scale to the platform.
//
// The maximise button picks the largest size that fits the screen the same
// way.

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace qsr {

class Banks;
class Prompter;

// The configuration file as the editor uses it, found before the application
// object exists.
QString ConfigFilePathBeforeApp();

// Sets the toolkit's scaling for a size in percent (kFollowScreenSize leaves
// the platform's scale). Must run before the application object is made. The
// environment as it was before is kept for a restart.
void ApplyWindowSizeBeforeApp(int percent);
// The size this run was started with (as given to ApplyWindowSizeBeforeApp).
int WindowSizeInEffect();
// The environment the editor was started with (a restart gets it back, so
// that the new start applies the size it reads from the configuration).
QProcessEnvironment StartEnvironment();

// Starts the editor again with its arguments and closes this one. False
// (this one goes on) when the new one could not be started.
bool RestartEditor(QWidget* mainWindow);

// What the size menu works with.
struct WindowSizeParts {
    QWidget* window = nullptr;  // the main window
    QMenu* options = nullptr;   // the submenu goes here
    Banks* banks = nullptr;     // current settings and both preset banks
    Prompter* prompter = nullptr;
    std::string configPath;     // "" = the choice is kept for this run only
    // True when something a restart would lose is not in the settings and
    // presets: a link, an open dialog, a loaded measurement, a display option.
    std::function<bool()> otherState;
};

class WindowSizeMenu : public QObject {
    Q_OBJECT
public:
    WindowSizeMenu(const WindowSizeParts& parts, QObject* parent);

    QMenu* Menu = nullptr;  // "Window &Size"
    // "Follow the &Screen", then 100 %, 125 %, 150 %, 200 %.
    std::array<QAction*, 5> Items{};
    QAction* Item(int percent) const;

    // The size the configuration holds (the checked item).
    int configured() const { return configured_; }
    // The size this run shows.
    int inEffect = 0;

    // A size chosen (menu or maximise button): saved, then the editor
    // restarts (when that loses nothing and the user agrees) or the user is
    // told that it applies at the next start. Nothing happens for the size
    // the window already has.
    void Choose(int percent);
    // The maximise button: the largest size that fits the window's screen.
    void MaximiseClicked();
    // The largest size that fits the window's screen.
    int LargestFittingSize() const;

    // Takes the settings and presets as they are now as the state a restart
    // reproduces (the start with its --set file).
    void RememberStartState();
    // True when a restart now would lose nothing.
    bool NothingToLose() const;

    // Restarts the editor (false: it could not); tests replace it.
    std::function<bool()> restart;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<uint8_t> StateImage() const;
    WindowSizeParts parts_;
    QActionGroup* group_ = nullptr;
    int configured_ = 0;
    bool maximising_ = false;  // a maximised window is being put back
    std::vector<uint8_t> startState_;
};

}  // namespace qsr

namespace qsr {

// The size a start of the editor uses: the one --screenshot-scale names, the
// design size for --screenshot (the pictures are compared between runs),
// else the one configured in the file at configPath.
int WindowSizeForStart(int argc, char** argv, const std::string& configPath);

}  // namespace qsr

#pragma once
// The editor's main window `TForm1` and the application object that owns the
// device model, the preset banks, the configuration, the device link and the
// windows created once at start-up.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model/ports.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidgetAction;

namespace qsr {

class TForm1;
class TProgressForm;
class TAboutBox;
class TFormFiler;
class TErrorPopup;
class TStoreForm;
class TStLinkForm;
class TOutStLinkForm;

// The four numbered preset submenus.
enum PresetMenu { STORE_INT = 0, STORE_CARD = 1, RECALL_INT = 2, RECALL_CARD = 3 };
constexpr int kPresetCount = 60;

// Page indices of PageControl1, in tab order.
enum PageIndex {
    PAGE_DISPLAY = 0,
    PAGE_UTILITY,
    PAGE_ROUTING,
    PAGE_XOVER,
    PAGE_EQ,
    PAGE_DYN1,
    PAGE_DYN2,
    PAGE_LIMITER,
    PAGE_LONGDELAY,
    PAGE_SHORTDELAY,
    PAGE_COUNT
};

// Start-up options from the command line.
struct RemoteOptions {
    std::string port;           // --port: a serial device path or "COMn"
    std::string screenshotDir;  // --screenshot: render the windows and exit
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- widgets ----
    QWidget* ToolBar2 = nullptr;     // input selector buttons (left)
    QWidget* ToolBar1 = nullptr;     // output selector buttons (right)
    QTabWidget* PageControl1 = nullptr;
    std::array<QWidget*, PAGE_COUNT> Pages{};
    QWidget* Display = nullptr;
    QWidget* Utility = nullptr;
    QWidget* Routing = nullptr;
    QWidget* XOver = nullptr;
    QWidget* Eq = nullptr;
    QWidget* Dyn1 = nullptr;
    QWidget* Dyn2 = nullptr;
    QWidget* Limiter = nullptr;
    QWidget* LongDelay = nullptr;
    QWidget* ShortDelay = nullptr;
    QWidget* StripArea = nullptr;    // the ten channel strips live here
    QStatusBar* MainStatus = nullptr;
    std::array<QLabel*, 3> StatusPanels{};

    // ---- main menu ----
    QMenu* File1 = nullptr;
    QAction* LoadSet = nullptr;
    QAction* SaveCurrentSet1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* LoadIntPresets = nullptr;
    QAction* SaveIntPreset = nullptr;
    QAction* SaveIntPresetsAs = nullptr;
    QAction* LoadCardPresets = nullptr;
    QAction* SaveCardPresets1 = nullptr;
    QAction* SaveCardPresetsAs = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Storeto = nullptr;
    QMenu* Recallnr1 = nullptr;
    std::array<QMenu*, 4> PresetMenus{};  // StoreToInt, StoreToCard, RecallFromInt, RecallFromCard
    QAction* Connection1 = nullptr;
    QAction* QuickSynchronizeToQSR1 = nullptr;
    QMenu* Options1 = nullptr;
    QActionGroup* DelayUnitGroup = nullptr;
    QAction* miDelayinT = nullptr;
    QAction* miDelayinM = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* About1 = nullptr;

    // ---- ActionList1 ----
    QAction* Load = nullptr;
    QAction* SaveSet = nullptr;
    QAction* SaveSetAs = nullptr;
    QAction* SavePreset = nullptr;
    QAction* SavePreAs = nullptr;
    QAction* Quit = nullptr;
    QAction* SyncToQSR = nullptr;
    QAction* Help = nullptr;
    QAction* SyncToPc = nullptr;
    QAction* Add = nullptr;
    QAction* Delete = nullptr;
    QAction* Copy = nullptr;
    QAction* Paste = nullptr;
    std::vector<QAction*> ActionList1;

    // Item n (0..59) of a preset submenu. The action carries the caption, the
    // tick and the lock image; its data() is the tag n.
    QAction* PresetItem(PresetMenu menu, int n) const { return presetItems_[menu][n]; }
    // The widget that shows a preset submenu's items in three columns of 20.
    QWidget* PresetGridWidget(PresetMenu menu) const { return presetGrids_[menu]; }

    // Fixes the window at the design size, or larger where the platform font
    // needs more room; call again after inserting page or strip widgets.
    void FitToContents();

    // The page shown first.
    static constexpr int kFirstPage = PAGE_ROUTING;

signals:
    // A preset menu item was clicked: menu, item tag 0..59.
    void presetItemClicked(int menu, int n);
    // A page became the shown one.
    void pageShown(int page);

private:
    void BuildMenus();
    void BuildActions();
    void BuildPresetMenus();
    void BuildLayout();

    std::array<std::array<QAction*, kPresetCount>, 4> presetItems_{};
    std::array<QWidget*, 4> presetGrids_{};
};

}  // namespace qsr

#pragma once
// The ten channel strips at the bottom of the main window (inputs A, B, C,
// Sum and outputs 1..6: level meter, gain fader, gain box, mute box) and the
// ten selector buttons in the two toolbars at the window's edges, which
// choose the channel the editor pages work on.
//
// What the main window does with it:
//   auto* strips = new ChannelStrips(StripArea, model, screens, inputSelectorBar, outputSelectorBar);
//       (after BuildScreens; the strips attach themselves to screen 0)
//   on every tab change:          strips->PageShown(ScreenOfPage(page));
//   page re-show requests:        strips->showPage = [..](int screen) { show that page again };
//       (when unset, PageShown(screen) is run again)
//   from ModelHooks::onSelectionChanged: strips->UpdateSelectionMarks();
//   from the link's StatusSink:   strips->setLevel(meter, v); strips->setLimiterMark(o, on);
// Pages of later issues register what their Show handler adds after the
// common part:                    strips->onPageShown[SCREEN_EQ] = [..] { ... };
// and, for the X-Over and Long Delay pages, the hooks below.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "model/screens.h"

namespace qsr {

class VuMeter;
class ValueEditor;

constexpr int kStripChannels = 10;  // A, B, C, Sum, 1..6
constexpr int kStripPanelWidth = 63;
constexpr int kStripPanelHeight = 161;

// The canonical gain text of a step value ("0 dB", "-4.5 dB", "15 dB").
QString GainText(int value);

class ChannelStrips : public QWidget {
    Q_OBJECT
public:
    // inputBar / outputBar: where the selector buttons go (the main window's
    // inputSelectorBar and outputSelectorBar); when null, the strips make their own bars,
    // reachable through inputToolBar() / outputToolBar().
    ChannelStrips(QWidget* parent, Model& model, Screens& screens, QWidget* inputBar = nullptr,
                  QWidget* outputBar = nullptr);

    // ---- widgets by channel k = 0..9 (A, B, C, Sum, 1..6) ----
    QFrame* Panel(int k) const { return panels_[idx(k)]; }        // InputPnl1..4, OutPnl1..6
    QSlider* Fader(int k) const { return faders_[idx(k)]; }       // FaderA .. Fader6
    QLineEdit* GainEdit(int k) const { return edits_[idx(k)]; }   // InEditA .. OutEdit6
    QCheckBox* Mute(int k) const { return mutes_[idx(k)]; }       // MuteA .. Mute6
    QToolButton* Selector(int k) const { return selectors_[idx(k)]; }  // InA .. Out6
    ValueEditor* GainEditor(int k) const { return editors_[idx(k)]; }
    // Level meters 0..8: MeterA, MeterB, MeterC, Meter1..Meter6 (Sum has none).
    VuMeter* Meter(int m) const { return meters_[static_cast<size_t>(m)]; }
    QLabel* Labelim(int o) const { return labelim_[static_cast<size_t>(o)]; }  // Labelim1..6
    QWidget* inputToolBar() const { return inputBar_; }
    QWidget* outputToolBar() const { return outputBar_; }

    // ---- level display (fed by the device link's status) ----
    void setLevel(int meter, int value);          // meter 0..8, value 0..7
    void setLimiterMark(int output, bool on);     // output 0..5: "Limit" red while on

    // ---- selector buttons ----
    // The main window's page activation: activates the page's screen, sets
    // which selector buttons are usable and pressed, then runs the page's
    // onPageShown entry.
    void PageShown(int screen);
    // A click on selector c (InAClick / Out1Click), also run when the model
    // selects a module by itself.
    void onSelectorClicked(int c);
    // Enables the input and output selector groups.
    void EnableSelectors(bool inputs, bool outputs);
    // Releases all, then presses the channels in `pressed` (bit k = channel k).
    void PressSelectors(unsigned pressed);
    // Shows the selection marks of the modules (1 selected, 3 stereo partner).
    void UpdateSelectionMarks();
    // The model's selected module changed (ModelHooks::onSelectionChanged):
    // the channel of the EQ and dynamics pages, and for an output the output
    // of the X-Over and Limiter pages, follow it, so that a page shown later
    // edits the module that is marked as selected; when such a page is the
    // one shown, it is shown again and its following bindings rebind.
    void FollowSelectedModule(int modix);
    // Colour image of an output's selector (0 A red, 1 B yellow, 2 C blue,
    // 3 Sum green); the routing page keeps it equal to the output's source.
    void SetOutputImage(int output, int image);
    int OutputImage(int output) const { return outputImages_[static_cast<size_t>(output)]; }
    // An output's source (control 65) was refreshed from the model: its
    // selector image follows and, when the list changed while the X-Over or
    // Display page is shown, that page is shown again. Until the Routing page
    // binds its lists, the strips bind Routing1..6 to this; the Routing page's
    // list refresh calls it after setting the list.
    void SourceRefreshed(int output, int source, bool changed);

    // State shared with the pages.
    int selectedChannel = 0;   // EQ and dynamics pages, 0..9
    int currentOutput = 0;     // X-Over and Limiter pages, 0..5
    bool longDelayInputs = true;  // Long Delay page edits the inputs (else outputs)

    // Page hooks.
    std::function<void(int screen)> showPage;              // show a page again
    std::array<std::function<void()>, SCREEN_COUNT> onPageShown{};
    std::function<void(int previousOutput)> onXOverOutputLeaving;  // old handles transparent
    std::function<void(bool inputs)> onLongDelayGroup;      // markers, editors
    // The Sum / Setup and Routing style pages have nothing to add here.

    // Shift-click handling of MuteA / Mute1 (exposed for the event filter).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static size_t idx(int k) { return static_cast<size_t>(k); }
    void BuildStrip(int k);
    void BuildSelectors(QWidget* inputBar, QWidget* outputBar);
    void GroupMute(int master);
    void ReShow(int screen);

    Model& model_;
    Screens& screens_;
    std::array<QFrame*, kStripChannels> panels_{};
    std::array<QSlider*, kStripChannels> faders_{};
    std::array<QLineEdit*, kStripChannels> edits_{};
    std::array<ValueEditor*, kStripChannels> editors_{};
    std::array<QCheckBox*, kStripChannels> mutes_{};
    std::array<QToolButton*, kStripChannels> selectors_{};
    std::array<VuMeter*, 9> meters_{};
    std::array<QLabel*, 6> labelim_{};
    std::array<int, 6> outputImages_{};
    QWidget* inputBar_ = nullptr;
    QWidget* outputBar_ = nullptr;
    bool shiftRelease_[2] = {false, false};  // MuteA, Mute1: last mouse release had Shift
    int followedModix_ = -1;
};

}  // namespace qsr

#pragma once
// The Long Delay tab: the delays of the four inputs (left) and the long
// delays of the six outputs (right), each with its on switch, the "Stack
// Link" of the output delays, and the ruler with a marker per delay in the
// middle. The selector buttons choose which group is edited; the other
// group's editors are disabled. Delays are shown and typed in the delay
// display mode (time, metres or feet) with the model's temperature factors
// of the moment, so a new temperature, correction or unit shows at once.
//
// What the main window does with it:
//   auto* page = new LongDelayPage(LongDelay, model, screens, strips, [..] { return DelayDisplayMode; });
//   unit or factor changes while shown:  page->onShown() (through onTabShown)
//   an output's source changed:          page->DrawMarkers();

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <functional>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class ChannelStrips;
class DelayRuler;
class SpinButtons;
class ValueEditor;

class LongDelayPage : public EditorPage {
    Q_OBJECT
public:
    LongDelayPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips,
                  std::function<int()> delayMode);

    // The page's part of showing (after the selector buttons of the current
    // group are set): texts in the current unit, markers, editors enabled.
    void Fill();
    // The markers of the current group.
    void DrawMarkers();
    // Enables the editors of one group and disables the other's.
    void EnableGroup(bool inputs);
    // Rewrites every delay text (unit or factors changed).
    void Redisplay();
    // A marker of row `tag` dragged to pixel position p.
    void MarkerDrag(int tag, int p);
    // The mouse wheel over the marker of row `tag`: its delay moves by `steps`.
    void MarkerWheel(int tag, int steps);
    bool InputsShown() const;

    std::array<QLineEdit*, 4> DelayEdits{};       // DelayA, DelayB, DelayC, DelaySum
    std::array<SpinButtons*, 4> DelaySpins{};     // DelaySpinA ..
    std::array<ValueEditor*, 4> DelayEditors{};
    std::array<QCheckBox*, 4> cbInDelOn{};        // cbInDelOn1..4
    std::array<QLineEdit*, 6> LDelayEdits{};      // LDelay1..6
    std::array<SpinButtons*, 6> LDelaySpins{};
    std::array<ValueEditor*, 6> LDelayEditors{};
    std::array<QCheckBox*, 6> cbOutDelOn{};       // cbOutDelOn1..6
    QCheckBox* cbDelLinkOn = nullptr;             // "Stack Link"
    DelayRuler* Ruler = nullptr;

private:
    void showPage() override { Fill(); }
    std::function<int()> delayMode_;
    bool localInputs_ = true;  // the group without selector buttons (tests)
};

}  // namespace qsr

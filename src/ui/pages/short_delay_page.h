#pragma once
// The Short Delay tab: the short delay of each output (left), the ruler with
// a marker per output in the colour of its source (middle), and each
// output's polarity and phase (right). Delays are shown and typed in the
// delay display mode with the model's temperature factors of the moment.
//
// What the main window does with it:
//   auto* page = new ShortDelayPage(ShortDelay, model, screens, strips, [..] { return DelayDisplayMode; });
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

class ShortDelayPage : public EditorPage {
    Q_OBJECT
public:
    ShortDelayPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips,
                   std::function<int()> delayMode);

    // The page's part of showing: texts in the current unit, markers drawn.
    void Fill();
    void DrawMarkers();
    void Redisplay();
    // The marker of output `tag` dragged to pixel position p.
    void MarkerDrag(int tag, int p);
    // The mouse wheel over the marker of row `tag`: its delay moves by `steps`.
    void MarkerWheel(int tag, int steps);

    std::array<QLineEdit*, 6> SDelayEdits{};     // SDelay1..6
    std::array<SpinButtons*, 6> SDelaySpins{};   // SDelaySpin1..6
    std::array<ValueEditor*, 6> SDelayEditors{};
    std::array<QCheckBox*, 6> InvPol{};          // InvPol1..6
    std::array<QLineEdit*, 6> PhaseEdits{};      // Phase1..6
    std::array<SpinButtons*, 6> PhaseSpins{};    // PhaseSpin1..6
    std::array<ValueEditor*, 6> PhaseEditors{};
    DelayRuler* Ruler = nullptr;

private:
    void showPage() override { Fill(); }
    std::function<int()> delayMode_;
};

}  // namespace qsr

#pragma once
// The Limiter tab: the limiters of all six outputs, one row each (switch,
// threshold, release), the transfer curve of the selected output's limiter
// on LimGraph and its two meters fed by the device's status.
//
// What the main window does with it:
//   auto* page = new LimiterPage(Limiter, model, screens, strips);
//   page->setSelectors(&session.pages());   // the status request's selector
//   the status sink's setLimMeters(v1, v2) -> page->SetMeters(v1, v2)
//   showing the tab runs strips->PageShown(SCREEN_LIMITER) (onShown);
//   hiding it runs LimiterHide by itself.
// The selected output is the strips' currentOutput, shared with X-Over.

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>
#include <array>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

class QHideEvent;

namespace qsr {

class ChannelStrips;
class MeterPanel;
class SpinButtons;
class TransferGraph;
class TransferGraphFrame;
class VuMeter;
class ValueEditor;
struct PageSelectors;

class LimiterPage : public EditorPage {
    Q_OBJECT

public:
    LimiterPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips = nullptr);

    void setSelectors(PageSelectors* selectors);
    // Tab hidden: no meters requested (-2); the meters fall to 0.
    void LimiterHide();
    // The output whose meters are requested: 0..5, -1 while its limiter is
    // off, -2 while the page is hidden.
    int LimMeterChannel() const { return meterChannel_; }
    void SetMeters(int vu1, int vu2);
    // The selected output 0..5.
    int CurrentOutput() const;
    // Selects output o as its output button does.
    void SelectOutput(int o);
    // Recomputes the limiter curve of the selected output from the model;
    // repaints only when it changed.
    void RefreshGraph();

    std::array<QCheckBox*, 6> LimitOn{};
    // The output number beside each switch is drawn in bold for the
    // selected output.
    bool RowMarked(int o) const { return o == markedRow_; }
    std::array<QLineEdit*, 6> ThresDB{};
    std::array<SpinButtons*, 6> ThresSpin{};
    std::array<QLineEdit*, 6> LimRel{};
    std::array<SpinButtons*, 6> LimRelSpin{};
    std::array<ValueEditor*, 6> ThresEditors{};
    std::array<ValueEditor*, 6> ReleaseEditors{};
    TransferGraph* LimGraph = nullptr;
    TransferGraphFrame* GraphFrame = nullptr;
    MeterPanel* LimVuPanel = nullptr;
    VuMeter* LimVu1 = nullptr;
    VuMeter* LimVu2 = nullptr;

    // Mirrors of controls 71 and 72 of outputs 1..6.
    std::array<int, 6> LimThresIndex{};
    std::array<int, 6> LimReleaseIndex{};

protected:
    void hideEvent(QHideEvent* event) override;
    // The column captions and the row numbers (texts drawn by the page
    // itself: cheaper to repaint than nine labels).
    void paintEvent(QPaintEvent* event) override;

private:
    // Tab shown: the meters pointed at the selected output when its limiter
    // is on (else -1), graph redrawn, its row marked.
    void showPage() override;
    void onLimiterToggled(int o, bool checked);
    void MarkCurrentRow();
    void UpdateMeterChannel();
    void SetMeterChannel(int channel);

    PageSelectors* selectors_ = nullptr;
    int meterChannel_ = -2;
    int markedRow_ = -1;
    int ownOutput_ = 0;  // the selected output without a strips object
    bool shown_ = false;
};

}  // namespace qsr

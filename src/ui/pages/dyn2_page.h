#pragma once
// The Dyn 2 tab: the level behaviour of the selected channel's dynamic EQ
// (threshold, ratio, attack, release), its static transfer curve on
// Dyn2Graph and the three dynamics meters fed by the device's status.
//
// What the main window does with it:
//   auto* page = new Dyn2Page(Dyn2, model, screens, strips);
//   page->setSelectors(&session.pages());   // the status request's selector
//   the status sink's setDynMeters(v1, v2, v3) -> page->SetMeters(v1, v2, v3)
//   showing the tab runs strips->PageShown(SCREEN_DYN2) (onShown); hiding
//   the tab runs Dyn2Hide by itself.

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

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

class Dyn2Page : public EditorPage {
    Q_OBJECT

public:
    Dyn2Page(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips = nullptr);

    // Where the page tells the status request which channel it shows (may
    // be null: then only DynMeterChannel() knows).
    void setSelectors(PageSelectors* selectors);
    // Tab hidden: no meters requested; the meters fall to 0.
    void Dyn2Hide();
    // The channel whose meters are requested, 0..9, or -2 while hidden.
    int DynMeterChannel() const { return meterChannel_; }
    // The three meters as the device reports them.
    void SetMeters(int vu1, int vu2, int vu3);
    // The module the page edits (1..10).
    int ChannelModix() const;
    // Recomputes the transfer curve from the model (the main timer calls it
    // while the page is shown: the dynamic EQ gain and the output's source
    // have no binding on this page). Repaints only when the curve changed.
    void RefreshGraph();

    QLineEdit* DynThresDB = nullptr;
    SpinButtons* DynThresSpin = nullptr;
    QComboBox* Ratio = nullptr;
    QLineEdit* AtckEdit = nullptr;
    SpinButtons* AtckSpin = nullptr;
    QLineEdit* RelEdit = nullptr;
    SpinButtons* RelSpin = nullptr;
    TransferGraph* Dyn2Graph = nullptr;
    TransferGraphFrame* GraphFrame = nullptr;
    MeterPanel* DynVuPanel = nullptr;
    VuMeter* DynVu1 = nullptr;
    VuMeter* DynVu2 = nullptr;
    VuMeter* DynVu3 = nullptr;
    ValueEditor* ThresEditor = nullptr;
    ValueEditor* AttackEditor = nullptr;
    ValueEditor* ReleaseEditor = nullptr;

    // Mirrors of the bound controls 12, 11, 9 and 10.
    int DynThresIndex = 0;
    int DynRatioIndex = 0;
    int DynAttackIndex = 0;
    int DynReleaseIndex = 0;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Tab shown: meters requested for the selected channel, graph redrawn.
    void showPage() override;
    void SetMeterChannel(int channel);

    PageSelectors* selectors_ = nullptr;
    int meterChannel_ = -2;
};

}  // namespace qsr

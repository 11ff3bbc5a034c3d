/*
 * Implements the Dyn 2 tab. It builds the threshold, ratio, attack and release controls bound to
 * the Dyn 2 screen, a transfer graph of the channel's dynamic EQ and a panel of three meters.
 * Threshold and ratio changes refresh the curve, which RefreshGraph computes from the module's
 * DynGain, DynThres and Ratio values. The page tells the status request which channel's meters it
 * wants through the selectors' dynChannel. That is the channel index while the page is shown and
 * -2 once it is hidden, when the meters are also set to 0. SetMeters takes the three levels from
 * the status sink.
 */
#include "ui/pages/dyn2_page.h"

#include <QHideEvent>
#include <QLabel>

#include "editors/transfer_curves.h"
#include "link/incoming.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/meter_panel.h"
#include "ui/strips.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"

namespace qsr {

Dyn2Page::Dyn2Page(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_DYN2) {
    setObjectName(QStringLiteral("Dyn2Page"));

    MakeCaption(QStringLiteral("Threshold"), 8, 4, 100);
    DynThresDB = MakeEdit("DynThresDB", QStringLiteral("-60 dB"), 8, 18, 70);
    DynThresSpin = MakeSpin("DynThresSpin", DynThresDB);
    MakeCaption(QStringLiteral("Ratio"), 8, 52, 100);
    Ratio = MakeList("Ratio", kRatioTexts, 8, 66, 85);
    MakeCaption(QStringLiteral("Attack"), 8, 100, 100);
    AtckEdit = MakeEdit("AtckEdit", QStringLiteral("1 ms"), 8, 114, 70);
    AtckSpin = MakeSpin("AtckSpin", AtckEdit);
    MakeCaption(QStringLiteral("Release"), 8, 148, 100);
    RelEdit = MakeEdit("RelEdit", QStringLiteral("20 ms"), 8, 162, 70);
    RelSpin = MakeSpin("RelSpin", RelEdit);

    Dyn2Graph = new TransferGraph;
    Dyn2Graph->setObjectName(QStringLiteral("Dyn2Graph"));
    GraphFrame = new TransferGraphFrame(Dyn2Graph, {"-90", "-75", "-60", "-45", "-30", "-15", "0"}, this);
    GraphFrame->setObjectName(QStringLiteral("Dyn2GraphFrame"));
    const QSize frame = GraphFrame->sizeHint();
    // The graph's corner at (168, 6) of the page.
    GraphFrame->setGeometry(168 - GraphFrame->graphOrigin().x(), 6 - GraphFrame->graphOrigin().y(), frame.width(),
                            frame.height());
    // A graph origin lower than 6 would give a negative top. Clamping it to 0 puts the graph's
    // corner below y = 6.
    if (GraphFrame->y() < 0) GraphFrame->move(GraphFrame->x(), 0);

    DynVu1 = CreateVuMeter(VuMeterRole::DynVu1);
    DynVu1->setObjectName(QStringLiteral("DynVu1"));
    DynVu2 = CreateVuMeter(VuMeterRole::DynVu2);
    DynVu2->setObjectName(QStringLiteral("DynVu2"));
    DynVu3 = CreateVuMeter(VuMeterRole::DynVu3);
    DynVu3->setObjectName(QStringLiteral("DynVu3"));
    // The gain pair meets at 0 dB: the upper meter rises with a cut, the
    // lower one falls with a boost, so the scale reads signed values.
    DynVuPanel = new MeterPanel(DynVu1, {DynVu2, DynVu3}, InputLevelScale(),
                                {"\u22129", "\u22126", "\u22123", "0", "+3", "+6", "+9"}, this);
    DynVuPanel->setObjectName(QStringLiteral("DynVuPanel"));
    // Sits 8 pixels right of the graph frame, 2 pixels from the top.
    DynVuPanel->move(GraphFrame->x() + frame.width() + 8, 2);

    // Covers whichever of the graph frame and the meter panel reaches lower, plus 2 pixels.
    setMinimumSize(DynVuPanel->x() + DynVuPanel->width() + 2,
                   std::max(GraphFrame->y() + frame.height(), DynVuPanel->y() + DynVuPanel->height()) + 2);

    // Bindings of the Dyn 2 screen.
    ScreenBindings& scr = screens_[SCREEN_DYN2];
    ControlBinding* tb = scr.Find("DynThresDB");
    ThresEditor = new ValueEditor(DynThresDB, tb, ControlEditorRules(model_, kInputAModix, ctl::DynThres), this);
    ThresEditor->attachSpin(DynThresSpin);
    // Every send and every refresh that reaches this mirror also recomputes the curve.
    KeepCopy(ThresEditor, DynThresIndex, [this](bool) { RefreshGraph(); });
    // An unreadable number shows the current value again (and hands it over
    // unchanged, which the model ignores).
    ThresEditor->onUnreadable = [this](const QString&) { ThresEditor->apply(ThresEditor->working()); };

    // Without a Ratio binding the list stays unbound and DynRatioIndex keeps 0.
    if (ControlBinding* rb = scr.Find("Ratio"))
        BindList(
            *rb, Ratio,
            [this](int index) {
                DynRatioIndex = index;
                RefreshGraph();
            },
            [this](bool changed) {
                // The mirror is read from the list after every refresh, but the graph is redrawn
                // only when the value changed.
                DynRatioIndex = Ratio->currentIndex();
                if (changed) RefreshGraph();
            });

    ControlBinding* ab = scr.Find("AtckEdit");
    AttackEditor = new ValueEditor(AtckEdit, ab, ControlEditorRules(model_, kInputAModix, ctl::Attack), this);
    AttackEditor->attachSpin(AtckSpin);
    // Attack and release only keep mirrors; the transfer curve does not use them.
    KeepCopy(AttackEditor, DynAttackIndex);
    AttackEditor->onUnreadable = [this](const QString&) { AttackEditor->apply(AttackEditor->working()); };

    ControlBinding* relb = scr.Find("RelEdit");
    ReleaseEditor = new ValueEditor(RelEdit, relb, ControlEditorRules(model_, kInputAModix, ctl::Release), this);
    ReleaseEditor->attachSpin(RelSpin);
    KeepCopy(ReleaseEditor, DynReleaseIndex);
    ReleaseEditor->onUnreadable = [this](const QString&) { ReleaseEditor->apply(ReleaseEditor->working()); };

    RefreshGraph();
}

void Dyn2Page::setSelectors(PageSelectors* selectors) {
    selectors_ = selectors;
    // Selectors set after construction get the current channel at once, which is -2 until the page
    // is first shown.
    if (selectors_) selectors_->dynChannel = meterChannel_;
}

int Dyn2Page::ChannelModix() const { return strips_ ? strips_->selectedChannel + 1 : model_.SelectedModule; }

void Dyn2Page::showPage() {
    // ChannelModix is 1..10, so the meter channel is 0..9.
    SetMeterChannel(ChannelModix() - 1);
    RefreshGraph();
}

void Dyn2Page::Dyn2Hide() {
    // -2 marks the page as hidden for the status request.
    SetMeterChannel(-2);
    // Nothing is requested for the hidden page: its meters show nothing
    // until it is shown and the device reports again.
    SetMeters(0, 0, 0);
}

void Dyn2Page::hideEvent(QHideEvent* event) {
    // Minimising the window hides nothing as far as the page is concerned.
    if (!event->spontaneous()) Dyn2Hide();
    QWidget::hideEvent(event);
}

void Dyn2Page::SetMeterChannel(int channel) {
    meterChannel_ = channel;
    if (selectors_) selectors_->dynChannel = channel;
}

void Dyn2Page::SetMeters(int vu1, int vu2, int vu3) {
    DynVu1->SetProgress(vu1);
    DynVu2->SetProgress(vu2);
    DynVu3->SetProgress(vu3);
}

void Dyn2Page::RefreshGraph() {
    const int modix = ChannelModix();
    const Module* m = model_.module(modix);
    // Only a module with more controls than the DynEqdB index gets a new curve; otherwise the
    // previous curve stays on the graph.
    if (!m || m->count <= ctl::DynEqdB) return;
    Dyn2Graph->setCurve(DynamicsTransferCurve(m->value(ctl::DynGain), m->value(ctl::DynThres), m->value(ctl::Ratio)),
                        ChannelSourceColour(model_, modix));
}

}  // namespace qsr

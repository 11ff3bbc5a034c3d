/*
 * Implements the Dyn 1 tab. ChartDyn draws the selected channel's dynamic band and keeps the
 * computed rows until the band's settings change. Dyn1Handle is the drag box. Dyn1Page lays out
 * the edit boxes and lists, binds them to the Dyn 1 screen and keeps integer mirrors of gain,
 * frequency and Q through KeepCopy. Edits from the boxes, the lists or a handle drag reach the
 * model through the value editors, whose send and refresh hooks move the handle and repaint the
 * chart. showPage and onModelChanged bring the chart's channel and the handle's colour in line
 * with the selected channel.
 */
#include "ui/pages/dyn1_page.h"

#include <QPainter>

#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/strips.h"

namespace qsr {

QColor ChannelSourceColour(const Model& model, int modix) {
    // An input maps to source index modix - kInputAModix. An output uses its Source control's
    // value. Any other modix falls back to source 0.
    if (modix >= kInputAModix && modix < kFirstOutputModix) return SourceColour(modix - kInputAModix);
    if (modix >= kFirstOutputModix && modix <= kLastOutputModix)
        return SourceColour(model.value(modix, ctl::Source));
    return SourceColour(0);
}

// ---------------------------------------------------------------------------
// ChartDyn
// ---------------------------------------------------------------------------
ChartDyn::ChartDyn(QWidget* parent) : ResponseGraph(parent) {
    setObjectName(QStringLiteral("ChartDyn"));
    // Until the first paint, rows() reads a flat line on the zero row.
    rows_.fill(kGraphZeroRow);
}

void ChartDyn::setChannel(Model* model, int modix) {
    // Setting the same model and channel again keeps the cache. Any change clears valid_, which
    // forces a recompute even when the new channel's band equals the cached settings.
    if (model == model_ && modix == modix_) return;
    model_ = model;
    modix_ = modix;
    valid_ = false;
    update();
}

namespace {
bool SameBand(const EqBandSettings& a, const EqBandSettings& b) {
    // Only these five fields are compared, so a change elsewhere in EqBandSettings does not
    // trigger a recompute.
    return a.freqIndex == b.freqIndex && a.qIndex == b.qIndex && a.gainIndex == b.gainIndex && a.type == b.type &&
           a.slope == b.slope;
}
}  // namespace

void ChartDyn::paintGraph(QPainter& p) {
    FillGraph(p, buttonFaceColour());
    DrawZeroLine(p);
    const Module* m = model_ ? model_->module(modix_) : nullptr;
    // With no model or no module, only the background and the zero line are drawn.
    if (!m) return;
    const EqBandSettings s = DynamicBandSettings(*m);
    if (!valid_ || !SameBand(s, settings_)) {
        settings_ = s;
        ComputeBandCurve(s, curve_);
        CurveRows(curve_, rows_);
        valid_ = true;
        // Counts real recomputes only; a repaint that reuses the cached rows leaves it unchanged.
        ++computations_;
    }
    // The colour is looked up on every paint, so a change of the output's source shows without
    // recomputing the curve.
    DrawRows(p, rows_, ChannelSourceColour(*model_, modix_));
}

// ---------------------------------------------------------------------------
// Dyn1Handle
// ---------------------------------------------------------------------------
Dyn1Handle::Dyn1Handle(QWidget* parent) : QWidget(parent), colour_(SourceColour(0)) {
    resize(10, 10);
    setCursor(Qt::SizeAllCursor);
}

void Dyn1Handle::setColour(const QColor& c) {
    if (c == colour_) return;
    colour_ = c;
    update();
}

void Dyn1Handle::setDrawn(bool drawn) {
    if (drawn == drawn_) return;
    drawn_ = drawn;
    update();
}

void Dyn1Handle::paintEvent(QPaintEvent*) {
    // A handle that is not drawn still exists and keeps its place and the mouse; it just paints
    // nothing.
    if (!drawn_) return;
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour_);
    // width() - 1 keeps the 1-pixel pen border inside the 10 x 10 box.
    p.drawRect(0, 0, width() - 1, height() - 1);
}

// ---------------------------------------------------------------------------
// Dyn1Page
// ---------------------------------------------------------------------------
Dyn1Page::Dyn1Page(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_DYN1) {
    setObjectName(QStringLiteral("Dyn1Page"));

    cbDynEqOn = new QCheckBox(QStringLiteral("On"), this);
    cbDynEqOn->setObjectName(QStringLiteral("cbDynEqOn"));
    cbDynEqOn->setGeometry(8, 4, 60, 17);
    MakeCaption(QStringLiteral("Gain"), 8, 22, 100);
    DynGain = MakeEdit("DynGain", QStringLiteral("0 dB"), 8, 36, 70);
    DynGainSpin = MakeSpin("DynGainSpin", DynGain);
    MakeCaption(QStringLiteral("Frequency"), 8, 71, 100);
    DynFreq = MakeEdit("DynFreq", QStringLiteral("20 Hz"), 8, 85, 70);
    DynFreqSpin = MakeSpin("DynFreqSpin", DynFreq);
    lblDynQdB = MakeCaption(QStringLiteral("Q"), 8, 119, 100);
    lblDynQdB->setObjectName(QStringLiteral("lblDynQdB"));
    DynQ = MakeEdit("DynQ", QStringLiteral("1"), 8, 134, 70);
    DynQSpin = MakeSpin("DynQSpin", DynQ);
    // Placed at the same spot as DynQ (8, 134); ShowQOrSlope decides which of the two is visible.
    DynEqdB = MakeList("DynEqdB", kEqSlopeTexts, 8, 134, 86);
    MakeCaption(QStringLiteral("Type"), 8, 161, 100);
    DynKind = MakeList("DynKind", kEqKindTexts, 8, 175, 106);

    Chart = new ChartDyn;
    Chart->setChannel(&model_, ChannelModix());
    ChartFrame = new ResponseGraphFrame(Chart, this);
    ChartFrame->setObjectName(QStringLiteral("ChartDynFrame"));
    // The graph's left edge at x = 120 of the page.
    const QSize frame = ChartFrame->sizeHint();
    // The top stays at 2 whatever the graph origin's y is.
    ChartFrame->setGeometry(120 - ChartFrame->graphOrigin().x(), 2, frame.width(), frame.height());

    dynEqHandle = new Dyn1Handle(this);
    dynEqHandle->setObjectName(QStringLiteral("ImgDyn1"));
    // Keeps the handle above the chart frame so that it gets the mouse presses.
    dynEqHandle->raise();

    // The page is never less than 200 pixels high.
    setMinimumSize(ChartFrame->x() + frame.width() + 2, std::max(ChartFrame->y() + frame.height() + 2, 200));

    // Bindings of the Dyn 1 screen.
    ScreenBindings& scr = screens_[SCREEN_DYN1];
    // A binding missing from the screen leaves the widget unbound. For the value editors, the
    // possibly null binding is passed on as is.
    if (ControlBinding* b = scr.Find("cbDynEqOn")) BindCheckBox(*b, cbDynEqOn);

    ControlBinding* gb = scr.Find("DynGain");
    // The editing rules come from input A's module for every channel.
    GainEditor = new ValueEditor(DynGain, gb, ControlEditorRules(model_, kInputAModix, ctl::DynGain), this);
    GainEditor->attachSpin(DynGainSpin);
    // With WhenChanged, a refresh that brings back the same value skips moving the handle and
    // repainting.
    KeepCopy(GainEditor, DynGainIndex, [this](bool) {
        LayoutHandle();
        Repaint();
    }, CopyRefresh::WhenChanged);
    // An unreadable gain leaves the value and shows it again.
    GainEditor->onUnreadable = [this](const QString&) { GainEditor->redisplay(); };

    ControlBinding* fb = scr.Find("DynFreq");
    FreqEditor = new ValueEditor(DynFreq, fb, ControlEditorRules(model_, kInputAModix, ctl::DynFreq), this);
    FreqEditor->attachSpin(DynFreqSpin);
    KeepCopy(FreqEditor, DynFreqIndex, [this](bool) {
        LayoutHandle();
        Repaint();
    }, CopyRefresh::WhenChanged);
    // An unreadable frequency shows the one in effect again, without a message.
    FreqEditor->onUnreadable = [](const QString&) {};

    ControlBinding* qb = scr.Find("DynQ");
    QEditor = new ValueEditor(DynQ, qb, ControlEditorRules(model_, kInputAModix, ctl::DynQ), this);
    QEditor->attachSpin(DynQSpin);
    KeepCopy(QEditor, DynQIndex, [this](bool) { Repaint(); }, CopyRefresh::WhenChanged);
    QEditor->onUnreadable = [this](const QString&) { QEditor->redisplay(); };

    if (ControlBinding* b = scr.Find("DynEqdB"))
        BindList(*b, DynEqdB, [this](int) { Repaint(); }, [this](bool changed) {
            if (changed) Repaint();
        });
    if (ControlBinding* b = scr.Find("DynKind"))
        BindList(
            *b, DynKind, [this](int index) {
                // Index 1 is the parametric type, which shows Q. Any other index shows the slope
                // list.
                ShowQOrSlope(index == 1);
                Repaint();
            },
            [this](bool changed) {
                ShowQOrSlope(DynKind->currentIndex() == 1);
                if (changed) Repaint();
            });
    // The initial state comes from the list's current index, before any refresh.
    ShowQOrSlope(DynKind->currentIndex() == 1);

    Drag = new DragTracker(dynEqHandle, this);
    Drag->onPress = [this] {
        Dragging = true;
        dynEqHandle->setDrawn(false);
    };
    // Each move applies frequency and gain. Their send hooks call LayoutHandle, so the handle
    // follows the snapped values while it is hidden.
    Drag->onMove = [this](int x, int y) { DragTo(x, y); };
    Drag->onRelease = [this] {
        Dragging = false;
        dynEqHandle->setDrawn(true);
        // On release the handle is drawn again and the chart repaints.
        Repaint();
    };

    // The first placement uses the mirrors' initial values (gain index 150, frequency 0) until a
    // refresh updates them.
    LayoutHandle();
}

// selectedChannel counts from 0, so channel 0 gives modix 1. Without strips, the model's selected
// module is used.
int Dyn1Page::ChannelModix() const { return strips_ ? strips_->selectedChannel + 1 : model_.SelectedModule; }

QColor Dyn1Page::ChannelColour() const { return ChannelSourceColour(model_, ChannelModix()); }

void Dyn1Page::showPage() {
    Chart->setChannel(&model_, ChannelModix());
    dynEqHandle->setColour(ChannelColour());
    LayoutHandle();
    Repaint();
}

void Dyn1Page::ShowQOrSlope(bool parametric) {
    lblDynQdB->setText(parametric ? QStringLiteral("Q") : QStringLiteral("Slope"));
    DynEqdB->setVisible(!parametric);
    DynQ->setVisible(parametric);
    DynQSpin->setVisible(parametric);
}

QPoint Dyn1Page::GraphOrigin() const { return ChartFrame->pos() + ChartFrame->graphOrigin(); }

QPoint Dyn1Page::HandlePosition(int freqIndex, int gainIndex) const {
    const QPoint o = GraphOrigin();
    // The handle's corner sits 3 pixels left of and 5 pixels above the graph point for the two
    // indices.
    return {FrequencyIndexColumn(freqIndex) + o.x() - 3, GainIndexRow(gainIndex) + o.y() - 5};
}

void Dyn1Page::LayoutHandle() { dynEqHandle->move(HandlePosition(DynFreqIndex, DynGainIndex)); }

void Dyn1Page::DragTo(int x, int y) {
    const QPoint o = GraphOrigin();
    // Pointer coordinates are taken relative to the graph origin. The frequency is applied before
    // the gain, and each goes through its editor's send.
    FreqEditor->apply(ColumnFrequencyIndex(x - o.x()));
    GainEditor->apply(RowGainIndex(y - o.y()));
}

void Dyn1Page::onModelChanged() {
    dynEqHandle->setColour(ChannelColour());
    Repaint();
}

// Only asks for a repaint; ChartDyn recomputes only if the band's settings differ.
void Dyn1Page::Repaint() { Chart->update(); }

}  // namespace qsr

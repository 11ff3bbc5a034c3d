/*
 * Builds the limiter tab: six rows, one per output, each with an on switch and threshold and
 * release boxes bound to that output's module, plus a transfer graph and two meters for the
 * selected output. Row edits go through ValueEditors into the page's copies (LimThresIndex,
 * LimReleaseIndex). Editing another row's box selects that output, and a threshold change on the
 * selected output redraws the graph. The selected output comes from the strips or from ownOutput_.
 * The meter channel the page asks for is kept in meterChannel_ and copied into the PageSelectors
 * once setSelectors gives them, while shown_, set by showing and hiding, gates those requests.
 */
#include "ui/pages/limiter_page.h"

#include <QHideEvent>
#include <QPainter>

#include "editors/transfer_curves.h"
#include "link/incoming.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/meter_panel.h"
#include "ui/strips.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"

namespace qsr {

namespace {
// Vertical distance between output rows; the row widgets, the row numbers, the repainted column
// and the minimum height all use it.
constexpr int kRowStep = 32;
}  // namespace

LimiterPage::LimiterPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_LIMITER) {
    setObjectName(QStringLiteral("LimiterPage"));

    ScreenBindings& scr = screens_[SCREEN_LIMITER];
    for (int o = 0; o < 6; ++o) {
        const size_t i = static_cast<size_t>(o);
        const int dy = kRowStep * o;
        const QString n = QString::number(o + 1);

        auto* on = new QCheckBox(this);
        on->setObjectName(QStringLiteral("LimitOn") + n);
        on->setGeometry(1, 16 + dy, 16, 17);
        LimitOn[i] = on;

        auto* thres = new QLineEdit(QStringLiteral("0 dB"), this);
        thres->setObjectName(QStringLiteral("ThresDB") + n);
        thres->setGeometry(29, 13 + dy, 68, 21);
        ThresDB[i] = thres;
        auto* ts = new SpinButtons(this);
        ts->setObjectName(QStringLiteral("ThresSpin") + n);
        ts->setGeometry(29 + 68, 13 + dy, 15, 21);
        ThresSpin[i] = ts;

        auto* rel = new QLineEdit(this);
        rel->setObjectName(QStringLiteral("LimRel") + n);
        rel->setGeometry(144, 15 + dy, 70, 21);
        LimRel[i] = rel;
        auto* rs = new SpinButtons(this);
        rs->setObjectName(QStringLiteral("LimRelSpin") + n);
        rs->setGeometry(144 + 70, 15 + dy, 15, 21);
        LimRelSpin[i] = rs;

        // Row o belongs to output module kFirstOutputModix + o.
        const int modix = kFirstOutputModix + o;
        if (ControlBinding* b = scr.Find("LimitOn" + std::to_string(o + 1))) {
            BindCheckBox(*b, on, [this, o](bool checked) { onLimiterToggled(o, checked); });
            // Updating with the binding's own value puts the model's switch state in the box from
            // the start.
            b->Update(b->Value());
        }

        ControlBinding* tb = scr.Find("ThresDB" + std::to_string(o + 1));
        auto* te = new ValueEditor(thres, tb, ControlEditorRules(model_, modix, ctl::LimThres), this);
        te->attachSpin(ts);
        // ApplyLimThreshold: the value goes to the model; the graph follows
        // when the row is the selected output, else the row's output is
        // selected.
        KeepCopy(te, LimThresIndex[i], [this, o](bool byUser) {
            if (o == CurrentOutput())
                RefreshGraph();
            else if (byUser)
                SelectOutput(o);
        });
        // An unreadable number applies the unchanged value: the text comes
        // back and the row's output is selected.
        te->onUnreadable = [te](const QString&) { te->apply(te->working()); };
        ThresEditors[i] = te;

        ControlBinding* rb = scr.Find("LimRel" + std::to_string(o + 1));
        auto* re = new ValueEditor(rel, rb, ControlEditorRules(model_, modix, ctl::LimRelease), this);
        re->attachSpin(rs);
        KeepCopy(re, LimReleaseIndex[i], [this, o](bool byUser) {
            if (byUser && o != CurrentOutput()) SelectOutput(o);
        });
        re->onUnreadable = [re](const QString&) { re->apply(re->working()); };
        ReleaseEditors[i] = re;
        // The fixed bindings show the model's values from the start.
        if (tb) tb->Update(tb->Value());
        if (rb) rb->Update(rb->Value());
    }

    LimGraph = new TransferGraph;
    LimGraph->setObjectName(QStringLiteral("LimGraph"));
    GraphFrame = new TransferGraphFrame(LimGraph, {"-36", "-30", "-24", "-18", "-12", "-6", "0"}, this);
    GraphFrame->setObjectName(QStringLiteral("LimGraphFrame"));
    const QSize frame = GraphFrame->sizeHint();
    // The graph's corner at (256, 6) of the page.
    GraphFrame->setGeometry(256 - GraphFrame->graphOrigin().x(), std::max(0, 6 - GraphFrame->graphOrigin().y()),
                            frame.width(), frame.height());

    LimVu1 = CreateVuMeter(VuMeterRole::LimVu1);
    LimVu1->setObjectName(QStringLiteral("LimVu1"));
    LimVu2 = CreateVuMeter(VuMeterRole::LimVu2);
    LimVu2->setObjectName(QStringLiteral("LimVu2"));
    LimVuPanel = new MeterPanel(LimVu1, {LimVu2}, InputLevelScale(),
                                {"0", "\u22122", "\u22124", "\u22126", "\u22128", "\u221210", "\u221212"}, this);
    LimVuPanel->setObjectName(QStringLiteral("LimVuPanel"));
    // The meters sit 8 pixels right of the graph frame, at the top of the page.
    LimVuPanel->move(GraphFrame->x() + frame.width() + 8, 2);

    // Tall enough for the lowest of the graph frame, the meter panel and the last row (16 + 5 × 32
    // + 21 = 197), plus 2.
    setMinimumSize(LimVuPanel->x() + LimVuPanel->width() + 2,
                   std::max({GraphFrame->y() + frame.height(), LimVuPanel->y() + LimVuPanel->height(),
                             16 + 5 * kRowStep + 21}) + 2);

    RefreshGraph();
    MarkCurrentRow();
}

// Selectors given later take over the meter channel already chosen.
void LimiterPage::setSelectors(PageSelectors* selectors) {
    selectors_ = selectors;
    if (selectors_) selectors_->limOutput = meterChannel_;
}

int LimiterPage::CurrentOutput() const { return strips_ ? strips_->currentOutput : ownOutput_; }

// Outputs come after the four input selectors, so output o is selector 4 + o (output 2 → 6).
// Without strips the page keeps the output itself and reruns onShown.
void LimiterPage::SelectOutput(int o) {
    if (o < 0 || o >= 6) return;
    if (strips_) {
        strips_->onSelectorClicked(4 + o);
        return;
    }
    ownOutput_ = o;
    onShown();
}

void LimiterPage::showPage() {
    shown_ = true;
    UpdateMeterChannel();
    RefreshGraph();
    MarkCurrentRow();
}

// Only the row-number column is repainted, and only when the selected output changed; markedRow_
// also decides which number paintEvent draws bold.
void LimiterPage::MarkCurrentRow() {
    if (markedRow_ == CurrentOutput()) return;
    markedRow_ = CurrentOutput();
    update(QRect(17, 0, 12, 16 + 6 * kRowStep));
}

void LimiterPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const int top = Qt::AlignLeft | Qt::AlignTop;
    p.drawText(QRect(1, 0, 90, 13), top, QStringLiteral("On"));
    p.drawText(QRect(29, 0, 90, 13), top, QStringLiteral("Threshold"));
    p.drawText(QRect(144, 0, 90, 13), top, QStringLiteral("Release"));
    QFont bold = font();
    bold.setBold(true);
    for (int o = 0; o < 6; ++o) {
        p.setFont(o == markedRow_ ? bold : font());
        p.drawText(QRect(17, 16 + kRowStep * o, 11, 17), Qt::AlignLeft | Qt::AlignVCenter, QString::number(o + 1));
    }
}

// The hidden page asks for channel -2, as against -1 for a selected output whose limiter is off,
// and the meters drop to zero.
void LimiterPage::LimiterHide() {
    shown_ = false;
    SetMeterChannel(-2);
    SetMeters(0, 0);
}

// Spontaneous hides, which come from the window system as when minimising, leave the meter request
// alone; a hide by the application, such as a tab switch, stops it.
void LimiterPage::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) LimiterHide();
    QWidget::hideEvent(event);
}

void LimiterPage::onLimiterToggled(int o, bool checked) {
    // A limiter switched on by hand brings its output into view; a refresh
    // from the model (ViewUpdating) does not switch outputs.
    if (checked && !ViewUpdating && o != CurrentOutput()) SelectOutput(o);
    UpdateMeterChannel();
}

// The meter follows the selected output only while that output's limiter is switched on; otherwise
// -1 is asked for.
void LimiterPage::UpdateMeterChannel() {
    // While the page is hidden nothing is requested, whatever the switches do.
    if (!shown_) return;
    const int o = CurrentOutput();
    SetMeterChannel(LimitOn[static_cast<size_t>(o)]->isChecked() ? o : -1);
}

void LimiterPage::SetMeterChannel(int channel) {
    meterChannel_ = channel;
    if (selectors_) selectors_->limOutput = channel;
}

void LimiterPage::SetMeters(int vu1, int vu2) {
    LimVu1->SetProgress(vu1);
    LimVu2->SetProgress(vu2);
}

// The curve comes from the model's threshold for the output, not from the page's copy.
void LimiterPage::RefreshGraph() {
    if (!LimGraph) return;  // rows refreshed while the page is being built
    const int o = CurrentOutput();
    const int modix = kFirstOutputModix + o;
    LimGraph->setCurve(LimiterTransferCurve(model_.value(modix, ctl::LimThres)), ChannelSourceColour(model_, modix));
}

}  // namespace qsr

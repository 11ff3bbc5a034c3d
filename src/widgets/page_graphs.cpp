/*
 * Draws the X-Over and EQ graphs and the handles laid over them. Each graph paints only once
 * setModel gives it a Model, takes band and crossover curves from its own ResponseCache and turns
 * them into rows; measurement overlays go down first, so the channel's curves lie over them.
 * Handles only show a colour and fill state and pass wheel steps and tool tips to their callbacks.
 */
#include "widgets/page_graphs.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "model/model.h"
#include "widgets/measurement_overlay.h"
#include "widgets/wheel_steps.h"

namespace qsr {

namespace {
constexpr int kBoxSize = 15;

// A pale tint of a colour over the graph's fill.
QColor Tint(const QColor& c, const QColor& fill, double amount) {
    // `amount` is the colour's share, the rest the fill's: red 200 over fill 240 at 0.3 gives
    // lround(240 - 40 * 0.3) = 228.
    auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(b + (a - b) * amount)); };
    return QColor(mix(c.red(), fill.red()), mix(c.green(), fill.green()), mix(c.blue(), fill.blue()));
}
}  // namespace

QColor ChannelColour(const Model& model, int modix) {
    // Inputs count from kInputAModix as source indices; an output takes the colour of the source
    // it is set to; any other module gets SourceColour(-1).
    if (IsInputModix(modix)) return SourceColour(modix - kInputAModix);
    if (IsOutputModix(modix)) return SourceColour(model.value(modix, ctl::Source));
    return SourceColour(-1);
}

void DrawRows(QPainter& p, const GraphRows& rows, const QColor& colour, int width) {
    DrawRows(p, rows, QPen(colour, width < 1 ? 1 : width));
}

void KeepPen(QPen& pen, const QColor& colour, int width) {
    // Only style, colour and width are compared; a matching pen is left untouched.
    if (pen.style() == Qt::SolidLine && pen.color() == colour && pen.width() == width) return;
    pen = QPen(colour, width);
}

// ---------------------------------------------------------------------------
// GraphHandle
// ---------------------------------------------------------------------------
GraphHandle::GraphHandle(QWidget* parent) : QWidget(parent) {
    resize(kSize, kSize);
    setCursor(Qt::SizeAllCursor);
    hide();
}

void GraphHandle::setColour(const QColor& colour) {
    if (colour_ == colour) return;
    colour_ = colour;
    update();
}

void GraphHandle::setOpaque(bool opaque) {
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    update();
}

void GraphHandle::setGhost(bool ghost) {
    if (ghost_ == ghost) return;
    ghost_ = ghost;
    update();
}

void GraphHandle::placeCentre(QPoint graphOrigin, int column, int row) {
    // Top-left is the centre less half the size: column 100 with the graph origin at x 30 puts the
    // handle at x 125.
    move(graphOrigin.x() + column - kSize / 2, graphOrigin.y() + row - kSize / 2);
}

bool GraphHandle::event(QEvent* event) {
    // Without a text function the event goes to QWidget's own tool tip handling.
    if (event->type() == QEvent::ToolTip && toolTipText) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTipText(), this);
        return true;
    }
    return QWidget::event(event);
}

void GraphHandle::wheelEvent(QWheelEvent* event) {
    if (!onWheel) {
        QWidget::wheelEvent(event);
        return;
    }
    // One step per notch, finer wheels adding up; Ctrl or Shift: ten.
    const int notches = WheelNotches(*event, wheelRest_);
    if (notches != 0) onWheel(notches * WheelStepSize(event->modifiers()));
    // Accepted even when a partial notch gives no step, so the wheel never reaches the widget
    // under the handle.
    event->accept();
}

void GraphHandle::paintEvent(QPaintEvent*) {
    if (ghost_) return;
    QPainter p(this);
    // A dark frame keeps even a yellow handle visible on the light graph.
    p.setPen(QPen(QColor(0, 0, 0), 1));
    // With a 1 pixel pen drawRect(0, 0, 9, 9) covers all 10 x 10 pixels; the outline form adds an
    // inner ring in the handle's colour from 1 to 8.
    if (opaque_) {
        p.setBrush(colour_);
        p.drawRect(0, 0, kSize - 1, kSize - 1);
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, kSize - 1, kSize - 1);
        p.setPen(QPen(colour_, 1));
        p.drawRect(1, 1, kSize - 3, kSize - 3);
    }
}

// ---------------------------------------------------------------------------
// CrossoverGraph
// ---------------------------------------------------------------------------
CrossoverGraph::CrossoverGraph(QWidget* parent) : ResponseGraph(parent) { setObjectName("XOGraph"); }

void CrossoverGraph::setModel(Model* model) {
    model_ = model;
    update();
}

void CrossoverGraph::setSelected(int output) {
    selected_ = std::clamp(output, 0, kOutputCount - 1);
    update();
}

QPoint CrossoverGraph::LabelPlacement(int hpIndex, int lpIndex, const GraphRows& rows) {
    const int x0 = OutputLabelColumn(hpIndex, lpIndex);
    // Row 50 at x0 + 6 gives trunc(42 x 1.5) = 63; row 5 gives trunc(-4.5) = -4, raised to 0
    // below.
    int top = static_cast<int>(std::trunc((rows[static_cast<size_t>(x0 + 6)] - 8) * 1.5));
    if (top < 0) top = 0;
    // Keeps the 15 pixel box's bottom at row 176 or above, so top is at most 161.
    if (top + kBoxSize > 176) top = 176 - kBoxSize;
    return {x0, top};
}

void CrossoverGraph::paintGraph(QPainter& p) {
    const QColor face = buttonFaceColour();
    FillGraph(p, face);
    // Cleared first, so with no model the graph reports no outputs drawn.
    drawn_ = 0;
    if (!model_) return;
    const int source = model_->output(selected_).value(ctl::Source);
    const QColor colour = SourceColour(source);
    DrawMeasurementOverlays(p, measurements(), *model_, kFirstOutputModix + selected_, OverlayScale::Crossover, cache_);
    QPoint selectedBox(0, 0);
    for (int i = 0; i < kOutputCount; ++i) {
        const Module& out = model_->output(i);
        // Outputs fed from another source keep their bit clear in drawn_ and their old rows in
        // rows_.
        if (out.value(ctl::Source) != source) continue;
        GraphRows& rows = rows_[static_cast<size_t>(i)];
        cache_.CrossoverRows(out, rows);
        DrawRows(p, rows, colour, i == selected_ ? 2 : 1);
        drawn_ |= 1u << i;
        const QPoint box = LabelPlacement(out.value(ctl::HPFreq), out.value(ctl::LPFreq), rows);
        // The selected output's box is only remembered here and drawn after the loop, framed, so
        // no later curve covers it; the others get a plain number.
        if (i == selected_)
            selectedBox = box;
        else
            DrawNumber(p, box.x(), box.y(), i + 1, colour);
    }
    DrawNumberBox(p, selectedBox.x(), selectedBox.y(), selected_ + 1, colour, face);
}

// ---------------------------------------------------------------------------
// EqGraph
// ---------------------------------------------------------------------------
EqGraph::EqGraph(QWidget* parent) : ResponseGraph(parent) { setObjectName("ChartEq"); }

void EqGraph::setModel(Model* model) {
    model_ = model;
    update();
}

void EqGraph::setChannel(int modix) {
    // Anything that is not a channel module falls back to input A.
    modix_ = IsChannelModix(modix) ? modix : kInputAModix;
    update();
}

void EqGraph::setSelectedBand(int band) {
    // A band past the channel's last band in use is accepted here and simply not drawn.
    band_ = std::clamp(band, 0, ctl::BandCount - 1);
    update();
}

void EqGraph::computeRows() {
    if (!model_) return;
    const Module& m = *model_->module(modix_);
    const BandCurves& bands = cache_.Bands(m);
    // The sum covers only the bands in use, while rows are made for every one of the bands.count
    // curves the cache holds.
    SummedEqRows(bands.InUse(), sum_);
    for (int b = 0; b < bands.count; ++b) CurveRows(bands.band[static_cast<size_t>(b)], bandRows_[static_cast<size_t>(b)]);
}

void EqGraph::paintGraph(QPainter& p) {
    const QColor face = buttonFaceColour();
    FillGraph(p, face);
    DrawZeroLine(p);
    if (!model_) return;
    computeRows();
    DrawMeasurementOverlays(p, measurements(), *model_, modix_, OverlayScale::Eq, cache_);
    const Module& m = *model_->module(modix_);
    const QColor colour = ChannelColour(*model_, modix_);
    // LastBand is an index, so +1 makes a count: LastBand 4 draws bands 0 to 4.
    const int count = std::clamp(m.value(ctl::LastBand), 0, ctl::BandCount - 1) + 1;
    KeepPen(bandPen_, Tint(colour, face, 0.3));
    KeepPen(selectedBandPen_, Tint(colour, face, 0.55));
    KeepPen(sumPen_, colour);
    // Each band alone, behind the sum; flat bands add nothing to see.
    for (int b = 0; b < count; ++b) {
        // The selected band is left for after the loop, to lie over the others in the stronger
        // tint.
        if (b == band_ || m.value(ctl::BandGain(b)) == ctl::GainZero) continue;
        DrawRows(p, bandRows_[static_cast<size_t>(b)], bandPen_);
    }
    if (band_ < count && m.value(ctl::BandGain(band_)) != ctl::GainZero)
        DrawRows(p, bandRows_[static_cast<size_t>(band_)], selectedBandPen_);
    // The sum goes last, over every band curve.
    DrawRows(p, sum_, sumPen_);
}

}  // namespace qsr

/*
 * Draws the response graphs in graph coordinates: shared helpers fill the 390 x 177 box, draw
 * curve rows, zero lines and number boxes. ResponseGraph sends both on-screen paints and
 * off-screen images through the virtual paintGraph, which uses a painter function or a blank fill.
 * ChartDisplay overrides it to draw measurement overlays, then each output's curve and numbered
 * box from the model. It records the settings each paint drew, so outOfDate() can tell without
 * computing curves whether the model has changed since. ResponseGraphFrame draws tick marks and
 * axis labels around a graph, and its margins follow the font.
 */
#include "widgets/response_graph.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "model/model.h"
#include "widgets/measurement_overlay.h"

namespace qsr {

namespace {

constexpr int kNumberBoxSize = 15;
constexpr int kLabelColumnStep = 39;  // one octave of the axis
constexpr int kLabelRowStep = 30;     // 5 dB on the EQ scale
// Length in pixels of an axis tick mark.
constexpr int kTick = 3;

}  // namespace

// Sources 0 to 3 get their own colour; any other value, including negative ones, gives black.
QColor SourceColour(int source) {
    switch (source) {
    case 0: return QColor(255, 0, 0);
    case 1: return QColor(255, 255, 0);
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(0, 128, 0);
    default: return QColor(0, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Drawing helpers
// ---------------------------------------------------------------------------
void FillGraph(QPainter& p, const QColor& colour) {
    // The extra 4 rows also cover the strip just below the box.
    p.fillRect(QRect(0, 0, kGraphWidth, kGraphHeight + 4), colour);
}

void DrawZeroLine(QPainter& p) {
    // Built once and shared by every call.
    static const QPen grey(QColor(0x80, 0x80, 0x80), 1);
    p.setPen(grey);
    p.drawLine(0, kGraphZeroRow, kGraphWidth - 1, kGraphZeroRow);
}

void DrawRows(QPainter& p, const GraphRows& rows, const QColor& colour) { DrawRows(p, rows, QPen(colour, 1)); }

void DrawRows(QPainter& p, const GraphRows& rows, const QPen& pen) {
    QPoint points[kGraphColumns];
    // The column index is x and the row value is y; one polyline joins neighbouring columns, so a
    // steep slope still draws as a connected line.
    for (int i = 0; i < kGraphColumns; ++i) points[i] = QPoint(i, rows[i]);
    p.setPen(pen);
    p.drawPolyline(points, kGraphColumns);
}

QFont NumberBoxFont(const QFont& base) {
    // The digit has to fit between the box's frame lines (13 pixels).
    // Drawn without anti-aliasing, so the small digit stays sharp and keeps
    // the exact colour of its output.
    QFont font = base;
    font.setStyleStrategy(QFont::NoAntialias);
    // Tries 11 down to 6 pixels and keeps the first size whose line height is at most 13; if none
    // fits, the font stays at 6.
    for (int px = 11; px >= 6; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= kNumberBoxSize - 2) break;
    }
    return font;
}

void DrawNumber(QPainter& p, int left, int top, int number, const QColor& colour) {
    p.setPen(QPen(colour, 1));
    // Inset by 1 pixel on every side, so the digit is centred in the 13 x 13 inside of the frame.
    p.drawText(QRect(left + 1, top + 1, kNumberBoxSize - 2, kNumberBoxSize - 2), Qt::AlignCenter,
               QString::number(number));
}

void DrawNumberBox(QPainter& p, int left, int top, int number, const QColor& colour,
                   const QColor& fill) {
    p.setPen(QPen(colour, 1));
    p.setBrush(fill);
    // Outline and inside together cover 15 x 15 pixels.
    p.drawRect(QRect(left, top, kNumberBoxSize - 1, kNumberBoxSize - 1));
    // Later shapes drawn with the same painter are not filled.
    p.setBrush(Qt::NoBrush);
    DrawNumber(p, left, top, number, colour);
}

// ---------------------------------------------------------------------------
// ResponseGraph
// ---------------------------------------------------------------------------
ResponseGraph::ResponseGraph(QWidget* parent) : QWidget(parent) {
    // Qt skips clearing the background, because each paint is expected to cover the whole box.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kGraphWidth, kGraphHeight);
    numberFont_ = NumberBoxFont(font());
}

void ResponseGraph::setPainter(Painter painter) {
    painter_ = std::move(painter);
    update();
}

void ResponseGraph::setMeasurements(const MeasurementStore* store) {
    measurements_ = store;
    update();
}

QColor ResponseGraph::windowColour() const { return palette().color(QPalette::Base); }
QColor ResponseGraph::buttonFaceColour() const { return palette().color(QPalette::Button); }

QImage ResponseGraph::renderImage(qreal devicePixelRatio) {
    // A ratio of zero or less is treated as 1.
    if (devicePixelRatio <= 0) devicePixelRatio = 1.0;
    // Ratio 2 gives a 780 x 354 pixel image; painting still uses the logical 390 x 177
    // coordinates.
    QImage image(qRound(kGraphWidth * devicePixelRatio), qRound(kGraphHeight * devicePixelRatio),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    // The window colour shows wherever a painter function leaves the image blank.
    image.fill(windowColour());
    QPainter p(&image);
    p.setFont(numberFont_);
    paintGraph(p);
    return image;
}

void ResponseGraph::paintGraph(QPainter& p) {
    if (painter_) {
        painter_(p);
    } else {
        FillGraph(p, windowColour());
    }
}

void ResponseGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(numberFont_);
    // Keeps FillGraph's 4 extra rows and any curve point past the box inside the widget.
    p.setClipRect(rect());
    paintGraph(p);
}

void ResponseGraph::changeEvent(QEvent* event) {
    // The number font is derived from the widget font, so it is rebuilt whenever that font
    // changes.
    if (event->type() == QEvent::FontChange) numberFont_ = NumberBoxFont(font());
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------
// ChartDisplay
// ---------------------------------------------------------------------------
ChartDisplay::ChartDisplay(QWidget* parent) : ResponseGraph(parent) {
    setObjectName(QStringLiteral("ChartDisplay"));
}

void ChartDisplay::setModel(Model* model) {
    model_ = model;
    // Clearing the recorded settings makes outOfDate() report true until the next paint.
    drawnValid_ = false;
    update();
}

ChartDisplay::DrawnOutput ChartDisplay::Settings(const Module& out) {
    DrawnOutput d;
    d.source = out.value(ctl::Source);
    d.eqOn = out.value(ctl::EqOn) != 0;
    d.crossover = OutputCrossover(out);
    // The stored last-band index is clamped, so even -1 counts as one band. Only used bands are
    // copied, so unused slots stay default and cannot break equality.
    d.bands = std::clamp(out.value(ctl::LastBand), 0, ctl::BandCount - 1) + 1;
    for (int b = 0; b < d.bands; ++b) d.band[static_cast<size_t>(b)] = BandSettings(out, b);
    return d;
}

bool ChartDisplay::outOfDate() const {
    // Without a model nothing is drawn, so nothing can be stale.
    if (!model_) return false;
    if (!drawnValid_) return true;
    for (int j = 0; j < kOutputCount; ++j)
        if (!(Settings(model_->output(j)) == drawn_[static_cast<size_t>(j)])) return true;
    return false;
}

ChartDisplay::LabelPlace ChartDisplay::LabelPlacement(int hpIndex, int lpIndex,
                                                      const GraphRows& rows, int j) {
    LabelPlace place{};
    place.x0 = OutputLabelColumn(hpIndex, lpIndex);
    // The shift is 7 - j: output 1 moves 6 pixels, output 6 only 1. Example: x0 = 100, j = 1, row
    // 50 at column 106 gives left 94, top 50 - 8 - 6 = 36.
    const int shift = 6 - (j - 1);
    place.left = std::max(0, place.x0 - shift);
    // The curve is read 6 columns right of x0; x0 is at most 375, so the column stays inside the
    // 390 rows.
    place.top = std::max(0, rows[place.x0 + 6] - 8 - shift);
    // A curve below the graph (row 178) would push the box partly out of
    // the paint box; it stays whole at the bottom edge instead.
    place.top = std::min(place.top, kGraphHeight - kNumberBoxSize);
    return place;
}

void ChartDisplay::paintGraph(QPainter& p) {
    const QColor window = windowColour();
    FillGraph(p, window);
    // Without a model the graph stays an empty window-coloured box.
    if (!model_) return;

    // Every output's measurements, under the outputs' own curves.
    for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
        DrawMeasurementOverlays(p, measurements(), *model_, modix, OverlayScale::Eq, cache_);
    cache_.DisplayRows(*model_, rows_);
    // Recorded at paint time, so outOfDate() compares the model against exactly what this paint
    // draws.
    for (int j = 0; j < kOutputCount; ++j) drawn_[static_cast<size_t>(j)] = Settings(model_->output(j));
    drawnValid_ = true;
    // j counts from 1 because it is also the number shown in the box.
    for (int j = 1; j <= kOutputCount; ++j) {
        const Module& out = model_->output(j - 1);
        const QColor colour = SourceColour(out.value(ctl::Source));
        const GraphRows& rows = rows_.rows[j - 1];
        DrawRows(p, rows, colour);
        const LabelPlace place = LabelPlacement(out.value(ctl::HPFreq), out.value(ctl::LPFreq), rows, j);
        // The box is filled with the window colour, hiding the curve segment underneath so the
        // digit stays readable.
        DrawNumberBox(p, place.left, place.top, j, colour, window);
    }
}

// ---------------------------------------------------------------------------
// ResponseGraphFrame
// ---------------------------------------------------------------------------
ResponseGraphFrame::ResponseGraphFrame(ResponseGraph* graph, QWidget* parent)
    : GraphFrame(graph, QSize(kGraphWidth, kGraphHeight), parent), graph_(graph) {
    place();
}

const QStringList& ResponseGraphFrame::frequencyLabels() {
    // Eleven labels, one every 39 columns; the last one falls on column 390, the box's right edge.
    static const QStringList labels = {"20",   "40",   "80", "160", "320", "640",
                                       "1.25k", "2.5k", "5k", "10k", "20k"};
    return labels;
}

const QStringList& ResponseGraphFrame::levelLabels() {
    // Seven labels 30 rows apart; index 3 ("0") lies on the zero row.
    static const QStringList labels = {"15", "10", "5", "0", "-5", "-10", "-15"};
    return labels;
}

GraphFrame::Margins ResponseGraphFrame::margins() const {
    const QFontMetrics fm(font());
    int levelWidth = 0;
    for (const QString& s : levelLabels()) levelWidth = std::max(levelWidth, fm.horizontalAdvance(s));
    // The top level label is centred on row -2, the bottom one on row 178
    // (above the frequency labels' line, beside it).
    Margins m{};
    m.left = 1;
    m.top = fm.height() / 2 + 3;
    // Tick, 2-pixel gap, widest level label and 1 pixel of frame; with a widest label of 20 pixels
    // the right margin is 27.
    m.right = 1 + kTick + 2 + levelWidth + 1;
    // Room for the ticks and one line of frequency text, or for half a line of the bottom level
    // label if that were larger. With a line height of 16 this is max(21, 11) = 21.
    m.bottom = std::max(1 + kTick + 1 + fm.height(), fm.height() / 2 + 3);
    return m;
}

void ResponseGraphFrame::paintLabels(QPainter& p, QPoint o) const {
    const QFontMetrics fm(font());
    const QColor line = palette().color(QPalette::Dark);
    p.setPen(palette().color(QPalette::WindowText));
    const int bottom = o.y() + kGraphHeight;
    const QStringList& freq = frequencyLabels();
    for (int k = 0; k < freq.size(); ++k) {
        // Label k's tick sits at column 39 k; k = 10 gives column 390.
        const int x = o.x() + k * kLabelColumnStep;
        p.setPen(QPen(line, 1));
        p.drawLine(x, bottom, x, bottom + kTick - 1);
        p.setPen(palette().color(QPalette::WindowText));
        const int w = fm.horizontalAdvance(freq[k]);
        // The outer labels stay inside the graph's width, the others are
        // centred on their column.
        int left = x - w / 2;
        if (k == 0) left = o.x();
        if (k == freq.size() - 1) left = o.x() + kGraphWidth - w;
        p.drawText(QRect(left, bottom + kTick + 1, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, freq[k]);
    }

    const QStringList& level = levelLabels();
    const int right = o.x() + kGraphWidth;
    for (int k = 0; k < level.size(); ++k) {
        // k = 0 lands on row 88 - 90 = -2 and k = 6 on row 178.
        const int y = o.y() + kGraphZeroRow + (k - 3) * kLabelRowStep;
        // Rows -2 and 178 lie outside the box, so the outermost labels are drawn without a tick.
        if (y >= o.y() && y < bottom) {
            p.setPen(QPen(line, 1));
            p.drawLine(right, y, right + kTick - 1, y);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(right + kTick + 2, y - fm.height() / 2, fm.horizontalAdvance(level[k]), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, level[k]);
    }
}

}  // namespace qsr

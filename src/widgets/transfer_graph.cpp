/*
 * Draws a transfer curve in a square of kTransferGraphSize pixels on the button colour: an
 * optional grey reference line, then a polyline through the curve's points in a given colour.
 * setCurve stores the curve every time but repaints only when the drawn part or the colour
 * differs. Painting and renderImage share paintGraph. TransferGraphFrame uses one label list for
 * both axes. Label k goes below the graph 30 columns apart and left of it 30 rows apart, so the
 * same level reads as input and output.
 */
#include "widgets/transfer_graph.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>

#include <algorithm>

namespace qsr {

namespace {

constexpr int kLabelStep = 30;  // pixels between two level labels
constexpr int kTick = 3;

}  // namespace

// ---------------------------------------------------------------------------
// TransferGraph
// ---------------------------------------------------------------------------
TransferGraph::TransferGraph(QWidget* parent) : QWidget(parent) {
    // Each paint fills the whole square, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kTransferGraphSize, kTransferGraphSize);
    colour_ = QColor(0, 0, 0);
}

void TransferGraph::setCurve(const TransferCurve& curve, const QColor& colour) {
    // Only the first count points, and the grey line only when it is shown, are compared. Stale
    // entries past count, or a hidden grey line, therefore never trigger a repaint.
    const bool same = curve.hasGrey == curve_.hasGrey && curve.count == curve_.count &&
                      (!curve.hasGrey || curve.grey == curve_.grey) &&
                      std::equal(curve.points.begin(), curve.points.begin() + curve.count, curve_.points.begin()) &&
                      colour == colour_;
    curve_ = curve;
    colour_ = colour;
    if (!same) update();
}

void TransferGraph::paintGraph(QPainter& p) {
    p.fillRect(QRect(0, 0, kTransferGraphSize, kTransferGraphSize), palette().color(QPalette::Button));
    if (curve_.hasGrey) {
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.drawLine(curve_.grey[0].x, curve_.grey[0].y, curve_.grey[1].x, curve_.grey[1].y);
    }
    // With fewer than two points only the fill and grey line are drawn.
    if (curve_.count < 2) return;
    // The buffer takes five points, so curve_.count is expected to be at most five.
    QPoint points[5];
    for (int i = 0; i < curve_.count; ++i) points[i] = QPoint(curve_.points[i].x, curve_.points[i].y);
    p.setPen(QPen(colour_, 1));
    p.drawPolyline(points, curve_.count);
}

QImage TransferGraph::renderImage(qreal devicePixelRatio) {
    if (devicePixelRatio <= 0) devicePixelRatio = 1.0;
    QImage image(qRound(kTransferGraphSize * devicePixelRatio), qRound(kTransferGraphSize * devicePixelRatio),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    // No fill is needed first, since paintGraph covers the whole square.
    QPainter p(&image);
    paintGraph(p);
    return image;
}

void TransferGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    paintGraph(p);
}

// ---------------------------------------------------------------------------
// TransferGraphFrame
// ---------------------------------------------------------------------------
TransferGraphFrame::TransferGraphFrame(TransferGraph* graph, QStringList labels, QWidget* parent)
    : GraphFrame(graph, QSize(kTransferGraphSize, kTransferGraphSize), parent), graph_(graph),
      labels_(std::move(labels)) {
    place();
}

GraphFrame::Margins TransferGraphFrame::margins() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& s : labels_) widest = std::max(widest, fm.horizontalAdvance(s));
    // Only the last label's width matters on the right, since it alone sits near the right edge.
    const int last = labels_.isEmpty() ? 0 : fm.horizontalAdvance(labels_.back());
    Margins m{};
    // Output labels left of the graph, centred on their rows; the top one
    // on row 0. Input labels below, centred on their columns; the last one
    // on column 179.
    m.left = std::max(1 + kTick + 2 + widest + 1, widest / 2 + 2);
    m.top = fm.height() / 2 + 1;
    // Half the last input label may stick out past the graph's right edge.
    m.right = std::max(1, last / 2 + 1);
    m.bottom = std::max(1 + kTick + 1 + fm.height(), fm.height() / 2 + 1);
    return m;
}

void TransferGraphFrame::paintLabels(QPainter& p, QPoint o) const {
    const QFontMetrics fm(font());
    const QColor line = palette().color(QPalette::Dark);
    const QColor text = palette().color(QPalette::WindowText);
    const int bottom = o.y() + kTransferGraphSize;
    const int n = static_cast<int>(labels_.size());
    for (int k = 0; k < n; ++k) {
        const QString& s = labels_[k];
        const int w = fm.horizontalAdvance(s);
        // Input level: label k at column -1 + 30 k.
        const int x = o.x() - 1 + k * kLabelStep;
        p.setPen(QPen(line, 1));
        p.drawLine(x, bottom, x, bottom + kTick - 1);
        p.setPen(text);
        p.drawText(QRect(x - w / 2, bottom + kTick + 1, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, s);
        // Output level: label k at row 180 - 30 k.
        const int y = o.y() + kTransferGraphSize - k * kLabelStep;
        p.setPen(QPen(line, 1));
        // The tick ends 2 pixels left of the graph, with the label right-aligned 3 pixels further
        // left.
        p.drawLine(o.x() - kTick - 1, y, o.x() - 2, y);
        p.setPen(text);
        p.drawText(QRect(o.x() - kTick - 3 - w, y - fm.height() / 2, w, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   s);
    }
}

}  // namespace qsr

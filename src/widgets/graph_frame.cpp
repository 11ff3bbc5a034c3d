/*
 * Keeps a fixed-size child graph inside margins a subclass computes, and paints the frame line and
 * labels into a pixmap copied on every repaint. place() ends a subclass constructor because
 * margins() is virtual; size, font, palette and style changes empty the pixmap so the next paint
 * redraws it.
 */
#include "widgets/graph_frame.h"

#include <QEvent>
#include <QPainter>

namespace qsr {

GraphFrame::GraphFrame(QWidget* graph, QSize graphSize, QWidget* parent)
    : QWidget(parent), graph_(graph), graphSize_(graphSize) {
    graph_->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GraphFrame::place() {
    resize(sizeHint());
    placeGraph();
}

QSize GraphFrame::sizeHint() const {
    const Margins m = margins();
    return {m.left + graphSize_.width() + m.right, m.top + graphSize_.height() + m.bottom};
}

void GraphFrame::placeGraph() {
    const Margins m = margins();
    graph_->setGeometry(QRect(QPoint(m.left, m.top), graphSize_));
}

void GraphFrame::resizeEvent(QResizeEvent* event) {
    // The next paint redraws the picture at the new size.
    cache_ = QPixmap();
    placeGraph();
    QWidget::resizeEvent(event);
}

void GraphFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        cache_ = QPixmap();
    // Margins follow the font, so both the size hint and the graph's place change.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        placeGraph();
    }
    QWidget::changeEvent(event);
}

void GraphFrame::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // Redrawn only when missing or when size or pixel ratio no longer match: 400 x 200 at ratio 2
    // needs an 800 x 400 pixmap.
    if (cache_.isNull() || cache_.size() != size() * dpr || cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(palette().color(QPalette::Window));
        QPainter p(&cache_);
        p.setFont(font());
        const QPoint o = graphOrigin();
        p.setPen(QPen(palette().color(QPalette::Dark), 1));
        // Frame line just outside the graph.
        p.drawRect(QRect(o.x() - 1, o.y() - 1, graphSize_.width() + 1, graphSize_.height() + 1));
        paintLabels(p, o);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

}  // namespace qsr

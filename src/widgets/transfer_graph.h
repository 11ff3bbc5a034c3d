#pragma once
// The 180 x 180 level transfer graphs of the Dyn 2 page (Dyn2Graph) and the
// Limiter page (LimGraph), and the frame that puts their level labels below
// (input level) and at the left (output level).
//
// The curve is computed by the core (editors/transfer_curves.h); the graph
// keeps the last one and only draws: the box in the button-face colour, the
// grey reference line, then the curve in the channel's source colour.
//
//   auto* graph = new TransferGraph;
//   auto* frame = new TransferGraphFrame(graph, {"-90", ..., "0"}, page);
//   graph->setCurve(DynamicsTransferCurve(g, t, r), SourceColour(source));

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include "editors/transfer_curves.h"
#include "widgets/graph_frame.h"

namespace qsr {

class TransferGraph : public QWidget {
    Q_OBJECT

public:
    explicit TransferGraph(QWidget* parent = nullptr);

    // Shows a curve; repaints only when curve or colour changed.
    void setCurve(const TransferCurve& curve, const QColor& colour);
    const TransferCurve& curve() const { return curve_; }
    QColor colour() const { return colour_; }

    // One paint into an image of the box's size.
    QImage renderImage(qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override { return {kTransferGraphSize, kTransferGraphSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintGraph(QPainter& p);
    TransferCurve curve_{};
    QColor colour_;
};

// A transfer graph in its frame: labels[0] at the left end of the input axis
// (below) and the bottom of the output axis (at the left), one every 30
// pixels, the last at 0 dB (x = 179, y = 0).
class TransferGraphFrame : public GraphFrame {
    Q_OBJECT

public:
    TransferGraphFrame(TransferGraph* graph, QStringList labels, QWidget* parent = nullptr);

    TransferGraph* graph() const { return graph_; }
    const QStringList& labels() const { return labels_; }

protected:
    Margins margins() const override;
    void paintLabels(QPainter& p, QPoint origin) const override;

private:
    TransferGraph* graph_;
    QStringList labels_;
};

}  // namespace qsr

#pragma once
// The frame around a graph of fixed size: the frame line just outside the
// graph, the ticks and the axis labels. The graph is the frame's child,
// placed inside the margins the labels need (they depend on the font). The
// frame itself is drawn once into a picture of the widget's pixel ratio and
// copied on every repaint, so a handle dragged over the graph repaints no text.
//
// The two kinds of graph frame say only where their labels go:
//   - ResponseGraphFrame (response_graph.h): frequencies below, levels at
//     the right;
//   - TransferGraphFrame (transfer_graph.h): input levels below, output
//     levels at the left.
// Each makes its labels' margins (margins()) and draws its ticks and labels
// (paintLabels()); its constructor ends with place().

#include <QPixmap>
#include <QSize>
#include <QWidget>

class QPainter;

namespace qsr {

class GraphFrame : public QWidget {
    Q_OBJECT

public:
    // Top-left corner of the graph inside the frame (depends on the font).
    QPoint graphOrigin() const { return graph_->pos(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Takes the graph (graphSize pixels) as its child.
    GraphFrame(QWidget* graph, QSize graphSize, QWidget* parent);

    struct Margins {
        int left, top, right, bottom;
    };
    // Room for the labels around the graph.
    virtual Margins margins() const = 0;
    // Ticks and labels around the graph at `origin` (the frame line is drawn).
    virtual void paintLabels(QPainter& p, QPoint origin) const = 0;
    // Sizes the frame and places the graph (the end of a frame's constructor).
    void place();

    QSize graphSize() const { return graphSize_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeGraph();

    QWidget* graph_;
    QSize graphSize_;
    QPixmap cache_;  // frame line, ticks and labels: drawn once, copied after
};

}  // namespace qsr

#pragma once
// The graphs of the X-Over and EQ pages and their draggable handles.
//
//   - CrossoverGraph (XOGraph): the crossover curves of every output fed from
//     the same source as the selected output, the selected one 2 pixels wide,
//     each with its number box; the selected output's box is drawn last,
//     framed, on top of every curve.
//   - EqGraph (ChartEq): the summed response of a channel's bands in use, in
//     the channel's source colour, over a grey 0 dB line; under it each
//     band's own curve in a pale tint, the selected band's a little stronger.
//   - GraphHandle: a 10 x 10 handle; "opaque" (filled) marks the selected
//     output's or band's handles, the others are drawn as an outline only.
//
// Both graphs keep their curves in a ResponseCache: a paint computes only
// the curves whose controls changed and sums the rest.

#include <QPen>
#include <QWidget>
#include <array>
#include <functional>

#include "editors/response.h"
#include "widgets/response_graph.h"

namespace qsr {

class Model;
class Module;

// Source colour of a channel module (inputs A, B, C, Sum by their own
// colour; an output by the source that feeds it).
QColor ChannelColour(const Model& model, int modix);

// DrawRows with a pen `width` pixels wide.
void DrawRows(QPainter& p, const GraphRows& rows, const QColor& colour, int width);
// Makes `pen` a solid pen of this colour and width unless it is one already.
void KeepPen(QPen& pen, const QColor& colour, int width = 1);

class GraphHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 10;
    explicit GraphHandle(QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    // Opaque: the handle of the selected output or band.
    void setOpaque(bool opaque);
    bool opaque() const { return opaque_; }
    // A ghost handle keeps its place and its mouse but draws nothing (the
    // EQ handle while it is dragged: the curve shows where it is).
    void setGhost(bool ghost);
    bool ghost() const { return ghost_; }
    // Places the handle's centre on a point of the graph (graph coordinates),
    // given the graph's origin in the handle's parent.
    void placeCentre(QPoint graphOrigin, int column, int row);
    // The handle's tool tip, asked for only when one is shown (nothing is
    // formatted while the handle is dragged).
    std::function<QString()> toolTipText;
    // Mouse wheel over the handle: +1 per notch away from the user, -1
    // towards; ten per notch with Ctrl or Shift.
    std::function<void(int steps)> onWheel;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QColor colour_{0, 0, 0};
    bool opaque_ = false;
    bool ghost_ = false;
    int wheelRest_ = 0;
};

class CrossoverGraph : public ResponseGraph {
    Q_OBJECT
public:
    explicit CrossoverGraph(QWidget* parent = nullptr);
    void setModel(Model* model);
    // The selected output 0..5; the graph shows the outputs of its source.
    void setSelected(int output);
    int selected() const { return selected_; }

    // Where an output's number box goes: x0 is the middle of its pass band
    // minus 6 (0 at least, 375 at most); top = trunc((row at x0 + 6, minus 8)
    // x 1.5), 0 at least and 161 at most. The box is 15 x 15 from (x0, top).
    static QPoint LabelPlacement(int hpIndex, int lpIndex, const GraphRows& rows);

    // Rows of the last paint, and which outputs it drew.
    const std::array<GraphRows, 6>& lastRows() const { return rows_; }
    unsigned drawnOutputs() const { return drawn_; }
    ResponseCache& cache() { return cache_; }

protected:
    void paintGraph(QPainter& p) override;  // XOGraphPaint

private:
    Model* model_ = nullptr;
    int selected_ = 0;
    std::array<GraphRows, 6> rows_{};
    unsigned drawn_ = 0;
    ResponseCache cache_{};
};

class EqGraph : public ResponseGraph {
    Q_OBJECT
public:
    explicit EqGraph(QWidget* parent = nullptr);
    void setModel(Model* model);
    // The channel shown (modix 1..10) and its selected band.
    void setChannel(int modix);
    int channel() const { return modix_; }
    void setSelectedBand(int band);

    // Rows of the last paint: the summed curve.
    const GraphRows& lastRows() const { return sum_; }
    ResponseCache& cache() { return cache_; }
    // Brings the curves up to the model and computes the rows without
    // painting (what a paint does before it draws).
    void computeRows();

protected:
    void paintGraph(QPainter& p) override;  // ChartEqPaint

private:
    Model* model_ = nullptr;
    int modix_ = 1;
    int band_ = 0;
    GraphRows sum_{};
    std::array<GraphRows, 9> bandRows_{};
    ResponseCache cache_{};
    // Kept between paints (made again only when the colour changes), so a
    // paint allocates nothing of its own.
    QPen sumPen_, bandPen_, selectedBandPen_;
};

}  // namespace qsr

#pragma once
// Response graphs: the 390 x 177 paint boxes that show crossover and EQ
// magnitude curves, the frame with their axis labels, and the Display page's
// graph of all six outputs (ChartDisplay).
//
// The curves themselves come from the core response arithmetic
// (editors/response.h) as pixel rows, one per column; this file only draws.
// Painting goes straight to the widget through QPainter in graph coordinates,
// so the graphs stay sharp at any device-pixel ratio.
//
// Use by the pages:
//   - ChartDisplay: new ChartDisplay(parent); setModel(&model); refresh()
//     whenever the Display page is shown. Every paint brings its cached band
//     and crossover curves up to the model (only changed ones are computed)
//     and sums them.
//   - Other pages: subclass ResponseGraph and override paintGraph(), or give a
//     plain ResponseGraph a painter function with setPainter(); the drawing
//     helpers below (FillGraph, DrawZeroLine, DrawRows, DrawNumberBox,
//     DrawNumber) do the common parts.
//   - ResponseGraphFrame: puts a graph inside its frame line and axis labels
//     ("20" .. "20k" below, "15" .. "-15" at the right); the frame's
//     sizeHint() fits the platform font.

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

#include "editors/response.h"
#include "widgets/graph_frame.h"

class QPainter;

namespace qsr {

class MeasurementStore;
class Model;

// Size of every response graph's paint box.
inline constexpr int kGraphWidth = 390;
inline constexpr int kGraphHeight = 177;

// Colour of an input source (0 A red, 1 B yellow, 2 C blue, 3 Sum green);
// black for any other value.
QColor SourceColour(int source);

// --- drawing helpers (graph coordinates, one pixel per column) ------------
// Fills (0,0)-(390,181), the box and the strip below it.
void FillGraph(QPainter& p, const QColor& colour);
// Grey (0x808080) line along the 0 dB row 88 of the EQ graphs.
void DrawZeroLine(QPainter& p);
// One curve: the 390 points (column, row) as one polyline, 1 pixel wide.
void DrawRows(QPainter& p, const GraphRows& rows, const QColor& colour);
// The same with a pen the caller keeps (a graph that keeps its pens paints
// without allocating).
void DrawRows(QPainter& p, const GraphRows& rows, const QPen& pen);
// A 15 x 15 number box at (left, top): frame in `colour`, inside `fill`, the
// number in `colour` (font: NumberBoxFont()).
void DrawNumberBox(QPainter& p, int left, int top, int number, const QColor& colour,
                   const QColor& fill);
// The number alone, placed as inside a number box at (left, top).
void DrawNumber(QPainter& p, int left, int top, int number, const QColor& colour);
// A font based on `base` whose digits fit inside a number box.
QFont NumberBoxFont(const QFont& base);

// ---------------------------------------------------------------------------
// One response graph paint box.
// ---------------------------------------------------------------------------
class ResponseGraph : public QWidget {
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter&)>;

    explicit ResponseGraph(QWidget* parent = nullptr);

    // What a plain graph draws on every paint (graph coordinates). Without
    // one it shows an empty graph in the window colour.
    void setPainter(Painter painter);

    // One paint into an image of the box's size at the given pixel ratio.
    QImage renderImage(qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override { return {kGraphWidth, kGraphHeight}; }

    // The window colour (fill of the Display graph) and the button-face
    // colour (fill of the page graphs) of this widget's palette.
    QColor windowColour() const;
    QColor buttonFaceColour() const;

    // The loaded measurements the graph draws over its curves (not owned;
    // null draws none).
    void setMeasurements(const MeasurementStore* store);
    const MeasurementStore* measurements() const { return measurements_; }

protected:
    // Draws the whole graph; the painter is in graph coordinates.
    virtual void paintGraph(QPainter& p);
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    const QFont& numberFont() const { return numberFont_; }

private:
    Painter painter_;
    QFont numberFont_;
    const MeasurementStore* measurements_ = nullptr;
};

// ---------------------------------------------------------------------------
// The Display page graph: each output's crossover plus its own EQ, in the
// colour of the input that feeds it, with its number box.
// ---------------------------------------------------------------------------
class ChartDisplay : public ResponseGraph {
    Q_OBJECT

public:
    explicit ChartDisplay(QWidget* parent = nullptr);

    // The model the curves come from (not owned; null shows an empty graph).
    void setModel(Model* model);
    Model* model() const { return model_; }
    // Asks for a repaint; the curves are recomputed from the model then.
    void refresh() { update(); }
    // True when the model's settings give other curves or colours than the
    // last paint drew (or nothing was painted yet). Cheap: compares settings,
    // computes no curve. The main tick asks it while the graph is shown, so
    // changes made past the tick (a recall, a paste, a load) are drawn too.
    bool outOfDate() const;

    // Where output j's (1..6) number box goes: x0 is the middle of its pass
    // band minus 6 (0 at least, 375 at most); the box's top-left corner is
    // (x0, row at column x0 + 6, minus 8) moved up and left by 7 - j pixels,
    // each clamped at 0, so that boxes of outputs on the same spot stay
    // readable side by side. The box never reaches below the graph (top at
    // most 162).
    struct LabelPlace {
        int x0;
        int left;
        int top;
    };
    static LabelPlace LabelPlacement(int hpIndex, int lpIndex, const GraphRows& rows, int j);

    // The rows of the last paint (index 0..5 = outputs 1..6).
    const DisplayGraphRows& lastRows() const { return rows_; }
    // The cached band and crossover curves the paint sums.
    ResponseCache& cache() { return cache_; }

protected:
    void paintGraph(QPainter& p) override;  // ChartDisplayPaint

private:
    // What one output's curve was drawn from.
    struct DrawnOutput {
        int source = -1;
        bool eqOn = false;
        CrossoverSettings crossover{};
        int bands = 0;
        std::array<EqBandSettings, 9> band{};
        bool operator==(const DrawnOutput&) const = default;
    };
    static DrawnOutput Settings(const Module& out);

    Model* model_ = nullptr;
    DisplayGraphRows rows_{};
    ResponseCache cache_{};
    std::array<DrawnOutput, 6> drawn_{};
    bool drawnValid_ = false;
};

// ---------------------------------------------------------------------------
// A response graph in its frame: frequency labels below (one every 39
// columns, from column 0), level labels at the right (30 rows apart, the
// middle one on row 88).
// ---------------------------------------------------------------------------
class ResponseGraphFrame : public GraphFrame {
    Q_OBJECT

public:
    // Takes the graph as its child and places it inside the labels.
    explicit ResponseGraphFrame(ResponseGraph* graph, QWidget* parent = nullptr);

    ResponseGraph* graph() const { return graph_; }

    static const QStringList& frequencyLabels();
    static const QStringList& levelLabels();

protected:
    Margins margins() const override;
    void paintLabels(QPainter& p, QPoint origin) const override;

private:
    ResponseGraph* graph_;
};

}  // namespace qsr

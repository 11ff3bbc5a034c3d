#pragma once
// Measured responses drawn over the response graphs: each measurement of a
// channel in its own colour, as measured or with the channel's EQ and
// crossover applied (then the measurement as it is shows dotted beside it).
// Levels go to rows with the graph's own mapping; columns without a level
// (outside the measured range) are gaps, and curves are clipped to the box.

#include <QColor>
#include <QPen>
#include <array>
#include <limits>

#include "editors/response.h"

class QPainter;

namespace qsr {

class MeasurementStore;
class Model;

// Overlay colour i (0 .. MeasurementStore::kPaletteSize - 1, wrapped), none
// of them a source colour.
QColor OverlayColour(int index);

// How a graph maps a level in dB to a row.
enum class OverlayScale {
    Eq,         // 6 rows per dB, 0 dB on row 88 (the EQ and Display graphs)
    Crossover,  // the crossover graph's 48 rows per halving of the magnitude
};

// A row per column; kNoRow where there is nothing to draw.
inline constexpr int kNoRow = std::numeric_limits<int>::min();
using OverlayRowArray = std::array<int, kGraphColumns>;
// Rows of a curve in dB; NaN gives kNoRow, far-off levels are limited to a
// few graph heights beyond the box (they are clipped when drawn).
void OverlayRows(const GraphCurve& db, OverlayScale scale, OverlayRowArray& rows);
// The row runs between gaps as polylines, clipped to the graph box.
void DrawOverlayRows(QPainter& p, const OverlayRowArray& rows, const QPen& pen);

// Draws every measurement of channel modix from the store (null: nothing).
// The channel's band curves come from `cache` (the graph's own). Returns how
// many curves were drawn.
int DrawMeasurementOverlays(QPainter& p, const MeasurementStore* store, const Model& model, int modix,
                            OverlayScale scale, ResponseCache& cache);

}  // namespace qsr

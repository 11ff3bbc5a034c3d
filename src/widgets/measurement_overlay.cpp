#include "widgets/measurement_overlay.h"

#include <QPainter>
#include <QPoint>

#include <cmath>

#include "editors/measurement.h"
#include "editors/measurement_store.h"
#include "model/model.h"
#include "widgets/response_graph.h"

namespace qsr {

namespace {
// Rows beyond the box are kept this far out: enough for the slope of a
// line leaving the box, without overflowing anything.
constexpr int kRowLimit = 4 * kGraphHeight;
// 48 rows per halving of the magnitude = 48 / (20 log10 2) rows per dB.
constexpr double kCrossoverRowsPerDb = 48.0 / 6.0205999132796239;
constexpr double kEqRowsPerDb = 6.0;
}  // namespace

QColor OverlayColour(int index) {
    static const QColor palette[] = {
        QColor(200, 0, 200),  // magenta
        QColor(255, 128, 0),  // orange
        QColor(0, 160, 160),  // teal
        QColor(130, 70, 20),  // brown
        QColor(110, 40, 180), // violet
        QColor(60, 60, 60),   // dark grey
        QColor(255, 100, 170),// pink
        QColor(120, 120, 0),  // olive
    };
    constexpr int n = static_cast<int>(sizeof(palette) / sizeof(palette[0]));
    static_assert(n == MeasurementStore::kPaletteSize);
    return palette[((index % n) + n) % n];
}

void OverlayRows(const GraphCurve& db, OverlayScale scale, OverlayRowArray& rows) {
    const double perDb = scale == OverlayScale::Crossover ? kCrossoverRowsPerDb : kEqRowsPerDb;
    for (int i = 0; i < kGraphColumns; ++i) {
        const float v = db[static_cast<size_t>(i)];
        if (std::isnan(v)) {
            rows[static_cast<size_t>(i)] = kNoRow;
            continue;
        }
        double r = std::trunc(kGraphZeroRow - perDb * static_cast<double>(v));
        if (r > kRowLimit) r = kRowLimit;
        if (r < -kRowLimit) r = -kRowLimit;
        rows[static_cast<size_t>(i)] = static_cast<int>(r);
    }
}

void DrawOverlayRows(QPainter& p, const OverlayRowArray& rows, const QPen& pen) {
    // A wide or dashed pen goes through the stroker, many times slower than
    // the one-pixel line: a 2 pixel curve is drawn as two one-pixel lines,
    // a dotted one as every other pair of columns.
    const bool dashed = pen.style() != Qt::SolidLine;
    const int width = pen.width() < 1 ? 1 : pen.width();
    QPen thin(pen.color(), 1);
    p.save();
    p.setClipRect(QRect(0, 0, kGraphWidth, kGraphHeight));
    p.setPen(thin);
    if (dashed) {
        QLine lines[kGraphColumns / 2 + 1];
        int n = 0;
        for (int i = 0; i + 1 < kGraphColumns; ++i) {
            if (i % 4 >= 2) continue;
            const int a = rows[static_cast<size_t>(i)], b = rows[static_cast<size_t>(i + 1)];
            if (a == kNoRow || b == kNoRow) continue;
            lines[n++] = QLine(i, a, i + 1, b);
        }
        if (n > 0) p.drawLines(lines, n);
        p.restore();
        return;
    }
    QPoint points[kGraphColumns];
    for (int w = 0; w < width; ++w) {
        int n = 0;
        auto flush = [&] {
            if (n == 1) p.drawPoint(points[0]);
            else if (n > 1) p.drawPolyline(points, n);
            n = 0;
        };
        for (int i = 0; i < kGraphColumns; ++i) {
            const int r = rows[static_cast<size_t>(i)];
            if (r == kNoRow) {
                flush();
                continue;
            }
            points[n++] = QPoint(i, r - w);  // a wide curve grows upwards
        }
        flush();
    }
    p.restore();
}

int DrawMeasurementOverlays(QPainter& p, const MeasurementStore* store, const Model& model, int modix,
                            OverlayScale scale, ResponseCache& cache) {
    if (!store) return 0;
    const auto& list = store->Of(modix);
    if (list.empty()) return 0;
    GraphCurve channel;
    if (store->showApplied) ChannelResponseDb(model, modix, cache.Bands(*model.modules[modix]), channel);
    OverlayRowArray rows;
    GraphCurve applied;
    int drawn = 0;
    for (const StoredMeasurement& s : list) {
        const QColor colour = OverlayColour(s.colour);
        if (store->showApplied) {
            // The measurement as it is, dotted, under the applied curve.
            OverlayRows(s.onAxis, scale, rows);
            DrawOverlayRows(p, rows, QPen(colour, 1, Qt::DotLine));
            for (int i = 0; i < kGraphColumns; ++i)
                applied[static_cast<size_t>(i)] = s.onAxis[static_cast<size_t>(i)] + channel[static_cast<size_t>(i)];
            OverlayRows(applied, scale, rows);
            DrawOverlayRows(p, rows, QPen(colour, 2));
            drawn += 2;
        } else {
            OverlayRows(s.onAxis, scale, rows);
            DrawOverlayRows(p, rows, QPen(colour, 2));
            drawn += 1;
        }
    }
    return drawn;
}

}  // namespace qsr

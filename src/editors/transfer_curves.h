#pragma once
// Static level transfer curves of the dynamics section (Dyn 2 page) and of an
// output limiter (Limiter page), as pixel polylines of their 180 x 180 graphs.
//
// Both graphs put the input level on x and the output level on y, with 0 dB
// in the top right corner (x = 179, y = 0):
//   - dynamics: 2 pixels per dB, a level L dB at x = 179 + 2L, y = -2L;
//   - limiter:  5 pixels per dB, -36 dB at x = -1 and y = 180.
// Points may lie outside the box (a curve that reaches its full gain beyond
// 0 dB input); the painter clips them.
//
// Plain arithmetic on step values, no allocation; the pages draw:
//   the grey line (when `hasGrey`) first, then `points[0..count)` as one
//   polyline in the channel's source colour.

#include <array>

namespace qsr {

inline constexpr int kTransferGraphSize = 180;

struct TransferPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TransferPoint&, const TransferPoint&) = default;
};

struct TransferCurve {
    bool hasGrey = false;             // grey reference line from grey[0] to grey[1]
    std::array<TransferPoint, 2> grey{};
    int count = 0;                    // points of the coloured polyline
    std::array<TransferPoint, 5> points{};
};

// Dynamics page 2: gain index (dynamic EQ gain, 150 = 0 dB), threshold index
// (0..600, 600 = 0 dB) and ratio index (0..15). With no gain the curve is the
// plain diagonal; otherwise the grey diagonal and the bent curve: a cut
// reaches its full depth above the threshold, a boost below it, at the input
// level K = T - g / (1 - 1/R).
TransferCurve DynamicsTransferCurve(int gainIndex, int thresholdIndex, int ratioIndex);

// Limiter page: threshold index 0..240 (240 = 0 dB). The diagonal up to the
// threshold point, then flat; the grey line shows the unlimited continuation.
TransferCurve LimiterTransferCurve(int thresholdIndex);

}  // namespace qsr

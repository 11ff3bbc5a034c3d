/*
 * Turns the dynamics and limiter step indices into point lists for the 180-pixel transfer graphs.
 * Each index is clamped and converted to dB, then mapped to pixels with Px. Each function returns
 * a TransferCurve by value. It holds a coloured polyline of at most four points and, when the
 * curve bends, a grey reference line.
 */
#include "editors/transfer_curves.h"

#include <cmath>

#include "model/scales.h"

namespace qsr {

namespace {

// Pixel of a doubled level: trunc(v + 0.5), truncation towards zero.
int Px(double v) { return static_cast<int>(std::trunc(v + 0.5)); }

constexpr int kCorner = kTransferGraphSize - 1;  // 179: 0 dB

}  // namespace

TransferCurve DynamicsTransferCurve(int gainIndex, int thresholdIndex, int ratioIndex) {
    TransferCurve c;
    const TransferPoint low{0, kCorner};
    const TransferPoint high{kCorner, 0};
    // 0.1 dB per step around index 150: index 100 gives g = -5 dB.
    const double g = (ClampIndex(gainIndex, GainScale::kMax) - 150) * 0.1;
    if (ClampIndex(gainIndex, GainScale::kMax) == GainScale::kZero) {
        c.count = 2;
        c.points[0] = low;
        c.points[1] = high;
        return c;
    }
    c.hasGrey = true;
    c.grey = {low, high};

    const double t = (ClampIndex(thresholdIndex, DynThresholdScale::kMax) - 600) * 0.1;
    const double r = RatioScale::ToValue(ratioIndex);
    // The input level where the full gain is reached (ratios are all above 1).
    const float k = static_cast<float>(t - g / (1.0 - 1.0 / r));
    const TransferPoint pt{kCorner - Px(-2.0 * t), Px(-2.0 * t)};
    const TransferPoint pk{kCorner - Px(-2.0 * k), Px(-2.0 * (k + g))};

    auto add = [&c](TransferPoint p) { c.points[static_cast<size_t>(c.count++)] = p; };
    // With g = -5, t = -20 and a ratio value of 2: k = -10, pt = (139, 40), pk = (159, 30).
    // Because k < 0, the line ends at (179, 10), a 5 dB cut at 0 dB input.
    if (g < 0) {
        // Cut above the threshold.
        add({-1, kTransferGraphSize});
        add(pt);
        // At a 0 dB threshold, pt already is the corner, so no further point is added.
        if (t != 0) {
            add(pk);
            if (k < 0) add({kCorner, Px(-2.0 * g)});
        }
    } else {
        // Boost below the threshold.
        add({-1, kTransferGraphSize - Px(2.0 * g)});
        add(pk);
        add(pt);
        if (t != 0) add(high);
    }
    return c;
}

TransferCurve LimiterTransferCurve(int thresholdIndex) {
    TransferCurve c;
    const int t = ClampIndex(thresholdIndex, LimThresholdScale::kMax);
    // Threshold 240 puts p at (179, 0), the corner itself, so only the diagonal is drawn; 0 puts p
    // at (59, 120).
    const int h = t / 2;
    const TransferPoint p{h + 59, 120 - h};
    c.points[0] = {0, kCorner};
    c.points[1] = p;
    c.count = 2;
    if (t != LimThresholdScale::kMax) {
        c.hasGrey = true;
        c.grey = {p, {kCorner, 0}};
        c.points[2] = {kCorner, 120 - h};
        c.count = 3;
    }
    return c;
}

}  // namespace qsr

// Level transfer curves of the Dyn 2 and Limiter graphs: the pixel points of
// the bent curve and of the grey reference line.

#include "editors/transfer_curves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qsr {
namespace {

using Points = std::vector<TransferPoint>;

Points Coloured(const TransferCurve& c) { return Points(c.points.begin(), c.points.begin() + c.count); }

std::string Show(const Points& p) {
    std::string s;
    for (const TransferPoint& q : p) s += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
    return s;
}

struct DynCase {
    const char* name;
    int gain, threshold, ratio;
    Points expected;
};

// Gain index 150 + 10 g, threshold index 600 + 10 T, ratio index into
// 1.1 .. 20, INF.
TEST(DynamicsTransferCurve, BendsAtThresholdAndFullGain) {
    const DynCase cases[] = {
        // INF, -6 dB below -30 dB: bends at the threshold, is flat until the
        // full cut is reached at K = -23.94 dB, then runs 12 pixels below
        // the diagonal.
        {"cut, ratio INF", 90, 300, 15, {{-1, 180}, {119, 60}, {131, 60}, {179, 12}}},
        // 2:1, +6 dB below -30 dB: the boost holds up to K = -42 dB, then
        // fades at ratio 2 until the threshold, then the diagonal.
        {"boost, ratio 2", 210, 300, 5, {{-1, 168}, {95, 72}, {119, 60}, {179, 0}}},
        // A threshold of 0 dB: the cut never starts inside the graph.
        {"cut, threshold 0 dB", 60, 600, 9, {{-1, 180}, {179, 0}}},
        // A boost with the threshold at 0 dB ends at the threshold point.
        {"boost, threshold 0 dB", 250, 600, 9, {{-1, 160}, {152, 7}, {179, 0}}},
        // A full cut of -15 dB at 1.1:1 would need 155 dB input: the curve
        // leaves the graph towards that point and has no flat end.
        {"cut beyond 0 dB input", 0, 500, 0, {{-1, 180}, {159, 20}, {488, -279}}},
    };
    for (const DynCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferCurve curve = DynamicsTransferCurve(c.gain, c.threshold, c.ratio);
        EXPECT_EQ(Show(Coloured(curve)), Show(c.expected));
        ASSERT_TRUE(curve.hasGrey);
        EXPECT_EQ(curve.grey[0], (TransferPoint{0, 179}));
        EXPECT_EQ(curve.grey[1], (TransferPoint{179, 0}));
    }
}

// Without gain the graph is one coloured diagonal, whatever threshold and
// ratio say; indexes beyond the scales are read at their ends.
TEST(DynamicsTransferCurve, NoGainIsThePlainDiagonal) {
    for (int threshold : {0, 300, 600, 9999})
        for (int ratio : {0, 7, 15, -3}) {
            const TransferCurve c = DynamicsTransferCurve(150, threshold, ratio);
            EXPECT_FALSE(c.hasGrey);
            EXPECT_EQ(Show(Coloured(c)), Show({{0, 179}, {179, 0}}));
        }
    EXPECT_EQ(Show(Coloured(DynamicsTransferCurve(999, 9999, 99))),
              Show(Coloured(DynamicsTransferCurve(300, 600, 15))));
}

TEST(LimiterTransferCurve, DiagonalThenFlatAtTheThreshold) {
    struct Case {
        int threshold;
        bool grey;
        Points expected;
    };
    const Case cases[] = {
        {240, false, {{0, 179}, {179, 0}}},                // 0 dB: no limiting in view
        {0, true, {{0, 179}, {59, 120}, {179, 120}}},      // -24 dB
        {121, true, {{0, 179}, {119, 60}, {179, 60}}},     // -11.9 dB: halved indexes truncate
        {239, true, {{0, 179}, {178, 1}, {179, 1}}},
        {-5, true, {{0, 179}, {59, 120}, {179, 120}}},     // clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        const TransferCurve curve = LimiterTransferCurve(c.threshold);
        EXPECT_EQ(Show(Coloured(curve)), Show(c.expected));
        EXPECT_EQ(curve.hasGrey, c.grey);
        if (c.grey) {
            // The unlimited continuation from the threshold point to 0 dB.
            EXPECT_EQ(curve.grey[0], c.expected[1]);
            EXPECT_EQ(curve.grey[1], (TransferPoint{179, 0}));
        }
    }
}

}  // namespace
}  // namespace qsr

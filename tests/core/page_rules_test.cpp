// The arithmetic of the Routing, Sum / Setup and delay pages.

#include <gtest/gtest.h>

#include "model/page_rules.h"

namespace qsr {
namespace {

TEST(PageRules, SumLinesPerSummerEntry) {
    const unsigned expected[] = {0u, 1u, 2u, 4u, 3u, 5u, 6u};
    for (int s = 0; s < 7; ++s) EXPECT_EQ(SumLines(s), expected[s]) << s;
    EXPECT_EQ(SumLines(-1), 0u);
    EXPECT_EQ(SumLines(7), 0u);
}

TEST(PageRules, MarkerPositionsAndDragsStayOnTheRuler) {
    struct Row {
        double scale;
        int max;
        int value, left;  // value -> left edge
        int p, dragged;   // pixel -> value
    };
    const Row rows[] = {
        {kLongRulerScale, 4000, 4000, 239, 239, 4000},   // the end is exactly reachable
        {kLongRulerScale, 4000, 0, 0, -30, 0},            // left of the ruler
        {kLongRulerScale, 4000, 2008, 119, 500, 4000},    // past the right end
        {kLongRulerScale, 4000, 17, 1, 1, 16},            // truncation both ways
        {kShortRulerScale, 2000, 2000, 239, 239, 2000},
        {kShortRulerScale, 2000, 502, 59, 59, 493},
        {kShortRulerScale, 2000, 9999, 239, 240, 2000},   // a damaged value stays on the ruler
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << " " << r.value << " " << r.p);
        EXPECT_EQ(MarkerLeft(r.value, r.scale), r.left);
        EXPECT_EQ(MarkerDragValue(r.p, r.scale, r.max), r.dragged);
    }
}

}  // namespace
}  // namespace qsr

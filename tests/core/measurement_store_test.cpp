// The per-channel store of loaded measurements: colours, removal, channels.

#include "editors/measurement_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "model/model.h"

namespace qsr {
namespace {

Measurement Flat(double db) {
    Measurement m;
    m.points = {{20.0, db, 0.0}, {20000.0, db, 0.0}};
    return m;
}

// New measurements take colours no loaded one uses, across channels; a
// removed one's colour is free again; the palette is reused only when all
// of it is taken.
TEST(MeasurementStore, ColoursStayApartUntilThePaletteIsUsedUp) {
    MeasurementStore s;
    std::set<int> colours;
    for (int i = 0; i < MeasurementStore::kPaletteSize; ++i) {
        const int modix = i % 2 == 0 ? kInputAModix : kFirstOutputModix + 2;
        const int c = s.Add(modix, "m" + std::to_string(i), Flat(i));
        ASSERT_GE(c, 0);
        EXPECT_TRUE(colours.insert(c).second) << "colour " << c << " given twice";
    }
    // Full palette: the next one shares a colour, but still a valid one.
    const int again = s.Add(kInputAModix, "extra", Flat(0));
    EXPECT_GE(again, 0);
    EXPECT_LT(again, MeasurementStore::kPaletteSize);

    // Removing the second of input A's frees its colour for the next load.
    const int freed = s.Of(kInputAModix)[1].colour;
    ASSERT_TRUE(s.Remove(kInputAModix, 1));
    const int reused = s.Add(kSumModix, "new", Flat(0));
    EXPECT_EQ(reused, freed);
}

// Each channel keeps its own list in load order; removal by index removes
// that one only; Remove All clears one channel; bad channels and indexes
// change nothing.
TEST(MeasurementStore, ListsArePerChannel) {
    MeasurementStore s;
    s.Add(kInputAModix, "a1", Flat(1));
    s.Add(kInputAModix, "a2", Flat(2));
    s.Add(kInputAModix, "a3", Flat(3));
    s.Add(kLastOutputModix, "o6", Flat(4));
    ASSERT_EQ(s.Of(kInputAModix).size(), 3u);
    EXPECT_EQ(s.Of(kInputAModix)[2].name, "a3");

    const uint64_t rev = s.revision();
    struct Bad {
        int modix, index;
    };
    for (const Bad& b : {Bad{0, 0}, Bad{11, 0}, Bad{kInputAModix, -1}, Bad{kInputAModix, 3}, Bad{kSumModix, 0}})
        EXPECT_FALSE(s.Remove(b.modix, b.index)) << b.modix << "/" << b.index;
    EXPECT_EQ(s.Add(0, "setup", Flat(0)), -1);
    EXPECT_EQ(s.Add(kInputAModix, "empty", Measurement{}), -1);
    EXPECT_EQ(s.revision(), rev) << "a refused change counted as one";
    EXPECT_TRUE(s.Of(0).empty());
    EXPECT_TRUE(s.Of(99).empty());

    ASSERT_TRUE(s.Remove(kInputAModix, 1));
    ASSERT_EQ(s.Of(kInputAModix).size(), 2u);
    EXPECT_EQ(s.Of(kInputAModix)[0].name, "a1");
    EXPECT_EQ(s.Of(kInputAModix)[1].name, "a3");

    s.RemoveAll(kInputAModix);
    EXPECT_TRUE(s.Of(kInputAModix).empty());
    ASSERT_EQ(s.Of(kLastOutputModix).size(), 1u);
    EXPECT_FALSE(s.Empty());
    s.RemoveAll(kLastOutputModix);
    EXPECT_TRUE(s.Empty());
}

// The stored curve on the graph axis is the measurement interpolated, with
// gaps outside the measured range.
TEST(MeasurementStore, KeepsTheCurveOnTheAxis) {
    MeasurementStore s;
    Measurement m;
    m.points = {{100.0, -3.0, 0.0}, {1000.0, -3.0, 0.0}};
    s.Add(kInputAModix, "mid", m);
    const GraphCurve& c = s.Of(kInputAModix)[0].onAxis;
    const auto& axis = GraphFreq();
    int inside = 0;
    for (int i = 0; i < kGraphColumns; ++i) {
        if (axis[i] < 100.0f || axis[i] > 1000.0f) {
            EXPECT_TRUE(std::isnan(c[i])) << "column " << i;
        } else {
            EXPECT_FLOAT_EQ(c[i], -3.0f) << "column " << i;
            ++inside;
        }
    }
    EXPECT_GT(inside, 50);
}

}  // namespace
}  // namespace qsr

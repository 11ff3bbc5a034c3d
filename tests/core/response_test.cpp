// Response arithmetic of the graphs: filter magnitudes, EQ bands, rows.

#include "editors/response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/allocation_counter.h"
#include "model/model.h"
#include "model/scales.h"

namespace qsr {
namespace {

// Converts a linear magnitude to decibels in double precision, so 0.5 gives about -6.02 dB and
// 0.01 gives -40 dB. A magnitude of zero gives minus infinity.
double Db(float m) { return 20.0 * std::log10(static_cast<double>(m)); }

// ---------------------------------------------------------------------------
// Crossover filters
// ---------------------------------------------------------------------------

TEST(CrossoverMagnitudes, SecondOrderSectionIsOneOverKAtTheCorner) {
    // The roots are taken in double and rounded once to float, so the expected values are the same
    // float constants the section functions are given as k.
    const float sqrt2 = static_cast<float>(std::sqrt(2.0));
    const float sqrt3 = static_cast<float>(std::sqrt(3.0));
    for (int side : {kLowPass, kHighPass}) {
        // At f equal to fc a second-order section's magnitude is 1/k on either side. With k =
        // sqrt2 that is 0.7071, and k = 0.5 gives 2.0, a peak of about +6 dB.
        EXPECT_FLOAT_EQ(Section2Magnitude(1000.0f, side, sqrt2, 1000.0f), 1.0f / sqrt2);
        EXPECT_FLOAT_EQ(Section2Magnitude(1000.0f, side, sqrt3, 1000.0f), 1.0f / sqrt3);
        EXPECT_FLOAT_EQ(Section2Magnitude(250.0f, side, 0.5f, 250.0f), 2.0f);
        // A first-order section is 3 dB down at its corner on both sides.
        EXPECT_FLOAT_EQ(Section1Magnitude(1000.0f, side, 1000.0f), 1.0f / sqrt2);
    }
    // Low-pass passes below the corner, high-pass above it.
    EXPECT_NEAR(Section1Magnitude(1000.0f, kLowPass, 10.0f), 1.0, 1e-4);
    // 100 kHz is two decades above a 1 kHz corner, so the high-pass is back at unity there.
    EXPECT_NEAR(Section1Magnitude(1000.0f, kHighPass, 100000.0f), 1.0, 1e-4);
    // 10 Hz is two decades below the corner, and at 20 dB per decade the first-order high-pass
    // gives 0.01, or -40 dB.
    EXPECT_NEAR(Section1Magnitude(1000.0f, kHighPass, 10.0f), 0.01, 1e-5);
}

// Each filter type is checked at its corner and two decades into its stop band. The stop-band
// depth is order times 40 dB, so the eighth-order kButterworth48 row expects -320 dB.
TEST(CrossoverMagnitudes, EveryTypeAtItsCornerAndFarAway) {
    // At the corner, and the attenuation two decades into the stop band
    // (20 dB per decade per order).
    struct Case {
        // The filter type constant passed to FilterMagnitude.
        int type;
        double corner;     // magnitude at fc
        double stopbandDb; // at fc x 100 (low-pass) and fc / 100 (high-pass)
        // Absolute tolerance in dB on the stop-band check.
        double tolerance;
    };
    // Corner magnitudes are 1/sqrt2 for Butterworth rows, 1/sqrt3 for Bessel 12 and 0.5 (-6 dB)
    // for Linkwitz-Riley rows. kFilterOff expects 1 at both points.
    const Case cases[] = {
        {kFilterOff, 1.0, 0.0, 1e-9},
        {kButterworth6, 0.70710678, -40.0, 0.01},
        {kButterworth12, 0.70710678, -80.0, 0.01},
        {kBessel12, 0.57735027, -80.0, 0.01},
        {kLinkwitzRiley12, 0.5, -80.0, 0.01},
        {kButterworth18, 0.70710678, -120.0, 0.01},
        {kButterworth24, 0.70710678, -160.0, 0.01},
        {kLinkwitzRiley24, 0.5, -160.0, 0.01},
        {kButterworth48, 0.70710678, -320.0, 0.01},
        {kLinkwitzRiley48, 0.5, -320.0, 0.01},
    };
    // SCOPED_TRACE tags any failure inside the loop with the type number, so a failing row can be
    // found in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (int side : {kLowPass, kHighPass}) {
            // The corner is checked to 2e-6 in linear magnitude, not in dB.
            EXPECT_NEAR(FilterMagnitude(c.type, 1000.0f, side, 1000.0f), c.corner, 2e-6);
            // The far point depends on the side: 100 kHz for a low-pass and 10 Hz for a high-pass,
            // each two decades into the stop band.
            float far = side == kLowPass ? 100000.0f : 10.0f;
            EXPECT_NEAR(Db(FilterMagnitude(c.type, 1000.0f, side, far)), c.stopbandDb, c.tolerance);
        }
    }
    // Bessel 24 runs its sections at shifted corners: fourth order far away,
    // within a dB of the unshifted asymptote.
    EXPECT_NEAR(Db(FilterMagnitude(kBessel24, 1000.0f, kLowPass, 100000.0f)), -160.0, 1.5);
    // The high-pass side is held to the same 1.5 dB band around -160 dB.
    EXPECT_NEAR(Db(FilterMagnitude(kBessel24, 1000.0f, kHighPass, 10.0f)), -160.0, 1.5);
    // At the nominal corner the shifted Bessel sections leave the low-pass more than 3 dB down,
    // below 0.71.
    EXPECT_LT(FilterMagnitude(kBessel24, 1000.0f, kLowPass, 1000.0f), 0.71f);
}

// Filters that are off, and type codes outside the known ones, must give exactly 1 at every
// column, not something close to it.
TEST(CrossoverMagnitudes, OffAndUnknownTypesAreFlat) {
    for (float f : GraphFreq()) {
        EXPECT_EQ(CrossoverMagnitude(kFilterOff, 500.0f, kFilterOff, 2000.0f, f), 1.0f);
        // Type 11 and type -1 are not filter types; the check expects a flat response from them,
        // not an error.
        EXPECT_EQ(FilterMagnitude(11, 1000.0f, kLowPass, f), 1.0f);
        EXPECT_EQ(FilterMagnitude(-1, 1000.0f, kHighPass, f), 1.0f);
    }
    // Row 88 is the 0 dB row, so a crossover with both sides off draws a straight line across it.
    GraphRows rows{};
    CrossoverRows({kFilterOff, 0, kFilterOff, 320}, rows);
    for (int y : rows) EXPECT_EQ(y, 88);
}

// EXPECT_EQ compares floats exactly. CrossoverMagnitude must therefore return the bare float
// product of its two filter magnitudes, with no other rounding step.
TEST(CrossoverMagnitudes, ProductOfLowAndHighPass) {
    for (float f : {20.0f, 700.0f, 1000.0f, 5000.0f}) {
        float lp = FilterMagnitude(kButterworth24, 2000.0f, kLowPass, f);
        float hp = FilterMagnitude(kLinkwitzRiley12, 500.0f, kHighPass, f);
        // The argument order is low-pass type and corner first, then high-pass type and corner,
        // then the frequency.
        EXPECT_EQ(CrossoverMagnitude(kButterworth24, 2000.0f, kLinkwitzRiley12, 500.0f, f), lp * hp);
    }
}

// ---------------------------------------------------------------------------
// EQ bands
// ---------------------------------------------------------------------------

TEST(EqBandMagnitudes, ParametricPeakAndItsMirror) {
    // At f0 a +12 dB parametric band gives 10^(12/20) = 3.98107.
    EXPECT_NEAR(EqBandMagnitude(kEqParametric, 1000.0f, 1000.0f, 1.0f, 12.0f), 3.98107, 1e-5);
    // The -12 dB band gives exactly the reciprocal of the +12 dB band.
    EXPECT_NEAR(EqBandMagnitude(kEqParametric, 1000.0f, 1000.0f, 1.0f, -12.0f), 1.0 / 3.98107, 1e-6);
    // The values are inverse Q: 0.1 is a wide band and 10 is a narrow one. The frequencies run
    // from far below f0 to far above it.
    for (float invQ : {0.1f, 1.0f, 10.0f})
        for (float f : {20.0f, 300.0f, 900.0f, 1000.0f, 1100.0f, 4000.0f, 19000.0f}) {
            float boost = EqBandMagnitude(kEqParametric, f, 1000.0f, invQ, 9.5f);
            float cut = EqBandMagnitude(kEqParametric, f, 1000.0f, invQ, -9.5f);
            // At every frequency a cut is the mirror of the same boost in dB, so the product of
            // the two stays at 1.
            EXPECT_NEAR(boost * cut, 1.0, 2e-6) << f << " " << invQ;
            // A boost never dips below unity anywhere on the curve.
            EXPECT_GE(boost, 1.0f);
        }
}

TEST(EqBandMagnitudes, ShelvesTendToTheirGainAndMirror) {
    // 10^0.3 is about 1.995, the linear gain of +6 dB.
    const double a6 = std::pow(10.0, 0.3);
    struct Case {
        int kind;
        float lowEnd, highEnd;  // expected magnitude far below and far above f0
    };
    const Case cases[] = {
        {kEqLowShelf6, static_cast<float>(a6), 1.0f},
        {kEqLowShelf12, static_cast<float>(a6), 1.0f},
        {kEqHighShelf6, 1.0f, static_cast<float>(a6)},
        {kEqHighShelf12, 1.0f, static_cast<float>(a6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // 1 Hz and 1 MHz lie three decades from the 1 kHz f0 and stand for the far ends. A low
        // shelf reaches its gain below f0 and a high shelf reaches it above.
        EXPECT_NEAR(EqBandMagnitude(c.kind, 1.0f, 1000.0f, 1.0f, 6.0f), c.lowEnd, 2e-3);
        EXPECT_NEAR(EqBandMagnitude(c.kind, 1e6f, 1000.0f, 1.0f, 6.0f), c.highEnd, 2e-3);
        for (float f : {20.0f, 500.0f, 1000.0f, 2000.0f, 20000.0f}) {
            float boost = EqBandMagnitude(c.kind, f, 1000.0f, 1.0f, 6.0f);
            // The check is exact. The -6 dB value must be the float rounding of 1/boost worked out
            // in double.
            EXPECT_EQ(EqBandMagnitude(c.kind, f, 1000.0f, 1.0f, -6.0f), static_cast<float>(1.0 / boost));
        }
    }
}

// The first checks compare 6 and 12 dB/Oct shelves one octave either side of f0, at +12 dB.
TEST(EqBandMagnitudes, SlopeAndQSetTheWidth) {
    // A 12 dB/Oct shelf moves from its gain to flat within less distance
    // from f0 than a 6 dB/Oct one; both sit halfway (in dB) at f0.
    EXPECT_LT(EqBandMagnitude(kEqLowShelf12, 2000.0f, 1000.0f, 1.0f, 12.0f),
              EqBandMagnitude(kEqLowShelf6, 2000.0f, 1000.0f, 1.0f, 12.0f));
    // One octave below f0, the 12 dB/Oct low shelf is already nearer its full gain than the 6
    // dB/Oct one.
    EXPECT_GT(EqBandMagnitude(kEqLowShelf12, 500.0f, 1000.0f, 1.0f, 12.0f),
              EqBandMagnitude(kEqLowShelf6, 500.0f, 1000.0f, 1.0f, 12.0f));
    // For high shelves the picture is mirrored: one octave below f0 the steeper shelf is nearer
    // flat.
    EXPECT_LT(EqBandMagnitude(kEqHighShelf12, 500.0f, 1000.0f, 1.0f, 12.0f),
              EqBandMagnitude(kEqHighShelf6, 500.0f, 1000.0f, 1.0f, 12.0f));
    // At f0 both slopes give exactly the same value, the halfway point in dB.
    EXPECT_EQ(EqBandMagnitude(kEqLowShelf12, 1000.0f, 1000.0f, 1.0f, 12.0f),
              EqBandMagnitude(kEqLowShelf6, 1000.0f, 1000.0f, 1.0f, 12.0f));
    // Q 10 is narrower than Q 0.1; Q does not change the peak.
    EXPECT_LT(EqBandMagnitude(kEqParametric, 1200.0f, 1000.0f, 0.1f, 12.0f),
              EqBandMagnitude(kEqParametric, 1200.0f, 1000.0f, 10.0f, 12.0f));
    // At f0 the peak is 3.98 whatever the Q.
    EXPECT_NEAR(EqBandMagnitude(kEqParametric, 1000.0f, 1000.0f, 0.1f, 12.0f),
                EqBandMagnitude(kEqParametric, 1000.0f, 1000.0f, 10.0f, 12.0f), 1e-6);
    // At Q 1 the boost is 3 dB down (in power terms of the excess) where
    // f/f0 - f0/f = 1: half the excess power of the peak.
    const double fHigh = 1000.0 * (1.0 + std::sqrt(5.0)) / 2.0;
    // g is 10^0.6 ≈ 3.98, the linear gain of +12 dB. fHigh is 1000 times the golden ratio, about
    // 1618 Hz, where 1.618 - 0.618 = 1.
    const double g = std::pow(10.0, 0.6);
    // The expected power is midway between unity and the peak power: sqrt((1 + 15.85) / 2) ≈ 2.90.
    double expected = std::sqrt((1.0 + g * g) / 2.0);
    EXPECT_NEAR(EqBandMagnitude(kEqParametric, static_cast<float>(fHigh), 1000.0f, 1.0f, 12.0f), expected, 1e-4);
}

// A gain of 0 dB is flat for kinds 10 to 16. Kinds outside kEqParametric..kEqHighShelf12 stay flat
// even at +12 dB.
TEST(EqBandMagnitudes, ZeroGainAndUnknownKindsAreFlat) {
    for (int kind = 10; kind <= 16; ++kind)
        for (float f : {20.0f, 1000.0f, 19000.0f}) {
            EXPECT_EQ(EqBandMagnitude(kind, f, 1000.0f, 1.0f, 0.0f), 1.0f) << kind;
            // Only the kinds outside the known range get the +12 dB check, because the known kinds
            // boost.
            if (kind < kEqParametric || kind > kEqHighShelf12) {
                EXPECT_EQ(EqBandMagnitude(kind, f, 1000.0f, 1.0f, 12.0f), 1.0f) << kind;
            }
        }
}

TEST(EqBandMagnitudes, KindCodeFromTypeAndSlope) {
    // Type 0 gives code 12 or 13 by slope, type 2 gives 14 or 15, and type 1 gives 11 for both
    // slopes: its slope is ignored.
    const int expected[3][2] = {{12, 13}, {11, 11}, {14, 15}};
    for (int type = 0; type < 3; ++type)
        for (int slope = 0; slope < 2; ++slope) EXPECT_EQ(EqResponseKindOf(type, slope), expected[type][slope]);
}

// The settings are {frequency index, Q index, gain index, type, slope}, and gain index 150 is 0
// dB.
TEST(BandCurves, BandAtZeroDecibelsIsZeroEverywhere) {
    GraphCurve curve;
    for (int type = 0; type < 3; ++type) {
        // The fill with 99 shows that ComputeBandCurve writes every column, instead of leaving old
        // values.
        curve.fill(99.0f);
        // All three types at 0 dB must give exactly 0.0 in every column.
        ComputeBandCurve({100, 3, 150, type, 0}, curve);
        for (float v : curve) EXPECT_EQ(v, 0.0f);
    }
    // Gain index 210 is (210 - 150) * 0.1 = +6 dB.
    ComputeBandCurve({180, 20, 210, 1, 1}, curve);  // +6 dB at 1 kHz
    float peak = *std::max_element(curve.begin(), curve.end());
    // The largest column is within 0.01 dB of the +6 dB band gain.
    EXPECT_NEAR(peak, 6.0f, 0.01f);
    // Column 0 is 20 Hz, far below the band, and so close to 0 dB.
    EXPECT_NEAR(curve[0], 0.0f, 0.1f);
}

// The whole-curve functions run the one-frequency arithmetic above over
// arrays of columns (vectorised, with what depends only on the column worked
// out once). Their curves must be the same numbers, bit for bit: a changed
// rounding moves a row of a near-flat band between 88 and 87.
TEST(BandCurves, EveryColumnIsTheOneFrequencyArithmetic) {
    // The axis gives each column's frequency. The sweep below compares every column of
    // ComputeBandCurve with EqBandMagnitude at that frequency.
    const auto& axis = GraphFreq();
    // Counts every column compared; it is checked at the end.
    long values = 0;
    // Counts mismatching columns, so the test can stop early.
    long differing = 0;
    GraphCurve curve;
    // The sweep uses every 11th frequency index (30 values) and five Q indexes. Gains cover both
    // ends, 0 dB and ±0.1 dB around index 150, where rounding errors show first.
    for (int type = 0; type < 3; ++type)
        for (int slope = 0; slope < 2; ++slope)
            for (int freq = 0; freq <= FrequencyScale::kMax; freq += 11)
                for (int q : {0, 7, 20, 33, 40})
                    for (int gain : {0, 1, 60, 149, 151, 165, 240, 300}) {
                        // The settings are built in the same field order as the other band tests
                        // use.
                        const EqBandSettings s{freq, q, gain, type, slope};
                        ComputeBandCurve(s, curve);
                        // The band's values as ComputeBandCurve derives them.
                        const float db = static_cast<float>((gain - 150) * 0.1);
                        const float f0 = FrequencyScale::ToValue(freq);
                        // The Q scale value is inverted, because EqBandMagnitude takes 1/Q.
                        const float invQ = static_cast<float>(1.0 / QScale::ToValue(q));
                        // The kind code comes from type and slope, as in the
                        // KindCodeFromTypeAndSlope table.
                        const int kind = EqResponseKindOf(type, slope);
                        for (int i = 0; i < kGraphColumns; ++i) {
                            const float m = EqBandMagnitude(kind, axis[i], f0, invQ, db);
                            // The reference dB is taken in double and then rounded to float, the
                            // same steps as Db.
                            const float expected = static_cast<float>(20.0 * std::log10(static_cast<double>(m)));
                            ++values;
                            // The comparison is exact, so it catches a single changed rounding.
                            if (curve[i] != expected) {
                                ++differing;
                                ADD_FAILURE() << "type " << type << " slope " << slope << " freq " << freq << " q " << q
                                              << " gain " << gain << " column " << i << ": " << curve[i] << " instead of "
                                              << expected;
                                // The test stops after six mismatches to keep the failure output
                                // short.
                                if (differing > 5) return;
                            }
                        }
                    }
    // 3 × 2 × 30 × 5 × 8 = 7200 settings, each over every column, must give well over a million
    // compared values.
    EXPECT_GT(values, 1000000);
}

// The crossover sweep checks both the cached log values and the drawn rows against
// CrossoverMagnitude, one column at a time.
TEST(CrossoverMagnitudes, EveryColumnIsTheOneFrequencyArithmetic) {
    const auto& axis = GraphFreq();
    // Each pair is {HP index, LP index}. It includes crossed corners where the high-pass sits
    // above the low-pass, and equal corners at index 180.
    const std::pair<int, int> corners[] = {{0, 320}, {60, 200}, {180, 180}, {250, 40}, {320, 0}};
    int differing = 0;
    // Both type loops run up to one past kLinkwitzRiley48.
    for (int lp = 0; lp <= kLinkwitzRiley48 + 1; ++lp)
        for (int hp = 0; hp <= kLinkwitzRiley48 + 1; ++hp)
            for (const auto& [hpIndex, lpIndex] : corners) {
                // CrossoverSettings take {HP type, HP index, LP type, LP index}, in the order of
                // the structured binding above.
                const CrossoverSettings xo{hp, hpIndex, lp, lpIndex};
                // Each setting gets a fresh cache, so Update always computes instead of returning
                // old columns.
                CrossoverCache cache;
                // Update returns the FastLog48 value of each column's magnitude.
                const GraphLog48& log48 = cache.Update(xo);
                GraphRows rows{};
                CrossoverRows(xo, rows);
                const float lpFreq = FrequencyScale::ToValue(lpIndex);
                const float hpFreq = FrequencyScale::ToValue(hpIndex);
                for (int i = 0; i < kGraphColumns; ++i) {
                    const float m = CrossoverMagnitude(lp, lpFreq, hp, hpFreq, axis[i]);
                    // A column fails if either the cached log value or the row differs from the
                    // single-frequency result.
                    if (log48[i] != FastLog48(m) || rows[i] != MagnitudeToCrossoverRow(m)) {
                        ADD_FAILURE() << "LP " << lp << " at " << lpIndex << ", HP " << hp << " at " << hpIndex
                                      << ", column " << i << ": " << log48[i] << " instead of " << FastLog48(m);
                        if (++differing > 5) return;
                    }
                }
            }
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

TEST(Rows, FastLog48AndCrossoverRows) {
    // Each case pairs a magnitude with its FastLog48 value and its crossover row.
    struct Case {
        float m;
        int log48;
        int row;
    };
    // FastLog48 is 48 per octave, linear within an octave and rounded down. 1.5 gives 24, and
    // 0.7071 gives floor(-48 + 0.414 × 48) = -29. The row is 88 minus that value, so 0.7071 draws
    // at 117. Rows above the graph become -1 and rows past 175 become 178. Zero and 2^-18 give
    // -180, while 2^-17 still gives -816.
    const Case cases[] = {
        {1.0f, 0, 88},     {0.5f, -48, 136},   {2.0f, 48, 40},     {1.5f, 24, 64},
        {0.25f, -96, 178},  // 184 is below the graph
        {0.0f, -180, 178},  {4.0f, 96, -1},     {std::ldexp(1.0f, -17), -816, 178},
        {std::ldexp(1.0f, -18), -180, 178},     {0.70710677f, -29, 117},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        EXPECT_EQ(FastLog48(c.m), c.log48);
        EXPECT_EQ(MagnitudeToCrossoverRow(c.m), c.row);
    }
    // Row 175 is drawn; rows 176 and 177 jump to 178.
    auto quarter = [](int t) { return std::ldexp(1.0f, -2) * (1.0f + t / 128.0f); };
    // quarter(24) gives -96 + 9 = -87, which is row 175.
    EXPECT_EQ(FastLog48(quarter(24)), -87);
    EXPECT_EQ(MagnitudeToCrossoverRow(quarter(24)), 175);
    // quarter(23) gives -87.375, rounded down to -88. That is row 176, so it jumps to 178.
    EXPECT_EQ(FastLog48(quarter(23)), -88);
    EXPECT_EQ(MagnitudeToCrossoverRow(quarter(23)), 178);
    EXPECT_EQ(FastLog48(quarter(21)), -89);
    EXPECT_EQ(MagnitudeToCrossoverRow(quarter(21)), 178);
}

// EQ rows are 88 minus 6 rows per dB, rounded down and clamped at ±15 dB to rows -2 and 178.
TEST(Rows, EqRowsClampAtFifteenDecibels) {
    struct Case {
        float db;
        int row;
    };
    // +0.1 dB gives 87.4, so row 87. -0.1 dB gives 88.6, so row 88. NaN draws on the 0 dB row.
    const Case cases[] = {{0.0f, 88}, {15.0f, -2}, {-15.0f, 178}, {20.0f, -2}, {-20.0f, 178},
                          {1.5f, 79}, {-0.1f, 88}, {0.1f, 87},
                          {std::numeric_limits<float>::quiet_NaN(), 88}};
    for (const Case& c : cases) EXPECT_EQ(DbToEqRow(c.db), c.row) << c.db;

    // Two +10 dB bands sum to 20 dB and draw at the +15 dB row.
    std::array<GraphCurve, 2> bands;
    bands[0].fill(10.0f);
    bands[1].fill(10.0f);
    GraphRows rows{};
    // The bands are summed in dB per column before the clamp, so 10 + 10 = 20 dB lands on row -2.
    SummedEqRows(bands, rows);
    for (int y : rows) EXPECT_EQ(y, -2);
    bands[0].fill(-10.0f);
    bands[1].fill(-10.0f);
    SummedEqRows(bands, rows);
    for (int y : rows) EXPECT_EQ(y, 178);
    // With no bands the sum is 0 dB, which is row 88 everywhere.
    SummedEqRows({}, rows);
    for (int y : rows) EXPECT_EQ(y, 88);
}

// OutputRows takes the crossover, the EQ switch and the band curves, and draws their combined
// response.
TEST(Rows, DisplayOutputCombinesEqAndCrossover) {
    GraphCurve band;
    // This band is gain index 210 at frequency index 180, a +6 dB peak.
    ComputeBandCurve({180, 20, 210, 1, 1}, band);  // +6 dB peak near column 220
    const CrossoverSettings flat{kFilterOff, 0, kFilterOff, 320};
    GraphRows rows{};

    // With EQ off the band curve is ignored, and a flat crossover gives row 88.
    OutputRows(flat, false, std::span<const GraphCurve>(&band, 1), rows);
    for (int y : rows) EXPECT_EQ(y, 88);  // EQ off: the bands do not count

    // With EQ on the +6 dB band adds 6 rows per dB on top of the flat crossover.
    OutputRows(flat, true, std::span<const GraphCurve>(&band, 1), rows);
    // 6 rows per dB; the EQ part is truncated towards zero (just under 36).
    EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), 53);
    // Column 0 is at 20 Hz, far from the band, and stays on row 88.
    EXPECT_EQ(rows[0], 88);

    // The EQ part is not clamped: +20 dB leaves the graph at the top.
    GraphCurve loud;
    loud.fill(20.0f);
    // +20 dB would be 88 - 120, above the graph. It draws at -1, not at the EQ graph's clamp of
    // -2.
    OutputRows(flat, true, std::span<const GraphCurve>(&loud, 1), rows);
    for (int y : rows) EXPECT_EQ(y, -1);
    loud.fill(-12.0f);  // 88 + 72 = 160: inside, where the EQ graph would also be
    OutputRows(flat, true, std::span<const GraphCurve>(&loud, 1), rows);
    for (int y : rows) EXPECT_EQ(y, 160);

    // A crossover alone draws as on the crossover graph.
    const CrossoverSettings xo{kButterworth12, 0, kFilterOff, 320};
    GraphRows xoRows{};
    CrossoverRows(xo, xoRows);
    // EQ on with no bands gives the crossover graph's rows exactly.
    OutputRows(xo, true, {}, rows);
    EXPECT_EQ(rows, xoRows);
    EXPECT_EQ(rows[0], 117);  // -3 dB at the 20 Hz corner
}

// ---------------------------------------------------------------------------
// Axis and columns
// ---------------------------------------------------------------------------

TEST(GraphAxis, LogarithmicFromTwentyHertz) {
    // The axis is f[i] = 20 × 10^(i/130). For example f[389] = 20 × 10^2.9923 ≈ 19648.9 Hz.
    const auto& f = GraphFreq();
    // The first column is exactly 20 Hz, with no rounding.
    EXPECT_EQ(f[0], 20.0f);
    EXPECT_NEAR(f[389], 19648.9, 0.05);
    EXPECT_NEAR(f[130], 200.0, 1e-3);  // one decade per 130 columns
    EXPECT_NEAR(f[260], 2000.0, 1e-2);
    // The frequencies rise strictly from column to column.
    for (int i = 1; i < kGraphColumns; ++i) EXPECT_LT(f[i - 1], f[i]);
}

TEST(GraphAxis, ColumnsOfFrequencyIndexesAndLabels) {
    // Frequency index 180 maps to column 219, and index 320 to column 389. In reverse, columns
    // outside the graph clamp to indexes 0 and 320.
    EXPECT_EQ(FrequencyIndexColumn(0), 0);
    EXPECT_EQ(FrequencyIndexColumn(180), 219);
    EXPECT_EQ(FrequencyIndexColumn(320), 389);
    EXPECT_EQ(ColumnFrequencyIndex(389), 320);
    EXPECT_EQ(ColumnFrequencyIndex(219), 180);
    EXPECT_EQ(ColumnFrequencyIndex(-5), 0);
    EXPECT_EQ(ColumnFrequencyIndex(500), 320);
    // OutputLabelColumn gives 375 for (320, 320), 0 for (0, 0) and 188 for (0, 320).
    EXPECT_EQ(OutputLabelColumn(320, 320), 375);
    EXPECT_EQ(OutputLabelColumn(0, 0), 0);
    EXPECT_EQ(OutputLabelColumn(0, 320), 188);
    // Gain index 150 is row 88. Index 300 maps to -1 and index 0 to 177. In reverse, rows past
    // either edge clamp to 300 and 0.
    EXPECT_EQ(GainIndexRow(150), 88);
    EXPECT_EQ(GainIndexRow(300), -1);
    EXPECT_EQ(GainIndexRow(0), 177);
    EXPECT_EQ(RowGainIndex(88), 150);
    EXPECT_EQ(RowGainIndex(-100), 300);
    EXPECT_EQ(RowGainIndex(300), 0);
    // Turning a gain index into a row and back lands within two index steps, for every tenth
    // index.
    for (int g = 0; g <= 300; g += 10) EXPECT_NEAR(RowGainIndex(GainIndexRow(g)), g, 2) << g;
}

// ---------------------------------------------------------------------------
// From the model
// ---------------------------------------------------------------------------

TEST(DisplayRowsFromModel, FollowsTheOutputsAndAllocatesNothing) {
    Model model;
    // The test changes controls directly on the first output's module.
    Module& out1 = model.output(0);
    // Output 1: flat crossover, EQ on, band 0 at +6 dB, band 1 at +6 dB but
    // beyond the last band in use (control 7 = 0), so it must not count.
    out1.control(ctl::HPType).value = kFilterOff;
    out1.control(ctl::LPType).value = kFilterOff;
    out1.control(ctl::EqOn).value = 1;
    // LastBand 0 means only band 0 is in use.
    out1.control(ctl::LastBand).value = 0;
    out1.control(ctl::BandGain(0)).value = 210;
    // Band 1 has the same +6 dB gain, so counting it would visibly raise the expected rows.
    out1.control(ctl::BandGain(1)).value = 210;
    out1.control(ctl::BandFreq(1)).value = 300;

    DisplayGraphRows graph;
    BandCurves scratch;
    // ComputeDisplayRows fills one row array per output and uses scratch for the band curves.
    ComputeDisplayRows(model, graph, scratch);

    GraphCurve band;
    // The expected rows are built from band 0 alone, through the same OutputRows path.
    ComputeBandCurve(BandSettings(out1, 0), band);
    GraphRows expected{};
    // Both filters are off, so the corner indexes here do not matter.
    OutputRows({kFilterOff, 0, kFilterOff, 0}, true, std::span<const GraphCurve>(&band, 1), expected);
    EXPECT_EQ(graph.rows[0], expected);

    // Output 2 keeps its definition values: But 24 on both sides at 1 kHz.
    Module& out2 = model.output(1);
    // Output 2 was not changed, so it reads its definition values: Butterworth 24 on the high-pass
    // side.
    EXPECT_EQ(OutputCrossover(out2).hpType, kButterworth24);
    CrossoverRows(OutputCrossover(out2), expected);
    EXPECT_EQ(graph.rows[1], expected);
    // Column 219 is frequency index 180, so the row there must match the magnitude computed
    // directly at that column's frequency.
    EXPECT_EQ(graph.rows[1][219], MagnitudeToCrossoverRow(CrossoverMagnitude(
                                      6, 1000.0f, 6, 1000.0f, GraphFreq()[219])));

    // Nine active bands on every output: the full Display graph.
    for (int j = 0; j < kOutputCount; ++j) {
        Module& m = model.output(j);
        m.control(ctl::EqOn).value = 1;
        m.control(ctl::LastBand).value = 8;
        for (int b = 0; b < 9; ++b) {
            m.control(ctl::BandGain(b)).value = 100 + 20 * b;
            m.control(ctl::BandFreq(b)).value = 20 + 35 * b;
            m.control(ctl::BandKind(b)).value = b % 3;
        }
    }
    // The counter is read after the first ComputeDisplayRows has sized graph and scratch. The
    // second call must reuse them and allocate nothing.
    const std::size_t before = g_allocations;
    ComputeDisplayRows(model, graph, scratch);
    EXPECT_EQ(g_allocations - before, 0u);
    // scratch.count is LastBand + 1, here 9.
    EXPECT_EQ(scratch.count, 9);
}

// ---------------------------------------------------------------------------
// Cached curves
// ---------------------------------------------------------------------------

// A set of varied settings: every band kind and slope, cuts and boosts, all
// crossover types, EQ on and off.
void VariedModel(Model& model) {
    // k is modix - 1 and drives the arithmetic below, so neighbouring modules get different
    // settings.
    for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix) {
        Module& m = *model.module(modix);
        const int k = modix - 1;
        // EQ is off for every third module.
        m.control(ctl::EqOn).value = k % 3 != 0;
        // The last band in use runs through 0 to 8 with k.
        m.control(ctl::LastBand).value = (3 + k) % 9;
        for (int b = 0; b < 9; ++b) {
            // The modulo keeps the frequency index in 0..320, the same range as the axis tests.
            m.control(ctl::BandFreq(b)).value = (17 * b + 29 * k) % 321;
            // The Q index stays in 0..40.
            m.control(ctl::BandQ(b)).value = (5 * b + k) % 41;
            // Band 2 is held at 0 dB (index 150). The other bands take gains anywhere in 0..300.
            m.control(ctl::BandGain(b)).value = b == 2 ? 150 : (37 * b + 53 * k) % 301;
            m.control(ctl::BandKind(b)).value = (b + k) % 3;
            m.control(ctl::BandSlope(b)).value = (b + k) % 2;
        }
        // Only outputs have crossover controls. Types modulo 11 cover 0 to 10.
        if (IsOutputModix(modix)) {
            m.control(ctl::HPType).value = (2 * k) % 11;
            m.control(ctl::LPType).value = (3 * k + 1) % 11;
            m.control(ctl::HPFreq).value = 25 * k;
            m.control(ctl::LPFreq).value = 320 - 19 * k;
        }
    }
}

// What the graphs draw without a cache.
struct Uncached {
    DisplayGraphRows display;
    std::array<GraphRows, 10> eq{};
    std::array<GraphRows, 6> crossover{};
    explicit Uncached(Model& model) {
        BandCurves scratch;
        ComputeDisplayRows(model, display, scratch);
        for (int c = 0; c < 10; ++c) {
            // ComputeBandCurves fills scratch with one module's band curves. InUse then limits the
            // sum to bands up to LastBand.
            ComputeBandCurves(*model.module(c + 1), scratch);
            SummedEqRows(scratch.InUse(), eq[static_cast<size_t>(c)]);
        }
        for (int o = 0; o < 6; ++o) CrossoverRows(OutputCrossover(model.output(o)), crossover[static_cast<size_t>(o)]);
    }
};

// Every graph the cache draws for the model is compared with Uncached. The cache keeps its state
// from call to call, so each use checks a cache that has already seen older values.
void ExpectSameAsUncached(Model& model, ResponseCache& cache, const char* when) {
    SCOPED_TRACE(when);
    const Uncached plain(model);
    DisplayGraphRows display;
    cache.DisplayRows(model, display);
    for (int o = 0; o < 6; ++o) EXPECT_EQ(display.rows[static_cast<size_t>(o)], plain.display.rows[static_cast<size_t>(o)]) << "display output " << o + 1;
    GraphRows rows{};
    for (int c = 0; c < 10; ++c) {
        cache.EqRows(*model.module(c + 1), rows);
        EXPECT_EQ(rows, plain.eq[static_cast<size_t>(c)]) << "EQ channel " << c;
    }
    for (int o = 0; o < 6; ++o) {
        cache.CrossoverRows(model.output(o), rows);
        EXPECT_EQ(rows, plain.crossover[static_cast<size_t>(o)]) << "crossover output " << o + 1;
    }
}

// The cached rows are the uncached rows, pixel for pixel, before and after
// every kind of change; only the curves whose controls changed are computed
// again, and none is computed when nothing changed.
TEST(ResponseCacheRows, SameAsUncachedThroughChanges) {
    Model model;
    VariedModel(model);
    ResponseCache cache;
    ExpectSameAsUncached(model, cache, "first use");
    // computed() counts the band curves and crossovers the cache has worked out so far.
    const long afterFirst = cache.computed();
    ExpectSameAsUncached(model, cache, "unchanged");
    // A second pass with no change must compute no curve at all.
    EXPECT_EQ(cache.computed(), afterFirst) << "nothing changed, nothing computed";

    struct Change {
        const char* what;
        int modix, mcix, value;
        long computedCurves;  // band curves and crossovers computed again
    };
    // A change to a single band or crossover control costs exactly one curve. Switching EQ or
    // dropping bands reuses curves already held. -1 means the count is not checked for that
    // change.
    const Change changes[] = {
        {"band gain", 6, ctl::BandGain(1), 222, 1},
        {"band frequency", 2, ctl::BandFreq(0), 3, 1},
        {"band Q", 6, ctl::BandQ(3), 40, 1},
        {"band type", 5, ctl::BandKind(0), 2, 1},
        {"band slope", 5, ctl::BandSlope(0), 1 - model.value(5, ctl::BandSlope(0)), 1},
        {"band back to 0 dB", 6, ctl::BandGain(1), 150, 1},
        {"HP type", 6, ctl::HPType, 9, 1},
        {"LP frequency", 10, ctl::LPFreq, 0, 1},
        {"EQ switched", 8, ctl::EqOn, 1 - model.value(8, ctl::EqOn), 0},
        {"more bands", 5, ctl::LastBand, 8, -1},
        {"fewer bands", 5, ctl::LastBand, 0, 0},
    };
    for (const Change& c : changes) {
        // Each change is written straight into the control value before the comparison.
        model.control(c.modix, c.mcix)->value = c.value;
        const long before = cache.computed();
        ExpectSameAsUncached(model, cache, c.what);
        // Only changes with a count of zero or more get their recompute count checked.
        if (c.computedCurves >= 0) {
            EXPECT_EQ(cache.computed() - before, c.computedCurves) << c.what;
        }
    }

    // A cache used on another model with other values follows that one too.
    Model other;
    // Another model still has its definition values. The cache must notice the values differ from
    // what it last drew.
    ExpectSameAsUncached(other, cache, "another model");
}

TEST(ResponseCacheRows, UpdatesAllocateNothing) {
    Model model;
    VariedModel(model);
    ResponseCache cache;
    DisplayGraphRows display;
    GraphRows rows{};
    // The first call fills the cache, so the loop measures only updates.
    cache.DisplayRows(model, display);
    const std::size_t before = g_allocations;
    for (int step = 0; step < 50; ++step) {
        // Band 0 of module 5 changes gain and frequency every step, so each pass has a curve to
        // recompute. The 50 passes must allocate nothing.
        model.control(5, ctl::BandGain(0))->value = 100 + step;
        model.control(5, ctl::BandFreq(0))->value = 60 + 3 * step;
        cache.EqRows(model.output(0), rows);
        cache.DisplayRows(model, display);
        cache.CrossoverRows(model.output(0), rows);
    }
    EXPECT_EQ(g_allocations - before, 0u);
}

}  // namespace
}  // namespace qsr

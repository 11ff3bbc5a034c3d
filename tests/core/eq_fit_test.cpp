// Parametric EQ text import and export: reading the filter lines of
// measurement and EQ software, fitting them onto the nine bands, the refusals,
// the preamp, and the export -> import round trip.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editors/eq_fit.h"
#include "model/model.h"
#include "model/scales.h"

namespace qsr {
namespace {

// Flattens every control value of every module into one vector, module by module in control order.
// The refusal and lock tests compare a snapshot taken before with one taken after, so a change to
// any single control makes the two differ.
std::vector<int> AllValues(const Model& m) {
    std::vector<int> v;
    for (const auto& mod : m.modules)
        for (int c = 0; c < mod->count; ++c) v.push_back(mod->control(c).value);
    return v;
}

// Returns true as soon as one message contains part as a substring, and false for an empty list.
// The tests match a stable piece of a message, often its "line N:" prefix, rather than the full
// wording.
bool Contains(const std::vector<std::string>& v, const std::string& part) {
    for (const std::string& s : v)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST(EqTextParse, EveryFilterKindAndNumberForm) {
    // Holds one filter line and what the parser must make of it; hasQ tells whether Q was given on
    // the line or filled in by the parser.
    struct Row {
        const char* line;
        EqFilterKind kind;
        double fc, gain, q;
        bool hasQ;
    };
    // The rows cover decimal commas ("1,5 kHz" is read as 1500 Hz), runs of spaces, a number glued
    // to its unit, a "Filter:" without a number, and shelves without Q, which get Q 0.70710678
    // with hasQ false. A shelf marked 12dB gets the same kind as a plain LS or HS, while 6dB picks
    // the 6 kinds. "BW Oct 1.0" becomes Q 1.41421356 and counts as a given Q.
    const Row rows[] = {
        {"Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41", EqFilterKind::Peaking, 100, -3.0, 1.41, true},
        {"Filter  2: ON  PEQ      Fc   1,5 kHz  Gain   2,5 dB  Q  0,7", EqFilterKind::Peaking, 1500, 2.5, 0.7, true},
        {"Filter: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.71", EqFilterKind::LowShelf, 105, 4.0, 0.71, true},
        {"Filter 3: ON LS Fc 80 Hz Gain 6 dB", EqFilterKind::LowShelf, 80, 6.0, 0.70710678, false},
        {"Filter 4: ON LS 6dB Fc 200 Hz Gain -2 dB", EqFilterKind::LowShelf6, 200, -2.0, 0.70710678, false},
        {"Filter 5: ON LS 12dB Fc 60 Hz Gain 3 dB", EqFilterKind::LowShelf, 60, 3.0, 0.70710678, false},
        {"Filter 20: ON HS Fc 14400 Hz Gain 1.7 dB", EqFilterKind::HighShelf, 14400, 1.7, 0.70710678, false},
        {"Filter 6: ON HSC Fc 8000 Hz Gain -4,5 dB Q 0.5", EqFilterKind::HighShelf, 8000, -4.5, 0.5, true},
        {"Filter 7: ON HS 6 dB Fc 5000Hz Gain -1dB", EqFilterKind::HighShelf6, 5000, -1.0, 0.70710678, false},
        {"Filter 8: ON HS 12dB Fc 10 kHz Gain 2 dB", EqFilterKind::HighShelf, 10000, 2.0, 0.70710678, false},
        {"Filter 9: ON PK Fc 1000 Hz Gain 3 dB BW Oct 1.0", EqFilterKind::Peaking, 1000, 3.0, 1.41421356, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const EqText t = ParseEqText(r.line);
        // The streamed front() is evaluated only when the assertion fails, that is only when
        // errors is not empty.
        ASSERT_TRUE(t.errors.empty()) << t.errors.front();
        ASSERT_EQ(t.filters.size(), 1u);
        const EqFilter& f = t.filters[0];
        EXPECT_EQ(f.kind, r.kind);
        EXPECT_NEAR(f.fc, r.fc, 1e-9);
        EXPECT_NEAR(f.gainDb, r.gain, 1e-9);
        EXPECT_NEAR(f.q, r.q, 1e-6);
        EXPECT_EQ(f.hasQ, r.hasQ);
        EXPECT_EQ(f.line, 1);
    }
}

TEST(EqTextParse, WholeFilesWithHeadersOffNoneAndPreamp) {
    const char* rew =
        "Filter Settings file\r\n"
        "\r\n"
        "Room EQ V5.31\r\n"
        "Dated: Dec 13, 2026 4:25:57 AM\r\n"
        "\r\n"
        "Notes:living room, left\r\n"
        "\r\n"
        "Equaliser: Generic\r\n"
        "Dec 13, 2026 4:25:57 AM\r\n"
        "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\r\n"
        "Filter  2: OFF PK       Fc   90.0 Hz  Gain  -5.0 dB  Q  4.00\r\n"
        "Filter  3: ON  None\r\n"
        "Filter  4: ON  PK       Fc    120 Hz  Gain   0.0 dB  Q  1.00\r\n"
        "Filter  5: ON  HS       Fc  10000 Hz  Gain   2.0 dB\r\n";
    EqText t = ParseEqText(rew);
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    ASSERT_EQ(t.filters.size(), 2u);
    EXPECT_EQ(t.filters[0].line, 10);
    EXPECT_EQ(t.filters[1].line, 14);
    // filterLines counts all five filter lines, the dropped ones included, while filters holds
    // only the two that are kept.
    EXPECT_EQ(t.filterLines, 5);
    EXPECT_TRUE(Contains(t.notes, "line 13")) << "a 0 dB filter is skipped with a note";
    EXPECT_FALSE(t.hasPreamp);

    // Leading bytes before "Preamp", a decimal comma in "-6,2", a '#' comment line and a last line
    // without a newline must all be read without error.
    const char* autoeq =
        "\xEF\xBB\xBFPreamp: -6,2 dB\n"
        "Filter 1: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.70\n"
        "Filter 2: ON PK Fc 3000 Hz Gain -2.1 dB Q 2.00\n"
        "# a comment\n"
        "Filter 3: ON HSC Fc 10000 Hz Gain 3.5 dB Q 0.70";
    t = ParseEqText(autoeq);
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    EXPECT_EQ(t.filters.size(), 3u);
    EXPECT_TRUE(t.hasPreamp);
    EXPECT_NEAR(t.preampDb, -6.2, 1e-9);
}

TEST(EqTextParse, BadLinesNameTheirLine) {
    struct Row {
        std::string text;
        const char* expected;  // part of the first message
    };
    const Row rows[] = {
        {"Preamp: -3 dB\nVolume up please\n", "line 2: not an EQ setting: Volume up please"},
        {"Filter 1: ON LP Fc 100 Hz Q 0.71\n", "line 1: the unit has no LP filter"},
        {"\nFilter 1: ON HPQ Fc 30 Hz Q 0.71\n", "line 2: the unit has no HPQ filter"},
        {"Filter 1: ON NO Fc 50 Hz\n", "line 1: the unit has no NO filter"},
        {"Filter 1: ON LS 24dB Fc 100 Hz Gain 3 dB\n", "line 1: a shelf of 24 dB per octave"},
        {"Filter 1: ON PK Fc abc Hz Gain 3 dB Q 1\n", "line 1: Fc is not a frequency"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB\n", "line 1: peaking filter without Q"},
        {"Filter 1: ON PK Gain 3 dB Q 1\n", "line 1: filter without Fc"},
        {"Filter 1: ON PK Fc 100 Hz Q 1\n", "line 1: filter without Gain"},
        {"Filter 1: MAYBE PK Fc 100 Hz Gain 1 dB Q 1\n", "line 1: filter without ON or OFF"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 T60 300\n", "line 1: unknown item \"T60\""},
        {"Filter x1: ON PK Fc 100 Hz Gain 1 dB Q 1\n", "line 1: not an EQ setting"},
        {"Preamp: loud\n", "line 1: Preamp is not a number of dB"},
        {"Filter 1: ON PK Fc 1e300 Hz Gain 3 dB Q 1\n", "line 1: Fc "},
        {"Filter 1: ON PK Fc 0,5 Hz Gain 3 dB Q 1\n", "line 1: Fc 0.5 Hz is no audio frequency"},
        {"Filter 1: ON PK Fc 100 Hz Gain -900 dB Q 1\n", "line 1: gain -900 dB is no EQ gain"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1e9\n", "line 1: Q "},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 0\n", "line 1: Q is not a positive number"},
        {"", "the text holds no EQ settings"},
        {"\n  \n", "the text holds no EQ settings"},
        {std::string("Filter 1: ON PK\0 Fc", 19), "line 1"},  // a NUL inside a line
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const EqText t = ParseEqText(r.text);
        // Asserting first keeps front() below from reading an empty vector.
        ASSERT_FALSE(t.errors.empty());
        EXPECT_NE(t.errors.front().find(r.expected), std::string::npos) << t.errors.front();
    }
}

// ---------------------------------------------------------------------------
// Fitting
// ---------------------------------------------------------------------------

TEST(EqFitting, EachKindLandsOnTheNearestUnitSettings) {
    // type and slope are the unit band's settings the fit must choose, and a slope of -1 skips the
    // slope check. In the rows, type 1 is peaking, 0 a low shelf and 2 a high shelf; a shelf's
    // slope is 0 at 6 dB/Oct and 1 at 12 dB/Oct.
    struct Row {
        const char* line;
        int type, slope;
        double maxDifference;  // of the band alone, in dB
    };
    // Filters whose ideal curve the unit can draw up to its steps.
    const Row rows[] = {
        {"Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41", 1, 1, 0.15},
        {"Filter 1: ON PK Fc 2500 Hz Gain 12 dB Q 4", 1, 1, 0.6},
        {"Filter 1: ON LS Fc 80 Hz Gain 6 dB", 0, 1, 0.15},
        {"Filter 1: ON LS 6dB Fc 300 Hz Gain -4 dB", 0, 0, 0.15},
        {"Filter 1: ON HS Fc 8000 Hz Gain -5 dB", 2, 1, 0.15},
        {"Filter 1: ON HS 6dB Fc 3000 Hz Gain 3 dB", 2, 0, 0.15},
        // A shelf of another Q than 0.7071 is drawn with the nearer slope.
        {"Filter 1: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.5", 0, -1, 1.0},
    };
    Model m;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // The integer is the module index the fit targets: the other tests pair 1 with input(0), 2
        // with input(1), 5 with output(0) and 7 with output(2).
        const EqFit fit = FitEqFilters(r.line, m, 1);
        ASSERT_TRUE(fit.ok) << fit.Report();
        ASSERT_EQ(fit.bandsUsed, 1);
        EXPECT_EQ(fit.bands[0].type, r.type);
        if (r.slope >= 0) {
            EXPECT_EQ(fit.bands[0].slope, r.slope);
        }
        EXPECT_LT(fit.maxDifferenceDb, r.maxDifference);
        EXPECT_NEAR(fit.bandDifferenceDb[0], fit.maxDifferenceDb, 1e-9);
        // The reported figure is the real largest difference, not a guess.
        const EqFilter f = ParseEqText(r.line).filters[0];
        // This is an independent check over 1001 frequencies spaced evenly on a log scale: 20 Hz
        // at i = 0, about 632 Hz at i = 500 and 20 kHz at i = 1000. It keeps the largest absolute
        // gap between the ideal filter and the unit band.
        double worst = 0;
        for (int i = 0; i <= 1000; ++i) {
            const double hz = 20.0 * std::pow(1000.0, i / 1000.0);
            worst = std::max(worst, std::fabs(IdealFilterDb(f, hz) - UnitBandDb(fit.bands[0], hz)));
        }
        EXPECT_NEAR(fit.maxDifferenceDb, worst, 0.02);
    }
    // The peaking filter: nearest frequency and gain steps; the unit's Q is
    // the standard Q widened by the gain (Q 1.41 at 3 dB is the unit's 1.68).
    const EqFit pk = FitEqFilters("Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41", m, 5);
    EXPECT_EQ(pk.bands[0].freqIndex, FrequencyScale::Nearest(100));
    // Gain indexes have ten steps a dB with 150 flat, so -3 dB is 150 - 30 = 120.
    EXPECT_EQ(pk.bands[0].gainIndex, 120);
    EXPECT_NEAR(QScale::ToValue(pk.bands[0].qIndex), 1.68, 0.1);
}

TEST(EqFitting, OutOfRangeFiltersAreClampedAndReported) {
    Model m;
    const EqFit fit = FitEqFilters("Filter 1: ON PK Fc 1000 Hz Gain 18 dB Q 2\n"
                                   "Filter 2: ON PK Fc 25000 Hz Gain -3 dB Q 2\n"
                                   "Filter 3: ON LS 6dB Fc 25 Hz Gain 6 dB\n"
                                   "Filter 4: ON HS Fc 19000 Hz Gain -6 dB\n",
                                   m, 2);
    ASSERT_TRUE(fit.ok);
    // 18 dB is clamped to index 300, which is +15 dB (150 + 10 × 15).
    EXPECT_EQ(fit.bands[0].gainIndex, 300);
    // 25000 Hz lands on frequency index 320, the upper end that the export test also sets.
    EXPECT_EQ(fit.bands[1].freqIndex, 320);
    EXPECT_TRUE(Contains(fit.notes, "line 1: gain 18 dB is beyond"));
    EXPECT_TRUE(Contains(fit.notes, "line 2: Fc 25000 Hz is outside"));
    // A shelf's corner lies away from its half-gain frequency: 25 Hz with
    // about +6 dB at 6 dB/Oct needs a corner near 17.7 Hz; 19 kHz with about
    // -6 dB at 12 dB/Oct one near 22.6 kHz.
    EXPECT_TRUE(Contains(fit.notes, "line 3: Fc 25 Hz needs a shelf corner of 17."));
    EXPECT_TRUE(Contains(fit.notes, "line 4: Fc 19000 Hz needs a shelf corner of 225"));
    EXPECT_EQ(fit.notes.size(), 4u) << "nothing else is mentioned";
    // 18 dB was asked for and 15 dB can be reached, so the 3 dB left over shows in the largest
    // difference.
    EXPECT_GT(fit.maxDifferenceDb, 2.9) << "3 dB of the 18 dB peak cannot be made";
    EXPECT_NE(fit.Report().find("Largest difference: "), std::string::npos);
}

TEST(EqFitting, RefusedTextsChangeNothing) {
    std::string ten;
    for (int i = 1; i <= 10; ++i)
        ten += "Filter " + std::to_string(i) + ": ON PK Fc " + std::to_string(100 * i) + " Hz Gain 1 dB Q 1\n";
    std::string nineAndOff = ten;
    // rfind finds the ON of Filter 10, the last line, so the copy has nine filters on and the
    // tenth off. The limit of nine counts only filters that are on.
    nineAndOff.replace(nineAndOff.rfind("ON"), 2, "OFF");
    struct Row {
        std::string text;
        const char* expected;
    };
    const Row rows[] = {
        {ten, "line 10: 10 filters are more than the 9 EQ bands"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON BP Fc 100 Hz\n", "line 2: the unit has no BP"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nhello\n", "line 2: not an EQ setting"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Model m;
        // The snapshot is taken after ApplyOutputMode and ProcessChanges, so the final comparison
        // sees only what the refused fit and apply could have changed.
        m.ApplyOutputMode();
        m.ProcessChanges();
        const std::vector<int> before = AllValues(m);
        const EqFit fit = FitEqFilters(r.text, m, 6);
        EXPECT_FALSE(fit.ok);
        EXPECT_TRUE(Contains(fit.errors, r.expected)) << fit.Report();
        EXPECT_NE(fit.Report().find("Nothing changed."), std::string::npos);
        std::string why;
        // A refused fit must also be refused by ApplyEqFit, with a reason in why and every control
        // left as it was.
        EXPECT_FALSE(ApplyEqFit(m, fit, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(AllValues(m), before);
    }
    // Nine filters and a tenth that is off fit.
    Model m;
    EXPECT_TRUE(FitEqFilters(nineAndOff, m, 6).ok);
}

TEST(EqFitting, ApplySetsBandsAsEditsOnLinkedChannels) {
    // Configuration 1 links outputs 1 and 4.
    Model m;
    m.ApplyOutputMode();
    m.ProcessChanges();
    // Old bands beyond the imported ones must not stay in use.
    for (int b = 0; b < 9; ++b) m.output(0).control(ctl::BandGain(b)).SetValue(160, REASON_USER);
    m.output(0).control(ctl::LastBand).SetValue(8, REASON_USER);
    m.output(0).control(ctl::SelBand).SetValue(7, REASON_USER);
    m.ProcessChanges();
    const EqFit fit = FitEqFilters("Preamp: -4 dB\n"
                                   "Filter 1: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.71\n"
                                   "Filter 2: ON PK Fc 3000 Hz Gain -2.5 dB Q 2\n",
                                   m, 5);
    ASSERT_TRUE(fit.ok) << fit.Report();
    ASSERT_TRUE(ApplyEqFit(m, fit));
    for (int modix : {5, 8}) {
        SCOPED_TRACE(modix);
        const Module& o = *m.module(modix);
        EXPECT_EQ(o.value(ctl::LastBand), 1);
        EXPECT_EQ(o.value(ctl::EqOn), 1);
        EXPECT_LE(o.value(ctl::SelBand), 1);
        // 190 is +4 dB and 125 is -2.5 dB, at ten steps a dB around 150; kind 0 is the low shelf
        // and kind 1 the peaking band.
        EXPECT_EQ(o.value(ctl::BandGain(0)), 190);
        EXPECT_EQ(o.value(ctl::BandKind(0)), 0);
        EXPECT_EQ(o.value(ctl::BandGain(1)), 125);
        EXPECT_EQ(o.value(ctl::BandKind(1)), 1);
        // Bands 3 to 9, set to 160 above, are back at flat 150.
        for (int b = 2; b < 9; ++b) EXPECT_EQ(o.value(ctl::BandGain(b)), 150) << b;
        // 110 is 150 - 40, the -4 dB preamp applied to the channel gain.
        EXPECT_EQ(o.value(ctl::Gain), 110) << "preamp -4 dB on the channel gain";
    }
    EXPECT_EQ(m.value(6, ctl::LastBand), 0) << "output 2 is not linked";
}

TEST(EqFitting, PreampWithoutRoomIsReportedNotApplied) {
    Model m;
    // At ten steps a dB with 20 at -13 dB, another -4 dB would need index 20 - 40 = -20, so the
    // preamp has no room.
    m.input(0).control(ctl::Gain).SetValue(20, REASON_USER);  // -13 dB
    m.ProcessChanges();
    const EqFit fit = FitEqFilters("Preamp: -4 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n", m, 1);
    ASSERT_TRUE(fit.ok);
    // gainIndex holds nothing, so ApplyEqFit leaves the channel gain at 20, while band 1 still
    // gets 120 (-3 dB).
    EXPECT_FALSE(fit.gainIndex);
    EXPECT_TRUE(Contains(fit.notes, "Preamp -4 dB not applied"));
    ASSERT_TRUE(ApplyEqFit(m, fit));
    EXPECT_EQ(m.value(1, ctl::Gain), 20);
    EXPECT_EQ(m.value(1, ctl::BandGain(0)), 120);
}

TEST(EqFitting, LockedUnitRefusesTheImport) {
    Model m;
    int reported = 0;
    // Records the code passed to onDeviceError, so the test can check which error the refused
    // apply reported.
    struct Hooks : ModelHooks {
        int* n;
        explicit Hooks(int* p) : n(p) {}
        void onDeviceError(int code) override { *n = code; }
    } hooks(&reported);
    m.hooks = &hooks;
    const EqFit fit = FitEqFilters("Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n", m, 3);
    ASSERT_TRUE(fit.ok);
    // The lock is set only after fitting, so the fit still succeeds. The refusal comes from
    // ApplyEqFit, which reports kErrorLocked through the hooks and changes no control.
    m.DeviceLock = LOCK_PAGE;
    const std::vector<int> before = AllValues(m);
    EXPECT_FALSE(ApplyEqFit(m, fit));
    EXPECT_EQ(reported, kErrorLocked);
    EXPECT_EQ(AllValues(m), before);
}

// ---------------------------------------------------------------------------
// Export and round trip
// ---------------------------------------------------------------------------

TEST(EqExport, RoundTripGivesTheSameSettingsForEveryKind) {
    struct Band {
        int freq, q, gain, type, slope;
    };
    // Every kind, boosts and cuts, ends of the scales.
    const std::vector<std::vector<Band>> sets = {
        {{0, 0, 0, 1, 1}, {320, 40, 300, 1, 1}, {180, 20, 151, 1, 0}, {57, 33, 89, 1, 1}},
        {{40, 20, 210, 0, 0}, {90, 5, 95, 0, 1}, {250, 20, 180, 2, 0}, {300, 20, 60, 2, 1}},
        {{100, 12, 162, 1, 1}, {140, 20, 140, 0, 1}, {10, 20, 300, 0, 0}, {320, 20, 0, 2, 0},
         {200, 26, 133, 1, 1}, {220, 3, 171, 1, 1}, {260, 20, 155, 2, 1}, {30, 40, 0, 1, 1}, {170, 17, 199, 1, 1}},
    };
    // The first set reaches the ends of the scales (frequency 0 and 320, Q 0 and 40, gain 0 and
    // 300, that is -15 and +15 dB) and a 0.1 dB boost (151). The second holds shelves of both
    // slopes, and the third fills all nine bands.
    for (size_t n = 0; n < sets.size(); ++n) {
        SCOPED_TRACE("set " + std::to_string(n));
        Model src;
        Module& o = src.output(2);
        // Bands go into output(2), module 7, which is the module exported below; LastBand is set
        // to the band count minus one.
        for (size_t b = 0; b < sets[n].size(); ++b) {
            const Band& s = sets[n][b];
            o.control(ctl::BandFreq(b)).SetValue(s.freq, REASON_USER);
            o.control(ctl::BandQ(b)).SetValue(s.q, REASON_USER);
            o.control(ctl::BandGain(b)).SetValue(s.gain, REASON_USER);
            o.control(ctl::BandKind(b)).SetValue(s.type, REASON_USER);
            o.control(ctl::BandSlope(b)).SetValue(s.slope, REASON_USER);
        }
        o.control(ctl::LastBand).SetValue(static_cast<int>(sets[n].size()) - 1, REASON_USER);
        src.ProcessChanges();
        const std::string text = ExportEqText(src, 7);
        SCOPED_TRACE(text);

        Model dst;
        // The text is imported into input(1), module 2, of a fresh model. A difference under 0.01
        // dB means the exported figures land back on the very same indexes.
        const EqFit fit = FitEqFilters(text, dst, 2);
        ASSERT_TRUE(fit.ok) << fit.Report();
        ASSERT_TRUE(ApplyEqFit(dst, fit));
        EXPECT_LT(fit.maxDifferenceDb, 0.01);
        const Module& in = dst.input(1);
        EXPECT_EQ(in.value(ctl::LastBand), static_cast<int>(sets[n].size()) - 1);
        for (size_t b = 0; b < sets[n].size(); ++b) {
            SCOPED_TRACE("band " + std::to_string(b + 1));
            const Band& s = sets[n][b];
            EXPECT_EQ(in.value(ctl::BandFreq(b)), s.freq);
            EXPECT_EQ(in.value(ctl::BandGain(b)), s.gain);
            EXPECT_EQ(in.value(ctl::BandKind(b)), s.type);
            // Q is compared only for type 1, the peaking kind; for the shelves, types 0 and 2, the
            // slope is compared instead.
            if (s.type == 1) {
                EXPECT_EQ(in.value(ctl::BandQ(b)), s.q);  // shelves have no Q
            } else {
                EXPECT_EQ(in.value(ctl::BandSlope(b)), s.slope);  // parametric bands no slope
            }
        }
        // Exporting the imported channel writes the same filters again.
        const std::string again = ExportEqText(dst, 2);
        // Only the text from "Equaliser" on is compared, so the lines before it may differ between
        // the two modules.
        EXPECT_EQ(again.substr(again.find("Equaliser")), text.substr(text.find("Equaliser")));
    }
}

TEST(EqExport, OnlyBandsInUseAndAFlatChannelReadsBackFlat) {
    Model m;
    Module& a = m.input(0);
    // 170 is +2 dB and 130 is -2 dB. With LastBand 2 only bands 1 to 3 are in use, and band 2
    // among them is flat.
    a.control(ctl::BandGain(0)).SetValue(170, REASON_USER);
    a.control(ctl::BandGain(2)).SetValue(130, REASON_USER);
    a.control(ctl::BandGain(4)).SetValue(140, REASON_USER);  // beyond the bands in use
    a.control(ctl::LastBand).SetValue(2, REASON_USER);
    m.ProcessChanges();
    const std::string text = ExportEqText(m, 1);
    // Filter numbers follow band numbers: Filter 3 is written even though flat band 2 writes no
    // Filter 2 line.
    EXPECT_NE(text.find("Filter 1: ON PK"), std::string::npos) << text;
    EXPECT_EQ(text.find("Filter 2:"), std::string::npos) << "band 2 is flat";
    EXPECT_NE(text.find("Filter 3: ON PK"), std::string::npos);
    EXPECT_EQ(text.find("Filter 5:"), std::string::npos) << "band 5 is past the bands in use";

    Model flat;
    const std::string empty = ExportEqText(flat, 4);
    // The text of a flat module holds no filter, yet it is not refused. Fitting it gives no bands,
    // and applying it returns all nine band gains of module 1 to flat 150, clearing the values set
    // above.
    const EqFit fit = FitEqFilters(empty, m, 1);
    ASSERT_TRUE(fit.ok) << fit.Report();
    EXPECT_EQ(fit.bandsUsed, 0);
    ASSERT_TRUE(ApplyEqFit(m, fit));
    for (int b = 0; b < 9; ++b) EXPECT_EQ(m.value(1, ctl::BandGain(b)), 150);
}

}  // namespace
}  // namespace qsr

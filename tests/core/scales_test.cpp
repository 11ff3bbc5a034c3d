// Value scales: tables, display texts and the reading of typed texts.

#include "model/scales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <set>
#include <string>

namespace qsr {
namespace {

// ---------------------------------------------------------------------------
// Number reading and formatting
// ---------------------------------------------------------------------------

TEST(NumberReading, AcceptsBothDecimalMarksAndRefusesJunk) {
    // Each case pairs a typed text with the number ReadNumber must return, or nullopt where the
    // text must be refused.
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Point and comma both act as decimal mark, and surrounding blanks, tabs and CR LF are
    // trimmed. A text with two marks, such as "1.000,5", is refused, as are an inner blank, hex,
    // inf and nan. Underflow ("1e-999") reads as 0, while overflow ("1e999") is refused.
    const Case cases[] = {
        {"1.5", 1.5},      {"1,5", 1.5},       {" -2,25 ", -2.25}, {"+3", 3.0},
        {".5", 0.5},       {",5", 0.5},        {"5.", 5.0},        {"1e3", 1000.0},
        {"1,5E-1", 0.15},  {"\t7\r\n", 7.0},   {"-0", 0.0},        {"1e-999", 0.0},
        {"", std::nullopt},     {"   ", std::nullopt},   {"abc", std::nullopt},
        {"1.2.3", std::nullopt}, {"1,2,3", std::nullopt}, {"1.000,5", std::nullopt},
        {"1.5x", std::nullopt},  {"2k", std::nullopt},    {"e5", std::nullopt},
        {"-", std::nullopt},     {"1e", std::nullopt},    {"1e999", std::nullopt},
        {"inf", std::nullopt},   {"nan", std::nullopt},   {"0x10", std::nullopt},
        {"1 5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = ReadNumber(c.text);
        // Presence is checked with ASSERT so the dereference below only runs when both sides hold
        // a value. A mismatch stops the whole test, so later cases are not checked.
        ASSERT_EQ(v.has_value(), c.expected.has_value());
        if (v) {
            // EXPECT_DOUBLE_EQ allows a few units of rounding, which cases such as "1,5E-1"
            // against 0.15 need.
            EXPECT_DOUBLE_EQ(*v, *c.expected);
        }
    }
}

// ReadInteger stops at plus or minus 10^15 instead of wrapping. It refuses decimals, a lone sign,
// empty text and digits split by a blank.
TEST(NumberReading, IntegersSaturateInsteadOfOverflowing) {
    EXPECT_EQ(ReadInteger(" 12 "), 12);
    EXPECT_EQ(ReadInteger("-5"), -5);
    EXPECT_EQ(ReadInteger("+7"), 7);
    EXPECT_EQ(ReadInteger("99999999999999999999999"), 1000000000000000LL);
    EXPECT_EQ(ReadInteger("-99999999999999999999999"), -1000000000000000LL);
    // An empty optional converts to false, so EXPECT_FALSE checks that the text was refused.
    EXPECT_FALSE(ReadInteger("12.5"));
    EXPECT_FALSE(ReadInteger("-"));
    EXPECT_FALSE(ReadInteger(""));
    EXPECT_FALSE(ReadInteger("1 2"));
}

// FormatGeneral keeps `digits` significant digits and drops trailing zeros. FormatFixed always
// writes `digits` decimals.
TEST(NumberFormatting, GeneralAndFixedForms) {
    struct Case {
        double x;
        bool general;
        int digits;
        const char* text;
    };
    // 1.0216287 with 3 significant digits gives "1.02", and 9.996 carries over to "10". Negative
    // zero and the fixed -0.001 print without a minus sign. The exact 0.125 and -0.125 round away
    // from zero to "0.13" and "-0.13".
    const Case cases[] = {
        {978.501, false, 0, "979"}, {1.0216287, true, 3, "1.02"}, {1.0, true, 3, "1"},
        {-4.5, true, 3, "-4.5"},    {15.0, true, 3, "15"},        {-0.0, true, 3, "0"},
        {20.0, true, 3, "20"},      {10.084, true, 3, "10.1"},    {0.12589, true, 2, "0.13"},
        {9.996, true, 3, "10"},     {0.125, false, 2, "0.13"},    {-0.125, false, 2, "-0.13"},
        {-0.001, false, 2, "0.00"}, {999.6, false, 0, "1000"},    {582.24164, false, 2, "582.24"},
        {0.0058224164, false, 2, "0.01"}, {200.0000029, false, 2, "200.00"},
        {0.0, false, 2, "0.00"},    {-20.5, true, 3, "-20.5"},    {0.3, true, 3, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.general ? FormatGeneral(c.x, c.digits) : FormatFixed(c.x, c.digits), c.text);
    }
}

// The process locale must not matter: a comma locale neither changes how
// numbers are read nor how they are written.
TEST(NumberReading, CommaLocaleChangesNothing) {
    // The same parse and format checks run under both locales, so any difference the locale makes
    // shows up as a failure in the second run.
    auto check = [] {
        EXPECT_EQ(FrequencyScale::FromText("1,5 kHz"), FrequencyScale::FromText("1.5 kHz"));
        // 1.5 kHz lands on step 199 of the frequency grid.
        EXPECT_EQ(FrequencyScale::FromText("1,5 kHz"), 199);
        EXPECT_EQ(GainScale::FromText("2,5 dB"), 175);
        EXPECT_EQ(GainScale::FromText("2.5 dB"), 175);
        EXPECT_EQ(FrequencyScale::ToText(181), "1.02 kHz");
        EXPECT_EQ(GainScale::ToText(105), "-4.5 dB");
        // 4000 long-delay steps times the fixed 0.14556041 ms factor is 582.24164 ms, written with
        // two decimals.
        EXPECT_EQ(LongDelayScale::ToText(4000, kDelayTime, DelayFactors::Fixed()), "582.24 ms");
    };
    check();  // C locale

    // Passing nullptr only queries the locale. The name is copied because a later setlocale call
    // may overwrite the returned string.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    const char* comma = nullptr;
    // Installed locale names differ between systems, so several spellings are tried and the first
    // that setlocale accepts is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            comma = name;
            break;
        }
    }
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!comma) GTEST_SKIP() << "no locale with a comma decimal mark is installed";
    // This confirms that the chosen locale really writes a comma, so the second run tests
    // something.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    check();
    // The original locale is restored so that later tests in the process run under it. check()
    // uses only non-fatal EXPECTs, so this line is always reached.
    std::setlocale(LC_ALL, saved.c_str());
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(ScaleTables, EndPointsAndKnownValues) {
    // The frequency grid runs from 20 Hz at step 0 through 1 kHz at step 180 to 20 kHz at step
    // 320, the top step as the clamp test shows.
    EXPECT_FLOAT_EQ(FrequencyScale::ToValue(0), 20.0f);
    EXPECT_FLOAT_EQ(FrequencyScale::ToValue(180), 1000.0f);
    EXPECT_FLOAT_EQ(FrequencyScale::ToValue(320), 20000.0f);
    EXPECT_NEAR(FrequencyScale::ToValue(179), 978.5, 0.05);
    EXPECT_NEAR(FrequencyScale::ToValue(319), 19576.6, 0.05);
    // The grid must rise strictly so that each frequency has one nearest step.
    for (int k = 1; k < FrequencyScale::kSteps; ++k)
        EXPECT_LT(FrequencyScale::ToValue(k - 1), FrequencyScale::ToValue(k)) << k;

    // Gain steps are 0.1 dB from -15 dB to +15 dB, with 0 dB at step 150.
    EXPECT_FLOAT_EQ(GainScale::ToValue(0), -15.0f);
    EXPECT_FLOAT_EQ(GainScale::ToValue(300), 15.0f);
    // LinearGainScale gives the same steps as amplitude: 10^(-15/20) = 0.177828 and 10^(15/20) =
    // 5.62341.
    EXPECT_NEAR(LinearGainScale::ToValue(0), 0.177828, 1e-6);
    EXPECT_NEAR(LinearGainScale::ToValue(300), 5.62341, 1e-5);
    EXPECT_FLOAT_EQ(LinearGainScale::ToValue(150), 1.0f);

    // Q spans 0.1 to 10 over 40 steps, one decade per 20 steps, so step 2 is about 0.1259.
    // InverseQScale runs the same range downward.
    EXPECT_FLOAT_EQ(QScale::ToValue(0), 0.1f);
    EXPECT_FLOAT_EQ(QScale::ToValue(20), 1.0f);
    EXPECT_FLOAT_EQ(QScale::ToValue(40), 10.0f);
    EXPECT_FLOAT_EQ(InverseQScale::ToValue(0), 10.0f);
    EXPECT_FLOAT_EQ(InverseQScale::ToValue(40), 0.1f);

    // Attack rises in 1 ms steps up to 72 ms at step 71, then in larger steps to 200 ms at step
    // 109.
    EXPECT_FLOAT_EQ(AttackScale::ToValue(0), 1.0f);
    EXPECT_FLOAT_EQ(AttackScale::ToValue(71), 72.0f);
    EXPECT_FLOAT_EQ(AttackScale::ToValue(72), 74.3537f);
    EXPECT_FLOAT_EQ(AttackScale::ToValue(109), 200.0f);
    // Release rises in 1 ms steps from 20 ms to 85 ms at step 65. From step 66 each step is about
    // 1.021 times the last, reaching 4000 ms at step 251.
    EXPECT_FLOAT_EQ(ReleaseScale::ToValue(0), 20.0f);
    EXPECT_FLOAT_EQ(ReleaseScale::ToValue(65), 85.0f);
    EXPECT_NEAR(ReleaseScale::ToValue(66), 85.6417, 1e-4);
    EXPECT_FLOAT_EQ(ReleaseScale::ToValue(251), 4000.0f);
    for (int k = 67; k < ReleaseScale::kSteps; ++k)
        EXPECT_NEAR(ReleaseScale::ToValue(k) / ReleaseScale::ToValue(k - 1), 1.020995, 2e-6) << k;
    for (int k = 1; k < AttackScale::kSteps; ++k)
        EXPECT_LT(AttackScale::ToValue(k - 1), AttackScale::ToValue(k)) << k;

    // RatioScale's top step holds 100, which is shown as "INF".
    EXPECT_FLOAT_EQ(RatioScale::ToValue(0), 1.1f);
    EXPECT_FLOAT_EQ(RatioScale::ToValue(15), 100.0f);
    // The dynamics threshold runs from -60 dB in 0.1 dB steps, and the limiter threshold from -24
    // dB. Phase goes in 5 degree steps, and temperature in 1 °C steps from -20 °C.
    EXPECT_FLOAT_EQ(DynThresholdScale::ToValue(0), -60.0f);
    EXPECT_FLOAT_EQ(LimThresholdScale::ToValue(0), -24.0f);
    EXPECT_FLOAT_EQ(PhaseScale::ToValue(36), 180.0f);
    EXPECT_FLOAT_EQ(TemperatureScale::ToValue(40), 20.0f);
    EXPECT_FLOAT_EQ(ShortDelayScale::ToValue(2000), 4.0f);
    EXPECT_FLOAT_EQ(LongDelayScale::ToValue(4000), 200.0f);
    EXPECT_FLOAT_EQ(GraphAxis125Scale::ToValue(0), 20.0f);
    EXPECT_NEAR(GraphAxis125Scale::ToValue(124), 20000.0f, 0.01);
    EXPECT_NEAR(GraphAxis100Scale::ToValue(99), 20000.0f, 0.01);
}

// Steps below 0 or above the top are clamped, both in ToValue and in the texts.
TEST(ScaleTables, IndexesOutsideAScaleAreClamped) {
    EXPECT_EQ(FrequencyScale::ToValue(-5), FrequencyScale::ToValue(0));
    EXPECT_EQ(FrequencyScale::ToValue(1000), FrequencyScale::ToValue(320));
    EXPECT_EQ(GainScale::ToText(-1), "-15 dB");
    EXPECT_EQ(ReleaseScale::ToText(9999), "4000 ms");
    // An index past the end of an enumeration shows its last entry.
    EXPECT_EQ(EnumText(kOpModeTexts, 9), "LH LH LH");
    // Mode 7 is clamped to the last mode, imperial: 5 steps times 0.07874 inch is 0.3937, shown as
    // "0.39 inch".
    EXPECT_EQ(ShortDelayScale::ToText(5, 7, DelayFactors::Fixed()), "0.39 inch");
}

// ---------------------------------------------------------------------------
// Display texts
// ---------------------------------------------------------------------------

TEST(ScaleTexts, EveryScaleShowsItsCanonicalForm) {
    // Fixed factors keep the delay texts independent of temperature.
    const DelayFactors fixed = DelayFactors::Fixed();
    struct Case {
        std::string text;
        const char* expected;
    };
    // Below 1 kHz frequencies show as whole Hz, and from 1 kHz as kHz with three significant
    // digits. Millisecond texts drop the fraction: release step 66 holds 85.6417 ms and shows "85
    // ms". Fahrenheit is C·9/5+32 rounded, so step 41 (21 °C, 69.8 °F) shows "70 °F". Delays are
    // steps times the mode's factor; for example 4000 · 0.05 m gives "200.00 m".
    const Case cases[] = {
        {FrequencyScale::ToText(0), "20 Hz"},
        {FrequencyScale::ToText(100), "176 Hz"},
        {FrequencyScale::ToText(179), "979 Hz"},
        {FrequencyScale::ToText(180), "1 kHz"},
        {FrequencyScale::ToText(181), "1.02 kHz"},
        {FrequencyScale::ToText(288), "10.1 kHz"},
        {FrequencyScale::ToText(320), "20 kHz"},
        {GainScale::ToText(150), "0 dB"},
        {GainScale::ToText(105), "-4.5 dB"},
        {GainScale::ToText(300), "15 dB"},
        {GainScale::ToText(0), "-15 dB"},
        {GainScale::ToText(151), "0.1 dB"},
        {QScale::ToText(0), "0.1"},
        {QScale::ToText(2), "0.13"},
        {QScale::ToText(13), "0.45"},
        {QScale::ToText(20), "1"},
        {QScale::ToText(23), "1.4"},
        {QScale::ToText(40), "10"},
        {RatioScale::ToText(9), "4 :1"},
        {RatioScale::ToText(15), "INF"},
        {AttackScale::ToText(0), "1 ms"},
        {AttackScale::ToText(72), "74 ms"},
        {AttackScale::ToText(109), "200 ms"},
        {ReleaseScale::ToText(66), "85 ms"},
        {ReleaseScale::ToText(141), "406 ms"},
        {ReleaseScale::ToText(251), "4000 ms"},
        {DynThresholdScale::ToText(0), "-60 dB"},
        {DynThresholdScale::ToText(395), "-20.5 dB"},
        {DynThresholdScale::ToText(600), "0 dB"},
        {LimThresholdScale::ToText(0), "-24 dB"},
        {LimThresholdScale::ToText(239), "-0.1 dB"},
        {LimThresholdScale::ToText(240), "0 dB"},
        {PhaseScale::ToText(2), "10 °"},
        {PhaseScale::ToText(36), "180 °"},
        {TemperatureScale::ToText(0, kDelayUnitMetric), "-20 °C"},
        {TemperatureScale::ToText(0, kDelayUnitImperial), "-4 °F"},
        {TemperatureScale::ToText(40, kDelayUnitImperial), "68 °F"},
        {TemperatureScale::ToText(41, kDelayUnitImperial), "70 °F"},  // 69.8
        {TemperatureScale::ToText(70, kDelayUnitImperial), "122 °F"},
        {LongDelayScale::ToText(4000, kDelayTime, fixed), "582.24 ms"},
        {LongDelayScale::ToText(4000, kDelayMetric, fixed), "200.00 m"},
        {LongDelayScale::ToText(4000, kDelayImperial, fixed), "656.20 ft"},
        {LongDelayScale::ToText(0, kDelayTime, fixed), "0.00 ms"},
        {ShortDelayScale::ToText(2000, kDelayMetric, fixed), "4000 mm"},
        {ShortDelayScale::ToText(1, kDelayMetric, fixed), "2 mm"},
        {ShortDelayScale::ToText(1, kDelayTime, fixed), "0.01 ms"},
        {ShortDelayScale::ToText(2000, kDelayImperial, fixed), "157.48 inch"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ScaleTexts, EnumerationTextsAreExact) {
    // The two filter-type lists differ only in the trailing blank of entry 7, and entries 0 to 10
    // are compared.
    EXPECT_EQ(kHighPassTypeTexts[7], "Bes 24");
    EXPECT_EQ(kLowPassTypeTexts[7], "Bes 24 ");
    for (int i = 0; i < 11; ++i)
        if (i != 7) {
            EXPECT_EQ(kHighPassTypeTexts[i], kLowPassTypeTexts[i]);
        }
    EXPECT_EQ(kEqSlopeTexts[0], " 6 dB/Oct");
    EXPECT_EQ(kEqSlopeTexts[1], "12 dB/Oct ");
    // The UTF-8 degree sign is split from "C" so that C is not read as a further hex digit of the
    // \xB0 escape.
    EXPECT_EQ(kDelayUnitTexts[0], "m / mm / \xC2\xB0" "C");
    EXPECT_EQ(kDelayUnitTexts[1], "ft / inch / \xC2\xB0" "F");
    EXPECT_EQ(kFilterSections[9], 4);

    // Band names: four groups of the same seven names, all different.
    std::set<std::string_view> seen(kBandNameTexts.begin(), kBandNameTexts.end());
    // The set drops duplicates, so equal sizes prove that every band name is distinct.
    EXPECT_EQ(seen.size(), kBandNameTexts.size());
    // Group g repeats the first seven names with prefixes[g] in front, giving 4 × 7 entries.
    const char* prefixes[] = {"", "Left ", "Right ", "Center "};
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(kBandNameTexts[7 * g + i], std::string(prefixes[g]) + std::string(kBandNameTexts[i]));
    // Output configuration 3 names its middle pair with entries 23 and 27.
    EXPECT_EQ(kBandNameTexts[23], "Center Low");
    EXPECT_EQ(kBandNameTexts[27], "Center High");
}

// ---------------------------------------------------------------------------
// Reading typed texts
// ---------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    std::optional<int> expected;
};

// Only parsers of exactly this signature fit here. Temperature and delay parsers take extra
// arguments and are checked on their own.
void ExpectParses(std::optional<int> (*parse)(std::string_view), std::initializer_list<ParseCase> cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// A frequency is clamped to the grid and read to the nearest step. A k or K suffix multiplies by
// 1000, and the unit ignores case, but a blank inside the unit ("2 k Hz") is refused.
TEST(ScaleParsing, Frequency) {
    ExpectParses(&FrequencyScale::FromText, {
        {"1 kHz", 180}, {"1,5 kHz", 199}, {"1.5 kHz", 199}, {"2 kHz", 212},
        {"19700 Hz", 319},   // nearer to 19576.6 than to 20000
        {"19800 Hz", 320},   // beyond the midpoint 19788
        {"20 Hz", 0}, {"15", 0}, {"-100 Hz", 0}, {"25 kHz", 320}, {"1e9", 320},
        {" 980 ", 179}, {"978.5 Hz", 179}, {"1000", 180},
        // The axis labels' short form, typed as a user reads it off the graph.
        {"2k", 212}, {"2.5k", 223}, {"2,5k", 223}, {"4 k", 245}, {"3K", 231}, {"2.5KHZ", 223},
        {"2.5 khz", 223}, {"100 hz", 74},
        {"kHz", std::nullopt}, {"k", std::nullopt}, {"", std::nullopt}, {"fast", std::nullopt},
        {"2kk", std::nullopt}, {"k2", std::nullopt}, {"2 k Hz", std::nullopt},
    });
    // A tie between two grid points goes to the upper one.
    double mid = (static_cast<double>(FrequencyScale::ToValue(100)) + FrequencyScale::ToValue(101)) / 2;
    // mid lies exactly halfway between steps 100 and 101. Nearest picks the upper step.
    EXPECT_EQ(FrequencyScale::Nearest(mid), 101);
    // ParseFrequencyText reports a refusal as -1 rather than an empty optional.
    EXPECT_EQ(ParseFrequencyText("nonsense"), -1);
    // What a frequency box shows reads back to the same step or a neighbour.
    for (int k = 0; k < FrequencyScale::kSteps; ++k) {
        // Below 1 kHz the text is whole hertz, and rounding can land nearer a neighbouring step,
        // so only a difference of one step is allowed.
        int back = ParseFrequencyText(FrequencyText(k));
        EXPECT_LE(std::abs(back - k), 1) << k << " " << FrequencyText(k);
    }
    // From step 180 up the kHz text reads back to exactly the same step.
    for (int k = 180; k < FrequencyScale::kSteps; ++k) EXPECT_EQ(ParseFrequencyText(FrequencyText(k)), k) << k;
}

// FromText cuts off the fraction of a step: "4.55" is 45.5 steps above 0 dB and gives 195.
// FromTextRounded rounds instead: "3.04" gives 180.4, hence 180, and "0,06" gives 150.6, hence
// 151.
TEST(ScaleParsing, Gains) {
    // Channel gain boxes: the number clamped to +-15 dB, then truncated.
    ExpectParses(&GainScale::FromText, {
        {"2,5 dB", 175}, {"2.5 dB", 175}, {"-20 dB", 0}, {"4.55", 195}, {"15", 300},
        {"+16dB", 300}, {"0 dB", 150}, {"2.3", 173}, {"-2.3 dB", 127}, {"-4.55", 104},
        {"1e300", 300}, {"dB", std::nullopt}, {"loud", std::nullopt},
    });
    // Sum, EQ and dynamic EQ gains: rounded, then clamped.
    ExpectParses(&GainScale::FromTextRounded, {
        {"3.04 dB", 180}, {"-20 dB", 0}, {"2.45", 175}, {"-3.5 dB", 115}, {"20", 300},
        {"0,06", 151}, {"x", std::nullopt},
    });
    // Each gain step's own text must read back to that same step with both parsers.
    for (int k = 0; k <= GainScale::kMax; ++k) {
        EXPECT_EQ(GainScale::FromText(GainScale::ToText(k)), k) << k;
        EXPECT_EQ(ParseEqGain(EqGainText(k)), k) << k;
    }
}

TEST(ScaleParsing, QRatioAndMilliseconds) {
    // Q reads to the nearest step and clamps. 0.12 is nearer step 2 (0.1259) than step 1.
    ExpectParses(&QScale::FromText, {
        {"0.12", 2}, {"5.2", 34}, {"0.1", 0}, {"0.05", 0}, {"-1", 0}, {"10", 40},
        {"12", 40}, {"1", 20}, {"1,4", 23}, {"Q", std::nullopt},
    });
    for (int k = 0; k <= QScale::kMax; ++k) EXPECT_EQ(ParseEqQ(EqQText(k)), k) << k;

    // Either "x:1" or INF is read. A bare integer is taken as a step index, so "15" gives the INF
    // step, while "16" and "-1" are refused. A ratio other than ":1" is refused too.
    ExpectParses(&RatioScale::FromText, {
        {"4 :1", 9}, {"4:1", 9}, {"2.5 : 1", 6}, {"2,5:1", 6}, {"INF", 15}, {"inf", 15},
        // A blank inside the number: point and comma read alike.
        {"2 .5:1", 6}, {"2 ,5:1", 6}, {"2 ,5 :1", 6}, {"1 , 4:1", 2}, {"2 ,7:1", 6},
        {"3", 3}, {"15", 15}, {"16", std::nullopt}, {"-1", std::nullopt}, {"4:2", std::nullopt},
        {"", std::nullopt},
    });

    // Attack reads to the nearest step: 73 ms lies nearer 72 ms (step 71) than 74.35 ms. 3.5 ms
    // sits midway between 3 ms and 4 ms and goes up to step 3.
    ExpectParses(&AttackScale::FromText, {
        {"3.2 ms", 2}, {"3.5 ms", 3}, {"73 ms", 71}, {"0.5", 0}, {"1 ms", 0}, {"250", 109},
        {"200 ms", 109}, {"75", 72}, {"ms", std::nullopt},
    });
    ExpectParses(&ReleaseScale::FromText, {
        {"4500 ms", 251}, {"10 ms", 0}, {"20", 0}, {"85 ms", 65}, {"4000", 251}, {" 500 ms ", 151},
        {"slow", std::nullopt},
    });
    // The text drops the fraction, so 74.35 ms shows "74" and reads back to 72 ms, one step below.
    for (int k = 0; k <= AttackScale::kMax; ++k) {
        // Whole milliseconds read back to the step shown or one below it.
        int back = AttackScale::FromText(AttackScale::ToText(k)).value();
        EXPECT_TRUE(back == k || back == k - 1) << k;
    }
}

TEST(ScaleParsing, ThresholdsPhaseAndTemperature) {
    // The dynamics threshold reads to the nearest 0.1 dB step and clamps. -12.35 dB lies 476.5
    // steps above -60 dB and comes out at 477.
    ExpectParses(&DynThresholdScale::FromText, {
        {"0 dB", 600}, {"-70", 0}, {"-12.35", 477}, {"-75 dB", 0}, {"+3", 600},
        {"-20.55", 395}, {"-20,5 dB", 395}, {"deep", std::nullopt},
    });
    ExpectParses(&LimThresholdScale::FromText, {
        {"-30 dB", 0}, {"+1 dB", 240}, {"-0.1", 239}, {"-6", 180}, {"", std::nullopt},
    });
    // Phase accepts whole degrees only, reads to the nearest 5 degree step and clamps. 12
    // therefore gives step 2 (10°).
    ExpectParses(&PhaseScale::FromText, {
        {"12 °", 2}, {"-5 °", 0}, {"-4", 0}, {"200", 36}, {"190 °", 36}, {"180°", 36},
        {"12.5", std::nullopt}, {"°", std::nullopt},
    });
    for (int k = 0; k <= DynThresholdScale::kMax; ++k)
        EXPECT_EQ(DynThresholdScale::FromText(DynThresholdScale::ToText(k)), k) << k;
    for (int k = 0; k <= PhaseScale::kMax; ++k) EXPECT_EQ(PhaseScale::FromText(PhaseScale::ToText(k)), k);

    struct TempCase {
        const char* text;
        int unit;
        std::optional<int> expected;
    };
    // Only whole degrees are accepted. A Fahrenheit value is converted and clamped, so 122 °F (50
    // °C) gives step 70. Only the current unit's suffix is removed.
    const TempCase temps[] = {
        {"20 °C", kDelayUnitMetric, 40}, {"-20", kDelayUnitMetric, 0}, {"-30 °C", kDelayUnitMetric, 0},
        {"200", kDelayUnitMetric, 70},   {"68 °F", kDelayUnitImperial, 40},
        {"-4 °F", kDelayUnitImperial, 0}, {"122 °F", kDelayUnitImperial, 70},
        {"-40", kDelayUnitImperial, 0},  {"20.5 °C", kDelayUnitMetric, std::nullopt},
        // The unit of the other setting is not cut off, so the text is not a number.
        {"-4 °C", kDelayUnitImperial, std::nullopt},
    };
    for (const TempCase& c : temps) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TemperatureScale::FromText(c.text, c.unit), c.expected);
    }
    for (int k = 0; k <= TemperatureScale::kMax; ++k) {
        EXPECT_EQ(TemperatureScale::FromText(TemperatureScale::ToText(k, 0), 0), k);
        EXPECT_EQ(TemperatureScale::FromText(TemperatureScale::ToText(k, 1), 1), k);
    }
}

TEST(ScaleParsing, DelaysInEveryUnit) {
    const DelayFactors fixed = DelayFactors::Fixed();
    struct Case {
        bool shortDelay;
        int mode;
        const char* text;
        std::optional<int> expected;
    };
    // Short delays cut off the fraction: 3.3 mm is 1.65 steps and gives 1, and 11.64 ms is about
    // 1999.2 steps. Long delays round, and both clamp, so 1000 ms gives 4000.
    const Case cases[] = {
        {true, kDelayMetric, "3.3 mm", 1},     // 1.65 steps, truncated
        {true, kDelayMetric, "1 mm", 0},
        {true, kDelayMetric, "5000 mm", 2000},
        {true, kDelayMetric, "-3", 0},
        {true, kDelayTime, "0.01 ms", 1},
        {true, kDelayTime, "11,64 ms", 1999},
        {true, kDelayImperial, "1 inch", 12},
        {true, kDelayMetric, "3 m", std::nullopt},  // not this mode's unit
        {false, kDelayTime, "582.24 ms", 4000},
        {false, kDelayTime, "1000 ms", 4000},
        {false, kDelayMetric, "1 m", 20},
        {false, kDelayMetric, "10,5 m", 210},
        {false, kDelayMetric, "0.02 m", 0},    // 0.4 steps, rounded
        {false, kDelayMetric, "0.03", 1},      // 0.6 steps, rounded
        {false, kDelayImperial, "656.2 ft", 4000},
        {false, kDelayImperial, "far", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = c.shortDelay ? ShortDelayScale::FromText(c.text, c.mode, fixed)
                              : LongDelayScale::FromText(c.text, c.mode, fixed);
        EXPECT_EQ(v, c.expected);
    }
    // Long delays show two decimals and round when read: every step reads back.
    for (int mode = 0; mode < 3; ++mode)
        for (int k = 0; k <= LongDelayScale::kMax; k += 7)
            EXPECT_EQ(LongDelayScale::FromText(LongDelayScale::ToText(k, mode, fixed), mode, fixed), k)
                << mode << " " << k;
    for (int k = 0; k <= ShortDelayScale::kMax; ++k)
        EXPECT_EQ(ShortDelayScale::FromText(ShortDelayScale::ToText(k, kDelayMetric, fixed), kDelayMetric, fixed), k);
}

TEST(DelayFactorsTest, FollowTheSpeedOfSound) {
    // With correction off, the temperature step is ignored. A time factor is the step's distance
    // over 343.5 m/s: 2 mm / 343.5 = 0.0058224 ms and 0.05 m / 343.5 = 0.14556 ms.
    DelayFactors off = DelayFactors::Compute(false, 60);
    EXPECT_FLOAT_EQ(off.shortFactor[kDelayTime], 0.0058224164f);
    EXPECT_FLOAT_EQ(off.longFactor[kDelayTime], 0.14556041f);
    EXPECT_FLOAT_EQ(off.shortFactor[kDelayMetric], 2.0f);
    EXPECT_FLOAT_EQ(off.longFactor[kDelayMetric], 0.05f);
    EXPECT_FLOAT_EQ(off.shortFactor[kDelayImperial], 0.07874f);
    EXPECT_FLOAT_EQ(off.longFactor[kDelayImperial], 0.16405f);

    // 40 °C: c = 355.5 m/s, a long step is 0.14065 ms.
    DelayFactors hot = DelayFactors::Compute(true, 60);
    EXPECT_NEAR(hot.longFactor[kDelayTime], 0.14065, 1e-5);
    EXPECT_NEAR(hot.shortFactor[kDelayTime], 2.0 / 355.5, 1e-9);
    // Temperature changes only the time factors, and distances stay the same.
    EXPECT_EQ(hot.longFactor[kDelayMetric], off.longFactor[kDelayMetric]);
    // At 20 °C the corrected factors equal the fixed ones.
    DelayFactors room = DelayFactors::Compute(true, 40);
    EXPECT_NEAR(room.longFactor[kDelayTime], off.longFactor[kDelayTime], 1e-7);
    // The text of a step follows the temperature; the step does not change.
    EXPECT_EQ(LongDelayScale::ToText(1000, kDelayTime, hot), "140.65 ms");
    EXPECT_EQ(LongDelayScale::ToText(1000, kDelayTime, off), "145.56 ms");
    // Reading back uses the same factors, so a text written at 40 °C returns the same step.
    EXPECT_EQ(LongDelayScale::FromText("140.65 ms", kDelayTime, hot), 1000);
}

// Matching ignores case and blanks, so "bes24" finds "Bes 24 " and "6 dB/Oct" finds " 6 dB/Oct". A
// bare integer is accepted as an index only inside the table.
TEST(ScaleParsing, EnumerationsByTextOrIndex) {
    EXPECT_EQ(EnumFromText(kLowPassTypeTexts, "Bes 24 "), 7);
    EXPECT_EQ(EnumFromText(kLowPassTypeTexts, "Bes 24"), 7);
    EXPECT_EQ(EnumFromText(kHighPassTypeTexts, "bes24"), 7);
    EXPECT_EQ(EnumFromText(kHighPassTypeTexts, "L-R 48"), 10);
    EXPECT_EQ(EnumFromText(kEqSlopeTexts, "6 dB/Oct"), 0);
    EXPECT_EQ(EnumFromText(kEqSlopeTexts, "12 dB/oct"), 1);
    EXPECT_EQ(EnumFromText(kSummerTexts, "a+c"), 5);
    EXPECT_EQ(EnumFromText(kDelayUnitTexts, "ft / inch / °F"), 1);
    EXPECT_EQ(EnumFromText(kBandNameTexts, "center high"), 27);
    EXPECT_EQ(EnumFromText(kOpModeTexts, "2"), 2);
    EXPECT_EQ(EnumFromText(kOpModeTexts, "4"), std::nullopt);
    EXPECT_EQ(EnumFromText(kOpModeTexts, "-1"), std::nullopt);
    EXPECT_EQ(EnumFromText(kOpModeTexts, "Stereo"), std::nullopt);
    EXPECT_EQ(EnumFromText(kOpModeTexts, ""), std::nullopt);
}

}  // namespace
}  // namespace qsr

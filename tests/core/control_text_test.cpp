// Control texts: every control's value as its page shows it, and typed texts
// read back with the page's rules.

#include "model/control_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "model/model.h"

namespace qsr {
namespace {

// Shorthand for the first output module and input A, the two channel modules most cases use.
constexpr int kOut1 = kFirstOutputModix;
constexpr int kInA = kInputAModix;

// Each test gets a fresh Model, so setup changes made in one test, such as the temperature or the
// delay unit, never reach another.
class ControlTextTest : public ::testing::Test {
protected:
    Model model;
};

// Each control's value is turned into the exact text its page shows, with the model left at its
// defaults: metric delay unit and no temperature correction.
TEST_F(ControlTextTest, ShowsEachKindAsItsPageDoes) {
    struct Case {
        int modix, mcix, value;
        const char* text;
    };
    // By these cases, channel gains step 0.1 dB with 150 at 0 dB: 105 gives (105 - 150) * 0.1 =
    // -4.5 dB and 300 gives +15 dB. Texts are compared byte for byte, so the trailing blank in the
    // LP type "Bes 24 " and the leading blank in " 6 dB/Oct" are part of what the page shows. A
    // control that is not defined, here setup control 0, falls back to its bare number.
    const Case cases[] = {
        {kOut1, ctl::Gain, 105, "-4.5 dB"},
        {kInA, ctl::Gain, 300, "15 dB"},
        {kInA, ctl::BandGain(0), 180, "3 dB"},
        {kSetupModix, setupctl::SumAGain, 150, "0 dB"},
        {kOut1, ctl::HPFreq, 181, "1.02 kHz"},
        {kOut1, ctl::LPFreq, 179, "979 Hz"},
        {kInA, ctl::DynFreq, 320, "20 kHz"},
        {kInA, ctl::BandQ(3), 13, "0.45"},
        {kInA, ctl::Ratio, 15, "INF"},
        {kInA, ctl::Ratio, 9, "4 :1"},
        {kInA, ctl::Attack, 72, "74 ms"},
        {kInA, ctl::Release, 151, "500 ms"},
        {kOut1, ctl::LimRelease, 141, "406 ms"},
        {kInA, ctl::DynThres, 395, "-20.5 dB"},
        {kOut1, ctl::LimThres, 0, "-24 dB"},
        {kOut1, ctl::Phase, 36, "180 °"},
        {kSetupModix, setupctl::Temp, 40, "20 °C"},
        {kOut1, ctl::ShortDelay, 1, "0.01 ms"},
        {kOut1, ctl::Delay, 4000, "582.24 ms"},
        {kInA, ctl::Delay, 0, "0.00 ms"},
        {kOut1, ctl::LPType, 7, "Bes 24 "},
        {kOut1, ctl::HPType, 7, "Bes 24"},
        {kInA, ctl::DynEqdB, 0, " 6 dB/Oct"},
        {kInA, ctl::BandSlope(8), 1, "12 dB/Oct "},
        {kInA, ctl::BandKind(2), 2, "High Shelving"},
        {kOut1, ctl::BandName, 23, "Center Low"},
        {kOut1, ctl::Source, 3, "Sum"},
        {kSetupModix, setupctl::OpMode, 2, "LL MM HH"},
        {kSetupModix, setupctl::Summer, 6, "B+C"},
        {kSetupModix, setupctl::InStereoLink, 3, "A+B+C+Sum"},
        {kSetupModix, setupctl::ABSource, 1, "AES / EBU"},
        {kSetupModix, setupctl::DelayUnit, 0, "m / mm / °C"},
        {kInA, ctl::Mute, 1, "On"},
        {kOut1, ctl::Polarity, 0, "Off"},
        {kInA, ctl::SelBand, 2, "3"},
        {kInA, ctl::LastBand, 8, "9"},
        {kSetupModix, 18, 5, "5"},
        {kSetupModix, 0, 5, "5"},  // undefined: the plain number
    };
    for (const Case& c : cases) {
        // The trace names the module and control, so a failing case can be found without counting
        // rows.
        SCOPED_TRACE(ModuleName(c.modix) + " " + ControlName(c.modix, c.mcix));
        EXPECT_EQ(ControlText(model, c.modix, c.mcix, c.value), c.text);
    }
}

// Delay texts depend on the options' delay mode and, in time mode, on the setup's temperature
// correction. The temperature's own unit follows the setup's delay unit.
TEST_F(ControlTextTest, DelaysAndTemperatureFollowTheModelSettings) {
    Module& setup = model.setup();
    // In time mode step 1000 shows 145.56 ms, and metric mode shows 50.00 m, so 5 m would be step
    // 100.
    EXPECT_EQ(ControlText(model, kOut1, ctl::Delay, 1000), "145.56 ms");
    TextOptions metric{kDelayMetric}, imperial{kDelayImperial};
    EXPECT_EQ(ControlText(model, kOut1, ctl::Delay, 1000, metric), "50.00 m");
    EXPECT_EQ(ControlText(model, kOut1, ctl::Delay, 1000, imperial), "164.05 ft");
    // A short-delay step is 2 mm in metric mode: 215 steps give 430 mm.
    EXPECT_EQ(ControlText(model, kOut1, ctl::ShortDelay, 215, metric), "430 mm");

    // Correction on at 40 °C: the same step is a shorter time.
    setup.control(setupctl::TempCorr).value = 1;
    // Temperature value 60 is 40 °C. By the Temp cases, value 40 is 20 °C and value 0 is -20 °C,
    // one degree per step.
    setup.control(setupctl::Temp).value = 60;
    EXPECT_EQ(ControlText(model, kOut1, ctl::Delay, 1000), "140.65 ms");
    // Reading a time back uses the same corrected speed of sound, so the corrected text finds step
    // 1000 again. Metric texts do not depend on the correction.
    EXPECT_EQ(ParseControlText(model, kOut1, ctl::Delay, "140.65 ms", nullptr), 1000);
    EXPECT_EQ(ControlText(model, kOut1, ctl::Delay, 1000, metric), "50.00 m");

    // The flag picks between the time mode and the distance mode that matches the setup's delay
    // unit.
    EXPECT_EQ(DelayDisplayMode(model, false), kDelayTime);
    EXPECT_EQ(DelayDisplayMode(model, true), kDelayMetric);

    // The delay unit switches the temperature to Fahrenheit.
    setup.control(setupctl::DelayUnit).value = 1;
    EXPECT_EQ(DelayDisplayMode(model, true), kDelayImperial);
    EXPECT_EQ(DelayDisplayMode(model, false), kDelayTime);
    // Value 40 is 20 °C, which shows as 68 °F. Value 0 is -20 °C, which shows as -4 °F.
    EXPECT_EQ(ControlText(model, kSetupModix, setupctl::Temp, 40), "68 °F");
    EXPECT_EQ(ControlText(model, kSetupModix, setupctl::Temp, 0), "-4 °F");
    // A bare number is read in the unit that is shown, Fahrenheit here. A typed °C overrides that,
    // so both texts give step 40.
    EXPECT_EQ(ParseControlText(model, kSetupModix, setupctl::Temp, "68", nullptr), 40);
    EXPECT_EQ(ParseControlText(model, kSetupModix, setupctl::Temp, "20 °C", nullptr), 40);
}

// Typed texts are read with the page's rules: a comma works as a decimal point, values outside the
// range are clamped to its ends, and some kinds cut towards zero while others round. None of the
// readable texts may leave an error message.
TEST_F(ControlTextTest, ReadsTypedTextsWithClamping) {
    struct Case {
        int modix, mcix;
        const char* text;
        // The optional holds the step the text should give. Every case here expects a value.
        std::optional<int> value;
    };
    // Worked examples: "2,5 dB" on a channel gain gives 150 + 25 = 175, and "4.55" is cut to 4.5
    // dB, giving 195. The sum gain "2.45" instead rounds to 175. "-20 dB" on a gain is below the
    // range and clamps to 0.
    const Case cases[] = {
        // Channel gain boxes: clamped to +-15 dB, truncated.
        {kInA, ctl::Gain, "2,5 dB", 175}, {kOut1, ctl::Gain, "-20 dB", 0}, {kInA, ctl::Gain, "4.55", 195},
        // EQ, dynamic EQ and sum gains: rounded.
        {kInA, ctl::BandGain(4), "3.04 dB", 180}, {kInA, ctl::BandGain(0), "-20", 0},
        {kInA, ctl::DynGain, "+20 dB", 300}, {kSetupModix, setupctl::SumCGain, "2.45", 175},
        // Frequencies.
        {kOut1, ctl::HPFreq, "1,5 kHz", 199}, {kOut1, ctl::LPFreq, "25 kHz", 320},
        {kInA, ctl::BandFreq(2), "19700 Hz", 319}, {kInA, ctl::DynFreq, "15", 0},
        // Q.
        {kInA, ctl::BandQ(0), "0.12", 2}, {kInA, ctl::DynQ, "12", 40}, {kInA, ctl::BandQ(8), "5,2", 34},
        // Thresholds.
        {kInA, ctl::DynThres, "-12.35", 477}, {kInA, ctl::DynThres, "3 dB", 600},
        {kOut1, ctl::LimThres, "-30 dB", 0}, {kOut1, ctl::LimThres, "+1", 240},
        // Attack and release.
        {kInA, ctl::Attack, "73 ms", 71}, {kInA, ctl::Release, "4500 ms", 251},
        {kOut1, ctl::LimRelease, "10 ms", 0},
        // Ratio.
        {kInA + 1, ctl::Ratio, "4:1", 9}, {kInA + 1, ctl::Ratio, "INF", 15}, {kInA + 1, ctl::Ratio, "3", 3},
        // Phase.
        {kOut1, ctl::Phase, "190 °", 36}, {kOut1, ctl::Phase, "12", 2}, {kOut1, ctl::Phase, "-5 °", 0},
        // Temperature (metric by default).
        {kSetupModix, setupctl::Temp, "20 °C", 40}, {kSetupModix, setupctl::Temp, "68 °F", 40},
        {kSetupModix, setupctl::Temp, "99", 70}, {kSetupModix, setupctl::Temp, "-40 °C", 0},
        // Short delays: the unit typed decides; no unit means milliseconds here.
        {kOut1, ctl::ShortDelay, "3.3 mm", 1}, {kOut1, ctl::ShortDelay, "0.01 ms", 1},
        {kOut1, ctl::ShortDelay, "1 inch", 12}, {kOut1, ctl::ShortDelay, "2", 343},
        {kOut1, ctl::ShortDelay, "9999 mm", 2000},
        // Long delays.
        {kInA, ctl::Delay, "5 m", 100}, {kOut1, ctl::Delay, "582.24 ms", 4000},
        {kOut1, ctl::Delay, "1000 ms", 4000}, {kOut1, ctl::Delay, "16.41 ft", 100},
        {kOut1, ctl::Delay, "-1 m", 0},
        // Enumerations by text (blanks and case free) or index.
        {kOut1, ctl::LPType, "Bes 24", 7}, {kOut1, ctl::HPType, "Bes 24 ", 7}, {kOut1, ctl::HPType, "l-r 48", 10},
        {kOut1, ctl::HPType, "9", 9}, {kOut1, ctl::BandName, "Center Low", 23}, {kOut1, ctl::Source, "Sum", 3},
        {kSetupModix, setupctl::OpMode, "LL MM HH", 2}, {kSetupModix, setupctl::Summer, "B+C", 6},
        {kSetupModix, setupctl::DelayUnit, "ft / inch / °F", 1}, {kSetupModix, setupctl::ABSource, "AES / EBU", 1},
        {kInA, ctl::BandKind(5), "Parametric", 1}, {kInA, ctl::BandSlope(5), "6 dB/Oct", 0},
        // Switches.
        {kInA, ctl::Mute, "On", 1}, {kInA, ctl::Mute, "off", 0}, {kOut1, ctl::Polarity, "1", 1},
        {kSetupModix, setupctl::TempCorr, "yes", 1},
        // Band numbers are 1..9.
        {kInA, ctl::SelBand, "3", 2}, {kInA, ctl::LastBand, "12", 8}, {kInA, ctl::SelBand, "0", 0},
        // Plain numbers are clamped to the control's range (setup 18 has 10 steps).
        {kSetupModix, 18, "7", 7}, {kSetupModix, 18, "99", 9}, {kSetupModix, 18, "-3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ModuleName(c.modix) + " " + ControlName(c.modix, c.mcix) + " <- " + c.text);
        // A new string for each case, so an error left over from an earlier case cannot hide a
        // message from this one.
        std::string error;
        EXPECT_EQ(ParseControlText(model, c.modix, c.mcix, c.text, &error), c.value);
        EXPECT_TRUE(error.empty()) << error;
    }
    // Without a unit, delays are read in the mode of the options.
    EXPECT_EQ(ParseControlText(model, kOut1, ctl::ShortDelay, "2", nullptr, TextOptions{kDelayMetric}), 1);
    EXPECT_EQ(ParseControlText(model, kOut1, ctl::Delay, "5", nullptr, TextOptions{kDelayMetric}), 100);
}

// Unreadable text, text that is out of range for an index or enumeration, and a control that does
// not exist all give no value and a non-empty message.
TEST_F(ControlTextTest, UnreadableTextsGiveAMessageAndNoValue) {
    struct Case {
        int modix, mcix;
        const char* text;
    };
    // The last six cases name controls that do not exist: an undefined setup slot, control numbers
    // past a module's end, module 12, module -1 and a control of the spare module.
    const Case cases[] = {
        {kInA, ctl::Gain, "loud"},           {kOut1, ctl::HPFreq, "2kk"},
        {kInA, ctl::BandQ(0), "narrow"},      {kInA, ctl::DynThres, "deep"},
        {kInA, ctl::Attack, "fast"},          {kOut1, ctl::Phase, "12.5"},
        {kSetupModix, setupctl::Temp, "20.5 °C"}, {kOut1, ctl::ShortDelay, "5 m"},
        {kOut1, ctl::Delay, "5 mm"},          {kOut1, ctl::Delay, "12 inch"},
        {kOut1, ctl::HPType, "11"},           {kSetupModix, setupctl::OpMode, "Stereo"},
        {kInA, ctl::Ratio, "4:2"},            {kOut1, ctl::LimOn, "maybe"},
        {kInA, ctl::SelBand, "two"},          {kSetupModix, 19, "1.5"},
        {kInA, ctl::Gain, ""},                {kOut1, ctl::BandName, "\x01\xff"},
        // Controls that do not exist.
        {kSetupModix, 0, "1"},                {kInA, 64, "1"},
        {kOut1, 76, "1"},                     {12, 2, "1"},
        {-1, 2, "1"},                         {kSpareModix, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.modix) + ":" + std::to_string(c.mcix) + " <- " + c.text);
        std::string error;
        EXPECT_EQ(ParseControlText(model, c.modix, c.mcix, c.text, &error), std::nullopt);
        EXPECT_FALSE(error.empty());
        // A null error pointer is allowed and gives the same result, with no message written.
        EXPECT_EQ(ParseControlText(model, c.modix, c.mcix, c.text, nullptr), std::nullopt);
    }
    // The same string is reused on purpose. Each call replaces the message instead of appending to
    // it, which the exact comparisons below depend on.
    std::string error;
    ParseControlText(model, kOut1, ctl::HPFreq, "2kk", &error);
    EXPECT_EQ(error, "Output 1 HP Frequency: cannot read \"2kk\", expected a frequency, for example 850 Hz or 1.5 kHz");
    ParseControlText(model, kSetupModix, setupctl::OpMode, "Stereo", &error);
    // An enumeration's message lists every text it accepts and the index range 0 to max.
    EXPECT_EQ(error, "Setup Out Configuration: cannot read \"Stereo\", expected one of \"Mono\", \"LMH LMH\", "
                     "\"LL MM HH\", \"LH LH LH\" or an index from 0 to 3");
    ParseControlText(model, 12, 2, "1", &error);
    EXPECT_EQ(error, "No module 12");
    ParseControlText(model, kInA, 64, "1", &error);
    EXPECT_EQ(error, "Input A has no control 64");
}

// Every value of every defined control: its text reads back to the value.
// Only texts that show less precision than the scale has may land one step
// off (whole Hz below 1 kHz, whole milliseconds, delays of two decimals).
TEST_F(ControlTextTest, EveryTextReadsBackToItsValue) {
    // The round trip is checked in all three delay modes, because delay texts change with the
    // mode.
    for (const TextOptions options : {TextOptions{kDelayTime}, TextOptions{kDelayMetric}, TextOptions{kDelayImperial}}) {
        for (int modix = 0; modix < kModuleCount; ++modix) {
            const Module& m = *model.modules[modix];
            for (int mcix = 0; mcix < m.count; ++mcix) {
                const int max = m.control(mcix).max;
                ControlInfo info = DescribeControl(modix, mcix);
                // A maximum of 0 marks an undefined control. It must describe itself as Undefined
                // and has no values to check.
                if (max == 0) {
                    EXPECT_EQ(info.kind, ControlKind::Undefined) << modix << ":" << mcix;
                    continue;
                }
                ASSERT_NE(info.kind, ControlKind::Undefined) << modix << ":" << mcix;
                if (info.kind == ControlKind::Enumeration) {
                    // An enumeration has one text for each step from 0 to max.
                    EXPECT_EQ(static_cast<int>(info.texts.size()), max + 1);
                }
                // These kinds show less precision than their steps have, so their text may read
                // back one step off. Short delays only count here outside metric mode, because
                // whole millimetres are exact there.
                const bool coarse = info.kind == ControlKind::Frequency || info.kind == ControlKind::Attack ||
                                    info.kind == ControlKind::Release ||
                                    (info.kind == ControlKind::ShortDelay && options.delayMode != kDelayMetric);
                // The loop includes max, since steps run from 0 to max.
                for (int v = 0; v <= max; ++v) {
                    std::string text = ControlText(model, modix, mcix, v, options);
                    std::string error;
                    auto back = ParseControlText(model, modix, mcix, text, &error, options);
                    // ASSERT stops the test at the first bad value, so one broken control cannot
                    // flood the output.
                    ASSERT_TRUE(back.has_value()) << modix << ":" << mcix << " " << text << " " << error;
                    if (coarse) {
                        ASSERT_LE(std::abs(*back - v), 1) << modix << ":" << mcix << " " << text;
                    } else {
                        ASSERT_EQ(*back, v) << modix << ":" << mcix << " " << text;
                    }
                }
            }
        }
    }
}

// Every step of every control, in each delay mode and delay unit: its
// number lies in the control's range and leads back to it, and a number a
// quarter step to either side still finds that step (the nearest step, not
// the one a cut towards zero would give).
TEST_F(ControlTextTest, EveryStepsNumberFindsItsStepAgain) {
    // The setup's delay unit is set on the fixture's model before each pass. Both units are tried
    // because temperature and distance numbers depend on it.
    for (const int unit : {kDelayUnitMetric, kDelayUnitImperial}) {
        model.modules[kSetupModix]->control(setupctl::DelayUnit).value = unit;
        for (const TextOptions options : {TextOptions{kDelayTime}, TextOptions{kDelayMetric}, TextOptions{kDelayImperial}}) {
            for (int modix = 0; modix < kModuleCount; ++modix) {
                const Module& m = *model.modules[modix];
                for (int mcix = 0; mcix < m.count; ++mcix) {
                    const int max = m.control(mcix).max;
                    const auto range = ControlRange(model, modix, mcix, options);
                    if (max == 0) {
                        EXPECT_FALSE(range) << modix << ":" << mcix;
                        continue;
                    }
                    ASSERT_TRUE(range) << modix << ":" << mcix;
                    // The number of step v in the unit the text shows, and the step that a number
                    // leads back to.
                    auto number = [&](int v) { return ControlNumber(model, modix, mcix, v, options); };
                    auto step = [&](double x) { return ControlStepOfNumber(model, modix, mcix, x, options); };
                    EXPECT_EQ(range->lo, number(0));
                    EXPECT_EQ(range->hi, number(max));
                    EXPECT_LT(range->lo, range->hi) << modix << ":" << mcix;
                    // A range counts as an index when it has no unit. Q is the exception: it has
                    // no unit but is a real number, such as 0.1 to 10.
                    EXPECT_EQ(range->index, range->unit.empty() && DescribeControl(modix, mcix).kind != ControlKind::Q);
                    for (int v = 0; v <= max; ++v) {
                        const double x = number(v);
                        ASSERT_EQ(step(x), v) << modix << ":" << mcix << " " << x;
                        if (v > 0) {
                            // This probe lies a quarter of the way from step v towards step v - 1.
                            // For example, with number(v) = 10 and number(v - 1) = 8 it is 9.5. It
                            // must still give v, which shows the lookup takes the nearest step
                            // instead of cutting towards zero.
                            ASSERT_EQ(step(x - 0.25 * (x - number(v - 1))), v) << modix << ":" << mcix << " " << x;
                        }
                        if (v < max) {
                            ASSERT_EQ(step(x + 0.25 * (number(v + 1) - x)), v) << modix << ":" << mcix << " " << x;
                        }
                    }
                    // Beyond the ends: clamped. Not a number: none.
                    EXPECT_EQ(step(range->lo - 1e6), 0);
                    EXPECT_EQ(step(range->hi + 1e6), max);
                    EXPECT_FALSE(step(std::numeric_limits<double>::quiet_NaN()));
                }
            }
        }
    }
}

// Each range's ends and unit must be the ones the control's text shows for the given delay mode
// and delay unit.
TEST_F(ControlTextTest, RangesAreInTheUnitTheTextShows) {
    struct Case {
        int modix, mcix, delayMode, delayUnit;
        double lo, hi;
        const char* unit;
    };
    const Case cases[] = {
        {kOut1, ctl::Gain, kDelayTime, kDelayUnitMetric, -15, 15, "dB"},
        {kOut1, ctl::HPFreq, kDelayTime, kDelayUnitMetric, 20, 20000, "Hz"},
        {kInA, ctl::BandQ(0), kDelayTime, kDelayUnitMetric, 0.1, 10, ""},
        {kInA, ctl::DynThres, kDelayTime, kDelayUnitMetric, -60, 0, "dB"},
        {kOut1, ctl::LimThres, kDelayTime, kDelayUnitMetric, -24, 0, "dB"},
        {kInA, ctl::Release, kDelayTime, kDelayUnitMetric, 20, 4000, "ms"},
        {kOut1, ctl::Phase, kDelayTime, kDelayUnitMetric, 0, 180, "°"},
        {kSetupModix, setupctl::Temp, kDelayTime, kDelayUnitMetric, -20, 50, "°C"},
        {kSetupModix, setupctl::Temp, kDelayTime, kDelayUnitImperial, -4, 122, "°F"},
        {kOut1, ctl::ShortDelay, kDelayMetric, kDelayUnitMetric, 0, 4000, "mm"},
        {kOut1, ctl::Delay, kDelayMetric, kDelayUnitMetric, 0, 200, "m"},
        {kOut1, ctl::Delay, kDelayTime, kDelayUnitMetric, 0, 4000 * double{kFixedLongTimeFactor}, "ms"},
        {kInA, ctl::Ratio, kDelayTime, kDelayUnitMetric, 0, 15, ""},
        {kOut1, ctl::HPType, kDelayTime, kDelayUnitMetric, 0, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ControlName(c.modix, c.mcix));
        // The delay unit is set again for every case, because the model is shared across cases and
        // the Temp cases change it.
        model.modules[kSetupModix]->control(setupctl::DelayUnit).value = c.delayUnit;
        const auto r = ControlRange(model, c.modix, c.mcix, TextOptions{c.delayMode});
        ASSERT_TRUE(r);
        // The tolerance for the upper end is wider because the long delay's top is a product with
        // kFixedLongTimeFactor, not a whole number.
        EXPECT_NEAR(r->lo, c.lo, 1e-6);
        EXPECT_NEAR(r->hi, c.hi, 1e-3);
        EXPECT_EQ(r->unit, c.unit);
    }
}

// Names need no model. A module index past the known modules falls back to "Module n", and a
// control a module lacks falls back to "Control n".
TEST(ControlNames, ReadableNamesOfModulesAndControls) {
    EXPECT_EQ(ModuleName(0), "Setup");
    EXPECT_EQ(ModuleName(4), "Sum");
    EXPECT_EQ(ModuleName(10), "Output 6");
    EXPECT_EQ(ModuleName(11), "Spare");
    EXPECT_EQ(ModuleName(12), "Module 12");
    EXPECT_EQ(ControlName(kInA, ctl::BandFreq(2)), "EQ 3 Frequency");
    EXPECT_EQ(ControlName(kInA, ctl::BandSlope(8)), "EQ 9 Slope");
    EXPECT_EQ(ControlName(kSetupModix, setupctl::SumAGain), "Sum Gain A");
    // The same control index is named "Long Delay" on an output and "Delay" on an input.
    EXPECT_EQ(ControlName(kOut1, ctl::Delay), "Long Delay");
    EXPECT_EQ(ControlName(kInA, ctl::Delay), "Delay");
    // Inputs have no LP type, so that index falls back to the numbered name. An output shows "LP
    // Type".
    EXPECT_EQ(ControlName(kInA, ctl::LPType), "Control 68");
    EXPECT_EQ(ControlName(kOut1, ctl::LPType), "LP Type");
}

}  // namespace
}  // namespace qsr

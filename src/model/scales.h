#pragma once
// Value scales: what each step index of a control means physically, how the
// editor pages show it as text and how a typed text becomes a step index.
//
// Every conversion is a pure function of the index, the text and, for delays
// and the temperature, the delay unit and the current delay factors. Numbers
// are read and written without the process locale: "." and "," are both
// accepted as the decimal mark, and "." is always written.
//
// Conventions of the FromText functions: they return std::nullopt when the
// text cannot be read as a number (the page then leaves the value alone);
// numbers outside a scale are clamped to its ends, never refused. Index
// arguments outside a scale are clamped as well, so no call can read outside
// a table.
//
// The Nearest functions take a number in the unit the text shows (dB, Hz,
// ms, degrees, the delay mode's unit) and give the nearest step, clamped to
// the scale: a typed number is a value, not a text to be cut at the step.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qsr {

// ---------------------------------------------------------------------------
// Locale-free number reading and formatting
// ---------------------------------------------------------------------------

// Removes blanks and control characters (bytes 0x00..0x20, 0x7F) at both ends.
std::string_view TrimText(std::string_view text);

// The part of text before the first occurrence of unit; the whole text when
// the unit does not occur.
std::string_view CutAtUnit(std::string_view text, std::string_view unit);

// Reads a decimal number: surrounding blanks are ignored, an optional sign,
// digits with at most one decimal mark ("." or ","), an optional exponent
// ("e" or "E"). Nothing else may follow. Infinite results are refused.
std::optional<double> ReadNumber(std::string_view text);

// Reads a whole number (optional sign and digits, surrounding blanks
// ignored). Values beyond ±10^15 saturate there, so callers can clamp.
std::optional<long long> ReadInteger(std::string_view text);

// "General" format: the shortest form with at most `digits` significant
// digits and no trailing zeros (979, 1.02, -4.5, 15, 0.13). Rounds half away
// from zero on the value's shortest decimal form; -0 is written as 0.
std::string FormatGeneral(double x, int digits);

// "Fixed" format with the given number of decimals (582.24, 4000, 0.01).
std::string FormatFixed(double x, int decimals);

// Rounds half away from zero, saturating at ±10^15.
long long RoundHalfAway(double x);

// Truncates towards zero. A value within 1e-9 of a whole number counts as
// that number, so a typed 2.3 dB (23.0 steps in exact arithmetic, a hair
// below in binary) is not cut to 22. Saturates at ±10^15.
long long TruncSteps(double x);

// Clamps v to 0..max.
int ClampIndex(long long v, int max);

// ---------------------------------------------------------------------------
// Numeric scales
// ---------------------------------------------------------------------------

// Frequency grid: 20 Hz .. 20 kHz in 321 steps (index 180 = 1 kHz).
struct FrequencyScale {
    static constexpr int kSteps = 321;
    static constexpr int kMax = 320;
    static float ToValue(int index);  // Hz
    static std::span<const float, kSteps> Table();
    // Below 1 kHz "979 Hz", from 1 kHz "1 kHz", "1.02 kHz", "20 kHz".
    static std::string ToText(int index);
    // "1.5 kHz", "1,5 kHz", "2.5k", "980 Hz", "980"; the nearest grid point (a tie
    // goes up), at or below 20 Hz gives 0, at or above 20 kHz gives 320.
    static std::optional<int> FromText(std::string_view text);
    // The nearest grid point to a frequency in Hz, by the same rule.
    static int Nearest(double hz);
};

// Gain: (index - 150) / 10 dB, -15..+15 dB.
struct GainScale {
    static constexpr int kSteps = 301;
    static constexpr int kMax = 300;
    static constexpr int kZero = 150;
    static float ToValue(int index);  // dB
    static std::string ToText(int index);  // "0 dB", "-4.5 dB", "15 dB"
    // Channel gain boxes: "dB" cut off, the number clamped to -15..+15, then
    // steps = 10 x + 150 truncated ("4.55" gives 195).
    static std::optional<int> FromText(std::string_view text);
    // Sum gains and EQ / dynamic EQ gains: steps = 10 x + 150 rounded, then
    // clamped to 0..300 ("3.04" gives 180).
    static std::optional<int> FromTextRounded(std::string_view text);
    static int Nearest(double dB);
};

// The gain scale as an amplitude factor, 10^((index - 150) / 200).
struct LinearGainScale {
    static constexpr int kSteps = 301;
    static float ToValue(int index);
};

// Q: 10^((index - 20) / 20), 0.1 .. 10 (index 20 = 1.0).
struct QScale {
    static constexpr int kSteps = 41;
    static constexpr int kMax = 40;
    static float ToValue(int index);
    static std::span<const float, kSteps> Table();
    static std::string ToText(int index);  // 2 significant digits: "0.45", "1", "10"
    // At or below 0.1 gives 0, at or above 10 gives 40, otherwise the
    // nearest step (a tie goes up).
    static std::optional<int> FromText(std::string_view text);
    static int Nearest(double q);  // by the same rule
};

// 1/Q: 10^((20 - index) / 20).
struct InverseQScale {
    static constexpr int kSteps = 41;
    static float ToValue(int index);
};

// Dynamics ratio (16 entries, the last one "INF" = 100).
struct RatioScale {
    static constexpr int kSteps = 16;
    static constexpr int kMax = 15;
    static float ToValue(int index);
    static std::string ToText(int index);  // the list text, "4 :1", "INF"
    // A list text (blanks and case are not significant: "4:1") or an index.
    static std::optional<int> FromText(std::string_view text);
};

// Attack: 1..72 ms in 1 ms steps, then up to 200 ms (110 steps).
struct AttackScale {
    static constexpr int kSteps = 110;
    static constexpr int kMax = 109;
    static float ToValue(int index);  // ms
    static std::span<const float, kSteps> Table();
    static std::string ToText(int index);  // truncated to whole ms: "74 ms"
    static std::optional<int> FromText(std::string_view text);  // ParseMilliseconds
    static int Nearest(double ms);  // the nearest entry (a tie goes up)
};

// Release: 20..85 ms in 1 ms steps, then geometric up to 4000 ms (252 steps).
struct ReleaseScale {
    static constexpr int kSteps = 252;
    static constexpr int kMax = 251;
    static float ToValue(int index);  // ms
    static std::span<const float, kSteps> Table();
    static std::string ToText(int index);
    static std::optional<int> FromText(std::string_view text);  // ParseMilliseconds
    static int Nearest(double ms);
};

// Dynamics threshold: (index - 600) / 10 dB, -60..0 dB.
struct DynThresholdScale {
    static constexpr int kSteps = 601;
    static constexpr int kMax = 600;
    static float ToValue(int index);
    static std::string ToText(int index);  // "-60 dB", "-20.5 dB", "0 dB"
    // "dB" cut off; steps = trunc(10 x) + 600, clamped ("-12.35" gives 477).
    static std::optional<int> FromText(std::string_view text);
    static int Nearest(double dB);
};

// Limiter threshold: (index - 240) / 10 dB, -24..0 dB.
struct LimThresholdScale {
    static constexpr int kSteps = 241;
    static constexpr int kMax = 240;
    static float ToValue(int index);
    static std::string ToText(int index);
    static std::optional<int> FromText(std::string_view text);
    static int Nearest(double dB);
};

// Phase: 5 degrees per step, 0..180.
struct PhaseScale {
    static constexpr int kSteps = 37;
    static constexpr int kMax = 36;
    static float ToValue(int index);  // degrees
    static std::string ToText(int index);  // "10 °"
    // "°" cut off, a whole number n, steps = n / 5 (integer division), clamped.
    static std::optional<int> FromText(std::string_view text);
    static int Nearest(double degrees);
};

// Delay unit (setup control 20, `CbDelayUnit`): 0 metric (°C), 1 imperial (°F).
inline constexpr int kDelayUnitMetric = 0;
inline constexpr int kDelayUnitImperial = 1;

// Air temperature: index - 20 °C, -20..+50 °C (index 40 = 20 °C).
struct TemperatureScale {
    static constexpr int kSteps = 71;
    static constexpr int kMax = 70;
    static float ToValue(int index);  // °C
    // "20 °C", or with the imperial unit "68 °F" (rounded half away from zero).
    static std::string ToText(int index, int delayUnit);
    // The unit of delayUnit ("°C" or "°F") cut off, a whole number n; metric
    // n + 20, imperial (n - 32) * 5/9 + 20.5 truncated; clamped to 0..70.
    static std::optional<int> FromText(std::string_view text, int delayUnit);
    // The temperature in the delay unit's degrees, unrounded.
    static double ToNumber(int index, int delayUnit);
    static int Nearest(double degrees, int delayUnit);
};

// Delay display modes: how delays are shown and typed.
enum DelayMode : int { kDelayTime = 0, kDelayMetric = 1, kDelayImperial = 2 };

// Per-step factors of the three delay display modes. The two time factors
// follow the speed of sound: c = 331.5 + 0.6 T with the temperature
// correction on, the fixed 20 °C values otherwise.
struct DelayFactors {
    std::array<float, 3> shortFactor;  // ms, mm, inch per 2 mm step
    std::array<float, 3> longFactor;   // ms, m, ft per 0.05 m step
    // tempIndex is setup control 11 (0..70, °C = index - 20).
    static DelayFactors Compute(bool temperatureCorrection, int tempIndex);
    // The factors without temperature correction.
    static DelayFactors Fixed();
};
inline constexpr float kFixedShortTimeFactor = 0.0058224164f;
inline constexpr float kFixedLongTimeFactor = 0.14556041f;

// Output short delay: 2 mm per step, 0..4 m (2001 steps).
struct ShortDelayScale {
    static constexpr int kSteps = 2001;
    static constexpr int kMax = 2000;
    static float ToValue(int index);  // metres
    static std::string_view UnitText(int mode);  // "ms", "mm", "inch"
    // steps x factor, 2 decimals (none in the metric mode), " " and the unit.
    static std::string ToText(int index, int mode, const DelayFactors& factors);
    // The mode's unit cut off; steps = x / factor truncated, clamped 0..2000.
    static std::optional<int> FromText(std::string_view text, int mode, const DelayFactors& factors);
    // steps x factor in the mode's unit, unrounded.
    static double ToNumber(int index, int mode, const DelayFactors& factors);
    static int Nearest(double x, int mode, const DelayFactors& factors);
};

// Input delay and output long delay: 0.05 m per step, 0..200 m (4001 steps).
struct LongDelayScale {
    static constexpr int kSteps = 4001;
    static constexpr int kMax = 4000;
    static float ToValue(int index);  // metres
    static std::string_view UnitText(int mode);  // "ms", "m", "ft"
    // steps x factor with 2 decimals, " " and the unit: "582.24 ms".
    static std::string ToText(int index, int mode, const DelayFactors& factors);
    // The mode's unit cut off; steps = x / factor rounded, clamped 0..4000.
    static std::optional<int> FromText(std::string_view text, int mode, const DelayFactors& factors);
    static double ToNumber(int index, int mode, const DelayFactors& factors);
    static int Nearest(double x, int mode, const DelayFactors& factors);
};

// Frequency axes of the small response graphs, 20 Hz .. 20 kHz.
struct GraphAxis125Scale {
    static constexpr int kSteps = 125;
    static float ToValue(int index);
};
struct GraphAxis100Scale {
    static constexpr int kSteps = 100;
    static float ToValue(int index);
};

// ---------------------------------------------------------------------------
// Enumerations, as the pages list them
// ---------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 11> kHighPassTypeTexts = {
    "Off", "But 6", "But 12", "Bes 12", "L-R 12", "But 18",
    "But 24", "Bes 24", "L-R 24", "But 48", "L-R 48"};
// The low-pass list spells index 7 with a trailing blank.
inline constexpr std::array<std::string_view, 11> kLowPassTypeTexts = {
    "Off", "But 6", "But 12", "Bes 12", "L-R 12", "But 18",
    "But 24", "Bes 24 ", "L-R 24", "But 48", "L-R 48"};
// Second-order sections of each filter type (processing estimate).
inline constexpr std::array<int, 11> kFilterSections = {0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4};
inline constexpr std::array<std::string_view, 3> kEqKindTexts = {
    "Low Shelving", "Parametric", "High Shelving"};
inline constexpr std::array<std::string_view, 2> kEqSlopeTexts = {" 6 dB/Oct", "12 dB/Oct "};
inline constexpr std::array<std::string_view, 16> kRatioTexts = {
    "1.1 :1", "1.2 :1", "1.4 :1", "1.6 :1", "1.8 :1", "2.0 :1", "2.5 :1", "3.0 :1",
    "3.5 :1", "4 :1", "5 :1", "6 :1", "8 :1", "10 :1", "20 :1", "INF"};
inline constexpr std::array<std::string_view, 4> kSourceTexts = {"A", "B", "C", "Sum"};
inline constexpr std::array<std::string_view, 7> kSummerTexts = {
    "Off", "A", "B", "C", "A+B", "A+C", "B+C"};
inline constexpr std::array<std::string_view, 4> kOpModeTexts = {
    "Mono", "LMH LMH", "LL MM HH", "LH LH LH"};
inline constexpr std::array<std::string_view, 4> kInStereoLinkTexts = {
    "Off", "A+B", "A+B+C", "A+B+C+Sum"};
inline constexpr std::array<std::string_view, 2> kABSourceTexts = {"Analog", "AES / EBU"};
inline constexpr std::array<std::string_view, 2> kDelayUnitTexts = {
    "m / mm / °C", "ft / inch / °F"};
// Output names. The fourth group names the centre channel of the three-way
// "LH LH LH" configuration (inputs A, B, C = left, centre, right).
inline constexpr std::array<std::string_view, 28> kBandNameTexts = {
    "Full-Range", "Sub-Woofer", "Low", "Low Mid", "Mid", "High Mid", "High",
    "Left Full-Range", "Left Sub-Woofer", "Left Low", "Left Low Mid", "Left Mid",
    "Left High Mid", "Left High",
    "Right Full-Range", "Right Sub-Woofer", "Right Low", "Right Low Mid", "Right Mid",
    "Right High Mid", "Right High",
    "Center Full-Range", "Center Sub-Woofer", "Center Low", "Center Low Mid", "Center Mid",
    "Center High Mid", "Center High"};

// Text of an enumeration entry; out-of-range indexes are clamped.
std::string_view EnumText(std::span<const std::string_view> texts, int index);
// The entry a text names: an exact list text, then a list text compared
// without blanks and without regard to case ("bes 24", "6 dB/oct"), then a
// whole number that is a valid index. Anything else gives nullopt.
std::optional<int> EnumFromText(std::span<const std::string_view> texts, std::string_view text);

// ---------------------------------------------------------------------------
// The shared page operations built on the scales
// ---------------------------------------------------------------------------

// Frequency box text of the X-Over, EQ and Dyn 1 pages.
std::string FrequencyText(int index);
// Typed frequency to index; -1 when the text is not a number.
int ParseFrequencyText(std::string_view text);
// EQ and dynamic EQ gain text, "-3.5 dB".
std::string EqGainText(int index);
std::optional<int> ParseEqGain(std::string_view text);
// EQ and dynamic EQ Q text, "0.45".
std::string EqQText(int index);
std::optional<int> ParseEqQ(std::string_view text);
// Milliseconds against an ascending table: "ms" cut off, at or below the
// first entry gives 0, at or above the last gives the last index, otherwise
// the nearest entry (a tie goes up).
std::optional<int> ParseMilliseconds(std::string_view text, std::span<const float> scale);

}  // namespace qsr

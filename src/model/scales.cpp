/*
 * Converts control step indexes into physical values and display texts, and typed texts back into
 * step indexes, for every scale declared in the header. Table scales (frequency, Q, linear gain,
 * attack, release, graph axes) read one Tables object that T() builds on its first call and that
 * stays read-only afterwards; the other scales compute their value from the index. Typed text
 * passes through TrimText, CutAtUnit and ReadNumber or ReadInteger, then NearestEntry, TruncSteps
 * or RoundHalfAway, and finally ClampIndex. Output rounds on the decimal digits from std::to_chars
 * (Decompose, RoundDigits, RenderFixed), so no result depends on the process locale.
 */
#include "model/scales.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qsr {

namespace {

// Bound for integer reading and rounding: larger magnitudes saturate here, so the later clamp to a
// small index range never meets an overflowed long long.
constexpr long long kSaturation = 1000000000000000LL;  // 10^15

// ---------------------------------------------------------------------------
// Tables, filled once on first use
// ---------------------------------------------------------------------------

constexpr std::array<float, 38> kAttackTail = {
    74.3537f, 76.3786f, 78.4578f, 80.593f,  82.7855f, 85.0369f, 87.3488f, 89.7228f,
    92.1607f, 94.664f,  97.2346f, 99.8743f, 102.585f, 105.368f, 108.227f, 111.162f,
    114.176f, 117.27f,  120.449f, 123.712f, 127.063f, 130.504f, 134.038f, 137.667f,
    141.393f, 145.219f, 149.148f, 153.183f, 157.326f, 161.58f,  165.949f, 170.435f,
    175.042f, 179.772f, 184.63f,  189.618f, 194.74f,  200.0f};

// Ascending and in the same order as kRatioTexts, so NearestEntry can search it and an index means
// the same ratio in both; the "INF" entry reads as 100.
constexpr std::array<float, 16> kRatioValues = {1.1f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.5f, 3.0f,
                                                3.5f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 20.0f, 100.0f};

// Every computed table, filled in the constructor; each array length comes from the matching
// scale's kSteps, so the Clamp calls below keep every read in range.
struct Tables {
    std::array<float, FrequencyScale::kSteps> frequency{};
    std::array<float, QScale::kSteps> q{};
    std::array<float, InverseQScale::kSteps> inverseQ{};
    std::array<float, LinearGainScale::kSteps> linearGain{};
    std::array<float, AttackScale::kSteps> attack{};
    std::array<float, ReleaseScale::kSteps> release{};
    std::array<float, GraphAxis125Scale::kSteps> axis125{};
    std::array<float, GraphAxis100Scale::kSteps> axis100{};

    Tables() {
        for (int k = 0; k < FrequencyScale::kSteps; ++k) {
            // Two geometric segments: 20 Hz to 1 kHz over indexes 0..180 (ratio 50), then 1 kHz to
            // 20 kHz over 181..320 (ratio 20). Index 90 gives 20 x sqrt(50), about 141.4 Hz.
            double f = k <= 180 ? 20.0 * std::pow(50.0, k / 180.0)
                                : 1000.0 * std::pow(20.0, (k - 180) / 140.0);
            frequency[k] = static_cast<float>(f);
        }
        // The ends and the 1 kHz joint are set exactly whatever rounding pow gives, so typing "20
        // kHz" meets the v >= last test in NearestEntry.
        frequency[0] = 20.0f;
        frequency[180] = 1000.0f;
        frequency[320] = 20000.0f;
        for (int k = 0; k < QScale::kSteps; ++k) {
            // Index 20 gives 1.0 in both tables, and inverseQ[k] is the reciprocal of q[k]: index
            // 0 gives q 0.1 and inverseQ 10.
            q[k] = static_cast<float>(std::pow(10.0, (k - 20) / 20.0));
            inverseQ[k] = static_cast<float>(std::pow(10.0, (20 - k) / 20.0));
        }
        for (int k = 0; k < LinearGainScale::kSteps; ++k)
            linearGain[k] = static_cast<float>(std::pow(10.0, (k - 150) / 200.0));
        // Indexes 0..71 hold 1..72 ms; 72..109 read kAttackTail[0..37], whose 38 entries exactly
        // fill the remaining 110 - 72 steps.
        for (int k = 0; k < AttackScale::kSteps; ++k)
            attack[k] = k <= 71 ? static_cast<float>(k + 1) : kAttackTail[k - 72];
        // 20..85 ms in 1 ms steps, then a geometric series from 85.6417 ms to
        // 4000 ms over the remaining 185 steps (about 1.020995 per step).
        for (int k = 0; k < ReleaseScale::kSteps; ++k) {
            if (k <= 65) {
                release[k] = static_cast<float>(20 + k);
            } else {
                double first = 85.6417;
                // At k = 66 the exponent is 0, giving `first`; at k = 251 it is 185 / 185, giving
                // 4000 ms.
                release[k] = static_cast<float>(first * std::pow(4000.0 / first, (k - 66) / 185.0));
            }
        }
        // Pinned so the top of the table is exactly 4000 even if pow lands a hair off.
        release[ReleaseScale::kMax] = 4000.0f;
        // Both axes run 20 Hz to 20 kHz: k = 0 gives 20, the last index gives 20 x 1000.
        for (int k = 0; k < GraphAxis125Scale::kSteps; ++k)
            axis125[k] = static_cast<float>(20.0 * std::pow(1000.0, k / 124.0));
        for (int k = 0; k < GraphAxis100Scale::kSteps; ++k)
            axis100[k] = static_cast<float>(20.0 * std::pow(1000.0, k / 99.0));
    }
};

// A function-local static is built on the first call, with initialization that C++ makes
// thread-safe, so no setup call has to come before any scale function.
const Tables& T() {
    static const Tables tables;
    return tables;
}

// Every ToValue and ToText funnels its index through this, so an out-of-range index reads the
// nearest end instead of past a table.
int Clamp(int index, int max) { return index < 0 ? 0 : (index > max ? max : index); }

// The nearest entry of an ascending table: at or below the first entry gives
// 0, at or above the last the last index; otherwise, with i the first entry
// above the value, i - 1 when it is strictly nearer than i (a tie goes up).
int NearestEntry(std::span<const float> table, double v) {
    const int last = static_cast<int>(table.size()) - 1;
    if (!(v > table[0])) return 0;  // also catches NaN
    if (v >= table[last]) return last;
    // A linear scan, correct only for an ascending table; it stops at `last`, so i - 1 is always a
    // valid index.
    int i = 1;
    while (i < last && !(v < table[i])) ++i;
    // Example on the Q table: 1.06 lies between q[20] = 1 and q[21], about 1.122; 0.062 > 0.06, so
    // the result is 20.
    return std::fabs(table[i] - v) > std::fabs(table[i - 1] - v) ? i - 1 : i;
}

// ---------------------------------------------------------------------------
// Decimal digits of a double, for locale-free formatting
// ---------------------------------------------------------------------------

// value = digits[0].digits[1..] x 10^exp; digits is "0" for zero.
struct Digits {
    bool negative = false;
    // Left as "0" for zero and non-finite input, which IsZero then reports.
    std::string digits = "0";
    int exp = 0;
    // Also true after rounding leaves only zeros, as RoundDigits does with a negative keep.
    bool IsZero() const { return digits.find_first_not_of('0') == std::string::npos; }
};

// std::to_chars in scientific form gives the shortest digits that read back as x: 979.0 becomes
// "9.79e+02", stored as digits "979", exp 2. Zero, NaN and infinities keep the default, so they
// format as 0.
Digits Decompose(double x) {
    Digits d;
    if (!std::isfinite(x) || x == 0.0) return d;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    size_t pos = 0;
    if (s[pos] == '-') {
        d.negative = true;
        ++pos;
    }
    d.digits.clear();
    for (; pos < s.size() && s[pos] != 'e'; ++pos)
        if (s[pos] != '.') d.digits.push_back(s[pos]);
    ++pos;  // 'e'
    int e = 0;
    // std::from_chars for integers does not accept a leading '+', so it is stepped over.
    std::from_chars(s.data() + pos + (s[pos] == '+' ? 1 : 0), s.data() + s.size(), e);
    d.exp = e;
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero.
void RoundDigits(Digits& d, int keep) {
    // Nothing lies beyond the digits kept, so there is nothing to round.
    if (keep >= static_cast<int>(d.digits.size())) return;
    // The rounding position lies above the leading digit, so the value rounds to zero:
    // FormatFixed(0.0004, 2) asks for keep = -4 + 1 + 2 = -1.
    if (keep < 0) {
        d.digits = "0";
        return;
    }
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (!up) {
        // FormatFixed(0.004, 2) ends here: keep 0, digit '4' rounds down, leaving "0".
        if (d.digits.empty()) d.digits = "0";
        return;
    }
    // The carry runs left over nines; if it passes the first digit, a leading '1' is added and exp
    // grows. 9.96 kept to 2 digits: "99" becomes "00", then "100" with exp 1, i.e. 10.0.
    // FormatFixed(0.006, 2) likewise gives "1" at exp -2, i.e. 0.01.
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
        d.digits.insert(d.digits.begin(), '1');
        d.exp += 1;
    } else {
        d.digits[i] += 1;
    }
}

// digits[0] sits at 10^exp, so the digit for 10^power is at exp - power; outside the stored digits
// it is '0'. Digits "979", exp 2: power 0 gives '9', power -1 gives '0'.
char DigitAt(const Digits& d, int power) {
    int idx = d.exp - power;
    if (idx < 0 || idx >= static_cast<int>(d.digits.size())) return '0';
    return d.digits[idx];
}

// Writes the integer part from 10^exp down to 10^0, then `decimals` places; it cuts without
// rounding, so callers round at the last decimal first.
std::string RenderFixed(const Digits& d, int decimals) {
    std::string out;
    if (d.IsZero()) {
        out = "0";
        if (decimals > 0) out += "." + std::string(decimals, '0');
        return out;
    }
    if (d.negative) out.push_back('-');
    if (d.exp < 0) {
        out.push_back('0');
    } else {
        for (int p = d.exp; p >= 0; --p) out.push_back(DigitAt(d, p));
    }
    if (decimals > 0) {
        out.push_back('.');
        for (int p = -1; p >= -decimals; --p) out.push_back(DigitAt(d, p));
    }
    // A negative value that rounds to zero is written without its sign.
    if (out.find_first_of("123456789") == std::string::npos && d.negative) out.erase(0, 1);
    return out;
}

// Space, the C0 controls and DEL; bytes from 0x80 up, such as those of "°" in UTF-8, are not
// blank.
bool IsBlankOrControl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

}  // namespace

// ---------------------------------------------------------------------------
// Number reading and formatting
// ---------------------------------------------------------------------------

std::string_view TrimText(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

// The match is case-sensitive: "3 db" keeps its "db", and ReadNumber then refuses the text.
std::string_view CutAtUnit(std::string_view text, std::string_view unit) {
    size_t p = text.find(unit);
    return p == std::string_view::npos ? text : text.substr(0, p);
}

// Copies the text into a form std::from_chars accepts: a '+' sign is dropped, since from_chars
// does not take one, and ',' becomes '.'.
std::optional<double> ReadNumber(std::string_view text) {
    std::string_view t = TrimText(text);
    std::string s;
    s.reserve(t.size());
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') s.push_back('-');
        ++i;
    }
    // Counts digits on both sides of the mark, so ".5" and "5." are read but ".", "-" and "" are
    // refused.
    int mantissaDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        s.push_back(t[i++]);
        ++mantissaDigits;
    }
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        s.push_back('.');
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            s.push_back(t[i++]);
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    // Remembered to tell an underflow from an overflow when from_chars reports out of range.
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        s.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            negativeExponent = t[i] == '-';
            if (negativeExponent) s.push_back('-');
            ++i;
        }
        int exponentDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            s.push_back(t[i++]);
            ++exponentDigits;
        }
        // An "e" with no digits after it, as in "1e" or "1e+", is refused.
        if (exponentDigits == 0) return std::nullopt;
    }
    // Anything left over, such as a unit that was not cut, makes the whole text unreadable.
    if (i != t.size()) return std::nullopt;
    double value = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // A value below the smallest double, like "1e-400", is read as 0; one above the largest,
        // like "1e400", is refused.
        if (negativeExponent) return 0.0;  // too small to matter
        return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> ReadInteger(std::string_view text) {
    std::string_view t = TrimText(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // A text that is empty or only a sign is refused.
    if (i == t.size()) return std::nullopt;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        // Once v reaches 10^15 further digits are skipped, so v * 10 + 9 never overflows; "45.0"
        // is refused by the digit test above.
        if (v < kSaturation) v = v * 10 + (t[i] - '0');
    }
    // Example: "12345678901234567" stops growing after 16 digits at 1234567890123456 and is capped
    // to 10^15.
    if (v > kSaturation) v = kSaturation;
    return negative ? -v : v;
}

// Behaves like printf's %g with half-away rounding: round to `digits` significant digits, then
// choose scientific or fixed form by the exponent.
std::string FormatGeneral(double x, int digits) {
    if (digits < 1) digits = 1;
    Digits d = Decompose(x);
    // Covers 0, -0 and NaN, which Decompose all turns into zero digits.
    if (d.IsZero()) return "0";
    RoundDigits(d, digits);
    // The exponent tested is the one after rounding: 999.6 with 3 digits rounds to "1000", exp 3,
    // and is written "1e+03".
    if (d.exp < -4 || d.exp >= digits) {
        std::string out = d.negative ? "-" : "";
        std::string m = d.digits.substr(0, static_cast<size_t>(digits));
        while (m.size() > 1 && m.back() == '0') m.pop_back();
        out.push_back(m[0]);
        if (m.size() > 1) out += "." + m.substr(1);
        char e[16];
        auto r = std::to_chars(e, e + sizeof e, std::abs(d.exp));
        out += d.exp < 0 ? "e-" : "e+";
        // The exponent is written with at least two digits.
        if (std::abs(d.exp) < 10) out.push_back('0');
        out.append(e, r.ptr);
        return out;
    }
    // digits - 1 - exp decimals give exactly `digits` significant digits: -4.5 with 3 digits
    // renders "-4.50" and loses its trailing zero below; 979 gets 0 decimals.
    std::string out = RenderFixed(d, std::max(0, digits - 1 - d.exp));
    // Zeros are stripped only after a point, so "150" keeps its own.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

std::string FormatFixed(double x, int decimals) {
    if (decimals < 0) decimals = 0;
    Digits d = Decompose(x);
    // Keeps the digits from the leading one down to 10^-decimals: 582.2357 with 2 decimals has exp
    // 2, keep 5, giving "58224" and "582.24".
    if (!d.IsZero()) RoundDigits(d, d.exp + 1 + decimals);
    return RenderFixed(d, decimals);
}

long long RoundHalfAway(double x) {
    // x == x fails only for NaN.
    if (!(x == x)) return 0;
    // Saturating before the cast avoids converting an out-of-range double to long long, which C++
    // leaves undefined.
    if (x >= static_cast<double>(kSaturation)) return kSaturation;
    if (x <= -static_cast<double>(kSaturation)) return -kSaturation;
    // Rounds the magnitude and restores the sign, so 2.5 gives 3 and -2.5 gives -3.
    return x < 0 ? -static_cast<long long>(std::floor(-x + 0.5))
                 : static_cast<long long>(std::floor(x + 0.5));
}

long long TruncSteps(double x) {
    if (!(x == x)) return 0;
    if (x >= static_cast<double>(kSaturation)) return kSaturation;
    if (x <= -static_cast<double>(kSaturation)) return -kSaturation;
    // The nudge points away from zero like the value, so -22.9999... becomes -23 rather than -22.
    return static_cast<long long>(std::trunc(x + (x < 0 ? -1e-9 : 1e-9)));
}

// Clamps while still a long long, so the narrowing to int always fits.
int ClampIndex(long long v, int max) {
    return v < 0 ? 0 : (v > max ? max : static_cast<int>(v));
}

// ---------------------------------------------------------------------------
// Frequency
// ---------------------------------------------------------------------------

float FrequencyScale::ToValue(int index) { return T().frequency[Clamp(index, kMax)]; }

std::span<const float, FrequencyScale::kSteps> FrequencyScale::Table() { return T().frequency; }

// The unit switches at index 180, not at a value: below it whole Hz, from it kHz with 3
// significant digits, so index 180 shows "1 kHz".
std::string FrequencyScale::ToText(int index) {
    index = Clamp(index, kMax);
    double f = ToValue(index);
    if (index < 180) return FormatFixed(f, 0) + " Hz";
    return FormatGeneral(f * 0.001, 3) + " kHz";
}

int FrequencyScale::Nearest(double hz) { return NearestEntry(T().frequency, hz); }

std::optional<int> FrequencyScale::FromText(std::string_view text) {
    // The unit is found in any case ("khz", "HZ"); a bare "k" after the number
    // stands for kHz as the graphs' axis writes it ("2.5k", "4 k").
    std::string lower(TrimText(text));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    double scale = 1.0;
    // "khz" is searched first because "hz" occurs inside it.
    size_t cut = lower.find("khz");
    if (cut != std::string::npos) {
        scale = 1000.0;
    } else {
        cut = lower.find("hz");
        // Only a 'k' that ends the trimmed text counts; "4 k" is cut to "4 ", which ReadNumber
        // trims.
        if (cut == std::string::npos && !lower.empty() && lower.back() == 'k') {
            cut = lower.size() - 1;
            scale = 1000.0;
        }
    }
    // With no unit found, cut stays npos and substr keeps the whole text.
    auto v = ReadNumber(std::string_view(lower).substr(0, cut));
    if (!v) return std::nullopt;
    return Nearest(*v * scale);
}

// ---------------------------------------------------------------------------
// Gain
// ---------------------------------------------------------------------------

float GainScale::ToValue(int index) { return static_cast<float>((Clamp(index, kMax) - 150) / 10.0); }

// Index 105 gives -4.5, written "-4.5 dB"; index 150 gives "0 dB".
std::string GainScale::ToText(int index) {
    return FormatGeneral((Clamp(index, kMax) - 150) * 0.1, 3) + " dB";
}

std::optional<int> GainScale::FromText(std::string_view text) {
    auto v = ReadNumber(CutAtUnit(text, "dB"));
    if (!v) return std::nullopt;
    // Clamped before stepping, so "99" gives 300 and "-99" gives 0.
    double x = std::clamp(*v, -15.0, 15.0);
    return ClampIndex(TruncSteps(10.0 * x + 150.0), kMax);
}

std::optional<int> GainScale::FromTextRounded(std::string_view text) {
    auto v = ReadNumber(CutAtUnit(text, "dB"));
    if (!v) return std::nullopt;
    // Adding 0.5 before truncation rounds half up: "-4.55" gives 104.5 + 0.5 = 105, where FromText
    // gives 104.
    return ClampIndex(TruncSteps(*v * 10.0 + 150.0 + 0.5), kMax);
}

// Example: 3.04 dB gives 180.4 and rounds to 180.
int GainScale::Nearest(double dB) { return ClampIndex(RoundHalfAway(dB * 10.0 + 150.0), kMax); }

float LinearGainScale::ToValue(int index) { return T().linearGain[Clamp(index, kSteps - 1)]; }

// ---------------------------------------------------------------------------
// Q
// ---------------------------------------------------------------------------

float QScale::ToValue(int index) { return T().q[Clamp(index, kMax)]; }

std::span<const float, QScale::kSteps> QScale::Table() { return T().q; }

// Two significant digits: index 7 is about 0.2239 and shows "0.22".
std::string QScale::ToText(int index) { return FormatGeneral(ToValue(index), 2); }

// No unit is cut, so the text must be a bare number.
std::optional<int> QScale::FromText(std::string_view text) {
    auto v = ReadNumber(text);
    if (!v) return std::nullopt;
    return NearestEntry(T().q, *v);
}

int QScale::Nearest(double q) { return NearestEntry(T().q, q); }

float InverseQScale::ToValue(int index) { return T().inverseQ[Clamp(index, kSteps - 1)]; }

// ---------------------------------------------------------------------------
// Ratio
// ---------------------------------------------------------------------------

float RatioScale::ToValue(int index) { return kRatioValues[Clamp(index, kMax)]; }

// EnumText clamps the index, so any int gives one of the 16 texts.
std::string RatioScale::ToText(int index) { return std::string(EnumText(kRatioTexts, index)); }

std::optional<int> RatioScale::FromText(std::string_view text) {
    // EnumFromText also matches a bare index: "3" gives index 3, the 1.6 :1 entry, not the ratio
    // 3.
    if (auto e = EnumFromText(kRatioTexts, text)) return e;
    // "2:1", "2.5 : 1", "2 ,5:1": the nearest ratio of the list. Blanks inside
    // the number are dropped the same way the list texts are compared.
    std::string t;
    for (char c : TrimText(text))
        if (!IsBlankOrControl(c)) t.push_back(c);
    // The last colon splits the text; blanks were removed above, so "2 ,5:1" becomes "2,5" and
    // "1".
    size_t colon = t.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    auto tail = ReadInteger(std::string_view(t).substr(colon + 1));
    auto head = ReadNumber(std::string_view(t).substr(0, colon));
    // The part after the colon must read as exactly 1.
    if (!tail || *tail != 1 || !head) return std::nullopt;
    // A tie goes up: "7:1" sits midway between 6 and 8 and gives index 12, 8 :1; "1000:1" gives
    // the last index.
    return NearestEntry(kRatioValues, *head);
}

// ---------------------------------------------------------------------------
// Attack and release
// ---------------------------------------------------------------------------

float AttackScale::ToValue(int index) { return T().attack[Clamp(index, kMax)]; }
std::span<const float, AttackScale::kSteps> AttackScale::Table() { return T().attack; }
// The cast truncates: 74.3537 ms shows "74 ms".
std::string AttackScale::ToText(int index) {
    return std::to_string(static_cast<int>(ToValue(index))) + " ms";
}
std::optional<int> AttackScale::FromText(std::string_view text) {
    return ParseMilliseconds(text, T().attack);
}
int AttackScale::Nearest(double ms) { return NearestEntry(T().attack, ms); }

float ReleaseScale::ToValue(int index) { return T().release[Clamp(index, kMax)]; }
std::span<const float, ReleaseScale::kSteps> ReleaseScale::Table() { return T().release; }
// Truncation can repeat a text: index 65 (85 ms) and index 66 (85.6417 ms) both show "85 ms".
std::string ReleaseScale::ToText(int index) {
    return std::to_string(static_cast<int>(ToValue(index))) + " ms";
}
std::optional<int> ReleaseScale::FromText(std::string_view text) {
    return ParseMilliseconds(text, T().release);
}
int ReleaseScale::Nearest(double ms) { return NearestEntry(T().release, ms); }

// ---------------------------------------------------------------------------
// Thresholds
// ---------------------------------------------------------------------------

namespace {
// `zero` is the index of 0 dB, equal to kMax for both threshold scales, so positive dB clamp to 0
// dB. Limiter example: "-3" gives -30 + 240 = 210.
std::optional<int> ThresholdFromText(std::string_view text, int zero) {
    auto v = ReadNumber(CutAtUnit(text, "dB"));
    if (!v) return std::nullopt;
    return ClampIndex(TruncSteps(*v * 10.0) + zero, zero);
}
std::string ThresholdText(int index, int zero) {
    // zero - index steps below 0 dB, at 0.1 dB each: dynamics index 0 gives "-60 dB".
    return FormatGeneral(-(zero - Clamp(index, zero)) * 0.1, 3) + " dB";
}
}  // namespace

float DynThresholdScale::ToValue(int index) { return static_cast<float>((Clamp(index, kMax) - 600) / 10.0); }
std::string DynThresholdScale::ToText(int index) { return ThresholdText(index, kMax); }
std::optional<int> DynThresholdScale::FromText(std::string_view text) { return ThresholdFromText(text, kMax); }
// Rounds where FromText truncates: -12.25 dB gives -122.5, rounded to -123 and index 477, while
// FromText("-12.25") gives -122 and 478.
int DynThresholdScale::Nearest(double dB) { return ClampIndex(RoundHalfAway(dB * 10.0) + kMax, kMax); }

float LimThresholdScale::ToValue(int index) { return static_cast<float>((Clamp(index, kMax) - 240) / 10.0); }
std::string LimThresholdScale::ToText(int index) { return ThresholdText(index, kMax); }
std::optional<int> LimThresholdScale::FromText(std::string_view text) { return ThresholdFromText(text, kMax); }
int LimThresholdScale::Nearest(double dB) { return ClampIndex(RoundHalfAway(dB * 10.0) + kMax, kMax); }

// ---------------------------------------------------------------------------
// Phase and temperature
// ---------------------------------------------------------------------------

float PhaseScale::ToValue(int index) { return static_cast<float>(5 * Clamp(index, kMax)); }
std::string PhaseScale::ToText(int index) { return std::to_string(5 * Clamp(index, kMax)) + " °"; }
std::optional<int> PhaseScale::FromText(std::string_view text) {
    // Only whole numbers are read, so "12.5" is refused; n / 5 truncates towards zero, so "14"
    // gives 2 (10°) and "-4" gives 0.
    auto n = ReadInteger(CutAtUnit(text, "°"));
    if (!n) return std::nullopt;
    return ClampIndex(*n / 5, kMax);
}

// Here 12.5 degrees give 2.5, rounded to 3.
int PhaseScale::Nearest(double degrees) { return ClampIndex(RoundHalfAway(degrees / 5.0), kMax); }

float TemperatureScale::ToValue(int index) { return static_cast<float>(Clamp(index, kMax) - 20); }

// c * 9 * 0.2 equals c * 1.8: index 40 (20 °C) shows "68 °F", index 0 (-20 °C) "-4 °F".
std::string TemperatureScale::ToText(int index, int delayUnit) {
    int c = Clamp(index, kMax) - 20;
    if (delayUnit == kDelayUnitImperial)
        return std::to_string(RoundHalfAway(c * 9 * 0.2 + 32)) + " °F";
    return std::to_string(c) + " °C";
}

std::optional<int> TemperatureScale::FromText(std::string_view text, int delayUnit) {
    bool imperial = delayUnit == kDelayUnitImperial;
    auto n = ReadInteger(CutAtUnit(text, imperial ? "°F" : "°C"));
    if (!n) return std::nullopt;
    if (!imperial) return ClampIndex(*n + 20, kMax);
    // The added 0.5 rounds the step: "68" gives 20 + 20.5 = 40.5, truncated to 40; "-4" gives 0.5,
    // truncated to 0.
    return ClampIndex(TruncSteps((*n - 32) * 5 * (1.0 / 9.0) + 20.5), kMax);
}

double TemperatureScale::ToNumber(int index, int delayUnit) {
    const int c = Clamp(index, kMax) - 20;
    return delayUnit == kDelayUnitImperial ? c * 1.8 + 32.0 : c;
}

int TemperatureScale::Nearest(double degrees, int delayUnit) {
    const double c = delayUnit == kDelayUnitImperial ? (degrees - 32.0) / 1.8 : degrees;
    return ClampIndex(RoundHalfAway(c + 20.0), kMax);
}

// ---------------------------------------------------------------------------
// Delays
// ---------------------------------------------------------------------------

DelayFactors DelayFactors::Fixed() {
    // Entries follow DelayMode order: time, metric, imperial.
    return DelayFactors{{kFixedShortTimeFactor, 2.0f, 0.07874f},
                        {kFixedLongTimeFactor, 0.05f, 0.16405f}};
}

// Only the time factors depend on temperature. At index 40 (20 °C) c = 343.5, so 2 / c is about
// 0.0058224 ms per step and 50 / c about 0.14556 ms, the fixed factors.
DelayFactors DelayFactors::Compute(bool temperatureCorrection, int tempIndex) {
    DelayFactors f = Fixed();
    if (temperatureCorrection) {
        double c = 0.6 * (Clamp(tempIndex, TemperatureScale::kMax) - 20) + 331.5;
        f.shortFactor[kDelayTime] = static_cast<float>(1.0 / c * 2.0);
        f.longFactor[kDelayTime] = static_cast<float>(1000.0 / c * 0.05);
    }
    return f;
}

namespace {
// Clamps to 0..2, so the unit arrays and the factor arrays are always indexed in range.
int Mode(int mode) { return Clamp(mode, 2); }
constexpr std::array<std::string_view, 3> kShortUnits = {"ms", "mm", "inch"};
constexpr std::array<std::string_view, 3> kLongUnits = {"ms", "m", "ft"};
}  // namespace

float ShortDelayScale::ToValue(int index) { return static_cast<float>(Clamp(index, kMax) * 0.002); }
std::string_view ShortDelayScale::UnitText(int mode) { return kShortUnits[Mode(mode)]; }

// Metric has no decimals: index 1000 with factor 2 shows "2000 mm"; in time mode at the fixed
// factor it shows "5.82 ms".
std::string ShortDelayScale::ToText(int index, int mode, const DelayFactors& factors) {
    mode = Mode(mode);
    double x = Clamp(index, kMax) * static_cast<double>(factors.shortFactor[mode]);
    return FormatFixed(x, mode == kDelayMetric ? 0 : 2) + " " + std::string(kShortUnits[mode]);
}

std::optional<int> ShortDelayScale::FromText(std::string_view text, int mode, const DelayFactors& factors) {
    mode = Mode(mode);
    auto v = ReadNumber(CutAtUnit(text, kShortUnits[mode]));
    if (!v) return std::nullopt;
    double factor = factors.shortFactor[mode];
    // Zero, negative or NaN factors are refused before the division.
    if (!(factor > 0)) return std::nullopt;
    // Truncates: "123 mm" gives 61.5 and then 61, where Nearest gives 62.
    return ClampIndex(TruncSteps(*v / factor), kMax);
}

double ShortDelayScale::ToNumber(int index, int mode, const DelayFactors& factors) {
    return Clamp(index, kMax) * static_cast<double>(factors.shortFactor[Mode(mode)]);
}

int ShortDelayScale::Nearest(double x, int mode, const DelayFactors& factors) {
    const double factor = factors.shortFactor[Mode(mode)];
    // With an unusable factor this gives index 0, where FromText gives nullopt.
    return factor > 0 ? ClampIndex(RoundHalfAway(x / factor), kMax) : 0;
}

float LongDelayScale::ToValue(int index) { return static_cast<float>(Clamp(index, kMax) * 0.05); }
std::string_view LongDelayScale::UnitText(int mode) { return kLongUnits[Mode(mode)]; }

std::string LongDelayScale::ToText(int index, int mode, const DelayFactors& factors) {
    mode = Mode(mode);
    double x = Clamp(index, kMax) * static_cast<double>(factors.longFactor[mode]);
    return FormatFixed(x, 2) + " " + std::string(kLongUnits[mode]);
}

std::optional<int> LongDelayScale::FromText(std::string_view text, int mode, const DelayFactors& factors) {
    mode = Mode(mode);
    auto v = ReadNumber(CutAtUnit(text, kLongUnits[mode]));
    if (!v) return std::nullopt;
    double factor = factors.longFactor[mode];
    if (!(factor > 0)) return std::nullopt;
    // Unlike the short delay, adding 0.5 rounds: "1.5 m" gives about 30.5 and then 30.
    return ClampIndex(TruncSteps(*v / factor + 0.5), kMax);
}

double LongDelayScale::ToNumber(int index, int mode, const DelayFactors& factors) {
    return Clamp(index, kMax) * static_cast<double>(factors.longFactor[Mode(mode)]);
}

int LongDelayScale::Nearest(double x, int mode, const DelayFactors& factors) {
    const double factor = factors.longFactor[Mode(mode)];
    return factor > 0 ? ClampIndex(RoundHalfAway(x / factor), kMax) : 0;
}

float GraphAxis125Scale::ToValue(int index) { return T().axis125[Clamp(index, kSteps - 1)]; }
float GraphAxis100Scale::ToValue(int index) { return T().axis100[Clamp(index, kSteps - 1)]; }

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

std::string_view EnumText(std::span<const std::string_view> texts, int index) {
    // An empty list gives an empty view instead of indexing it.
    if (texts.empty()) return {};
    return texts[Clamp(index, static_cast<int>(texts.size()) - 1)];
}

namespace {
// Blanks and controls are dropped, ',' becomes '.', and ASCII letters are lowered: "bes24" and the
// low-pass "Bes 24 " both fold to "bes24".
std::string Folded(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (IsBlankOrControl(c)) continue;
        // A decimal comma reads like a point, so "2,5:1" finds "2.5 :1".
        if (c == ',') c = '.';
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}
}  // namespace

// An exact text is tried first, then the folded form, then an index; with duplicate texts the
// first wins.
std::optional<int> EnumFromText(std::span<const std::string_view> texts, std::string_view text) {
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<int>(i);
    std::string folded = Folded(text);
    // A text of only blanks folds to empty and skips the folded pass.
    if (!folded.empty()) {
        for (size_t i = 0; i < texts.size(); ++i)
            if (Folded(texts[i]) == folded) return static_cast<int>(i);
    }
    auto n = ReadInteger(text);
    if (n && *n >= 0 && *n < static_cast<long long>(texts.size())) return static_cast<int>(*n);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Shared page operations
// ---------------------------------------------------------------------------

std::string FrequencyText(int index) { return FrequencyScale::ToText(index); }

// -1 stands for an unreadable text.
int ParseFrequencyText(std::string_view text) { return FrequencyScale::FromText(text).value_or(-1); }

std::string EqGainText(int index) { return GainScale::ToText(index); }

// EQ gains use the rounding reader, not the truncating one of the channel gain boxes.
std::optional<int> ParseEqGain(std::string_view text) { return GainScale::FromTextRounded(text); }

std::string EqQText(int index) { return QScale::ToText(index); }

std::optional<int> ParseEqQ(std::string_view text) { return QScale::FromText(text); }

std::optional<int> ParseMilliseconds(std::string_view text, std::span<const float> scale) {
    // NearestEntry reads table[0], so an empty table is refused first.
    if (scale.empty()) return std::nullopt;
    auto v = ReadNumber(CutAtUnit(text, "ms"));
    if (!v) return std::nullopt;
    // Release example: "86" lies between 85.6417 (index 66) and about 87.44 (index 67) and gives
    // 66.
    return NearestEntry(scale, *v);
}

}  // namespace qsr

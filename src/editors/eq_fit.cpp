/*
 * Turns EQ text of the kind measurement and EQ programs write ("Preamp: -3 dB", "Filter 1: ON PK
 * Fc 100 Hz Gain -3 dB Q 1.41") into a channel's unit EQ bands, reports the result, applies it and
 * writes a channel's bands back as such text. ParseEqText reads the lines, with ParseFilterBody
 * handling each filter. FitEqFilters then fits each filter to one band with FitOne: AnalyticBand
 * gives starting settings, and a small neighbour search keeps what BandDifference finds nearest
 * over the 361-point check axis. The summed ideal and unit responses give the largest difference
 * and the graph curves. ApplyEqFit writes an ok fit through the model's edit gateway, and
 * ExportEqText inverts AnalyticBand's mapping.
 */
#include "editors/eq_fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>

#include "model/channel_copy.h"
#include "model/control_text.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/scales.h"

namespace qsr {

namespace {

// Q of 1/sqrt(2), given to 12 dB shelves that name no Q.
constexpr double kButterworthQ = 0.70710678118654752;
// Upper limit on the filters one channel can take; FitEqFilters refuses more.
constexpr int kBands = ctl::BandCount;
// Points of the difference check, logarithmic from 20 Hz to 20 kHz inclusive.
constexpr int kCheckPoints = 361;

// Built once, on the first call. Point i is 20 * 1000^(i/360): i=0 gives 20 Hz, i=180 about 632
// Hz, i=360 gives 20000 Hz, so 120 points per decade.
const std::array<double, kCheckPoints>& CheckAxis() {
    static const std::array<double, kCheckPoints> axis = [] {
        std::array<double, kCheckPoints> a{};
        for (int i = 0; i < kCheckPoints; ++i) a[i] = 20.0 * std::pow(1000.0, i / double(kCheckPoints - 1));
        return a;
    }();
    return axis;
}

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined negative range.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Compares without case; false whenever s is shorter than the prefix.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

// Compares without case; false whenever s is shorter than the suffix.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && Lower(s.substr(s.size() - suffix.size())) == Lower(suffix);
}

// Splits on spaces and tabs only; runs of blanks make no empty tokens, so "Fc  100" gives two
// tokens.
std::vector<std::string> Tokens(std::string_view s) {
    std::vector<std::string> t;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) t.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return t;
}

// A line shortened for messages, without control characters.
std::string Shown(std::string_view line) {
    // Control bytes and DEL become '?' so a message stays on one line.
    std::string r;
    for (char c : line) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    // Longer lines end up 57 bytes or fewer plus "...", and the cut steps back over UTF-8
    // continuation bytes (10xxxxxx) so no character is split.
    if (r.size() > 60) {
        size_t cut = 57;  // not inside a UTF-8 sequence
        while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80) --cut;
        r = r.substr(0, cut) + "...";
    }
    return r;
}

// A frequency for messages: "63.5", "980", "14400".
std::string HzText(double hz) { return hz >= 1000.0 ? FormatFixed(hz, 0) : FormatGeneral(hz, 3); }

// Prefixes the 1-based line number that ParseEqText counts.
std::string LineMsg(int line, const std::string& text) { return "line " + std::to_string(line) + ": " + text; }

// Header and comment lines that measurement and EQ programs write and that
// carry no filter.
bool IsHeaderLine(std::string_view t) {
    // Matched without case at the start of the trimmed line; "#", "//" and ";" cover comment
    // lines.
    static constexpr std::string_view prefixes[] = {
        "Filter Settings file", "Room EQ", "Dated", "Date:", "Notes", "Equaliser", "Equalizer",
        "Average", "Measurement", "QSR4800 Remote", "Generic", "#", "//", ";"};
    for (std::string_view p : prefixes)
        if (StartsWithNoCase(t, p)) return true;
    // A bare date line: a month name and digits ("Dec 13, 2026 4:25:57 AM"),
    // or only digits and date separators ("13.12.2026 04:25").
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    // "13.12.2026 04:25" has digits, only separators and a '.', so it passes the first test. "Dec
    // 13, 2026 4:25:57 AM" has letters, but it has digits and a ':' and starts with "dec", so it
    // passes the second.
    const std::string low = Lower(t);
    bool digit = false, onlyDateChars = true;
    for (char c : low) {
        if (c >= '0' && c <= '9') digit = true;
        else if (!(c == '.' || c == '/' || c == '-' || c == ':' || c == ' ' || c == ',')) onlyDateChars = false;
    }
    if (digit && onlyDateChars && low.find_first_of("./-") != std::string::npos) return true;
    if (digit && low.find(':') != std::string::npos)
        for (std::string_view m : months)
            if (low.compare(0, 3, m) == 0) return true;
    return false;
}

// A number with an optional unit glued on or in the next token.
std::optional<double> ValueWithUnit(const std::vector<std::string>& tok, size_t& i, bool frequency) {
    if (i >= tok.size()) return std::nullopt;
    std::string v = tok[i++];
    double scale = 1.0;
    auto unitIs = [&](std::string_view u) { return EndsWithNoCase(v, u); };
    // "kHz" must be tried before "Hz", since "1.5kHz" also ends in "Hz" and would leave "1.5k".
    if (frequency && unitIs("kHz")) {
        scale = 1000.0;
        v.resize(v.size() - 3);
    } else if (frequency && unitIs("Hz")) {
        v.resize(v.size() - 2);
    } else if (!frequency && unitIs("dB")) {
        v.resize(v.size() - 2);
    } else if (i < tok.size()) {
        const std::string u = Lower(tok[i]);
        if (frequency && u == "khz") {
            scale = 1000.0;
            ++i;
        } else if ((frequency && u == "hz") || (!frequency && u == "db")) {
            ++i;
        }
    }
    auto n = ReadNumber(v);
    // Unreadable and infinite or NaN numbers give nullopt, so the caller reports the key.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return *n * scale;
}

// Parses "ON PK Fc 100 Hz Gain -3 dB Q 1.41" (the part after "Filter N:").
// Returns false with `error` set for a line the unit cannot take; sets
// `skip` for OFF and None filters.
bool ParseFilterBody(const std::vector<std::string>& tok, EqFilter& f, bool& skip, std::string& error) {
    skip = false;
    size_t i = 0;
    if (i >= tok.size()) {
        error = "filter without ON or OFF";
        return false;
    }
    // ON and OFF are read without case. OFF returns at once, leaving the rest of the line unread
    // and unchecked.
    const std::string state = Lower(tok[i++]);
    if (state == "off") {
        skip = true;
        return true;
    }
    if (state != "on") {
        error = "filter without ON or OFF: " + tok[i - 1];
        return false;
    }
    if (i >= tok.size()) {
        error = "filter without a type";
        return false;
    }
    const std::string type = Lower(tok[i++]);
    // A "None" type is skipped like OFF, without reading its values.
    if (type == "none") {
        skip = true;
        return true;
    }
    // An optional slope after a shelf type: "6dB", "12dB", "6 dB".
    std::optional<double> slope;
    // Takes "12dB" or "12 dB". If the number does not read, nothing is used up, and the key loop
    // later reports that token as an unknown item.
    auto takeSlope = [&]() {
        if (i >= tok.size()) return;
        std::string s = tok[i];
        bool glued = EndsWithNoCase(s, "dB");
        if (glued) s.resize(s.size() - 2);
        if (glued || (i + 1 < tok.size() && Lower(tok[i + 1]) == "db")) {
            if (auto n = ReadNumber(s)) {
                slope = *n;
                i += glued ? 1 : 2;
            }
        }
    };
    bool low = false;
    // Type names are compared in lower case, so "PK", "Pk" and "pk" are the same.
    if (type == "pk" || type == "peq" || type == "peak" || type == "eq") {
        f.kind = EqFilterKind::Peaking;
    } else if (type == "ls" || type == "lsc" || type == "lsq" || type == "hs" || type == "hsc" || type == "hsq") {
        // The first letter decides the side: "ls", "lsc" and "lsq" are low, the "h" forms high.
        low = type[0] == 'l';
        takeSlope();
        // 6 dB gives a first-order shelf and 12 dB a second-order one; a shelf with no slope is
        // taken as 12 dB.
        if (slope && std::fabs(*slope - 6.0) < 1e-9) {
            f.kind = low ? EqFilterKind::LowShelf6 : EqFilterKind::HighShelf6;
        } else if (slope && std::fabs(*slope - 12.0) < 1e-9) {
            f.kind = low ? EqFilterKind::LowShelf : EqFilterKind::HighShelf;
        } else if (slope) {
            error = "a shelf of " + FormatGeneral(*slope, 4) + " dB per octave; the unit's shelves have 6 or 12 dB";
            return false;
        } else {
            f.kind = low ? EqFilterKind::LowShelf : EqFilterKind::HighShelf;
        }
    } else {
        // Names the type token as written in the line, not lowercased.
        error = "the unit has no " + tok[i - 1] +
                " filter (its bands are low shelf, parametric and high shelf)";
        return false;
    }
    // Keys may come in any order, and a key given twice keeps its last value.
    bool hasFc = false, hasGain = false;
    while (i < tok.size()) {
        const std::string key = Lower(tok[i++]);
        if (key == "fc") {
            auto v = ValueWithUnit(tok, i, true);
            if (!v || *v <= 0.0) {
                error = "Fc is not a frequency";
                return false;
            }
            f.fc = *v;
            hasFc = true;
        } else if (key == "gain") {
            auto v = ValueWithUnit(tok, i, false);
            if (!v) {
                error = "Gain is not a number of dB";
                return false;
            }
            f.gainDb = *v;
            hasGain = true;
        } else if (key == "q") {
            auto v = i < tok.size() ? ReadNumber(tok[i++]) : std::nullopt;
            if (!v || !(*v > 0.0) || !std::isfinite(*v)) {
                error = "Q is not a positive number";
                return false;
            }
            f.q = *v;
            f.hasQ = true;
        } else if (key == "bw") {
            // "BW Oct 1.0": bandwidth in octaves, turned into Q.
            if (i < tok.size() && Lower(tok[i]) == "oct") ++i;
            auto v = i < tok.size() ? ReadNumber(tok[i++]) : std::nullopt;
            if (!v || !(*v > 0.0) || *v > 20.0) {
                error = "BW is not a bandwidth in octaves";
                return false;
            }
            // The bandwidth in octaves N becomes Q = sqrt(2^N) / (2^N - 1): BW 1 gives about
            // 1.414, BW 2 gives 2/3. N above 20 is refused.
            const double p = std::pow(2.0, *v);
            f.q = std::sqrt(p) / (p - 1.0);
            f.hasQ = true;
        } else {
            error = "unknown item \"" + Shown(tok[i - 1]) + "\"";
            return false;
        }
    }
    if (!hasFc) {
        error = "filter without Fc";
        return false;
    }
    if (!hasGain) {
        error = "filter without Gain";
        return false;
    }
    // Values no EQ program writes would overflow the response arithmetic.
    if (f.fc < 1.0 || f.fc > 200000.0) {
        error = "Fc " + HzText(f.fc) + " Hz is no audio frequency";
        return false;
    }
    if (std::fabs(f.gainDb) > 60.0) {
        error = "gain " + FormatGeneral(f.gainDb, 4) + " dB is no EQ gain";
        return false;
    }
    // This bounds Q given by Q or BW. A defaulted Q is set only below and is not checked.
    if (f.hasQ && (f.q < 0.01 || f.q > 100.0)) {
        error = "Q " + FormatGeneral(f.q, 4) + " is outside 0.01 .. 100";
        return false;
    }
    // Shelves may omit Q; a peaking filter has no default.
    if ((f.kind == EqFilterKind::Peaking) && !f.hasQ) {
        error = "peaking filter without Q";
        return false;
    }
    // First-order shelves ignore a given Q; IdealFilterDb does not use q for them.
    if (f.kind == EqFilterKind::LowShelf6 || f.kind == EqFilterKind::HighShelf6) f.hasQ = false;
    if (!f.hasQ) f.q = kButterworthQ;
    return true;
}

// Unit settings for a filter before the local refinement: the gain on the
// nearest step, and frequency and Q chosen so that the unit's curve equals
// the ideal one where the shapes allow (exactly for peaking filters and
// Q 0.7071 or first-order shelves).
struct Candidate {
    EqBandSettings band;
    // Largest absolute dB difference over the check axis, from BandDifference.
    double difference = 0.0;
};

// Values at or beyond the scale's ends are pinned to the end indices before the log formula.
int NearestQIndex(double q) {
    if (q <= QScale::ToValue(0)) return 0;
    if (q >= QScale::ToValue(QScale::kMax)) return QScale::kMax;
    // Q steps are even on a log scale: 20 per decade.
    return ClampIndex(RoundHalfAway(20.0 * std::log10(q) + 20.0), QScale::kMax);
}

// Steps of 0.1 dB with 0 dB at index 150: -3 dB gives 120 and +15 dB gives 300, then clamped to
// the scale.
int NearestGainIndex(double db) { return ClampIndex(RoundHalfAway(db * 10.0 + 150.0), GainScale::kMax); }

bool IsLowShelf(EqFilterKind k) { return k == EqFilterKind::LowShelf || k == EqFilterKind::LowShelf6; }

// The unit's band frequency for a filter at the unit's gain `g` (dB, any
// sign): the centre for a peaking filter; for a shelf its pole, which lies
// a quarter (6 dB/Oct) or an eighth (12 dB/Oct) of the gain in decades away
// from the ideal shelf's half-gain frequency.
double UnitCorner(const EqFilter& f, int slope, double g) {
    if (f.kind == EqFilterKind::Peaking) return f.fc;
    const double shift = std::pow(10.0, std::fabs(g) / (slope ? 80.0 : 40.0));
    return IsLowShelf(f.kind) ? f.fc / shift : f.fc * shift;
}

// The gain is rounded to its step first, and frequency and Q follow from that rounded gain, so
// they suit what the unit actually plays.
EqBandSettings AnalyticBand(const EqFilter& f, int slopeChoice) {
    EqBandSettings b;
    b.gainIndex = NearestGainIndex(f.gainDb);
    const double g = std::fabs((b.gainIndex - 150) * 0.1);
    switch (f.kind) {
        case EqFilterKind::Peaking:
            // Band type 1 is peaking, 0 a low shelf and 2 a high shelf, as BandText and
            // ExportEqText also read them.
            b.type = 1;
            b.slope = 1;
            b.freqIndex = FrequencyScale::Nearest(f.fc);
            // The peaking Q is scaled by 10^(g/40): Q 1 at 6 dB becomes about 1.413, index 23.
            b.qIndex = NearestQIndex(f.q * std::pow(10.0, g / 40.0));
            break;
        case EqFilterKind::LowShelf:
        case EqFilterKind::LowShelf6:
        case EqFilterKind::HighShelf:
        case EqFilterKind::HighShelf6: {
            b.type = IsLowShelf(f.kind) ? 0 : 2;
            b.slope = slopeChoice;
            // Shelves keep a fixed Q index; FitOne does not vary Q for them either.
            b.qIndex = 20;
            b.freqIndex = FrequencyScale::Nearest(UnitCorner(f, slopeChoice, g));
            break;
        }
    }
    return b;
}

using CheckCurve = std::array<double, kCheckPoints>;

// Largest difference between a filter's ideal curve (on the check axis) and
// one unit band.
double BandDifference(const CheckCurve& ideal, const EqBandSettings& b) {
    // Checks every one of the 361 points; one bad frequency sets the result.
    const auto& axis = CheckAxis();
    double worst = 0.0;
    for (int i = 0; i < kCheckPoints; ++i) worst = std::max(worst, std::fabs(ideal[i] - UnitBandDb(b, axis[i])));
    return worst;
}

// The ideal curve is computed once, and the start is the analytic band at the filter's own shelf
// order. Peaking filters try frequency ±3, Q ±2 and gain ±1 steps around it, 105 settings. Shelves
// try both slopes, each from its own analytic start, with frequency ±3 and gain ±1 steps, 42
// settings.
Candidate FitOne(const EqFilter& f) {
    const bool shelf = f.kind != EqFilterKind::Peaking;
    const int firstOrderSlope =
        (f.kind == EqFilterKind::LowShelf6 || f.kind == EqFilterKind::HighShelf6) ? 0 : 1;
    CheckCurve ideal;
    for (int i = 0; i < kCheckPoints; ++i) ideal[i] = IdealFilterDb(f, CheckAxis()[i]);
    Candidate best{AnalyticBand(f, firstOrderSlope), 0.0};
    best.difference = BandDifference(ideal, best.band);
    // A refinement around the analytic settings takes a neighbour (or the
    // other shelf slope) only when it is clearly nearer.
    constexpr double kBetterBy = 0.005;
    for (int slope = 0; slope < (shelf ? 2 : 1); ++slope) {
        const EqBandSettings start = shelf ? AnalyticBand(f, slope) : best.band;
        for (int df = -3; df <= 3; ++df)
            for (int dq = (shelf ? 0 : -2); dq <= (shelf ? 0 : 2); ++dq)
                for (int dg = -1; dg <= 1; ++dg) {
                    EqBandSettings b = start;
                    b.freqIndex = ClampIndex(start.freqIndex + df, FrequencyScale::kMax);
                    b.qIndex = ClampIndex(start.qIndex + dq, QScale::kMax);
                    b.gainIndex = ClampIndex(start.gainIndex + dg, GainScale::kMax);
                    // The 0 dB step makes UnitBandDb flat, so it would switch the band off.
                    if (b.gainIndex == GainScale::kZero) continue;
                    // The setting that is already best is not measured again.
                    if (b.freqIndex == best.band.freqIndex && b.qIndex == best.band.qIndex &&
                        b.gainIndex == best.band.gainIndex && b.slope == best.band.slope)
                        continue;
                    const double d = BandDifference(ideal, b);
                    // A candidate must beat the running best by 0.005 dB, so near-ties keep the
                    // analytic settings.
                    if (d < best.difference - kBetterBy) best = {b, d};
                }
    }
    return best;
}

// Peaking bands add their Q; shelves add the trimmed slope text.
std::string BandText(const EqBandSettings& b) {
    std::string s = std::string(EnumText(kEqKindTexts, b.type)) + " " + FrequencyScale::ToText(b.freqIndex) + " " +
                    GainScale::ToText(b.gainIndex);
    if (b.type == 1) s += " Q " + QScale::ToText(b.qIndex);
    else s += " " + std::string(TrimText(EnumText(kEqSlopeTexts, b.slope)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Responses
// ---------------------------------------------------------------------------

double IdealFilterDb(const EqFilter& f, double hz) {
    using C = std::complex<double>;
    // Analog response at s = j*hz/fc with A = 10^(gain/40). Each form gives the full gain at its
    // centre (peaking) or on its shelf, and half the gain in dB at fc for shelves: 6 dB gives 3 dB
    // at fc.
    const double w = hz / f.fc;
    const C s(0.0, w);
    const double G = std::pow(10.0, f.gainDb / 20.0);
    const double A = std::pow(10.0, f.gainDb / 40.0);
    C h(1.0, 0.0);
    switch (f.kind) {
        case EqFilterKind::Peaking:
            h = (s * s + s * (A / f.q) + 1.0) / (s * s + s / (A * f.q) + 1.0);
            break;
        case EqFilterKind::LowShelf:
            h = A * (s * s + s * (std::sqrt(A) / f.q) + A) / (A * s * s + s * (std::sqrt(A) / f.q) + 1.0);
            break;
        case EqFilterKind::HighShelf:
            h = A * (A * s * s + s * (std::sqrt(A) / f.q) + 1.0) / (s * s + s * (std::sqrt(A) / f.q) + A);
            break;
        case EqFilterKind::LowShelf6:
            // At low frequencies |h| tends to sqrt(G)*sqrt(G) = G, at high frequencies to 1, and
            // at fc to sqrt(G).
            h = (s + std::sqrt(G)) / (s + 1.0 / std::sqrt(G));
            break;
        case EqFilterKind::HighShelf6:
            h = (s * std::sqrt(G) + 1.0) / (s / std::sqrt(G) + 1.0);
            break;
    }
    // Zero gain makes A and G 1, so h is 1 and the result 0 dB.
    return 20.0 * std::log10(std::abs(h));
}

// A band at the 0 dB step contributes exactly nothing. The rest is computed in float by
// EqBandMagnitude from frequency, 1/Q and gain.
double UnitBandDb(const EqBandSettings& b, double hz) {
    if (b.gainIndex == GainScale::kZero) return 0.0;
    const float gain = static_cast<float>((b.gainIndex - 150) * 0.1);
    const float f0 = FrequencyScale::ToValue(b.freqIndex);
    const float invQ = static_cast<float>(1.0 / QScale::ToValue(b.qIndex));
    const float m = EqBandMagnitude(EqResponseKindOf(b.type, b.slope), static_cast<float>(hz), f0, invQ, gain);
    return 20.0 * std::log10(static_cast<double>(m));
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

EqText ParseEqText(std::string_view text) {
    // Lines split at '\n'. A filter line that is refused or switched off still adds to
    // filterLines, and errors do not stop later lines from being read.
    EqText out;
    int lineNo = 0;
    size_t pos = 0;
    // A leading byte order mark is skipped so the first line can still match "Filter" or a header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // UTF-8 byte order mark
    bool anything = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view t = TrimText(raw);
        if (t.empty()) continue;
        anything = true;
        // A line holding a NUL byte is refused as a whole.
        if (t.find('\0') != std::string_view::npos) {
            out.errors.push_back(LineMsg(lineNo, "not a text line"));
            continue;
        }
        if (StartsWithNoCase(t, "Preamp")) {
            std::string_view rest = t.substr(6);
            rest = TrimText(rest);
            if (!rest.empty() && rest[0] == ':') rest = rest.substr(1);
            auto v = ReadNumber(CutAtUnit(CutAtUnit(rest, "dB"), "DB"));
            if (!v) {
                out.errors.push_back(LineMsg(lineNo, "Preamp is not a number of dB: " + Shown(t)));
                continue;
            }
            // Several Preamp lines add up: two of -3 dB give -6 dB.
            out.preampDb += *v;
            out.hasPreamp = true;
            continue;
        }
        // "Filter Settings file" is a header line, not a filter.
        if (StartsWithNoCase(t, "Filter") && !StartsWithNoCase(t, "Filter Settings file")) {
            const size_t colon = t.find(':');
            std::string_view number = colon == std::string_view::npos ? std::string_view() : TrimText(t.substr(6, colon - 6));
            bool numberOk = colon != std::string_view::npos;
            // The text between "Filter" and the colon must be digits or empty, so "Filter:" is
            // accepted and "Filter A:" is not.
            for (char c : number) numberOk = numberOk && c >= '0' && c <= '9';
            if (!numberOk) {
                out.errors.push_back(LineMsg(lineNo, "not an EQ setting: " + Shown(t)));
                continue;
            }
            ++out.filterLines;
            EqFilter f;
            f.line = lineNo;
            bool skip = false;
            std::string error;
            if (!ParseFilterBody(Tokens(t.substr(colon + 1)), f, skip, error)) {
                out.errors.push_back(LineMsg(lineNo, error));
                continue;
            }
            if (skip) continue;
            // Such a gain would round to the 0 dB step, which takes no band, so it gets a note
            // instead.
            if (std::fabs(f.gainDb) < 0.05) {
                out.notes.push_back(LineMsg(lineNo, "a filter of 0 dB changes nothing; it takes no band"));
                continue;
            }
            out.filters.push_back(f);
            continue;
        }
        // Headers are only tried after Preamp and Filter; any other line is an error.
        if (IsHeaderLine(t)) continue;
        out.errors.push_back(LineMsg(lineNo, "not an EQ setting: " + Shown(t)));
    }
    // Text of only blank lines gives this single error.
    if (!anything) out.errors.push_back("the text holds no EQ settings");
    return out;
}

// ---------------------------------------------------------------------------
// Fitting
// ---------------------------------------------------------------------------

EqFit FitEqFilters(std::string_view text, const Model& model, int modix) {
    // Bands, lines and differences are reset so unused slots stay at defaults. ok is set only at
    // the very end, so every early return leaves it unset with its errors.
    EqFit fit;
    fit.modix = modix;
    for (auto& b : fit.bands) b = EqBandSettings{};
    fit.bandLine.fill(0);
    fit.bandDifferenceDb.fill(0.0);
    if (!IsChannelModix(modix)) {
        fit.errors.push_back("no such channel");
        return fit;
    }
    EqText parsed = ParseEqText(text);
    fit.errors = parsed.errors;
    fit.notes = parsed.notes;
    if (static_cast<int>(parsed.filters.size()) > kBands) {
        // The line cited is that of the first filter with no band left.
        fit.errors.push_back(LineMsg(parsed.filters[kBands].line,
                                     std::to_string(parsed.filters.size()) + " filters are more than the " +
                                         std::to_string(kBands) + " EQ bands of a channel"));
    }
    if (!fit.errors.empty()) return fit;

    for (const EqFilter& f : parsed.filters) {
        const int n = fit.bandsUsed;
        // A gain beyond ±15 dB is only noted; NearestGainIndex clamps the band to the scale.
        if (std::fabs(f.gainDb) > 15.0)
            fit.notes.push_back(LineMsg(f.line, "gain " + FormatGeneral(f.gainDb, 3) +
                                                    " dB is beyond the unit's -15..+15 dB"));
        const Candidate c = FitOne(f);
        // Half a grid step beyond either end: the band sits at the end.
        const double corner = UnitCorner(f, c.band.slope, (c.band.gainIndex - 150) * 0.1);
        if (corner < 19.8 || corner > 20200.0) {
            std::string what = "Fc " + HzText(f.fc) + " Hz";
            if (f.kind != EqFilterKind::Peaking) what += " needs a shelf corner of " + HzText(corner) + " Hz, which";
            fit.notes.push_back(LineMsg(f.line, what + " is outside the unit's 20 Hz .. 20 kHz"));
        }
        fit.bands[n] = c.band;
        fit.bandLine[n] = f.line;
        fit.bandDifferenceDb[n] = c.difference;
        ++fit.bandsUsed;
    }

    // The whole response, wanted and fitted, and their largest difference.
    auto sums = [&](double hz, double& wanted, double& fitted) {
        wanted = fitted = 0.0;
        for (const EqFilter& f : parsed.filters) wanted += IdealFilterDb(f, hz);
        for (int b = 0; b < fit.bandsUsed; ++b) fitted += UnitBandDb(fit.bands[b], hz);
    };
    for (double hz : CheckAxis()) {
        double w = 0, u = 0;
        sums(hz, w, u);
        // Ties keep the lower frequency, since only a strictly larger difference replaces it.
        if (std::fabs(w - u) > fit.maxDifferenceDb) {
            fit.maxDifferenceDb = std::fabs(w - u);
            fit.maxDifferenceHz = hz;
        }
    }
    // The same sums at the graph's column frequencies, stored as float for drawing.
    const auto& axis = GraphFreq();
    for (int i = 0; i < kGraphColumns; ++i) {
        double w = 0, u = 0;
        sums(axis[i], w, u);
        fit.wanted[i] = static_cast<float>(w);
        fit.fitted[i] = static_cast<float>(u);
    }

    if (parsed.hasPreamp) {
        const int current = model.value(modix, ctl::Gain);
        // Preamp moves the current channel gain in 0.1 dB steps: -3 dB from index 150 gives 120.
        const long long steps = RoundHalfAway(parsed.preampDb * 10.0);
        const long long wantedGain = current + steps;
        // A preamp that rounds to no step leaves gainIndex empty. One beyond the scale is only
        // noted, and the fit stays ok.
        if (wantedGain >= 0 && wantedGain <= GainScale::kMax) {
            if (steps != 0) fit.gainIndex = static_cast<int>(wantedGain);
        } else {
            fit.notes.push_back("Preamp " + FormatGeneral(parsed.preampDb, 3) + " dB not applied: the channel gain " +
                                GainScale::ToText(current) + " has no room for it (-15..+15 dB)");
        }
    }
    fit.ok = true;
    return fit;
}

std::string EqFit::Report() const {
    std::string r;
    // A refused fit lists its errors only.
    if (!ok) {
        for (const std::string& e : errors) r += e + "\n";
        r += "Nothing changed.\n";
        return r;
    }
    const std::string channel = IsInputModix(modix) ? "Input " + ChannelName(modix) : "Output " + ChannelName(modix);
    for (int b = 0; b < bandsUsed; ++b)
        r += "Band " + std::to_string(b + 1) + ": " + BandText(bands[b]) + " (line " + std::to_string(bandLine[b]) +
             ", off by up to " + FormatFixed(bandDifferenceDb[b], 2) + " dB)\n";
    for (const std::string& n : notes) r += "Note: " + n + "\n";
    r += "Bands used: " + std::to_string(bandsUsed) + " of " + std::to_string(kBands) + " (" + channel + ")\n";
    if (gainIndex) r += "Preamp: channel gain set to " + GainScale::ToText(*gainIndex) + "\n";
    r += "Largest difference: " + FormatFixed(maxDifferenceDb, 2) + " dB at " +
         HzText(maxDifferenceHz) + " Hz\n";
    return r;
}

bool ApplyEqFit(Model& model, const EqFit& fit, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The message is the first error, or a general one if none was recorded.
    if (!fit.ok) return refuse(fit.errors.empty() ? "the EQ text was refused" : fit.errors.front());
    if (!IsChannelModix(fit.modix)) return refuse("no such channel");
    Module& m = *model.module(fit.modix);
    // Only one band's gain control is asked about the lock, for the whole apply.
    if (model.edits().LockRefuses(EditOrigin::Import, &m.control(ctl::BandGain(0)))) return refuse("the unit is locked");
    auto set = [&](int mcix, int v) { model.edits().Set(m.control(mcix), v, EditOrigin::Import); };
    for (int b = 0; b < kBands; ++b) {
        // Bands past bandsUsed get default settings, so no band left from the old EQ stays in use.
        const EqBandSettings& s = b < fit.bandsUsed ? fit.bands[b] : EqBandSettings{};
        set(ctl::BandFreq(b), s.freqIndex);
        set(ctl::BandQ(b), s.qIndex);
        set(ctl::BandGain(b), s.gainIndex);
        set(ctl::BandKind(b), s.type);
        set(ctl::BandSlope(b), s.slope);
    }
    // Never below 0, even when no filter took a band.
    const int last = std::max(fit.bandsUsed - 1, 0);
    set(ctl::LastBand, last);
    // Keeps the selected band among those in use.
    if (m.value(ctl::SelBand) > last) set(ctl::SelBand, 0);
    set(ctl::EqOn, 1);
    if (fit.gainIndex) set(ctl::Gain, *fit.gainIndex);
    // Runs once, after every control has been set through the edit gateway.
    model.ProcessChanges();
    return true;
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

std::string ExportEqText(const Model& model, int modix) {
    // Gives empty text for anything that is not a channel.
    if (!IsChannelModix(modix)) return {};
    const Module& m = *model.module(modix);
    const std::string channel = IsInputModix(modix) ? "Input " + ChannelName(modix) : "Output " + ChannelName(modix);
    // "Filter Settings file", "Notes" and "Equaliser" are among IsHeaderLine's prefixes, so
    // ParseEqText reads this text back.
    std::string out = "Filter Settings file\n\n";
    out += "Notes: QSR4800 Remote, " + channel + " EQ" + (m.value(ctl::EqOn) ? "" : " (switched off on the unit)") +
           "\n";
    out += "Equaliser: Generic\n";
    const int last = m.value(ctl::LastBand);
    // Goes only up to LastBand; bands at the 0 dB step are left out, so filter numbers can have
    // gaps.
    for (int b = 0; b <= last && b < kBands; ++b) {
        const EqBandSettings s = BandSettings(m, b);
        if (s.gainIndex == GainScale::kZero) continue;
        const double g = (s.gainIndex - 150) * 0.1;
        const double f0 = FrequencyScale::ToValue(s.freqIndex);
        std::string line = "Filter " + std::to_string(b + 1) + ": ON ";
        if (s.type == 1) {
            // The unit's Q in the standard peaking form (see AnalyticBand).
            const double q = QScale::ToValue(s.qIndex) / std::pow(10.0, std::fabs(g) / 40.0);
            line += "PK Fc " + FormatGeneral(f0, 6) + " Hz Gain " + FormatFixed(g, 1) + " dB Q " + FormatGeneral(q, 5);
        } else {
            const bool lowShelf = s.type == 0;
            const double shift = std::pow(10.0, std::fabs(g) / (s.slope ? 80.0 : 40.0));
            // The inverse of UnitCorner: a 12 dB low shelf at 84.1 Hz with 6 dB is written as Fc
            // 100 Hz.
            const double fc = lowShelf ? f0 * shift : f0 / shift;
            line += std::string(lowShelf ? "LS" : "HS") + (s.slope ? " 12dB" : " 6dB") + " Fc " + FormatGeneral(fc, 6) +
                    " Hz Gain " + FormatFixed(g, 1) + " dB";
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace qsr

// Reading measured responses and putting them on the graphs' axis.

#include "editors/measurement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "model/model.h"
#include "model/scales.h"

namespace qsr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A number of the C locale, with an optional '+' and, when `decimalComma`,
// a ',' read as the decimal point. Infinity and NaN are read (and refused
// later with their own message).
std::optional<double> ReadNumber(std::string_view s, bool decimalComma) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::string buf(s);
    if (decimalComma) std::replace(buf.begin(), buf.end(), ',', '.');
    double v = 0.0;
    const char* end = buf.data() + buf.size();
    auto [p, ec] = std::from_chars(buf.data(), end, v);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::vector<std::string_view> Split(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == sep) {
            out.push_back(Trim(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    // A separator at the end of the line ("100,-3,") ends it; it is no column.
    while (out.size() > 1 && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// All fields read as numbers, or nullopt.
std::optional<std::vector<double>> ReadFields(const std::vector<std::string_view>& fields, bool decimalComma) {
    std::vector<double> out;
    for (std::string_view f : fields) {
        auto v = ReadNumber(f, decimalComma);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// The numbers of a data line. Semicolons separate columns when present (the
// comma is then a decimal mark). Otherwise a comma separates columns when
// that reads every field as a number ("100,-3.5,45" or "100, -3.5"), and is
// a decimal mark when blanks separate the columns ("100,5\t-3,2").
std::optional<std::vector<double>> ReadDataLine(std::string_view line) {
    if (line.find(';') != std::string_view::npos) return ReadFields(Split(line, ';'), true);
    if (line.find(',') != std::string_view::npos) {
        if (auto v = ReadFields(Split(line, ','), false)) return v;
        return ReadFields(SplitBlanks(line), true);
    }
    return ReadFields(SplitBlanks(line), false);
}

bool HasLetter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
    });
}

// Whether the first field of a line is a number, whatever the separator.
bool StartsWithNumber(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != ';' && line[end] != ',') ++end;
    return ReadNumber(line.substr(0, end), false).has_value();
}

std::string Hz(double f) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g Hz", f);
    return buf;
}

std::string Quoted(std::string_view line) {
    constexpr std::size_t kMax = 40;
    std::string s(line.substr(0, kMax));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "\"" + s + (line.size() > kMax ? "...\"" : "\"");
}

MeasurementRead Fail(int line, std::string message) {
    MeasurementRead r;
    r.errorLine = line;
    r.error = line > 0 ? "Line " + std::to_string(line) + ": " + message : std::move(message);
    return r;
}

}  // namespace

MeasurementRead ReadMeasurement(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.find('\0') != std::string_view::npos)
        return Fail(0, "This is not a text file (it contains binary data).");

    MeasurementRead r;
    Measurement& m = r.measurement;
    bool allPhase = true;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        // "\r\n" is one line end; a lone "\r" or "\n" is one too.
        pos = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        ++lineNo;

        if (line.empty() || line.front() == '*' || line.front() == '#') continue;

        auto values = ReadDataLine(line);
        if (!values) {
            // Headings and notes before the data are skipped when they are
            // plainly text; anything else is a fault, so nothing is lost.
            if (m.points.empty() && !StartsWithNumber(line) && HasLetter(line)) continue;
            return Fail(lineNo, "cannot read " + Quoted(line) +
                                    " as numbers (frequency in Hz, level in dB and optionally phase).");
        }
        if (values->size() < 2)
            return Fail(lineNo, "a level in dB is missing after the frequency " + Hz((*values)[0]) + ".");
        for (double v : *values)
            if (!std::isfinite(v)) return Fail(lineNo, "the values must be finite numbers, not " + Quoted(line) + ".");
        MeasurementPoint p;
        p.freq = (*values)[0];
        p.db = (*values)[1];
        if (values->size() >= 3)
            p.phase = (*values)[2];
        else
            allPhase = false;
        if (p.freq <= 0.0) return Fail(lineNo, "the frequency must be above 0 Hz, not " + Hz(p.freq) + ".");
        if (!m.points.empty() && p.freq <= m.points.back().freq)
            return Fail(lineNo, "the frequency " + Hz(p.freq) + " does not follow " + Hz(m.points.back().freq) +
                                    "; the frequencies must increase.");
        m.points.push_back(p);
    }
    if (m.points.empty()) return Fail(0, "The file holds no measurement points (frequency and level in dB).");
    if (static_cast<int>(m.points.size()) < kMinMeasurementPoints)
        return Fail(0, "The file holds only one measurement point; at least " +
                           std::to_string(kMinMeasurementPoints) + " are needed.");
    m.hasPhase = allPhase;
    if (!allPhase)
        for (MeasurementPoint& p : m.points) p.phase = 0.0;
    return r;
}

MeasurementRead ReadMeasurementFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(0, "Cannot open " + path + ": " + std::strerror(errno) + ".");
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxMeasurementBytes)
            return Fail(0, path + " is too large for a measurement (more than 16 MB).");
    }
    if (in.bad()) return Fail(0, "Cannot read " + path + ".");
    return ReadMeasurement(text);
}

void MeasurementOnAxis(const Measurement& m, GraphCurve& out) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto& axis = GraphFreq();
    const auto& pts = m.points;
    if (pts.size() < 2) {
        out.fill(nan);
        return;
    }
    std::size_t k = 0;  // pts[k].freq <= f < pts[k+1].freq, moved along with the axis
    for (int i = 0; i < kGraphColumns; ++i) {
        const double f = axis[i];
        if (f < pts.front().freq || f > pts.back().freq) {
            out[i] = nan;
            continue;
        }
        while (k + 2 < pts.size() && pts[k + 1].freq <= f) ++k;
        const MeasurementPoint& a = pts[k];
        const MeasurementPoint& b = pts[k + 1];
        const double t = std::log(f / a.freq) / std::log(b.freq / a.freq);
        out[i] = static_cast<float>(a.db + (b.db - a.db) * std::clamp(t, 0.0, 1.0));
    }
}

void ChannelResponseDb(const Model& model, int modix, GraphCurve& out) {
    if (!IsChannelModix(modix)) {
        out.fill(0.0f);
        return;
    }
    BandCurves curves;
    if (model.modules[modix]->value(ctl::EqOn) != 0) ComputeBandCurves(*model.modules[modix], curves);
    ChannelResponseDb(model, modix, curves, out);
}

void ChannelResponseDb(const Model& model, int modix, const BandCurves& bands, GraphCurve& out) {
    out.fill(0.0f);
    if (!IsChannelModix(modix)) return;
    const Module& module = *model.modules[modix];
    if (module.value(ctl::EqOn) != 0) {
        for (const GraphCurve& c : bands.InUse())
            for (int i = 0; i < kGraphColumns; ++i) out[i] += c[i];
    }
    if (IsOutputModix(modix)) {
        const CrossoverSettings xo = OutputCrossover(module);
        const float lp = FrequencyScale::ToValue(xo.lpFreqIndex);
        const float hp = FrequencyScale::ToValue(xo.hpFreqIndex);
        const auto& axis = GraphFreq();
        for (int i = 0; i < kGraphColumns; ++i) {
            // A magnitude of 0 (far into a steep stop band) is floored at
            // -300 dB rather than -inf, so sums stay finite.
            const double mag = std::max(static_cast<double>(CrossoverMagnitude(xo.lpType, lp, xo.hpType, hp, axis[i])),
                                        1e-15);
            out[i] += static_cast<float>(20.0 * std::log10(mag));
        }
    }
}

OverlayCurveSet OverlayCurves(const Measurement& m, const Model& model, int modix) {
    OverlayCurveSet s;
    MeasurementOnAxis(m, s.measured);
    GraphCurve channel;
    ChannelResponseDb(model, modix, channel);
    for (int i = 0; i < kGraphColumns; ++i) s.applied[i] = s.measured[i] + channel[i];  // NaN stays NaN
    return s;
}

}  // namespace qsr

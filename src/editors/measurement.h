#pragma once
// Measured responses: reading the text files that measurement programs
// export, and putting a measurement on the graphs' frequency axis, as it is
// and with a channel's EQ and crossover applied.
//
// A file holds one point per line: frequency in Hz, level in dB and
// optionally phase in degrees; further columns are ignored. Columns are
// separated by commas, semicolons, tabs or spaces. Lines starting with `*`
// or `#` are comments, blank lines are skipped, and text lines before the
// first point (the column headings and notes of common exports) are skipped
// too. A decimal comma is read where it cannot be a separator, that is when
// the columns are separated by tabs, spaces or semicolons ("1000,5\t-3,2").
// Numbers are read the same in every locale.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "editors/response.h"

namespace qsr {

class Model;

struct MeasurementPoint {
    double freq = 0.0;   // Hz, > 0, strictly increasing along the file
    double db = 0.0;     // level in dB
    double phase = 0.0;  // degrees; 0 when the file has no phase
};

struct Measurement {
    std::vector<MeasurementPoint> points;
    bool hasPhase = false;  // every point came with a phase column
};

struct MeasurementRead {
    Measurement measurement;
    int errorLine = 0;   // 1-based line of the fault; 0 for the whole file
    std::string error;   // empty when the file was read
    bool ok() const { return error.empty(); }
};

// The fewest points a measurement must have.
inline constexpr int kMinMeasurementPoints = 2;

// Reads a measurement export. On failure `error` says what is wrong, with
// the line number ("Line 7: the frequency 90 Hz does not follow 100 Hz; the
// frequencies must increase."), and no points are returned. Never throws.
MeasurementRead ReadMeasurement(std::string_view text);

// Reads a measurement file from disk: ReadMeasurement on its text, or a
// message when it cannot be opened or is larger than kMaxMeasurementBytes.
inline constexpr std::size_t kMaxMeasurementBytes = 16u << 20;
MeasurementRead ReadMeasurementFile(const std::string& path);

// The measurement's level at every graph column, interpolated linearly in dB
// over the logarithm of frequency. Columns outside the measured range are
// NaN (nothing is drawn there): a measurement is not extrapolated.
void MeasurementOnAxis(const Measurement& m, GraphCurve& out);

// The response in dB that a channel's settings add, at every graph column:
// its EQ bands in use (when its EQ is switched on), plus, for an output, its
// crossover. Not clamped. Inputs (modix 1..4) have no crossover; any other
// modix gives 0 dB everywhere.
void ChannelResponseDb(const Model& model, int modix, GraphCurve& out);
// The same from the channel's band curves already computed (a graph's
// cache of them), so a repaint does not evaluate the bands again.
void ChannelResponseDb(const Model& model, int modix, const BandCurves& bands, GraphCurve& out);

// The two curves of a measurement overlay on a channel's graph.
struct OverlayCurveSet {
    GraphCurve measured{};  // as measured (NaN outside its range)
    GraphCurve applied{};   // measured + the channel's response (levels add in dB)
};
OverlayCurveSet OverlayCurves(const Measurement& m, const Model& model, int modix);

}  // namespace qsr

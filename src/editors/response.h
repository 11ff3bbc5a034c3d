#pragma once
// Magnitude responses of the device's filters, for the small graphs of the
// X-Over, EQ, Dyn 1 and Display pages.
//
// The device does the audio processing; these are idealised analogue
// magnitude responses for display only. All magnitudes are single-precision
// linear factors (1.0 = 0 dB); each named intermediate is rounded to single
// precision when stored, so the pixel rows come out the same on every run.
//
// Every function is pure and allocation-free. Graphs are 390 columns wide on
// the shared logarithmic axis GraphFreq(); rows are pixel rows of a graph 177
// pixels high with 0 dB at row 88.

#include <array>
#include <span>

namespace qsr {

class Model;
class Module;

// ---------------------------------------------------------------------------
// Frequency axis and buffers
// ---------------------------------------------------------------------------

inline constexpr int kGraphColumns = 390;
inline constexpr int kGraphZeroRow = 88;  // row of 0 dB
inline constexpr int kRowBelow = 178;     // row of curves below the graph
inline constexpr int kRowAbove = -1;      // row of curves above the graph (crossover rows)

using GraphCurve = std::array<float, kGraphColumns>;  // dB per column
using GraphRows = std::array<int, kGraphColumns>;     // pixel row per column

// Column i stands for 20 x 1000^(i/390) Hz: 20 Hz at column 0, 19648.9 Hz at
// column 389. Filled once, on first use.
const std::array<float, kGraphColumns>& GraphFreq();

// ---------------------------------------------------------------------------
// Crossover filters
// ---------------------------------------------------------------------------

// Filter side flag.
inline constexpr int kLowPass = 0;
inline constexpr int kHighPass = 1;

// Filter type codes (the index of the HP and LP type lists).
enum FilterType : int {
    kFilterOff = 0,
    kButterworth6 = 1,
    kButterworth12 = 2,
    kBessel12 = 3,
    kLinkwitzRiley12 = 4,
    kButterworth18 = 5,
    kButterworth24 = 6,
    kBessel24 = 7,
    kLinkwitzRiley24 = 8,
    kButterworth48 = 9,
    kLinkwitzRiley48 = 10,
};

// First-order low- (side 0) or high-pass (side 1) at corner fc.
float Section1Magnitude(float fc, int side, float f);
// Second-order low- or high-pass at corner fc with damping k (= 1/Q).
float Section2Magnitude(float fc, int side, float k, float f);
// One crossover filter of type 0..10; any other type is flat (1.0).
float FilterMagnitude(int type, float fc, int side, float f);
// Low-pass x high-pass at f (the low-pass factor is computed first).
float CrossoverMagnitude(int lpType, float lpFreq, int hpType, float hpFreq, float f);

// ---------------------------------------------------------------------------
// EQ bands
// ---------------------------------------------------------------------------

// EQ response kinds (not device values).
enum EqResponseKind : int {
    kEqParametric = 11,
    kEqLowShelf6 = 12,
    kEqLowShelf12 = 13,
    kEqHighShelf6 = 14,
    kEqHighShelf12 = 15,
};

// Kind code of a band's type control (0 low shelf, 1 parametric, 2 high
// shelf); a shelf adds its slope control (0 = 6 dB/Oct, 1 = 12 dB/Oct).
inline constexpr std::array<int, 3> EqKindCode = {kEqLowShelf6, kEqParametric, kEqHighShelf6};
int EqResponseKindOf(int type, int slope);

// One EQ band at f: band frequency f0, 1/Q, gain in dB. A cut is the exact
// mirror of a boost of the same size; gain 0 gives 1.0; unknown kinds 1.0.
float EqBandMagnitude(int kind, float f, float f0, float invQ, float gainDb);

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

// About 48 x log2(m), from the bits of the float: 48 per halving, -180 for
// magnitudes below 2^-17 (and for 0).
int FastLog48(float m);
// Row of the crossover graphs: 88 - FastLog48(m); 178 when it is 176 or more,
// -1 when negative.
int MagnitudeToCrossoverRow(float m);
// Row of the EQ graphs: the gain clamped to +-15 dB, then trunc(88 - 6 dB).
// +15 dB is row -2, -15 dB row 178.
int DbToEqRow(float db);

// ---------------------------------------------------------------------------
// Band curves and whole graphs
// ---------------------------------------------------------------------------

// Settings of one EQ band (or the dynamic EQ band), as control step values.
struct EqBandSettings {
    int freqIndex = 180;  // frequency grid
    int qIndex = 20;      // Q table
    int gainIndex = 150;  // gain scale; 150 (0 dB) = not in use
    int type = 1;         // 0 low shelf, 1 parametric, 2 high shelf
    int slope = 1;        // 0 = 6 dB/Oct, 1 = 12 dB/Oct
    bool operator==(const EqBandSettings&) const = default;
};

// Settings of one output's crossover, as control step values.
struct CrossoverSettings {
    int hpType = 6;
    int hpFreqIndex = 180;
    int lpType = 6;
    int lpFreqIndex = 180;
    bool operator==(const CrossoverSettings&) const = default;
};

// The response of one band in dB at every column. A band at 0 dB (gain
// index 150) is all 0.0 without evaluating anything.
void ComputeBandCurve(const EqBandSettings& band, GraphCurve& out);

// Rows of the EQ graph: the band curves summed in order from 0.0, clamped to
// +-15 dB and mapped with DbToEqRow. An empty span gives the 0 dB line.
void SummedEqRows(std::span<const GraphCurve> bands, GraphRows& rows);

// Rows of one curve alone (the Dyn 1 graph): clamped and mapped like the sum.
void CurveRows(const GraphCurve& curve, GraphRows& rows);

// Rows of one output on the crossover graph.
void CrossoverRows(const CrossoverSettings& xo, GraphRows& rows);

// Rows of one output on the Display graph: with the EQ on, its band curves
// at 6 rows per dB (not clamped), plus the crossover at 48 rows per halving;
// 178 when the row is 176 or more, -1 when negative.
void OutputRows(const CrossoverSettings& xo, bool eqOn, std::span<const GraphCurve> bands,
                GraphRows& rows);

// ---------------------------------------------------------------------------
// Columns of the graphs
// ---------------------------------------------------------------------------

inline constexpr double kIndexToColumn = 1.2149533;  // 390 / 321
inline constexpr double kColumnToIndex = 0.8230769;  // 321 / 390

// Graph column of a frequency index: trunc(index x 1.2149533 + 0.5).
int FrequencyIndexColumn(int index);
// Frequency index of a graph column: trunc(column x 0.8230769), 0..320.
int ColumnFrequencyIndex(int column);
// Left column of an output's number box: the middle of its pass band minus 6,
// 0 when negative, 375 when the box would leave the graph.
int OutputLabelColumn(int hpIndex, int lpIndex);
// Row of a gain handle's centre on the EQ graphs: trunc(88 - (index-150) x 0.595).
int GainIndexRow(int gainIndex);
// Gain index of a graph row while dragging: 150 - trunc((row - 88) x 1.6806723), 0..300.
int RowGainIndex(int row);

// ---------------------------------------------------------------------------
// From the model
// ---------------------------------------------------------------------------

// The nine EQ band curves of a channel module (input or output).
struct BandCurves {
    std::array<GraphCurve, 9> band{};
    int count = 1;  // bands in use: control 7 + 1
    std::span<const GraphCurve> InUse() const { return {band.data(), static_cast<size_t>(count)}; }
};

EqBandSettings BandSettings(const Module& module, int band);      // EQ band 0..8
EqBandSettings DynamicBandSettings(const Module& module);         // dynamic EQ band
CrossoverSettings OutputCrossover(const Module& module);          // outputs only
// Fills the curves of the bands in use (control 7 + 1 of them) and returns
// that count; the others are left as they were.
int ComputeBandCurves(const Module& module, BandCurves& curves);

// The six curves of the Display graph, one per output (index 0..5).
struct DisplayGraphRows {
    std::array<GraphRows, 6> rows{};
};
// Computes every output's rows; `scratch` holds the band curves meanwhile.
void ComputeDisplayRows(Model& model, DisplayGraphRows& out, BandCurves& scratch);

// ---------------------------------------------------------------------------
// Cached curves
//
// A band's curve depends only on its five controls and a crossover's on its
// four, so each is computed once when its settings change and kept; a repaint
// only sums and maps what is cached. The caches compare the settings on every
// use, so they never need to be told about a change, and the rows they give
// are exactly those of the functions above (the same arithmetic, in the same
// order). Nothing is allocated after construction.
// ---------------------------------------------------------------------------

// FastLog48 of a crossover's magnitude at every column.
using GraphLog48 = std::array<int, kGraphColumns>;

// The nine band curves of one channel.
class BandCurveCache {
public:
    // Brings the curves of the bands in use up to the module's controls and
    // returns them (count = control 7 + 1). Bands not in use are left alone.
    const BandCurves& Update(const Module& module);
    // The same for settings given directly (count 1..9).
    const BandCurves& Update(std::span<const EqBandSettings> bands);
    const BandCurves& curves() const { return curves_; }
    // Band curves computed so far (tests and benchmarks watch it).
    long computed() const { return computed_; }
    // Forgets every curve; the next Update computes them all.
    void Invalidate() { valid_.fill(false); }

private:
    void UpdateBand(int b, const EqBandSettings& s);
    BandCurves curves_{};
    std::array<EqBandSettings, 9> settings_{};
    std::array<bool, 9> valid_{};
    long computed_ = 0;
};

// The crossover of one output.
class CrossoverCache {
public:
    const GraphLog48& Update(const CrossoverSettings& xo);
    const GraphLog48& log48() const { return log48_; }
    long computed() const { return computed_; }
    void Invalidate() { valid_ = false; }

private:
    GraphLog48 log48_{};
    CrossoverSettings settings_{};
    bool valid_ = false;
    long computed_ = 0;
};

// Crossover graph rows from cached FastLog48 values.
void CrossoverRowsFromLog(const GraphLog48& log48, GraphRows& rows);
// Display graph rows of one output from its cached crossover and band curves.
void OutputRowsFromLog(const GraphLog48& log48, bool eqOn, std::span<const GraphCurve> bands, GraphRows& rows);

// Every curve of one editor's graphs: the band curves of the ten channels
// (inputs A..Sum, outputs 1..6) and the crossovers of the six outputs.
class ResponseCache {
public:
    // Band curves of a channel module (modix 1..10); other modules give one
    // flat band.
    const BandCurves& Bands(const Module& module);
    // FastLog48 of output o's (0..5) crossover.
    const GraphLog48& Crossover(const Module& output);
    // The EQ graph: the summed rows of a channel's bands in use.
    void EqRows(const Module& module, GraphRows& rows);
    // The crossover graph row of one output.
    void CrossoverRows(const Module& output, GraphRows& rows);
    // The Display graph: every output's rows.
    void DisplayRows(const Model& model, DisplayGraphRows& out);
    // Curves computed so far, bands and crossovers together.
    long computed() const;
    void Invalidate();

private:
    std::array<BandCurveCache, 10> channels_{};
    std::array<CrossoverCache, 6> crossovers_{};
    BandCurveCache other_{};
};

}  // namespace qsr

#pragma once
// Parametric EQ import and export: the filter-settings text that measurement
// and EQ software writes ("Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41",
// "Preamp: -4 dB", header lines), fitted onto the nine EQ bands of a channel.
//
// Each filter is placed on the band settings the unit offers (frequency grid,
// 0.1 dB gain steps, Q steps, low shelf / parametric / high shelf, 6 or
// 12 dB/Oct shelves) that come nearest to its response. The wanted response
// is that of ideal analogue filters (the standard biquad prototypes: peaking,
// shelf with Q, first-order shelf); the unit's response is the arithmetic the
// EQ graph draws with (EqBandMagnitude). The report gives the largest
// difference between the two sums over 20 Hz .. 20 kHz.
//
// The same conventions make the export exact: a band written out and read
// back gives the band's own settings again.
//
// Use: FitEqFilters (pure, the model is only read) shows what would happen;
// ApplyEqFit then sets the bands as user edits (stereo links follow).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/response.h"

namespace qsr {

class Model;

enum class EqFilterKind : int {
    Peaking,      // PK, PEQ
    LowShelf,     // LS, LSC, LS 12dB: second order with Q (0.7071 when not given)
    HighShelf,    // HS, HSC, HS 12dB
    LowShelf6,    // LS 6dB: first order
    HighShelf6,   // HS 6dB
};

// One filter line that is switched on and has a kind the unit offers.
struct EqFilter {
    int line = 0;          // 1-based line number in the text
    EqFilterKind kind = EqFilterKind::Peaking;
    double fc = 1000.0;    // Hz: centre, or the shelf's half-gain frequency
    double gainDb = 0.0;
    double q = 0.70710678; // peaking and second-order shelves
    bool hasQ = false;
};

// What a filter-settings text holds. `errors` non-empty: the text is refused.
struct EqText {
    std::vector<EqFilter> filters;  // in text order, OFF and None filters left out
    double preampDb = 0.0;
    bool hasPreamp = false;
    int filterLines = 0;            // filter lines of any kind, ON or OFF
    std::vector<std::string> errors;  // "line 7: ..."
    std::vector<std::string> notes;   // skipped filters and the like
};
EqText ParseEqText(std::string_view text);

// Response of an ideal filter in dB at f Hz.
double IdealFilterDb(const EqFilter& filter, double f);
// Response of one unit band in dB at f Hz (0 for a band not in use).
double UnitBandDb(const EqBandSettings& band, double f);

struct EqFit {
    bool ok = false;                // false: errors says why; apply nothing
    int modix = 0;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    std::array<EqBandSettings, 9> bands{};  // all nine; bands past bandsUsed are flat
    int bandsUsed = 0;
    std::array<int, 9> bandLine{};  // line of the filter each used band came from
    std::array<double, 9> bandDifferenceDb{};  // largest difference of that band alone
    // The channel gain after the preamp, when the text has a preamp and the
    // gain has room for it; otherwise unset (the notes say why).
    std::optional<int> gainIndex;
    double maxDifferenceDb = 0.0;   // over 20 Hz .. 20 kHz, all bands together
    double maxDifferenceHz = 20.0;  // where it is largest
    // Both responses on the graph axis (GraphFreq), in dB, for the EQ graph.
    GraphCurve wanted{};
    GraphCurve fitted{};

    // The lines the editor and the command line show: bands, preamp, the
    // largest difference; or the errors.
    std::string Report() const;
};

// Fits the text onto channel `modix` (an input or output) of `model`. Refused
// (ok false, with messages naming the lines) when the text holds unknown
// lines, kinds the unit lacks, more filters than nine bands, or nothing at all.
EqFit FitEqFilters(std::string_view text, const Model& model, int modix);

// Sets the fitted bands on the channel as user edits: the nine bands, the
// count of bands in use, EQ on, and the channel gain when the preamp fits;
// then processes the changes. Refused (false, nothing changed) when the fit
// was refused, names no channel, or the device reports a lock.
bool ApplyEqFit(Model& model, const EqFit& fit, std::string* error = nullptr);

// The channel's bands in use (bands 0 .. last in use with a gain) as a
// filter-settings text, in the form ParseEqText reads.
std::string ExportEqText(const Model& model, int modix);

}  // namespace qsr

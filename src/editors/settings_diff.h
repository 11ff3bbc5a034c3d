#pragma once
// Compares two complete settings (two models): every parameter that differs,
// with both display texts, grouped by channel and page group in the order of
// the pages, and for each output the largest difference of the two responses
// over the graphs' frequency axis. The command line's `diff` and the
// editor's compare window share it.
//
// The response of an output here is what reaches it from its source: the
// source input's gain and EQ, the output's gain and EQ (each EQ only while
// switched on) and its crossover, in dB, from the graphs' own arithmetic
// (response.h). Two settings with the same output controls still sound
// different when the outputs take another source, so the curves are
// compared as well as the controls. Mutes are reported beside the curves,
// not folded into them.

#include <array>
#include <string>
#include <vector>

#include "editors/response.h"

namespace qsr {

class Model;

struct SettingDifference {
    int modix = 0;
    int mcix = 0;
    std::string channel;  // ModuleName: "Setup", "Input A", "Output 3"
    std::string group;    // page group: "EQ", "Limiter", ... ("Setup" for the setup module)
    std::string name;     // ControlName
    int valueA = 0;
    int valueB = 0;
    std::string textA;    // ControlText, as `dump` shows it; kNotInUse for an EQ band not in use
    std::string textB;
};

// The floor of the compared responses: the compare graph draws nothing below
// it, and two curves that both lie below it (a crossover's far skirt, a
// deep notch) do not differ in anything a listener or the graph shows. The
// responses are compared with everything below the floor taken as the floor.
inline constexpr double kResponseFloorDb = -40.0;

struct OutputDifference {
    int output = 0;        // 0..5
    double maxDb = 0.0;    // largest |A - B| over the axis, both at least kResponseFloorDb
    double atHz = 0.0;     // where it is largest (the first such column)
    bool mutedA = false;   // the output or its source input is muted
    bool mutedB = false;
};

struct SettingsDiff {
    std::vector<SettingDifference> differences;
    std::array<OutputDifference, 6> outputs{};
    bool equal() const { return differences.empty(); }
};

struct DiffOptions {
    // false: only the settings a user sets on the pages, and EQ bands only
    // where one side uses them; true: every control with a range.
    bool all = false;
};

// The response of output 0..5 as described above, in dB per graph column.
void OutputResponseDb(const Model& model, int output, GraphCurve& out);
// Whether output 0..5 or the input it takes its signal from is muted.
bool OutputMuted(const Model& model, int output);

SettingsDiff CompareSettings(const Model& a, const Model& b, const DiffOptions& options = {});

}  // namespace qsr

/*
 * Builds a table of every remote-controllable control, once and on first use, from fixed lists of
 * path leaves. It answers lookups both ways: from a path to (modix, mcix) without regard to case,
 * and from an address to the path as written. Setup controls come first, then each channel from
 * input A to the last output. Each channel holds its shared leaves, its EQ band controls and, for
 * outputs, their own leaves; this order is what AddressableControls returns.
 */
#include "control/control_paths.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "model/model.h"

namespace qsr::control {

namespace {

// One path leaf: the control index within its channel and the last part of the path.
struct Leaf {
    int mcix;
    const char* name;
};

// Controls of every input and output, then those of outputs only.
constexpr Leaf kChannelLeaves[] = {
    {ctl::Gain, "gain"},          {ctl::Mute, "mute"},          {ctl::Delay, "delay"},
    {ctl::DelayOn, "delay/on"},   {ctl::EqOn, "eq/on"},         {ctl::DynEqOn, "dyn/on"},
    {ctl::DynFreq, "dyn/freq"},   {ctl::DynQ, "dyn/q"},         {ctl::DynGain, "dyn/gain"},
    {ctl::DynKind, "dyn/type"},   {ctl::DynEqdB, "dyn/slope"},  {ctl::Attack, "dyn/attack"},
    {ctl::Release, "dyn/release"}, {ctl::Ratio, "dyn/ratio"},   {ctl::DynThres, "dyn/threshold"},
};
constexpr Leaf kOutputLeaves[] = {
    {ctl::BandName, "name"},          {ctl::Source, "source"},
    {ctl::HPType, "hp/type"},         {ctl::HPFreq, "hp/freq"},
    {ctl::LPType, "lp/type"},         {ctl::LPFreq, "lp/freq"},
    {ctl::LimOn, "limiter/on"},       {ctl::LimThres, "limiter/threshold"},
    {ctl::LimRelease, "limiter/release"}, {ctl::Polarity, "polarity"},
    {ctl::Phase, "phase"},            {ctl::ShortDelay, "short_delay"},
};
// Names of a band's controls, indexed by their offset within the band; the band loop indexes it by
// part, so ctl::BandStride must not exceed these five.
constexpr const char* kBandParts[] = {"freq", "q", "gain", "type", "slope"};
constexpr Leaf kSetupLeaves[] = {
    {setupctl::Summer, "sum_source"},       {setupctl::ABSource, "ab_source"},
    {setupctl::OpMode, "out_config"},       {setupctl::StereoLink, "out_link"},
    {setupctl::InStereoLink, "in_link"},    {setupctl::DelayLink, "delay_link"},
    {setupctl::XOLink, "xover_link"},       {setupctl::TempCorr, "delay_correction"},
    {setupctl::Temp, "temperature"},        {setupctl::DelayUnit, "delay_unit"},
    {setupctl::MuteOuts, "mute_outs_at_power_on"}, {setupctl::SumAGain, "sum_gain/A"},
    {setupctl::SumBGain, "sum_gain/B"},     {setupctl::SumCGain, "sum_gain/C"},
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Add fills three views together: order in build order, byPath keyed by the lowered path, and
// byAddress holding the path as written.
struct Table {
    std::vector<ControlAddress> order;
    std::map<std::string, ControlAddress> byPath;  // lower-case path
    std::map<std::pair<int, int>, std::string> byAddress;

    // A repeated path or address replaces its map entry, while order keeps both.
    void Add(int modix, int mcix, const std::string& path) {
        order.push_back({modix, mcix});
        byPath[Lower(path)] = {modix, mcix};
        byAddress[{modix, mcix}] = path;
    }

    Table() {
        for (const Leaf& l : kSetupLeaves) Add(kSetupModix, l.mcix, std::string("setup/") + l.name);
        for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix) {
            const std::string ch = ChannelPath(modix) + "/";
            for (const Leaf& l : kChannelLeaves) Add(modix, l.mcix, ch + l.name);
            // Bands are numbered from 1 in the path: b=1 with part 0 gives "eq/2/freq" at mcix
            // BandFirst + BandStride.
            for (int b = 0; b < ctl::BandCount; ++b)
                for (int part = 0; part < ctl::BandStride; ++part)
                    Add(modix, ctl::BandFirst + b * ctl::BandStride + part,
                        ch + "eq/" + std::to_string(b + 1) + "/" + kBandParts[part]);
            if (IsOutputModix(modix))
                for (const Leaf& l : kOutputLeaves) Add(modix, l.mcix, ch + l.name);
        }
    }
};

// Function-local static, built on the first call from any lookup and then only read.
const Table& TheTable() {
    static const Table table;
    return table;
}

}  // namespace

std::string ChannelPath(int modix) {
    static constexpr const char* kInputs[] = {"in/A", "in/B", "in/C", "in/Sum"};
    if (modix == kSetupModix) return "setup";
    // Inputs index kInputs from kInputAModix; outputs count from 1, so kFirstOutputModix gives
    // "out/1".
    if (IsInputModix(modix)) return kInputs[modix - kInputAModix];
    if (IsOutputModix(modix)) return "out/" + std::to_string(modix - kFirstOutputModix + 1);
    return {};
}

// Trims slashes at both ends, then lowers: "/IN/a/Mute/" becomes "in/a/mute", the key of
// "in/A/mute".
std::optional<ControlAddress> FindControlPath(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // An empty path, or one longer than 64 characters, is refused before it is lowered or looked
    // up.
    if (path.empty() || path.size() > 64) return std::nullopt;
    const Table& t = TheTable();
    const auto it = t.byPath.find(Lower(path));
    if (it == t.byPath.end()) return std::nullopt;
    return it->second;
}

// Returns the path in the case it was built with, such as "in/Sum/gain", not the lowered key.
std::string ControlPath(int modix, int mcix) {
    const Table& t = TheTable();
    const auto it = t.byAddress.find({modix, mcix});
    return it == t.byAddress.end() ? std::string() : it->second;
}

const std::vector<ControlAddress>& AddressableControls() { return TheTable().order; }

}  // namespace qsr::control

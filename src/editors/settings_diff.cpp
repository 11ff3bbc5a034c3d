/*
 * Compares two models control by control and output by output. CompareSettings walks the setup
 * module, then every module from the first input to the last output, plus the spare module when
 * options.all is set. It keeps each control that has a range and differs between the two models,
 * and records both raw values and both display texts. For each output it builds the dB curve of
 * both models with OutputResponseDb and floors both at kResponseFloorDb. It then keeps the largest
 * gap, the frequency where it occurs and each side's mute state. Both models must hold their
 * modules at the same indices.
 */
#include "editors/settings_diff.h"

#include <algorithm>
#include <cmath>

#include "model/control_text.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/settings_report.h"

namespace qsr {

namespace {

// EQ band 0..8 of a channel control, or -1.
int BandOf(int modix, int mcix) {
    if (!IsChannelModix(modix)) return -1;
    // Each band owns BandStride consecutive controls from BandFirst, so the quotient is the band;
    // controls outside that block, or on a module that is not a channel, belong to no band.
    if (mcix < ctl::BandFirst || mcix >= ctl::BandFirst + ctl::BandCount * ctl::BandStride) return -1;
    return (mcix - ctl::BandFirst) / ctl::BandStride;
}

bool BandInUse(const Model& m, int modix, int band) {
    // LastBand is clamped to 0..BandCount-1 first, so band 0 always counts as in use.
    return band <= std::clamp(m.modules[static_cast<size_t>(modix)]->value(ctl::LastBand), 0, ctl::BandCount - 1);
}

// The source input module of output 0..5.
const Module& SourceOf(const Model& m, int output) {
    const Module& out = *m.modules[static_cast<size_t>(kFirstOutputModix + output)];
    // An out-of-range Source value is clamped, so it falls back to the first or last input instead
    // of indexing past the inputs.
    const int source = std::clamp(out.value(ctl::Source), 0, kInputCount - 1);
    return *m.modules[static_cast<size_t>(kInputAModix + source)];
}

void AddEq(const Module& module, GraphCurve& out) {
    if (module.value(ctl::EqOn) == 0) return;
    BandCurves curves;
    ComputeBandCurves(module, curves);
    // Band curves are in dB, so adding them per column multiplies their magnitudes.
    for (const GraphCurve& band : curves.InUse())
        for (size_t i = 0; i < out.size(); ++i) out[i] += band[i];
}

double Decibels(float magnitude) {
    // The negated test also sends NaN to the -200 dB floor, and zero would otherwise give minus
    // infinity from log10; a magnitude of 0.001 gives -60 dB.
    if (!(magnitude > 0.0f)) return -200.0;
    return std::max(-200.0, 20.0 * std::log10(static_cast<double>(magnitude)));
}

}  // namespace

void OutputResponseDb(const Model& model, int output, GraphCurve& out) {
    const Module& o = *model.modules[static_cast<size_t>(kFirstOutputModix + output)];
    const Module& in = SourceOf(model, output);
    const float gain = GainScale::ToValue(in.value(ctl::Gain)) + GainScale::ToValue(o.value(ctl::Gain));
    out.fill(gain);
    AddEq(in, out);
    AddEq(o, out);
    const CrossoverSettings xo = OutputCrossover(o);
    const float lp = FrequencyScale::ToValue(xo.lpFreqIndex);
    const float hp = FrequencyScale::ToValue(xo.hpFreqIndex);
    const auto& axis = GraphFreq();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(out[i] + Decibels(CrossoverMagnitude(xo.lpType, lp, xo.hpType, hp, axis[i])));
}

bool OutputMuted(const Model& model, int output) {
    const Module& o = *model.modules[static_cast<size_t>(kFirstOutputModix + output)];
    return o.value(ctl::Mute) != 0 || SourceOf(model, output).value(ctl::Mute) != 0;
}

SettingsDiff CompareSettings(const Model& a, const Model& b, const DiffOptions& options) {
    SettingsDiff d;
    // Channels in the order of the pages: the setup (Sum / Setup page), the
    // inputs, the outputs; within a channel by page group, then by control.
    std::vector<int> modules = {kSetupModix};
    for (int m = kInputAModix; m <= kLastOutputModix; ++m) modules.push_back(m);
    if (options.all) modules.push_back(kSpareModix);
    for (int modix : modules) {
        const Module& ma = *a.modules[static_cast<size_t>(modix)];
        const Module& mb = *b.modules[static_cast<size_t>(modix)];
        std::vector<int> controls;
        // Only indices both modules have are compared, and a control whose max is 0 has no range
        // and is skipped.
        for (int c = 0; c < std::min(ma.count, mb.count); ++c) {
            if (ma.control(c).max == 0) continue;
            if (!options.all && !IsUserSetting(modix, c)) continue;
            controls.push_back(c);
        }
        // stable_sort reorders only the page groups and keeps the control order within each group.
        if (IsChannelModix(modix))
            std::stable_sort(controls.begin(), controls.end(),
                             [](int x, int y) { return ChannelGroupRank(x) < ChannelGroupRank(y); });
        for (int c : controls) {
            const int va = ma.value(c);
            const int vb = mb.value(c);
            if (va == vb) continue;
            const int band = BandOf(modix, c);
            // A control outside the bands counts as used on both sides.
            const bool usedA = band < 0 || BandInUse(a, modix, band);
            const bool usedB = band < 0 || BandInUse(b, modix, band);
            // A band neither side uses makes no sound and is no setting.
            if (!options.all && !usedA && !usedB) continue;
            SettingDifference s;
            s.modix = modix;
            s.mcix = c;
            s.channel = ModuleName(modix);
            s.group = IsChannelModix(modix) ? ChannelGroupOf(c) : ModuleName(modix);
            s.name = ControlName(modix, c);
            s.valueA = va;
            s.valueB = vb;
            // Unless options.all is set, a side whose band is not in use shows kNotInUse even
            // though its raw value is still recorded.
            s.textA = usedA || options.all ? ControlText(a, modix, c, va) : kNotInUse;
            s.textB = usedB || options.all ? ControlText(b, modix, c, vb) : kNotInUse;
            d.differences.push_back(std::move(s));
        }
    }
    const auto& axis = GraphFreq();
    for (int o = 0; o < kOutputCount; ++o) {
        GraphCurve ca{}, cb{};
        OutputResponseDb(a, o, ca);
        OutputResponseDb(b, o, cb);
        OutputDifference& od = d.outputs[static_cast<size_t>(o)];
        od.output = o;
        std::array<double, kGraphColumns> diff{};
        for (size_t i = 0; i < ca.size(); ++i) {
            // Flooring first makes two curves below the floor compare as equal: -55 dB and -70 dB
            // both become -40 dB, a gap of 0.
            diff[i] = std::fabs(std::max<double>(ca[i], kResponseFloorDb) - std::max<double>(cb[i], kResponseFloorDb));
            od.maxDb = std::max(od.maxDb, diff[i]);
        }
        // Where it is largest: the lowest frequency within rounding of it.
        for (size_t i = 0; i < diff.size(); ++i)
            if (diff[i] >= od.maxDb - 0.005) {
                // When the curves match everywhere, maxDb stays 0 and column 0 qualifies, so atHz
                // is the axis's first frequency.
                od.atHz = axis[i];
                break;
            }
        od.mutedA = OutputMuted(a, o);
        od.mutedB = OutputMuted(b, o);
    }
    return d;
}

}  // namespace qsr

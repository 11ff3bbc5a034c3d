/*
 * Converts raw control steps to text and numbers and back. DescribeControl classifies each
 * (module, control) pair into a ControlKind, plus its text list for enumerations. ControlText,
 * ParseControlText, ControlNumber, ControlRange and ControlStepOfNumber then dispatch on that kind
 * to the matching scale. A control the model lacks, or one whose max is 0, is handled as Undefined
 * (or refused). Delay and temperature conversions read the setup module's delay unit, temperature
 * correction and temperature, so their results follow the current setup values.
 */
#include "model/control_text.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/model.h"

namespace qsr {

namespace {

using Texts = std::span<const std::string_view>;

// The span views a text table and owns nothing; texts default to empty for kinds that are not
// enumerations.
ControlInfo Of(ControlKind kind, Texts texts = {}) { return ControlInfo{kind, texts}; }

// Setup controls by mcix: named controls and the listed plain numbers get a kind, and every other
// mcix is Undefined.
ControlInfo DescribeSetup(int mcix) {
    switch (mcix) {
    case 1: return Of(ControlKind::Number);
    case setupctl::Summer: return Of(ControlKind::Enumeration, kSummerTexts);
    case setupctl::ABSource: return Of(ControlKind::Enumeration, kABSourceTexts);
    case setupctl::OpMode: return Of(ControlKind::Enumeration, kOpModeTexts);
    case setupctl::InStereoLink: return Of(ControlKind::Enumeration, kInStereoLinkTexts);
    case setupctl::Temp: return Of(ControlKind::Temperature);
    case setupctl::DelayUnit: return Of(ControlKind::Enumeration, kDelayUnitTexts);
    case setupctl::SumAGain:
    case setupctl::SumBGain:
    case setupctl::SumCGain: return Of(ControlKind::RoundedGain);
    case 4: case 6: case 8: case 9: case 10: case 12: case 13: case 14: case 15: case 16: case 17:
    case setupctl::MuteOuts: return Of(ControlKind::Switch);
    case 18: case 19: case 25: return Of(ControlKind::Number);
    default: return Of(ControlKind::Undefined);
    }
}

ControlInfo DescribeChannel(int mcix, bool output) {
    // Band parameters come in blocks of BandStride per band, sorted by offset in the block: 0
    // frequency, 1 Q, 2 gain, 3 type, any higher offset slope. For example, BandFirst + 2 *
    // BandStride + 1 is band 3's Q.
    if (mcix >= ctl::BandFirst && mcix < ctl::BandFirst + ctl::BandCount * ctl::BandStride) {
        switch ((mcix - ctl::BandFirst) % ctl::BandStride) {
        case 0: return Of(ControlKind::Frequency);
        case 1: return Of(ControlKind::Q);
        case 2: return Of(ControlKind::RoundedGain);
        case 3: return Of(ControlKind::Enumeration, kEqKindTexts);
        default: return Of(ControlKind::Enumeration, kEqSlopeTexts);
        }
    }
    // Controls that inputs and outputs share.
    switch (mcix) {
    case ctl::Select: return Of(ControlKind::Number);
    case ctl::Gain: return Of(ControlKind::Gain);
    case ctl::Mute:
    case ctl::DelayOn:
    case ctl::EqOn:
    case ctl::DynEqOn: return Of(ControlKind::Switch);
    case ctl::Delay: return Of(ControlKind::LongDelay);
    case ctl::LastBand:
    case ctl::SelBand: return Of(ControlKind::BandNumber);
    case ctl::Attack: return Of(ControlKind::Attack);
    case ctl::Release: return Of(ControlKind::Release);
    case ctl::Ratio: return Of(ControlKind::Ratio);
    case ctl::DynThres: return Of(ControlKind::DynThreshold);
    case ctl::DynFreq: return Of(ControlKind::Frequency);
    case ctl::DynQ: return Of(ControlKind::Q);
    case ctl::DynGain: return Of(ControlKind::RoundedGain);
    case ctl::DynKind: return Of(ControlKind::Enumeration, kEqKindTexts);
    case ctl::DynEqdB: return Of(ControlKind::Enumeration, kEqSlopeTexts);
    default: break;
    }
    // The rest exist only on outputs; on an input they are Undefined.
    if (!output) return Of(ControlKind::Undefined);
    switch (mcix) {
    case ctl::BandName: return Of(ControlKind::Enumeration, kBandNameTexts);
    case ctl::Source: return Of(ControlKind::Enumeration, kSourceTexts);
    case ctl::HPType: return Of(ControlKind::Enumeration, kHighPassTypeTexts);
    case ctl::HPFreq: return Of(ControlKind::Frequency);
    case ctl::LPType: return Of(ControlKind::Enumeration, kLowPassTypeTexts);
    case ctl::LPFreq: return Of(ControlKind::Frequency);
    case ctl::LimOn: return Of(ControlKind::Switch);
    case ctl::LimThres: return Of(ControlKind::LimThreshold);
    case ctl::LimRelease: return Of(ControlKind::Release);
    case ctl::Polarity: return Of(ControlKind::Switch);
    case ctl::Phase: return Of(ControlKind::Phase);
    case ctl::ShortDelay: return Of(ControlKind::ShortDelay);
    default: return Of(ControlKind::Undefined);
    }
}

std::string Quoted(std::string_view text) {
    // Keep messages readable whatever was typed: control bytes become '?'.
    std::string out = "\"";
    // Keeps at most 60 bytes of the typed text and marks a cut with "..."; bytes below 0x20 become
    // '?'.
    for (char c : text.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    if (text.size() > 60) out += "...";
    return out + "\"";
}

// Joins the texts as "a", "b", "c" for the error message.
std::string ListOf(Texts texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + std::string(texts[i]) + "\"";
    }
    return out;
}

// What a kind of control expects, for error messages.
std::string Expected(const ControlInfo& info, int max) {
    // max matters only for Number; an enumeration states its valid index range from its own text
    // count.
    switch (info.kind) {
    case ControlKind::Number: return "a whole number from 0 to " + std::to_string(max);
    case ControlKind::Switch: return "On or Off (1 or 0)";
    case ControlKind::Enumeration:
        return "one of " + ListOf(info.texts) + " or an index from 0 to " + std::to_string(info.texts.size() - 1);
    case ControlKind::Gain:
    case ControlKind::RoundedGain: return "a gain in dB, for example -4.5 dB";
    case ControlKind::Frequency: return "a frequency, for example 850 Hz or 1.5 kHz";
    case ControlKind::Q: return "a Q from 0.1 to 10, for example 1.4";
    case ControlKind::Ratio: return "a ratio such as \"4 :1\" or \"INF\", or an index from 0 to 15";
    case ControlKind::Attack:
    case ControlKind::Release: return "a time in ms, for example 40 ms";
    case ControlKind::DynThreshold:
    case ControlKind::LimThreshold: return "a threshold in dB, for example -12 dB";
    case ControlKind::Phase: return "a whole number of degrees, for example 90";
    case ControlKind::Temperature: return "a whole number of degrees, for example 20 °C or 68 °F";
    case ControlKind::ShortDelay: return "a delay, for example 1.25 ms, 430 mm or 16.93 inch";
    case ControlKind::LongDelay: return "a delay, for example 14.56 ms, 5.00 m or 16.41 ft";
    case ControlKind::BandNumber: return "a band number from 1 to 9";
    case ControlKind::Undefined: break;
    }
    return "nothing";
}

std::optional<int> ParseSwitch(std::string_view text) {
    std::string t;
    // Trims, lower-cases ASCII letters, then accepts on/1/yes/true and off/0/no/false; any other
    // text is unreadable.
    for (char c : TrimText(text)) t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (t == "on" || t == "1" || t == "yes" || t == "true") return 1;
    if (t == "off" || t == "0" || t == "no" || t == "false") return 0;
    return std::nullopt;
}

// The delay mode a typed delay names by its unit, or the default.
int TypedDelayMode(std::string_view text, bool shortDelay, int fallback) {
    // The order matters: "ms" is tested first so that its 'm' is not taken for metres, and for
    // long delays "ft" is tested before any bare 'm'. For example, "430 mm" on a short delay is
    // metric, "16.41 ft" on a long delay is imperial, and "12" keeps the fallback.
    if (text.find("ms") != std::string_view::npos) return kDelayTime;
    if (shortDelay) {
        if (text.find("mm") != std::string_view::npos) return kDelayMetric;
        if (text.find("inch") != std::string_view::npos) return kDelayImperial;
    } else {
        if (text.find("ft") != std::string_view::npos) return kDelayImperial;
        if (text.find('m') != std::string_view::npos) return kDelayMetric;
    }
    return fallback;
}

// Only the imperial setting counts as imperial; any other stored value is read as metric.
int DelayUnitOf(const Model& model) {
    return model.modules[kSetupModix]->value(setupctl::DelayUnit) == kDelayUnitImperial ? kDelayUnitImperial
                                                                                       : kDelayUnitMetric;
}

const ModuleControl* FindControl(const Model& model, int modix, int mcix) {
    // Bounds-checked lookup: null for a modix out of range, a missing module or an mcix outside
    // the module's count.
    if (modix < 0 || modix >= kModuleCount || !model.modules[modix]) return nullptr;
    const Module& m = *model.modules[modix];
    if (mcix < 0 || mcix >= m.count) return nullptr;
    return &m.control(mcix);
}

}  // namespace

ControlInfo DescribeControl(int modix, int mcix) {
    // Channel controls are checked against the input or output control count first, and mcix 0 is
    // always Undefined; the spare module describes only Select.
    if (modix == kSetupModix) return DescribeSetup(mcix);
    if (IsChannelModix(modix)) {
        bool output = IsOutputModix(modix);
        if (mcix < 1 || mcix >= (output ? kOutputControlCount : kInputControlCount)) return Of(ControlKind::Undefined);
        return DescribeChannel(mcix, output);
    }
    if (modix == kSpareModix && mcix == ctl::Select) return Of(ControlKind::Number);
    return Of(ControlKind::Undefined);
}

std::string ModuleName(int modix) {
    static constexpr std::array<const char*, kModuleCount> kNames = {
        "Setup", "Input A", "Input B", "Input C", "Sum", "Output 1", "Output 2",
        "Output 3", "Output 4", "Output 5", "Output 6", "Spare"};
    // An out-of-range modix gets "Module N" rather than an error.
    if (modix < 0 || modix >= kModuleCount) return "Module " + std::to_string(modix);
    return kNames[modix];
}

std::string ControlName(int modix, int mcix) {
    const std::string fallback = "Control " + std::to_string(mcix);
    // Select is "Selection" on any module in range, setup included, before any per-module names
    // are tried.
    if (mcix == ctl::Select && modix >= 0 && modix < kModuleCount) return "Selection";
    if (modix == kSetupModix) {
        switch (mcix) {
        case setupctl::Summer: return "Sum Source";
        case setupctl::ABSource: return "In A + B Source";
        case setupctl::OpMode: return "Out Configuration";
        case setupctl::StereoLink: return "Out Stereo Link";
        case setupctl::InStereoLink: return "In Stereo Link";
        case setupctl::DelayLink: return "Delay Stack Link";
        case setupctl::XOLink: return "X-Over Link";
        case setupctl::TempCorr: return "Delay Correction";
        case setupctl::Temp: return "Air Temperature";
        case setupctl::DelayUnit: return "Delay Unit";
        case setupctl::MuteOuts: return "Mute Outs when Power On";
        case setupctl::SumAGain: return "Sum Gain A";
        case setupctl::SumBGain: return "Sum Gain B";
        case setupctl::SumCGain: return "Sum Gain C";
        case 4: case 12: case 13: case 14: case 15: return "Switch " + std::to_string(mcix);
        case 16: case 17: case 18: case 19: case 25: return "Device Word " + std::to_string(mcix);
        default: return fallback;
        }
    }
    if (!IsChannelModix(modix)) return fallback;
    const bool output = IsOutputModix(modix);
    // Band names come from band number and offset: BandFirst + BandStride + 2 reads "EQ 2 Gain".
    if (mcix >= ctl::BandFirst && mcix < ctl::BandFirst + ctl::BandCount * ctl::BandStride) {
        static constexpr std::array<const char*, 5> kBandParts = {"Frequency", "Q", "Gain", "Type", "Slope"};
        int band = (mcix - ctl::BandFirst) / ctl::BandStride;
        return "EQ " + std::to_string(band + 1) + " " + kBandParts[(mcix - ctl::BandFirst) % ctl::BandStride];
    }
    switch (mcix) {
    case ctl::Gain: return "Gain";
    case ctl::Mute: return "Mute";
    // The same two controls are named "Long Delay" on outputs, since outputs also have a short
    // delay.
    case ctl::DelayOn: return output ? "Long Delay On" : "Delay On";
    case ctl::Delay: return output ? "Long Delay" : "Delay";
    case ctl::EqOn: return "EQ On";
    case ctl::LastBand: return "Last EQ Band";
    case ctl::SelBand: return "Selected EQ Band";
    case ctl::Attack: return "Dyn Attack";
    case ctl::Release: return "Dyn Release";
    case ctl::Ratio: return "Dyn Ratio";
    case ctl::DynThres: return "Dyn Threshold";
    case ctl::DynEqOn: return "Dyn EQ On";
    case ctl::DynFreq: return "Dyn Frequency";
    case ctl::DynQ: return "Dyn Q";
    case ctl::DynGain: return "Dyn Gain";
    case ctl::DynKind: return "Dyn Type";
    case ctl::DynEqdB: return "Dyn Slope";
    default: break;
    }
    if (!output) return fallback;
    switch (mcix) {
    case ctl::BandName: return "Out Name";
    case ctl::Source: return "Source";
    case ctl::HPType: return "HP Type";
    case ctl::HPFreq: return "HP Frequency";
    case ctl::LPType: return "LP Type";
    case ctl::LPFreq: return "LP Frequency";
    case ctl::LimOn: return "Limiter On";
    case ctl::LimThres: return "Limiter Threshold";
    case ctl::LimRelease: return "Limiter Release";
    case ctl::Polarity: return "Inverted Polarity";
    case ctl::Phase: return "Phase";
    case ctl::ShortDelay: return "Short Delay";
    default: return fallback;
    }
}

DelayFactors ModelDelayFactors(const Model& model) {
    // Correction on or off comes from the setup's TempCorr switch, with the setup temperature;
    // every delay conversion below uses these factors.
    const Module& setup = *model.modules[kSetupModix];
    return DelayFactors::Compute(setup.value(setupctl::TempCorr) != 0, setup.value(setupctl::Temp));
}

int DelayDisplayMode(const Model& model, bool distances) {
    // Without distances, delays always show as time; with distances, the setup's unit picks metric
    // or imperial.
    if (!distances) return kDelayTime;
    return DelayUnitOf(model) == kDelayUnitImperial ? kDelayImperial : kDelayMetric;
}

std::string ControlText(const Model& model, int modix, int mcix, int value, const TextOptions& options) {
    const ModuleControl* c = FindControl(model, modix, mcix);
    ControlInfo info = DescribeControl(modix, mcix);
    // A control the model lacks, or one whose max is 0, is shown as its plain number.
    if (!c || c->max == 0) info.kind = ControlKind::Undefined;
    switch (info.kind) {
    case ControlKind::Undefined:
    case ControlKind::Number: return std::to_string(value);
    case ControlKind::Switch: return value ? "On" : "Off";
    case ControlKind::Enumeration: return std::string(EnumText(info.texts, value));
    case ControlKind::Gain:
    case ControlKind::RoundedGain: return GainScale::ToText(value);
    case ControlKind::Frequency: return FrequencyScale::ToText(value);
    case ControlKind::Q: return QScale::ToText(value);
    case ControlKind::Ratio: return RatioScale::ToText(value);
    case ControlKind::Attack: return AttackScale::ToText(value);
    case ControlKind::Release: return ReleaseScale::ToText(value);
    case ControlKind::DynThreshold: return DynThresholdScale::ToText(value);
    case ControlKind::LimThreshold: return LimThresholdScale::ToText(value);
    case ControlKind::Phase: return PhaseScale::ToText(value);
    case ControlKind::Temperature: return TemperatureScale::ToText(value, DelayUnitOf(model));
    case ControlKind::ShortDelay: return ShortDelayScale::ToText(value, options.delayMode, ModelDelayFactors(model));
    case ControlKind::LongDelay: return LongDelayScale::ToText(value, options.delayMode, ModelDelayFactors(model));
    // The stored band is 0-based: it is clamped to 0..BandCount - 1 and shown 1-based, so 0 reads
    // "1".
    case ControlKind::BandNumber: return std::to_string(ClampIndex(value, ctl::BandCount - 1) + 1);
    }
    return std::to_string(value);
}

std::optional<int> ParseControlText(const Model& model, int modix, int mcix, std::string_view text,
                                    std::string* error, const TextOptions& options) {
    // Any exception thrown while parsing or building messages is reported as "Out of memory".
    try {
        const ModuleControl* c = FindControl(model, modix, mcix);
        ControlInfo info = DescribeControl(modix, mcix);
        // Unknown controls are refused here, so the Undefined case in the switch below is never
        // reached.
        if (!c || c->max == 0 || info.kind == ControlKind::Undefined) {
            if (error) {
                if (modix < 0 || modix >= kModuleCount)
                    *error = "No module " + std::to_string(modix);
                else
                    *error = ModuleName(modix) + " has no control " + std::to_string(mcix);
            }
            return std::nullopt;
        }
        const int max = c->max;
        std::optional<int> v;
        switch (info.kind) {
        case ControlKind::Undefined: break;
        case ControlKind::Number:
            // Whole numbers are clamped to the control's max instead of being refused.
            if (auto n = ReadInteger(text)) v = ClampIndex(*n, max);
            break;
        case ControlKind::Switch: v = ParseSwitch(text); break;
        case ControlKind::Enumeration: v = EnumFromText(info.texts, text); break;
        case ControlKind::Gain: v = GainScale::FromText(text); break;
        case ControlKind::RoundedGain: v = GainScale::FromTextRounded(text); break;
        case ControlKind::Frequency: v = FrequencyScale::FromText(text); break;
        case ControlKind::Q: v = QScale::FromText(text); break;
        case ControlKind::Ratio: v = RatioScale::FromText(text); break;
        case ControlKind::Attack: v = AttackScale::FromText(text); break;
        case ControlKind::Release: v = ReleaseScale::FromText(text); break;
        case ControlKind::DynThreshold: v = DynThresholdScale::FromText(text); break;
        case ControlKind::LimThreshold: v = LimThresholdScale::FromText(text); break;
        case ControlKind::Phase: v = PhaseScale::FromText(text); break;
        // An explicit °F or °C in the text overrides the setup unit: "68 °F" is read as Fahrenheit
        // even when the setup is metric.
        case ControlKind::Temperature: {
            int unit = DelayUnitOf(model);
            if (text.find("°F") != std::string_view::npos) unit = kDelayUnitImperial;
            else if (text.find("°C") != std::string_view::npos) unit = kDelayUnitMetric;
            v = TemperatureScale::FromText(text, unit);
            break;
        }
        case ControlKind::ShortDelay:
            // A unit named in the text wins; otherwise the caller's delay mode applies.
            v = ShortDelayScale::FromText(text, TypedDelayMode(text, true, options.delayMode), ModelDelayFactors(model));
            break;
        case ControlKind::LongDelay:
            // Short-delay units would otherwise pass for metres ("5 mm").
            if (text.find("mm") != std::string_view::npos || text.find("inch") != std::string_view::npos) break;
            v = LongDelayScale::FromText(text, TypedDelayMode(text, false, options.delayMode), ModelDelayFactors(model));
            break;
        case ControlKind::BandNumber:
            // Typed band numbers are 1-based: "3" becomes index 2, clamped to the bands there are.
            if (auto n = ReadInteger(text)) v = ClampIndex(*n - 1, ctl::BandCount - 1);
            break;
        }
        // The message names module and control and says what was expected, for example: Output 1
        // Gain: cannot read "x", expected a gain in dB, for example -4.5 dB.
        if (!v) {
            if (error)
                *error = ModuleName(modix) + " " + ControlName(modix, mcix) + ": cannot read " + Quoted(text) +
                         ", expected " + Expected(info, max);
            return std::nullopt;
        }
        // Whatever the scale returned, the result is clamped to this control's own max.
        return ClampIndex(*v, max);
    } catch (...) {
        if (error) *error = "Out of memory";
        return std::nullopt;
    }
}

namespace {

// Kinds whose number is the raw step, not a physical quantity; Ratio counts as one, so ranges for
// it are reported as indices.
bool IndexKind(ControlKind k) {
    return k == ControlKind::Number || k == ControlKind::Switch || k == ControlKind::Enumeration ||
           k == ControlKind::Ratio || k == ControlKind::BandNumber || k == ControlKind::Undefined;
}

// Delays take their unit from the display mode in the options; index kinds have no unit.
std::string UnitOf(const Model& model, ControlKind kind, const TextOptions& options) {
    switch (kind) {
    case ControlKind::Gain:
    case ControlKind::RoundedGain:
    case ControlKind::DynThreshold:
    case ControlKind::LimThreshold: return "dB";
    case ControlKind::Frequency: return "Hz";
    case ControlKind::Attack:
    case ControlKind::Release: return "ms";
    case ControlKind::Phase: return "°";
    case ControlKind::Temperature: return DelayUnitOf(model) == kDelayUnitImperial ? "°F" : "°C";
    case ControlKind::ShortDelay: return std::string(ShortDelayScale::UnitText(options.delayMode));
    case ControlKind::LongDelay: return std::string(LongDelayScale::UnitText(options.delayMode));
    default: return "";
    }
}

}  // namespace

// lo and hi are the values of steps 0 and max in display units, so a threshold range ends at 0 dB.
std::optional<ValueRange> ControlRange(const Model& model, int modix, int mcix, const TextOptions& options) {
    const ModuleControl* c = FindControl(model, modix, mcix);
    if (!c || c->max == 0) return std::nullopt;
    const ControlKind kind = DescribeControl(modix, mcix).kind;
    ValueRange r;
    r.index = IndexKind(kind);
    r.lo = ControlNumber(model, modix, mcix, 0, options);
    r.hi = ControlNumber(model, modix, mcix, c->max, options);
    r.unit = UnitOf(model, kind, options);
    return r;
}

double ControlNumber(const Model& model, int modix, int mcix, int value, const TextOptions& options) {
    const ModuleControl* c = FindControl(model, modix, mcix);
    ControlKind kind = DescribeControl(modix, mcix).kind;
    if (!c || c->max == 0) kind = ControlKind::Undefined;
    switch (kind) {
    case ControlKind::Gain:
    // Gain steps are tenths of a dB around kZero: step kZero + 45 is 4.5 dB, and step kZero - 45
    // is -4.5 dB.
    case ControlKind::RoundedGain: return (ClampIndex(value, GainScale::kMax) - GainScale::kZero) / 10.0;
    case ControlKind::Frequency: return FrequencyScale::ToValue(value);
    case ControlKind::Q: return QScale::ToValue(value);
    case ControlKind::Attack: return AttackScale::ToValue(value);
    case ControlKind::Release: return ReleaseScale::ToValue(value);
    // Threshold steps count down from kMax as 0 dB: step kMax - 120 is -12.0 dB.
    case ControlKind::DynThreshold: return (ClampIndex(value, DynThresholdScale::kMax) - DynThresholdScale::kMax) / 10.0;
    case ControlKind::LimThreshold: return (ClampIndex(value, LimThresholdScale::kMax) - LimThresholdScale::kMax) / 10.0;
    case ControlKind::Phase: return PhaseScale::ToValue(value);
    case ControlKind::Temperature: return TemperatureScale::ToNumber(value, DelayUnitOf(model));
    case ControlKind::ShortDelay: return ShortDelayScale::ToNumber(value, options.delayMode, ModelDelayFactors(model));
    case ControlKind::LongDelay: return LongDelayScale::ToNumber(value, options.delayMode, ModelDelayFactors(model));
    default: return value;
    }
}

// The inverse of ControlNumber. Non-finite numbers and controls with max 0 are refused, and each
// scale picks its nearest step.
std::optional<int> ControlStepOfNumber(const Model& model, int modix, int mcix, double x, const TextOptions& options) {
    const ModuleControl* c = FindControl(model, modix, mcix);
    if (!c || c->max == 0 || !std::isfinite(x)) return std::nullopt;
    int step = 0;
    switch (DescribeControl(modix, mcix).kind) {
    case ControlKind::Gain:
    case ControlKind::RoundedGain: step = GainScale::Nearest(x); break;
    case ControlKind::Frequency: step = FrequencyScale::Nearest(x); break;
    case ControlKind::Q: step = QScale::Nearest(x); break;
    case ControlKind::Attack: step = AttackScale::Nearest(x); break;
    case ControlKind::Release: step = ReleaseScale::Nearest(x); break;
    case ControlKind::DynThreshold: step = DynThresholdScale::Nearest(x); break;
    case ControlKind::LimThreshold: step = LimThresholdScale::Nearest(x); break;
    case ControlKind::Phase: step = PhaseScale::Nearest(x); break;
    case ControlKind::Temperature: step = TemperatureScale::Nearest(x, DelayUnitOf(model)); break;
    case ControlKind::ShortDelay: step = ShortDelayScale::Nearest(x, options.delayMode, ModelDelayFactors(model)); break;
    case ControlKind::LongDelay: step = LongDelayScale::Nearest(x, options.delayMode, ModelDelayFactors(model)); break;
    // Index kinds round half away from zero and clamp to 0..max, so 2.5 gives step 3. BandNumber
    // lands here too, so x is the 0-based stored index, as ControlNumber returns it.
    default: step = static_cast<int>(std::clamp<long long>(RoundHalfAway(x), 0, c->max)); break;
    }
    // Scale results are clamped once more to this control's max, which can be lower than the
    // scale's own range.
    return ClampIndex(step, c->max);
}

}  // namespace qsr

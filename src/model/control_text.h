#pragma once
// Text of any control's step value, the way its editor page shows it, and
// the reading of a typed text back into a step value with the page's rules
// and clamping. Used by the command-line tool (dump, set) and by anything
// that needs a control's value as readable text.
//
// Delays are shown in the delay display mode of the options (milliseconds
// by default), with the model's temperature correction when it is on. Typed
// delays may name their unit ("ms", "mm"/"m", "inch"/"ft"); without one they
// are read in the options' mode. Temperatures follow the model's delay unit
// (setup control 20) unless the text says "°C" or "°F". Enumerations are
// shown by their list texts and read by list text or index; switches read
// On/Off, 1/0, yes/no, true/false.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/scales.h"

namespace qsr {

class Model;

// What kind of value a control holds, which decides its text and parser.
enum class ControlKind {
    Undefined,     // no such control, or a control without steps
    Number,        // plain step value (selection marks, device words)
    Switch,        // 0 = Off, 1 = On
    Enumeration,   // one of a list of texts
    Gain,          // channel gain (fader box): clamped to +-15 dB, truncated
    RoundedGain,   // EQ, dynamic EQ and sum gains: rounded
    Frequency,
    Q,
    Ratio,
    Attack,
    Release,
    DynThreshold,
    LimThreshold,
    Phase,
    Temperature,
    ShortDelay,
    LongDelay,
    BandNumber,    // EQ band index 0..8 shown as band number 1..9
};

struct ControlInfo {
    ControlKind kind = ControlKind::Undefined;
    std::span<const std::string_view> texts;  // enumerations only
};

// Kind of control (modix, mcix); depends only on the module table.
ControlInfo DescribeControl(int modix, int mcix);

// "Setup", "Input A" .. "Input C", "Sum", "Output 1" .. "Output 6", "Spare".
std::string ModuleName(int modix);
// A readable name of a control: "Gain", "EQ 3 Frequency", "HP Type",
// "Sum Gain A"; "Control 42" for controls without a meaning of their own.
std::string ControlName(int modix, int mcix);

struct TextOptions {
    int delayMode = kDelayTime;  // kDelayTime, kDelayMetric or kDelayImperial
};

// The delay factors of the model's temperature settings (setup controls 10
// and 11).
DelayFactors ModelDelayFactors(const Model& model);

// The delay display mode of the pages: time, unless distances are asked for
// (the Options menu), then metric or imperial by the model's delay unit
// (setup control 20).
int DelayDisplayMode(const Model& model, bool distances);

// The display text of `value` for control (modix, mcix). Undefined controls
// show the plain number.
std::string ControlText(const Model& model, int modix, int mcix, int value, const TextOptions& options = {});

// The numbers a control's steps stand for, in the unit its text shows
// (delays in the options' delay mode, temperatures in the model's delay
// unit). Lists, switches, ratios, band numbers and plain numbers count by
// their index: lo 0, hi the last index, no unit.
struct ValueRange {
    double lo = 0;     // the number of step 0
    double hi = 0;     // the number of the highest step
    std::string unit;  // "dB", "Hz", "ms", "°C", "°F", "°", "mm", "m", "inch", "ft"; "" for Q and indexes
    bool index = false;
};

// nullopt for a control that does not exist or has no steps.
std::optional<ValueRange> ControlRange(const Model& model, int modix, int mcix, const TextOptions& options = {});

// The number step `value` of the control stands for, unrounded (its text may
// round it: "74 ms" for 74.35 ms); the index itself for index kinds.
double ControlNumber(const Model& model, int modix, int mcix, int value, const TextOptions& options = {});

// The step nearest to a number in the control's unit (the index, rounded,
// for index kinds), clamped to the control's range. nullopt for a number
// that is not finite or a control without steps.
std::optional<int> ControlStepOfNumber(const Model& model, int modix, int mcix, double number,
                                       const TextOptions& options = {});

// Reads a typed text as a step value for control (modix, mcix), clamped to
// the control's range as its page does. On a text that cannot be read, or a
// control that does not exist, returns nullopt and, if `error` is given,
// sets a message saying what was expected. Never throws.
std::optional<int> ParseControlText(const Model& model, int modix, int mcix, std::string_view text,
                                    std::string* error, const TextOptions& options = {});

}  // namespace qsr

#pragma once
// Copying a channel's settings by group from one channel to others of the
// same kind (input to inputs, output to outputs).
//
// The values are set as user commands on the destination controls, so stereo
// partners follow them and ring neighbours move with them, exactly as when
// the user had typed each value, one destination after the other.
// The source values are read before anything is set, so a ring or link that
// moves the source while the copy runs does not change what is copied.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qsr {

class Model;

enum class CopyGroup : int {
    EqBands = 0,     // EQ on, bands in use and the nine bands
    DynamicEq = 1,   // dynamic EQ band and its level behaviour
    Crossover = 2,   // high-pass and low-pass type and frequency (outputs)
    Limiter = 3,     // limiter on, threshold, release (outputs)
    DelayPhase = 4,  // delay switch and delay; outputs: polarity, phase, short delay
    GainMute = 5,    // gain and mute
    All = 6,         // every group the channel kind has
};
inline constexpr int kCopyGroupCount = 7;

// Name of a group as the command line and menus use it: "eq", "dyn", "xover",
// "limiter", "delay", "gain", "all".
std::string_view CopyGroupName(CopyGroup g);
// Caption for menus: "EQ bands", "Dynamic EQ", "Crossover", "Limiter",
// "Delay and phase", "Gain and mute", "All".
std::string_view CopyGroupCaption(CopyGroup g);
// A group from its name (case not significant) or caption.
std::optional<CopyGroup> CopyGroupFromName(std::string_view name);
// True when channels of this module kind (input or output modix) have the group.
bool ChannelHasGroup(int modix, CopyGroup g);
// The controls (mcix) a group holds on a channel module, in the order they
// are set. Empty when the channel has no such group.
std::vector<int> CopyGroupControls(int modix, CopyGroup g);

// Channel names as on the selector buttons: "A", "B", "C", "Sum" (modix 1..4)
// and "1".."6" (modix 5..10). Case is not significant.
std::optional<int> ChannelModixFromName(std::string_view name);
std::string ChannelName(int modix);
// Two channels are of the same kind when both are inputs or both outputs.
bool SameChannelKind(int a, int b);

// A group of one channel's values, taken when the user copies; pasting
// later sets these values even if the source has changed since.
struct ChannelSettings {
    int from = 0;                 // modix of the source channel
    CopyGroup group = CopyGroup::All;
    std::vector<int> controls;    // mcix, in the order they are set
    std::vector<int> values;      // one per control
};

// Takes group g of channel `from`; nullopt (with `error`) when the channel is
// not an input or output or has no such group.
std::optional<ChannelSettings> CaptureChannel(const Model& model, int from, CopyGroup g,
                                              std::string* error = nullptr);

struct CopyResult {
    bool ok = false;
    std::string error;          // why nothing was copied
    int changedControls = 0;    // destination controls whose value changed
};

// Copies group g of channel `from` to every channel of `to` (naming the
// source among them changes nothing there). Refused, with nothing changed, when a channel is not
// an input or output, the kinds differ, the group does not exist on that
// kind, or the device reports a lock (the refusal is reported as an edit
// under a lock is). The changes are processed (ProcessChanges) after each
// destination.
CopyResult CopyChannel(Model& model, int from, std::span<const int> to, CopyGroup g);

// Sets captured values on every channel of `to`, with the same refusals and
// processing as CopyChannel. The source channel may be among them: it then
// gets back the values it had when they were copied.
CopyResult PasteChannel(Model& model, const ChannelSettings& settings, std::span<const int> to);

// A copy as scripts write it: "FROM:TO[:GROUP]", TO one channel or a list
// ("1:2,3,4:eq", "A:B", "Sum:C:gain"); the group defaults to all. Checks the
// names and that the kinds match and the group exists; nullopt with `error`
// set otherwise.
struct CopyOrder {
    int from = 0;
    std::vector<int> to;
    CopyGroup group = CopyGroup::All;
};
std::optional<CopyOrder> ParseCopyOrder(std::string_view text, std::string* error = nullptr);

}  // namespace qsr

#pragma once
// A remote-control request as both protocols (OSC and JSON over a WebSocket)
// carry it, and its answer. The codecs (osc_codec.h, json_codec.h) turn
// messages into Commands and Replies into messages; ControlService carries
// the commands out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qsr::control {

enum class CommandKind {
    Get,
    Set,
    Step,
    Recall,
    Store,
    MuteAll,
    UnmuteAll,
    List,
    Presets,
    PresetInfo,   // the current preset
    Unit,
    Subscribe,
    Unsubscribe,
    Auth,
};

struct Command {
    CommandKind kind = CommandKind::Get;
    std::string path;                  // Get, Set, Step
    std::optional<double> number;      // Set: a number in the control's unit
    std::optional<std::string> text;   // Set: a typed text; Store: the name; Auth: the token
    int steps = 1;                     // Step
    int bank = 0;                      // Recall, Store: 0 Internal, 1 Card
    int preset = 0;                    // Recall, Store: 1..60
    bool meters = false;               // Subscribe
    int replyPort = 0;                 // OSC Subscribe: answers to this port of the sender (0: its own)
};

// The value of one control in an answer or an event.
struct ControlValue {
    std::string path;
    std::string text;    // as the editor shows it: "-3.5 dB"
    double number = 0;   // in the control's unit; the index for lists and switches
    int raw = 0;         // the unit's step value
};

struct PresetState {
    int bank = 0;         // 0 Internal, 1 Card
    int preset = 1;       // 1..60
    std::string name;     // without its padding
    bool edited = false;
    bool operator==(const PresetState&) const = default;
};

struct ChannelName {
    std::string path;  // "in/A", "out/1"
    std::string name;  // "INPUT A", "Center Low"
    bool operator==(const ChannelName&) const = default;
};

struct UnitState {
    std::string name;      // without its padding; "" when no unit
    int number = 0;        // 1..16; 0 when no unit
    int version = 0;       // major*100+minor
    int lock = 0;          // LOCK_PAGE, LOCK_GLOBAL bits
    bool linked = false;
    bool answering = false;
    PresetState preset;
    std::vector<ChannelName> channels;
    bool operator==(const UnitState&) const = default;
};

struct PresetEntry {
    int preset = 1;  // 1..60
    std::string name;
    bool locked = false;
};

struct ListEntry {
    ControlValue value;
    std::string name;  // "Output 1 Gain"
    std::string min;   // texts of the lowest and highest step
    std::string max;
};

struct Reply {
    bool ok = true;
    std::string error;                    // when !ok
    std::optional<ControlValue> value;    // Get, Set, Step
    std::optional<PresetState> preset;    // Recall, Store, PresetInfo
    std::optional<UnitState> unit;        // Unit
    std::vector<ListEntry> list;          // List
    std::vector<PresetEntry> internal, card;  // Presets
    std::string note;                     // a remark on success ("" none)

    static Reply Error(std::string text) {
        Reply r;
        r.ok = false;
        r.error = std::move(text);
        return r;
    }
};

// Levels of the nine meters (inputs A, B, C, outputs 1..6; 0..7) and the
// limiter marks of the outputs, as the last status answer left them.
struct MeterState {
    int levels[9] = {};
    bool limit[6] = {};
    bool operator==(const MeterState&) const = default;
};

// Texts of the errors.
inline constexpr const char* kLockedText = "Parameter is locked";
inline constexpr const char* kNoUnitText = "No unit linked";
inline constexpr const char* kNotAnsweringText = "Unit not answering";
inline constexpr const char* kTooLargeText = "Message too large";
inline constexpr const char* kTokenRequiredText = "Token required";
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

}  // namespace qsr::control

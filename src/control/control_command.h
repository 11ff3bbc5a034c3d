#pragma once
// A remote-control request as both protocols (OSC and JSON over a WebSocket)
// carry it, and its answer. The codecs (osc_codec.h, json_codec.h) turn
// messages into Commands and Replies into messages; ControlService carries
// the commands out. Every command is listed once, in CommandTable(): its
// names in both protocols, the shape of its arguments and its handler.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    System,       // the units and groups of the server
    Fade,         // a gain (or a group's trim) moved to a target over a time
    Auth,
    Clock,        // last: the client's clock, to learn its offset (JSON only); the table's tests count the kinds up to it
};

// Stable, machine-readable codes of the error answers. Clients test these,
// never the wording of the texts beside them.
enum class ErrorCode {
    None,
    TokenRequired,   // "token_required": authenticate first
    WrongToken,      // "wrong_token"
    ChallengeRequired,  // "challenge_required": a token in clear from beyond loopback; answer the challenge
    UnknownPath,     // "unknown_path": no control of that path
    UnknownCommand,  // "unknown_command": no command of that name or OSC address
    OutOfRange,      // "out_of_range": a number outside the control's (or the argument's) range
    BadValue,        // "bad_value": a value the control or command cannot take
    Locked,          // "locked": the unit is locked
    NoUnit,          // "no_unit": no unit linked
    NotAnswering,    // "not_answering": the unit linked does not answer (changes are not held for it)
    PresetEmpty,     // "preset_empty"
    PresetLocked,    // "preset_locked"
    NotRecalled,     // "not_recalled"
    NotStored,       // "not_stored"
    TooLarge,        // "too_large": the message is larger than the server reads
    BadMessage,      // "bad_message": not a request (malformed, a field missing or of the wrong type)
    TooLate,         // "too_late": reached the server after its deadline; not carried out
    NotSubscribed,   // "not_subscribed": an OSC list asked by a sender without a live subscription
    Internal,        // "internal": the server could not carry it out (out of memory)
    UnitRequired,    // "unit_required": a server of several units got a unit's command naming none
    UnknownUnit,     // "unknown_unit": no unit (or group) of that name
};
// "token_required", ...; "" for None.
const char* ErrorCodeName(ErrorCode code);

struct Command {
    CommandKind kind = CommandKind::Get;
    std::string path;                  // Get, Set, Step
    std::optional<double> number;      // Set: a number in the control's unit; Clock: the client's time (ms)
    std::optional<std::string> text;   // Set: a typed text; Store: the name; Auth: the token
    int steps = 1;                     // Step
    int bank = 0;                      // Recall, Store: 0 Internal, 1 Card
    int preset = 0;                    // Recall, Store: 1..60
    bool meters = false;               // Subscribe
    int replyPort = 0;                 // OSC Subscribe: answers to this port of the sender (0: its own)
    std::string unit;                  // the unit named by the request ("" none), as the client wrote it
    std::string group;                 // a group's command: its name; path is then "mute" or "gain"
    double seconds = 0;                // Fade: 0..600
    bool truth = false;                // Set, Fade: the value came as true/false (only a switch takes one)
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

// A unit of the server as `system` lists it.
struct SystemUnitEntry {
    std::string name;  // as the system gives it; the unit's own name on a server of one unnamed unit
    std::string port;
    int number = 0;
    bool linked = false;
    bool answering = false;
    int lock = 0;
};

// A group as `system` lists it and its events tell it.
struct GroupState {
    std::string name;
    std::vector<std::string> members;  // "left", "right/out/3"
    bool mute = false;                 // every member muted
    double trim = 0;                   // dB
    bool operator==(const GroupState&) const = default;
};

// What one member of a group did with a group's command.
struct MemberResult {
    std::string unit;
    std::string path;   // the control or command carried out on the unit ("out/3/mute", "mute_all", "recall")
    bool ok = true;
    ErrorCode code = ErrorCode::None;
    std::string error;
};

struct Reply {
    bool ok = true;
    std::string error;                    // when !ok
    ErrorCode code = ErrorCode::None;     // when !ok
    std::optional<ControlValue> value;    // Get, Set, Step
    std::optional<PresetState> preset;    // Recall, Store, PresetInfo
    std::optional<UnitState> unit;        // Unit
    std::vector<ListEntry> list;          // List
    std::vector<PresetEntry> internal, card;  // Presets
    std::string note;                     // a remark on success ("" none)
    std::optional<int64_t> time;          // Clock: the server's time (ms)
    std::string unitName;                 // the unit named by the request, as the system gives its name
    std::vector<SystemUnitEntry> units;   // System
    std::vector<GroupState> groups;       // System
    std::string groupName;                // a group's command: the group's name as the system gives it
    std::vector<MemberResult> members;    // a group's command
    std::vector<std::string> limited;     // a group's trim: members that hit an end of their range

    static Reply Error(ErrorCode code, std::string text) {
        Reply r;
        r.ok = false;
        r.code = code;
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
inline constexpr const char* kUnitRequiredText = "Unit required: this server has several units";
inline constexpr const char* kTooLargeText = "Message too large";
inline constexpr const char* kTokenRequiredText = "Token required";
inline constexpr const char* kWrongTokenText = "Wrong token";
inline constexpr const char* kChallengeRequiredText =
    "A token in clear is taken from this machine only: answer the challenge";
inline constexpr const char* kTooLateText = "Too late: not carried out";
inline constexpr const char* kNotSubscribedText =
    "The list goes to subscribers only: send /qsr/subscribe from this port first";
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// A step command moves a control by at most this many steps either way.
inline constexpr int kMaxSteps = 10000;
// How long after it was sent a command may still be carried out (ms): a
// JSON request may ask for another deadline within the bounds; OSC has the
// default.
inline constexpr int kDefaultDeadlineMs = 1000;
inline constexpr int kMinDeadlineMs = 50;
inline constexpr int kMaxDeadlineMs = 60000;

// The arguments a command takes, read alike by both codecs.
enum class ArgShape {
    None,          // nothing
    Path,          // a control path (get)
    PathValue,     // a path and a number or a typed text (set)
    PathSteps,     // a path and whole steps, -kMaxSteps..kMaxSteps (step)
    Slot,          // [bank] and a preset number (recall)
    SlotName,      // [bank], a preset number and a name (store)
    Subscription,  // meters on or off; OSC also a port for the events (subscribe)
    Token,         // the token (auth; JSON only)
    Time,          // the client's clock in ms (clock; JSON only)
    PathFade,      // a path, a target number and seconds 0..600 (fade)
};

// What an answer lists besides a value, a preset or the unit.
enum class Listing { None, Controls, Presets, System };

class ControlService;

struct CommandEntry {
    CommandKind kind;
    const char* json;  // "command" of a JSON request
    const char* osc;   // OSC address after "/qsr/"; nullptr: addressed by a control path, or none
    ArgShape args;
    Listing listing;
    // Carries the command out; nullptr for the server's own (subscriptions, auth).
    Reply (ControlService::*run)(const Command&);
};

// The longest a fade may take, in seconds.
inline constexpr double kMaxFadeSeconds = 600;

// Whether a word is one of the protocol's own (a command, a channel, an OSC
// address's first part), without regard to case: no unit or group takes it.
bool IsProtocolWord(std::string_view word);

// A group's path "group/NAME/REST" (the first word in any case): true with
// the group's name and REST ("mute", "gain", "recall"; "" when none); false
// and nothing changed for any other path, or one without a name.
bool SplitGroupPath(const std::string& path, std::string& group, std::string& rest);

// Every command, once.
std::span<const CommandEntry> CommandTable();
const CommandEntry* FindCommand(CommandKind kind);
const CommandEntry* FindJsonCommand(std::string_view name);
// rest: the OSC address after "/qsr/", without trailing slashes.
const CommandEntry* FindOscCommand(std::string_view rest);

}  // namespace qsr::control

/*
 * Holds the single table of remote-control commands and the lookups over it. Each row pairs a
 * CommandKind with its JSON name, its OSC address after "/qsr/" (or none), its argument shape,
 * what its answer lists and the ControlService member that runs it. Every lookup is a linear scan
 * of the sixteen rows that returns the first match. The file also names error codes and recognises
 * group paths and reserved protocol words.
 */
#include "control/control_command.h"

#include <array>
#include <cctype>

#include "control/control_service.h"

namespace qsr::control {

namespace {

using S = ControlService;

// Adding a command: a CommandKind, one row here and, when it takes new
// arguments, their reading in both codecs.
constexpr std::array<CommandEntry, 16> kCommands = {{
    {CommandKind::Get, "get", nullptr, ArgShape::Path, Listing::None, &S::Get},
    {CommandKind::Set, "set", nullptr, ArgShape::PathValue, Listing::None, &S::Set},
    {CommandKind::Step, "step", nullptr, ArgShape::PathSteps, Listing::None, &S::Step},
    {CommandKind::Recall, "recall", "preset/recall", ArgShape::Slot, Listing::None, &S::Recall},
    {CommandKind::Store, "store", "preset/store", ArgShape::SlotName, Listing::None, &S::Store},
    {CommandKind::MuteAll, "mute_all", "mute_all", ArgShape::None, Listing::None, &S::MuteAll},
    {CommandKind::UnmuteAll, "unmute_all", "unmute_all", ArgShape::None, Listing::None, &S::UnmuteAll},
    {CommandKind::List, "list", "list", ArgShape::None, Listing::Controls, &S::List},
    {CommandKind::Presets, "presets", "presets", ArgShape::None, Listing::Presets, &S::Presets},
    {CommandKind::PresetInfo, "preset", "preset", ArgShape::None, Listing::None, &S::PresetInfo},
    {CommandKind::Unit, "unit", "unit", ArgShape::None, Listing::None, &S::UnitInfo},
    {CommandKind::Subscribe, "subscribe", "subscribe", ArgShape::Subscription, Listing::None, nullptr},
    {CommandKind::Unsubscribe, "unsubscribe", "unsubscribe", ArgShape::None, Listing::None, nullptr},
    {CommandKind::System, "system", "system", ArgShape::None, Listing::System, nullptr},
    {CommandKind::Fade, "fade", nullptr, ArgShape::PathFade, Listing::None, &S::Fade},
    {CommandKind::Auth, "auth", nullptr, ArgShape::Token, Listing::None, nullptr},
}};

}  // namespace

// Gives the wire name of a code; None gives the empty string.
const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::TokenRequired: return "token_required";
    case ErrorCode::WrongToken: return "wrong_token";
    case ErrorCode::UnknownPath: return "unknown_path";
    case ErrorCode::UnknownCommand: return "unknown_command";
    case ErrorCode::OutOfRange: return "out_of_range";
    case ErrorCode::BadValue: return "bad_value";
    case ErrorCode::Locked: return "locked";
    case ErrorCode::NoUnit: return "no_unit";
    case ErrorCode::NotAnswering: return "not_answering";
    case ErrorCode::PresetEmpty: return "preset_empty";
    case ErrorCode::PresetLocked: return "preset_locked";
    case ErrorCode::NotRecalled: return "not_recalled";
    case ErrorCode::NotStored: return "not_stored";
    case ErrorCode::TooLarge: return "too_large";
    case ErrorCode::BadMessage: return "bad_message";
    case ErrorCode::TooLate: return "too_late";
    case ErrorCode::Internal: return "internal";
    case ErrorCode::UnitRequired: return "unit_required";
    case ErrorCode::UnknownUnit: return "unknown_unit";
    }
    // Reached by any code without a case of its own, which is then named "internal".
    return "internal";
}

std::span<const CommandEntry> CommandTable() { return kCommands; }

// Slashes at both ends are trimmed first. Then the first five characters must read "group" in any
// case, and the sixth must be '/'. Example: "/Group/stage/gain/" gives group "stage" and rest
// "gain"; "group/stage" gives rest ""; "group//gain" has an empty name and fails.
bool SplitGroupPath(const std::string& path, std::string& group, std::string& rest) {
    std::string_view p = path;
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    // Fewer than six characters cannot hold "group/"; this also keeps p[0..4] in range for the
    // loop below.
    if (p.size() < 6 || p.substr(5, 1) != "/") return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) != "group"[i]) return false;
    p.remove_prefix(6);
    const std::size_t slash = p.find('/');
    const std::string_view name = p.substr(0, slash);
    if (name.empty()) return false;
    // With no further slash the name runs to the end and REST is empty; otherwise REST keeps every
    // part after the name, so "group/g/a/b" gives "a/b".
    const std::string_view tail = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    // The tail is copied before either output is written, so the view is read while path is still
    // unchanged.
    std::string restOut(tail);
    group.assign(name);
    rest = std::move(restOut);
    return true;
}

// The word is lowered once, so case is ignored. Besides the fixed words, every JSON command name
// in the table counts, so a new row reserves its name without this list changing.
bool IsProtocolWord(std::string_view word) {
    // The commands, the first parts of OSC addresses and of control paths,
    // and the addresses of answers and events.
    static constexpr const char* kWords[] = {
        "in",   "out",       "setup",       "preset",   "presets",    "group",  "list",  "unit",  "system", "subscribe",
        "unsubscribe", "mute_all", "unmute_all", "meters", "limit", "error", "auth", "fade", "clock"};
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : kWords)
        if (lower == w) return true;
    for (const CommandEntry& c : kCommands)
        if (lower == c.json) return true;
    return false;
}

// Returns nullptr for a kind that has no row.
const CommandEntry* FindCommand(CommandKind kind) {
    for (const CommandEntry& c : kCommands)
        if (c.kind == kind) return &c;
    return nullptr;
}

// Matches the name exactly, case included.
const CommandEntry* FindJsonCommand(std::string_view name) {
    for (const CommandEntry& c : kCommands)
        if (name == c.json) return &c;
    return nullptr;
}

// Rows whose osc is nullptr (get, set, step, fade, auth) are skipped, so those never match here;
// the match is exact and case-sensitive.
const CommandEntry* FindOscCommand(std::string_view rest) {
    for (const CommandEntry& c : kCommands)
        if (c.osc && rest == c.osc) return &c;
    return nullptr;
}

}  // namespace qsr::control

/*
 * Turns request texts into Commands and turns replies and events back into JSON texts for the
 * control server. CommandFromJson runs a fixed order: size limit, nesting depth, parse with a
 * duplicate-key check, id, command name, "sent" and "deadline", then the arguments of the
 * command's ArgShape, then unit and group. Each step that fails gives a message and an ErrorCode;
 * any failure not given a code of its own is BadMessage. JsonReply and the Json*Event functions
 * build their objects through Dump, which never throws on bytes from the unit. A reply echoes the
 * request's id, and the command's Listing from its table entry decides which lists the answer
 * carries.
 */
#include "control/json_codec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "files/json_depth.h"
#include "model/model.h"

namespace qsr::control {

using nlohmann::json;

namespace {

// Requests never nest this deep, so deeper texts are refused before the parser sees them.
constexpr int kMaxDepth = 16;


// The global bit is tested first, so a lock with both bits reads "global".
const char* LockName(int lock) {
    if (lock & LOCK_GLOBAL) return "global";
    if (lock & LOCK_PAGE) return "page";
    return "none";
}

// JSON has no NaN or infinity, so a non-finite number is sent as 0.
json ValueJson(const ControlValue& v) {
    return json{{"path", v.path}, {"value", v.text}, {"number", std::isfinite(v.number) ? v.number : 0.0}, {"raw", v.raw}};
}

json PresetJson(const PresetState& p) {
    return json{{"bank", BankName(p.bank)}, {"preset", p.preset}, {"name", p.name}, {"edited", p.edited}};
}

// unitName: the system's name of the unit, inside the object, where the
// "unit" key of the message holds the object itself.
json UnitJson(const UnitState& u, const std::string& unitName = {}) {
    json channels = json::array();
    for (const ChannelName& c : u.channels) channels.push_back({{"path", c.path}, {"name", c.name}});
    json j{{"name", u.name},          {"number", u.number},       {"version", u.version},
           {"lock", LockName(u.lock)}, {"linked", u.linked},       {"answering", u.answering},
           {"preset", PresetJson(u.preset)}, {"channels", channels}};
    if (!unitName.empty()) j["unit"] = unitName;
    return j;
}

json MembersJson(const Reply& r) {
    json members = json::array();
    for (const MemberResult& m : r.members) {
        json item{{"unit", m.unit}, {"path", m.path}, {"result", m.ok ? "ok" : "error"}};
        if (!m.ok) {
            // A failed member with no code is reported as Internal, so every error carries a code.
            item["code"] = ErrorCodeName(m.code == ErrorCode::None ? ErrorCode::Internal : m.code);
            item["error"] = m.error;
        }
        members.push_back(std::move(item));
    }
    return members;
}

// What a group's answer lists, ok or not: each member's result, and for a
// trim the members that hit an end of their range.
void AddGroupResults(json& j, const Command& c, const Reply& r) {
    // Only group commands list members; a plain unit command adds nothing here.
    if (c.group.empty()) return;
    // The group's name as the reply gives it, falling back to the name the request used.
    j["group"] = r.groupName.empty() ? c.group : r.groupName;
    j["members"] = MembersJson(r);
    // The path is lowered so "Gain" and "GAIN" also report "limited" for a set or fade of a
    // group's gain.
    std::string part = c.path;
    for (char& ch : part) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c.kind == CommandKind::Set || c.kind == CommandKind::Fade) && part == "gain") j["limited"] = r.limited;
}

// Compact output (indent -1) with non-ASCII kept as UTF-8 rather than escaped.
std::string Dump(const json& j) {
    // Texts from the unit may hold any byte: never throw on invalid UTF-8.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The id was stored as the dumped text of the request's id, so parsing it back restores its JSON
// type; an empty or unparsable id answers as null.
json IdOf(const std::string& id) {
    if (id.empty()) return nullptr;
    json j = json::parse(id, nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
}

bool ReadBank(const json& j, int& bank, std::string& error) {
    if (!j.contains("bank")) return true;  // Internal
    const json& b = j["bank"];
    if (b.is_string()) {
        std::string s = b.get<std::string>();
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Names are matched after lowering, so "Card", "C" and "c" all give bank 1.
        if (s == "internal" || s == "i") bank = 0;
        else if (s == "card" || s == "c") bank = 1;
        else {
            error = "bank is \"internal\" or \"card\"";
            return false;
        }
        return true;
    }
    // Only integer 0 or 1 pass; a float such as 1.0 is not an integer here and is refused.
    if (b.is_number_integer() && (b.get<long long>() == 0 || b.get<long long>() == 1)) {
        bank = static_cast<int>(b.get<long long>());
        return true;
    }
    error = "bank is \"internal\" or \"card\"";
    return false;
}

bool ReadPreset(const json& j, int& preset, std::string& error) {
    if (!j.contains("preset") || !j["preset"].is_number_integer()) {
        error = "preset is a number 1..60";
        return false;
    }
    const long long n = j["preset"].get<long long>();
    // Values below -1 or above 1000 all become -1, so the number fits an int.
    preset = n < -1 || n > 1000 ? -1 : static_cast<int>(n);
    return true;
}

// Notes the first key given twice in one object: the parser would keep one
// of them silently, and a request must not mean something else than it reads.
json::parser_callback_t DuplicateKeyCheck(std::vector<std::set<std::string>>& open,
                                          std::optional<std::string>& duplicate) {
    // open is a stack with one key set per object being parsed; a key is checked only against its
    // own object, so nested objects may reuse a parent's keys.
    return [&open, &duplicate](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!open.empty()) open.pop_back();
        } else if (event == json::parse_event_t::key && !open.empty() && !duplicate) {
            std::string key = parsed.get<std::string>();
            // Only the first duplicate is kept: once set, later keys are not checked.
            if (!open.back().insert(key).second) duplicate = std::move(key);
        }
        return true;
    };
}

// Times are whole milliseconds on a client's own clock: any number a
// double holds exactly (so no client's clock is refused for its epoch).
constexpr double kMaxTimeMs = 9007199254740992.0;  // 2^53

// A time field: absent (true, nothing set), a number within range, or an
// error.
bool ReadTime(const json& j, const char* key, std::optional<int64_t>& out, std::string& error, ErrorCode& code) {
    if (!j.contains(key)) return true;
    const json& t = j[key];
    if (!t.is_number()) {
        error = std::string(key) + " is a time in ms";
        return false;
    }
    // The time is floored to whole milliseconds: 1500.7 gives 1500 and -0.5 gives -1.
    const double ms = t.get<double>();
    if (!std::isfinite(ms) || std::fabs(ms) > kMaxTimeMs) {
        error = std::string(key) + " is a time in ms (at most 2^53 either way)";
        code = ErrorCode::OutOfRange;
        return false;
    }
    out = static_cast<int64_t>(std::floor(ms));
    return true;
}

// "sent" and "deadline", which any request may carry.
bool ReadDeadline(const json& j, JsonRequest& out, std::string& error, ErrorCode& code) {
    // "sent" is optional and reuses ReadTime's limits and messages.
    if (!ReadTime(j, "sent", out.sentMs, error, code)) return false;
    if (!j.contains("deadline")) return true;
    const json& d = j["deadline"];
    if (!d.is_number()) {
        error = "deadline is a number of ms, 50..60000";
        return false;
    }
    const double ms = d.get<double>();
    if (!(ms >= kMinDeadlineMs && ms <= kMaxDeadlineMs)) {  // NaN too
        error = "deadline is a number of ms, 50..60000";
        code = ErrorCode::OutOfRange;
        return false;
    }
    // The fraction is dropped: 1234.9 gives a 1234 ms deadline.
    out.deadlineMs = static_cast<int>(ms);
    return true;
}

// The arguments of each shape in a request object.
bool ReadArgs(const json& j, const CommandEntry& entry, Command& c, std::string& error, ErrorCode& code) {
    // The command's JSON name, used so messages name the command that was sent.
    const std::string name = entry.json;
    auto needPath = [&] {
        if (!j.contains("path") || !j["path"].is_string()) {
            error = name + " needs a path";
            return false;
        }
        c.path = j["path"].get<std::string>();
        return true;
    };
    switch (entry.args) {
    case ArgShape::None: return true;
    case ArgShape::Path: return needPath();
    case ArgShape::PathValue: {
        if (!needPath()) return false;
        const json* v = j.contains("value") ? &j["value"] : nullptr;
        // Number, then boolean, then text are tried in that order; a boolean becomes 1 or 0 with
        // truth set so later steps can tell it was given as true or false.
        if (v && v->is_number()) c.number = v->get<double>();
        else if (v && v->is_boolean()) {
            c.number = v->get<bool>() ? 1.0 : 0.0;
            c.truth = true;
        }
        else if (v && v->is_string()) c.text = v->get<std::string>();
        else {
            error = "set needs a value (a number or a text)";
            return false;
        }
        return true;
    }
    case ArgShape::PathSteps: {
        if (!needPath()) return false;
        // Steps are optional: without them c.steps keeps its default.
        if (!j.contains("steps")) return true;
        const json& n = j["steps"];
        if (!n.is_number_integer()) {
            error = "steps is a whole number -10000..10000";
            return false;
        }
        // Unsigned and signed alike, without a cast that could wrap.
        const bool inRange = n.is_number_unsigned()
                                 ? n.get<std::uint64_t>() <= std::uint64_t{kMaxSteps}
                                 : n.get<std::int64_t>() >= -kMaxSteps && n.get<std::int64_t>() <= kMaxSteps;
        if (!inRange) {
            error = "steps is a whole number -10000..10000";
            code = ErrorCode::OutOfRange;
            return false;
        }
        // Safe to read as int64 here: the range check above already bounds both signed and
        // unsigned values to kMaxSteps.
        c.steps = static_cast<int>(n.get<std::int64_t>());
        return true;
    }
    case ArgShape::Slot:
    case ArgShape::SlotName:
        // A bad bank gets BadValue; a missing or non-integer preset keeps the default BadMessage.
        if (!ReadBank(j, c.bank, error)) {
            code = ErrorCode::BadValue;
            return false;
        }
        if (!ReadPreset(j, c.preset, error)) return false;
        if (entry.args == ArgShape::SlotName) {
            if (!j.contains("name") || !j["name"].is_string()) {
                error = "store needs a name";
                return false;
            }
            c.text = j["name"].get<std::string>();
        }
        return true;
    case ArgShape::Subscription:
        // "meters" is optional; when absent c.meters keeps its default.
        if (j.contains("meters")) {
            if (!j["meters"].is_boolean()) {
                error = "meters is true or false";
                return false;
            }
            c.meters = j["meters"].get<bool>();
        }
        return true;
    case ArgShape::PathFade: {
        if (!needPath()) return false;
        if (!j.contains("value") || !j["value"].is_number()) {
            error = "fade needs a value (the target number)";
            return false;
        }
        c.number = j["value"].get<double>();
        if (!j.contains("seconds") || !j["seconds"].is_number()) {
            error = "fade needs seconds (0..600)";
            return false;
        }
        c.seconds = j["seconds"].get<double>();
        // Written so that NaN fails the test too.
        if (!(c.seconds >= 0 && c.seconds <= kMaxFadeSeconds)) {
            error = "seconds is 0..600";
            code = ErrorCode::OutOfRange;
            return false;
        }
        return true;
    }
    case ArgShape::Token:
        if (!j.contains("token") || !j["token"].is_string()) {
            error = "auth needs a token";
            return false;
        }
        c.text = j["token"].get<std::string>();
        return true;
    case ArgShape::Time: {
        // ReadTime treats a missing key as success, so absence is refused separately here.
        std::optional<int64_t> time;
        if (!ReadTime(j, "time", time, error, code)) return false;
        if (!time) {
            error = "clock needs a time (ms)";
            return false;
        }
        // Whole milliseconds within 2^53 convert to double exactly.
        c.number = static_cast<double>(*time);
        return true;
    }
    }
    // Reached only for an ArgShape the switch does not list.
    return false;
}

// The unit a request names ("unit"), and the group: "group" (recall) or a
// path "group/NAME/mute", which becomes the group and its control's path.
bool ReadUnitAndGroup(const json& j, Command& c, std::string& error) {
    // Both keys are optional, and each must be a string when present.
    for (const char* key : {"unit", "group"}) {
        if (!j.contains(key)) continue;
        if (!j[key].is_string()) {
            error = std::string(key) + " is a name";
            return false;
        }
        (key[0] == 'u' ? c.unit : c.group) = j[key].get<std::string>();
    }
    // Runs after ReadArgs, so c.path already holds the request's path when it is split into group
    // and path.
    SplitGroupPath(c.path, c.group, c.path);
    return true;
}

bool ReadRequest(std::string_view text, JsonRequest& out, std::string& error, ErrorCode& code) {
    // The size is checked before any parsing, so an oversize text costs no parse.
    if (text.size() > kMaxMessageBytes) {
        error = kTooLargeText;
        code = ErrorCode::TooLarge;
        return false;
    }
    // Deeper nesting than a request ever has is refused before parsing.
    if (JsonNestedTooDeep(text, kMaxDepth)) {
        error = "Malformed JSON: nested too deep";
        return false;
    }
    std::vector<std::set<std::string>> open;
    std::optional<std::string> duplicate;
    // Parsing does not throw (last argument false); a failure gives a discarded value instead.
    const json j = json::parse(text.begin(), text.end(), DuplicateKeyCheck(open, duplicate), false);
    if (j.is_discarded()) {
        error = "Malformed JSON";
        return false;
    }
    // Arrays, numbers and other top-level values are refused.
    if (!j.is_object()) {
        error = "Not a JSON object";
        return false;
    }
    // The id first, so that even a refused request is answered with it (an
    // id given twice is answered with the one the parser kept).
    if (j.contains("id")) out.id = Dump(j["id"]);
    // The duplicate key is quoted cut to 64 characters.
    if (duplicate) {
        error = "Malformed JSON: the key \"" + duplicate->substr(0, 64) + "\" is given twice";
        return false;
    }
    if (!j.contains("command") || !j["command"].is_string()) {
        error = "Missing command";
        return false;
    }
    const std::string name = j["command"].get<std::string>();
    const CommandEntry* entry = FindJsonCommand(name);
    if (!entry) {
        error = "Unknown command " + name.substr(0, 64);
        code = ErrorCode::UnknownCommand;
        return false;
    }
    // The kind is set before the arguments are read, so it is filled in even when a later step
    // refuses the request.
    out.command.kind = entry->kind;
    if (!ReadDeadline(j, out, error, code)) return false;
    if (!ReadArgs(j, *entry, out.command, error, code)) return false;
    return ReadUnitAndGroup(j, out.command, error);
}

}  // namespace

const char* BankName(int bank) { return bank == 1 ? "card" : "internal"; }

bool CommandFromJson(std::string_view text, JsonRequest& out, std::string& error, ErrorCode* code) {
    // Resets out so nothing from an earlier request leaks into this one.
    out = JsonRequest{};
    // The default code for any failure that does not name its own.
    ErrorCode why = ErrorCode::BadMessage;
    const bool ok = ReadRequest(text, out, error, why);
    if (code) *code = ok ? ErrorCode::None : why;
    return ok;
}

std::string JsonReply(const JsonRequest& request, const Reply& r) {
    json j;
    // Every reply, ok or not, carries "id"; null when the request had none.
    j["id"] = IdOf(request.id);
    if (!r.ok) {
        j["result"] = "error";
        j["error"] = r.error;
        j["code"] = ErrorCodeName(r.code == ErrorCode::None ? ErrorCode::Internal : r.code);
        if (!r.unitName.empty()) j["unit"] = r.unitName;
        // A failed group command lists its members' results only when there are some.
        if (!r.members.empty()) AddGroupResults(j, request.command, r);
        return Dump(j);
    }
    j["result"] = "ok";
    if (!r.unitName.empty()) j["unit"] = r.unitName;
    AddGroupResults(j, request.command, r);
    // A kind with no table entry lists nothing extra.
    const CommandEntry* entry = FindCommand(request.command.kind);
    const Listing listing = entry ? entry->listing : Listing::None;
    if (r.value) {
        const json v = ValueJson(*r.value);
        // The value's fields go at the top level of the reply: "path", "value", "number" and
        // "raw".
        for (auto it = v.begin(); it != v.end(); ++it) j[it.key()] = it.value();
    }
    if (r.preset) j["preset"] = PresetJson(*r.preset);
    // A unit answer replaces the "unit" name string with the unit object, and the name moves
    // inside it.
    if (r.unit) j["unit"] = UnitJson(*r.unit, r.unitName);
    if (listing == Listing::Controls) {
        json list = json::array();
        for (const ListEntry& e : r.list) {
            json item = ValueJson(e.value);
            item["name"] = e.name;
            item["min"] = e.min;
            item["max"] = e.max;
            list.push_back(std::move(item));
        }
        j["controls"] = std::move(list);
    }
    if (listing == Listing::Presets) {
        // The two banks go under their BankName keys, "internal" and "card".
        for (int bank : {0, 1}) {
            json list = json::array();
            for (const PresetEntry& p : bank == 0 ? r.internal : r.card)
                list.push_back({{"preset", p.preset}, {"name", p.name}, {"locked", p.locked}});
            j[BankName(bank)] = std::move(list);
        }
    }
    if (listing == Listing::System) {
        json units = json::array(), groups = json::array();
        for (const SystemUnitEntry& u : r.units)
            units.push_back({{"name", u.name}, {"number", u.number}, {"port", u.port}, {"linked", u.linked},
                             {"answering", u.answering}, {"lock", LockName(u.lock)}});
        for (const GroupState& g : r.groups)
            groups.push_back({{"name", g.name}, {"members", g.members}, {"mute", g.mute}, {"trim", g.trim}});
        j["units"] = std::move(units);
        j["groups"] = std::move(groups);
    }
    if (!r.note.empty()) j["note"] = r.note;
    if (r.time) j["time"] = *r.time;
    return Dump(j);
}

std::string JsonError(const std::string& id, const std::string& text, ErrorCode code) {
    return Dump(json{{"id", IdOf(id)}, {"result", "error"}, {"error", text}, {"code", ErrorCodeName(code)}});
}

std::string JsonError(const std::string& id, const std::string& text) {
    // The code is chosen by comparing the text with kTooLargeText: TooLarge for that text,
    // BadMessage for any other.
    return JsonError(id, text, text == kTooLargeText ? ErrorCode::TooLarge : ErrorCode::BadMessage);
}

std::string JsonChangeEvent(const ControlValue& v, const std::string& unitName) {
    json j = ValueJson(v);
    j["event"] = "change";
    if (!unitName.empty()) j["unit"] = unitName;
    return Dump(j);
}

std::string JsonUnitEvent(const UnitState& u, const std::string& unitName) {
    return Dump(json{{"event", "unit"}, {"unit", UnitJson(u, unitName)}});
}

std::string JsonPresetsEvent(const std::string& unitName) {
    json j{{"event", "presets"}};
    if (!unitName.empty()) j["unit"] = unitName;
    return Dump(j);
}

std::string JsonMetersEvent(const MeterState& m, const std::string& unitName) {
    json in = json::array(), out = json::array(), limit = json::array();
    // Levels 0..2 are the inputs and 3..8 the outputs, matching the nine levels setLevel accepts.
    for (int i = 0; i < 3; ++i) in.push_back(m.levels[i]);
    for (int i = 3; i < 9; ++i) out.push_back(m.levels[i]);
    for (bool on : m.limit) limit.push_back(on);
    json j{{"event", "meters"}, {"in", in}, {"out", out}, {"limit", limit}};
    if (!unitName.empty()) j["unit"] = unitName;
    return Dump(j);
}

std::string JsonGroupEvent(const GroupState& g) {
    return Dump(json{{"event", "group"}, {"group", g.name}, {"mute", g.mute}, {"trim", g.trim}});
}

}  // namespace qsr::control

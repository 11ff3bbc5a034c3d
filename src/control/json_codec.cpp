#include "control/json_codec.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "model/model.h"

namespace qsr::control {

using nlohmann::json;

namespace {

constexpr int kMaxDepth = 16;

// Deeper nesting than a request ever has is refused before parsing.
bool NestedTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

const char* LockName(int lock) {
    if (lock & LOCK_GLOBAL) return "global";
    if (lock & LOCK_PAGE) return "page";
    return "none";
}

json ValueJson(const ControlValue& v) {
    return json{{"path", v.path}, {"value", v.text}, {"number", std::isfinite(v.number) ? v.number : 0.0}, {"raw", v.raw}};
}

json PresetJson(const PresetState& p) {
    return json{{"bank", BankName(p.bank)}, {"preset", p.preset}, {"name", p.name}, {"edited", p.edited}};
}

json UnitJson(const UnitState& u) {
    json channels = json::array();
    for (const ChannelName& c : u.channels) channels.push_back({{"path", c.path}, {"name", c.name}});
    return json{{"name", u.name},          {"number", u.number},       {"version", u.version},
                {"lock", LockName(u.lock)}, {"linked", u.linked},       {"answering", u.answering},
                {"preset", PresetJson(u.preset)}, {"channels", channels}};
}

std::string Dump(const json& j) {
    // Texts from the unit may hold any byte: never throw on invalid UTF-8.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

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
        if (s == "internal" || s == "i") bank = 0;
        else if (s == "card" || s == "c") bank = 1;
        else {
            error = "bank is \"internal\" or \"card\"";
            return false;
        }
        return true;
    }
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
    preset = n < -1 || n > 1000 ? -1 : static_cast<int>(n);
    return true;
}

}  // namespace

const char* BankName(int bank) { return bank == 1 ? "card" : "internal"; }

bool CommandFromJson(std::string_view text, JsonRequest& out, std::string& error) {
    out = JsonRequest{};
    if (text.size() > kMaxMessageBytes) {
        error = kTooLargeText;
        return false;
    }
    if (NestedTooDeep(text)) {
        error = "Malformed JSON: nested too deep";
        return false;
    }
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        error = "Malformed JSON";
        return false;
    }
    if (!j.is_object()) {
        error = "Not a JSON object";
        return false;
    }
    if (j.contains("id")) out.id = Dump(j["id"]);
    if (!j.contains("command") || !j["command"].is_string()) {
        error = "Missing command";
        return false;
    }
    const std::string name = j["command"].get<std::string>();
    Command& c = out.command;
    auto needPath = [&] {
        if (!j.contains("path") || !j["path"].is_string()) {
            error = name + " needs a path";
            return false;
        }
        c.path = j["path"].get<std::string>();
        return true;
    };
    if (name == "get") {
        c.kind = CommandKind::Get;
        return needPath();
    }
    if (name == "set") {
        c.kind = CommandKind::Set;
        if (!needPath()) return false;
        const json* v = j.contains("value") ? &j["value"] : nullptr;
        if (v && v->is_number()) c.number = v->get<double>();
        else if (v && v->is_boolean()) c.number = v->get<bool>() ? 1.0 : 0.0;
        else if (v && v->is_string()) c.text = v->get<std::string>();
        else {
            error = "set needs a value (a number or a text)";
            return false;
        }
        return true;
    }
    if (name == "step") {
        c.kind = CommandKind::Step;
        if (!needPath()) return false;
        if (j.contains("steps")) {
            if (!j["steps"].is_number_integer() || std::llabs(j["steps"].get<long long>()) > 10000) {
                error = "steps is a whole number -10000..10000";
                return false;
            }
            c.steps = static_cast<int>(j["steps"].get<long long>());
        }
        return true;
    }
    if (name == "recall" || name == "store") {
        c.kind = name == "recall" ? CommandKind::Recall : CommandKind::Store;
        if (!ReadBank(j, c.bank, error) || !ReadPreset(j, c.preset, error)) return false;
        if (c.kind == CommandKind::Store) {
            if (!j.contains("name") || !j["name"].is_string()) {
                error = "store needs a name";
                return false;
            }
            c.text = j["name"].get<std::string>();
        }
        return true;
    }
    if (name == "subscribe") {
        c.kind = CommandKind::Subscribe;
        if (j.contains("meters")) {
            if (!j["meters"].is_boolean()) {
                error = "meters is true or false";
                return false;
            }
            c.meters = j["meters"].get<bool>();
        }
        return true;
    }
    if (name == "auth") {
        c.kind = CommandKind::Auth;
        if (!j.contains("token") || !j["token"].is_string()) {
            error = "auth needs a token";
            return false;
        }
        c.text = j["token"].get<std::string>();
        return true;
    }
    static const std::pair<const char*, CommandKind> kPlain[] = {
        {"mute_all", CommandKind::MuteAll}, {"unmute_all", CommandKind::UnmuteAll}, {"list", CommandKind::List},
        {"presets", CommandKind::Presets},  {"preset", CommandKind::PresetInfo},    {"unit", CommandKind::Unit},
        {"unsubscribe", CommandKind::Unsubscribe}};
    for (const auto& [n, kind] : kPlain)
        if (name == n) {
            c.kind = kind;
            return true;
        }
    error = "Unknown command " + name.substr(0, 64);
    return false;
}

std::string JsonReply(const JsonRequest& request, const Reply& r) {
    json j;
    j["id"] = IdOf(request.id);
    if (!r.ok) {
        j["result"] = "error";
        j["error"] = r.error;
        return Dump(j);
    }
    j["result"] = "ok";
    if (r.value) {
        const json v = ValueJson(*r.value);
        for (auto it = v.begin(); it != v.end(); ++it) j[it.key()] = it.value();
    }
    if (r.preset) j["preset"] = PresetJson(*r.preset);
    if (r.unit) j["unit"] = UnitJson(*r.unit);
    if (request.command.kind == CommandKind::List) {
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
    if (request.command.kind == CommandKind::Presets) {
        for (int bank : {0, 1}) {
            json list = json::array();
            for (const PresetEntry& p : bank == 0 ? r.internal : r.card)
                list.push_back({{"preset", p.preset}, {"name", p.name}, {"locked", p.locked}});
            j[BankName(bank)] = std::move(list);
        }
    }
    if (!r.note.empty()) j["note"] = r.note;
    return Dump(j);
}

std::string JsonError(const std::string& id, const std::string& text) {
    return Dump(json{{"id", IdOf(id)}, {"result", "error"}, {"error", text}});
}

std::string JsonChangeEvent(const ControlValue& v) {
    json j = ValueJson(v);
    j["event"] = "change";
    return Dump(j);
}

std::string JsonUnitEvent(const UnitState& u) { return Dump(json{{"event", "unit"}, {"unit", UnitJson(u)}}); }

std::string JsonPresetsEvent() { return Dump(json{{"event", "presets"}}); }

std::string JsonMetersEvent(const MeterState& m) {
    json in = json::array(), out = json::array(), limit = json::array();
    for (int i = 0; i < 3; ++i) in.push_back(m.levels[i]);
    for (int i = 3; i < 9; ++i) out.push_back(m.levels[i]);
    for (bool on : m.limit) limit.push_back(on);
    return Dump(json{{"event", "meters"}, {"in", in}, {"out", out}, {"limit", limit}});
}

}  // namespace qsr::control

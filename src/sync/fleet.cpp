#include "sync/fleet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace qsr {

std::string TrimUnitName(std::string_view name) {
    std::string s(name);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string FleetFolderName(int deviceId, std::string_view name) {
    std::string safe;
    for (char ch : TrimUnitName(name)) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        // A run of odd bytes becomes one '_'.
        if (plain)
            safe += static_cast<char>(c);
        else if (safe.empty() || safe.back() != '_')
            safe += '_';
    }
    // No dots or blanks-made-underscores at the ends: "..", trailing dots
    // (refused by some file systems) and hidden folders cannot arise.
    auto edge = [](char c) { return c == '.' || c == '_'; };
    while (!safe.empty() && edge(safe.front())) safe.erase(safe.begin());
    while (!safe.empty() && edge(safe.back())) safe.pop_back();
    if (safe.empty()) safe = "unit";
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d-", std::clamp(deviceId, 0, 99));
    return prefix + safe;
}

int FleetFolderDeviceId(std::string_view folder) {
    if (folder.size() < 3 || folder[2] != '-') return 0;
    if (folder[0] < '0' || folder[0] > '9' || folder[1] < '0' || folder[1] > '9') return 0;
    const int n = (folder[0] - '0') * 10 + (folder[1] - '0');
    return n >= 1 && n <= 16 ? n : 0;
}

std::optional<std::set<int>> ParseUnitList(std::string_view text, std::string* error) {
    std::set<int> out;
    auto bad = [&](const std::string& why) -> std::optional<std::set<int>> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto number = [](std::string_view s, int& n) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty() || s.size() > 2) return false;
        n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 16;
    };
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view part = text.substr(start, comma - start);
        const size_t dash = part.find('-');
        int from = 0, to = 0;
        if (dash == std::string_view::npos) {
            if (!number(part, from)) return bad("'" + std::string(part) + "' is not a device ID 1..16");
            to = from;
        } else if (!number(part.substr(0, dash), from) || !number(part.substr(dash + 1), to) || to < from) {
            return bad("'" + std::string(part) + "' is not a range of device IDs 1..16");
        }
        for (int n = from; n <= to; ++n) out.insert(n);
        start = comma + 1;
    }
    return out;
}

bool FleetManifest::allOk() const {
    return std::all_of(units.begin(), units.end(), [](const FleetUnitRecord& u) { return u.ok(); });
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

namespace {

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (len && i + len <= s.size()) {
                for (size_t k = 1; k < len; ++k)
                    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 0;
            } else {
                len = 0;
            }
            if (len) {
                out.append(s.substr(i, len));
                i += len - 1;
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

// A small reader for the JSON this file writes: objects, arrays, strings,
// numbers, true, false, null. Depth is bounded; anything else is an error.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}
    bool Read(JsonValue& v, std::string& error) {
        if (!Value(v, 0)) {
            error = error_.empty() ? "not JSON" : error_;
            return false;
        }
        Space();
        if (pos_ != s_.size()) {
            error = "unexpected text after the end";
            return false;
        }
        return true;
    }

private:
    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool Fail(const char* why) {
        if (error_.empty()) error_ = std::string(why) + " at byte " + std::to_string(pos_);
        return false;
    }
    bool Literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return Fail("unknown word");
        pos_ += word.size();
        return true;
    }
    bool Hex4(unsigned& out) {
        if (pos_ + 4 > s_.size()) return Fail("short \\u escape");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return Fail("bad \\u escape");
        }
        return true;
    }
    static void Utf8(unsigned cp, std::string& out) {
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else {
            if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | (cp >> 12));
            } else {
                out += static_cast<char>(0xF0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            }
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    bool String(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    // Below 0x100 one byte: what the writer made of a byte
                    // that was not UTF-8 (or a control character).
                    if (cp < 0x100) {
                        out += static_cast<char>(cp);
                    } else if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        unsigned low = 0;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
                        Utf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), out);
                    } else {
                        Utf8(cp, out);
                    }
                    break;
                }
                default: return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    bool Value(JsonValue& v, int depth) {
        if (depth > 16) return Fail("nested too deeply");
        Space();
        if (pos_ >= s_.size()) return Fail("unexpected end");
        const char c = s_[pos_];
        if (c == '{') {
            v.type = JsonValue::Type::Object;
            ++pos_;
            Space();
            if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
            for (;;) {
                Space();
                if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a key");
                std::string key;
                if (!String(key)) return false;
                Space();
                if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected ':'");
                ++pos_;
                if (!Value(v.object[key], depth + 1)) return false;
                Space();
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
                return Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.type = JsonValue::Type::Array;
            ++pos_;
            Space();
            if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
            for (;;) {
                v.array.emplace_back();
                if (!Value(v.array.back(), depth + 1)) return false;
                Space();
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
                return Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            return String(v.string);
        }
        if (c == 't') { v.type = JsonValue::Type::Bool; v.boolean = true; return Literal("true"); }
        if (c == 'f') { v.type = JsonValue::Type::Bool; return Literal("false"); }
        if (c == 'n') return Literal("null");
        const size_t start = pos_;
        while (pos_ < s_.size() && (std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos))
            ++pos_;
        if (pos_ == start) return Fail("unexpected character");
        try {
            v.number = std::stod(std::string(s_.substr(start, pos_ - start)));
        } catch (...) {
            return Fail("bad number");
        }
        v.type = JsonValue::Type::Number;
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
    std::string error_;
};

const JsonValue* Member(const JsonValue& v, const char* key, JsonValue::Type type) {
    if (v.type != JsonValue::Type::Object) return nullptr;
    const auto it = v.object.find(key);
    return it != v.object.end() && it->second.type == type ? &it->second : nullptr;
}

std::string StringMember(const JsonValue& v, const char* key) {
    const JsonValue* m = Member(v, key, JsonValue::Type::String);
    return m ? m->string : std::string();
}

std::vector<std::string> StringList(const JsonValue& v, const char* key) {
    std::vector<std::string> out;
    if (const JsonValue* m = Member(v, key, JsonValue::Type::Array))
        for (const JsonValue& item : m->array)
            if (item.type == JsonValue::Type::String) out.push_back(item.string);
    return out;
}

}  // namespace

std::string FleetManifestJson(const FleetManifest& manifest) {
    std::string out = "{\n";
    out += "  \"date\": " + JsonString(manifest.date) + ",\n";
    out += "  \"port\": " + JsonString(manifest.port) + ",\n";
    out += std::string("  \"all_ok\": ") + (manifest.allOk() ? "true" : "false") + ",\n";
    out += "  \"units\": [";
    for (size_t i = 0; i < manifest.units.size(); ++i) {
        const FleetUnitRecord& u = manifest.units[i];
        out += std::string(i ? "," : "") + "\n    {\"device\": " + std::to_string(u.deviceId) +
               ", \"name\": " + JsonString(u.name) + ", \"version\": " + JsonString(u.version) +
               ", \"key\": " + JsonString(u.key) + ", \"folder\": " + JsonString(u.folder) +
               ",\n     \"files\": " + JsonList(u.files) + ", \"failed\": " + JsonList(u.failed) + "}";
    }
    out += manifest.units.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool ParseFleetManifest(std::string_view json, FleetManifest& out, std::string* error) {
    JsonValue root;
    std::string why;
    if (!JsonReader(json).Read(root, why)) {
        if (error) *error = why;
        return false;
    }
    const JsonValue* units = Member(root, "units", JsonValue::Type::Array);
    if (!units) {
        if (error) *error = "no list of units";
        return false;
    }
    out = FleetManifest{};
    out.date = StringMember(root, "date");
    out.port = StringMember(root, "port");
    for (const JsonValue& u : units->array) {
        const JsonValue* device = Member(u, "device", JsonValue::Type::Number);
        if (!device || device->number < 1 || device->number > 16) {
            if (error) *error = "a unit without a device ID 1..16";
            return false;
        }
        FleetUnitRecord r;
        r.deviceId = static_cast<int>(device->number);
        r.name = StringMember(u, "name");
        r.version = StringMember(u, "version");
        r.key = StringMember(u, "key");
        r.folder = StringMember(u, "folder");
        r.files = StringList(u, "files");
        r.failed = StringList(u, "failed");
        out.units.push_back(std::move(r));
    }
    return true;
}

// ---------------------------------------------------------------------------
// restore checks
// ---------------------------------------------------------------------------

RestoreVerdict DecideRestore(bool unitFound, std::string_view expectedName, std::string_view unitName, bool locked,
                             bool force) {
    if (!unitFound) return RestoreVerdict::Missing;
    if (locked) return RestoreVerdict::Locked;
    if (!force && TrimUnitName(expectedName) != TrimUnitName(unitName)) return RestoreVerdict::NameDiffers;
    return RestoreVerdict::Go;
}

std::string RestoreVerdictText(RestoreVerdict verdict, int deviceId, std::string_view expectedName,
                               std::string_view unitName) {
    const std::string unit = "unit " + std::to_string(deviceId);
    switch (verdict) {
        case RestoreVerdict::Go: return unit + ": restored";
        case RestoreVerdict::Missing: return unit + " (" + TrimUnitName(expectedName) + ") did not answer";
        case RestoreVerdict::Locked: return unit + " (" + TrimUnitName(unitName) + ") is locked: refused";
        case RestoreVerdict::NameDiffers:
            return unit + " is named \"" + TrimUnitName(unitName) + "\", the backup \"" +
                   TrimUnitName(expectedName) + "\": refused (--force sends it anyway)";
    }
    return unit;
}

}  // namespace qsr

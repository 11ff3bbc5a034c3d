#include "sync/fleet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace qsr {

std::string TrimUnitName(std::string_view name) {
    // Only trailing blanks and NULs are removed; leading ones stay, so "FOH  \0\0" gives "FOH".
    std::string s(name);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string FleetFolderName(int deviceId, std::string_view name) {
    std::string safe;
    for (char ch : TrimUnitName(name)) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: device 3 and "FOH LEFT " become "FOH LEFT" after trimming, then "FOH_LEFT",
        // then "03-FOH_LEFT"; "..a  b" becomes "..a_b" and, after the ends are stripped, "a_b".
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
    // The ID is clamped to 0..99 so the prefix is always two digits and a dash, which fits the
    // 8-byte buffer.
    std::snprintf(prefix, sizeof prefix, "%02d-", std::clamp(deviceId, 0, 99));
    return prefix + safe;
}

int FleetFolderDeviceId(std::string_view folder) {
    // Example: "03-FOH_LEFT" gives 3; "00-X", "17-X" and "3-X" give 0, as does any name without a
    // dash at byte 2.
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
        // Blanks around a number are allowed, but more than two digits is refused even with
        // leading zeros, so "016" does not give 16.
        if (s.empty() || s.size() > 2) return false;
        n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 16;
    };
    size_t start = 0;
    // The loop runs while start <= size, so an empty text or a trailing comma yields an empty
    // part, which number() refuses; after the last part, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view part = text.substr(start, comma - start);
        // A part with a dash is a range: both ends must be IDs and must not descend, so "5-3"
        // fails while "3-3" gives one ID.
        const size_t dash = part.find('-');
        int from = 0, to = 0;
        if (dash == std::string_view::npos) {
            if (!number(part, from)) return bad("'" + std::string(part) + "' is not a device ID 1..16");
            to = from;
        } else if (!number(part.substr(0, dash), from) || !number(part.substr(dash + 1), to) || to < from) {
            return bad("'" + std::string(part) + "' is not a range of device IDs 1..16");
        }
        // Repeated or overlapping IDs merge in the set: "1-3,2" gives {1,2,3}.
        for (int n = from; n <= to; ++n) out.insert(n);
        start = comma + 1;
    }
    return out;
}

bool FleetManifest::allOk() const {
    // An empty list of units counts as all ok.
    return std::all_of(units.begin(), units.end(), [](const FleetUnitRecord& u) { return u.ok(); });
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

namespace {

using nlohmann::json;

// The length of the UTF-8 character at s[i] when it is one a JSON text may
// carry as it is (well formed, not a control character); 0 otherwise.
size_t PlainCharLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // For ASCII, a printable byte is one character; control characters and DEL return 0 and are
    // escaped by the writer.
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    size_t len = 0;
    unsigned cp = 0;
    // The lead byte fixes the length and its payload bits; a stray continuation byte (10xxxxxx) or
    // a lead byte for more than 4 bytes returns 0.
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is not plain.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr unsigned kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, code points past U+10FFFF and surrogates are refused. C0 80 decodes to 0,
    // below the least value 0x80 for two bytes, so it is not plain; E2 82 AC is U+20AC, so its
    // length is 3.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Escapes of single bytes: the writer turns every byte that is not part of
// a plain character into \u00XX, and the reader turns \u00XX back into that
// one byte. The JSON library reads \u0080..\u00FF as two-byte characters,
// so before it reads them each is marked with a NUL in front (and a real NUL
// doubled); UnmarkBytes undoes that on the strings read.
std::string MarkByteEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < text.size();) {
        // A backslash as the last byte cannot start an escape, so it is copied.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        if (text[i + 1] == 'u' && i + 6 <= text.size() && text[i + 2] == '0' && text[i + 3] == '0' && hex(text[i + 4]) &&
            hex(text[i + 5])) {
            const unsigned v = static_cast<unsigned>(std::stoul(std::string(text.substr(i + 4, 2)), nullptr, 16));
            if (v == 0 || v >= 0x80) out += "\\u0000";
            out.append(text.substr(i, 6));
            i += 6;
            continue;
        }
        // Copying the escaped character together with its backslash keeps an escaped backslash
        // followed by "u00e9" from being taken for an escape.
        out.append(text.substr(i, 2));  // any other escape, "\\" included, as it is
        i += 2;
    }
    return out;
}

std::string UnmarkBytes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A NUL as the last byte has nothing after it, so it is copied.
        if (s[i] != '\0' || i + 1 >= s.size()) {
            out += s[i];
        } else if (s[i + 1] == '\0') {
            out += '\0';
            ++i;
        } else if (i + 2 < s.size()) {
            // U+0080..U+00FF as two bytes: the byte itself.
            const auto hi = static_cast<unsigned char>(s[i + 1]), lo = static_cast<unsigned char>(s[i + 2]);
            // Example: the library gives U+00E9 as C3 A9; (0xC3 & 3) << 6 is 0xC0, and with 0xA9 &
            // 0x3F = 0x29 the byte written is 0xE9.
            out += static_cast<char>(((hi & 0x03) << 6) | (lo & 0x3F));
            i += 2;
        }
    }
    return out;
}

std::string StringMember(const json& v, const char* key) {
    const auto it = v.find(key);
    // A missing key or a value of another type gives an empty string rather than a failure.
    return it != v.end() && it->is_string() ? UnmarkBytes(it->get<std::string>()) : std::string();
}

std::vector<std::string> StringList(const json& v, const char* key) {
    std::vector<std::string> out;
    const auto it = v.find(key);
    // Items that are not strings are skipped, so the list may be shorter than the JSON array.
    if (it != v.end() && it->is_array())
        for (const json& item : *it)
            if (item.is_string()) out.push_back(UnmarkBytes(item.get<std::string>()));
    return out;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    // Items are joined on one line with ", ", so the items a and b give ["a", "b"].
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

}  // namespace

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t end = i;
        while (end < s.size()) {
            const size_t len = PlainCharLength(s, end);
            if (!len) break;
            end += len;
        }
        if (end > i) {
            const std::string quoted =
                json(std::string(s.substr(i, end - i))).dump(-1, ' ', false, json::error_handler_t::replace);
            out.append(quoted, 1, quoted.size() - 2);
            i = end;
        }
        if (i < s.size()) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[i]));
            out += buf;
            ++i;
        }
    }
    return out + "\"";
}

std::string FleetManifestJson(const FleetManifest& manifest) {
    // One unit a line pair, so that a manifest reads (and diffs) well.
    std::string out = "{\n";
    out += "  \"date\": " + JsonString(manifest.date) + ",\n";
    out += "  \"port\": " + JsonString(manifest.port) + ",\n";
    // all_ok is derived from the units when written and is not read back by ParseFleetManifest.
    out += std::string("  \"all_ok\": ") + (manifest.allOk() ? "true" : "false") + ",\n";
    out += "  \"units\": [";
    for (size_t i = 0; i < manifest.units.size(); ++i) {
        const FleetUnitRecord& u = manifest.units[i];
        out += std::string(i ? "," : "") + "\n    {\"device\": " + std::to_string(u.deviceId) +
               ", \"name\": " + JsonString(u.name) + ", \"version\": " + JsonString(u.version) +
               ", \"key\": " + JsonString(u.key) + ", \"folder\": " + JsonString(u.folder) +
               ",\n     \"files\": " + JsonList(u.files) + ", \"failed\": " + JsonList(u.failed) + "}";
    }
    // An empty list closes as "[]" on the same line.
    out += manifest.units.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool ParseFleetManifest(std::string_view text, FleetManifest& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // Deep nesting is refused before the JSON library parses the text.
    if (JsonNestedTooDeep(text, 16)) return fail("nested too deeply");
    json root;
    try {
        // Read as written first, so that a fault is reported where it is.
        root = json::parse(text.begin(), text.end());
        // The second parse reads the marked text, whose byte offsets differ from the file's, which
        // is why the first parse is the one that reports where a fault is.
        root = json::parse(MarkByteEscapes(text));
    } catch (const json::parse_error& e) {
        return fail("not JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        return fail("not JSON");
    }
    if (!root.is_object()) return fail("not a JSON object");
    const auto units = root.find("units");
    if (units == root.end() || !units->is_array()) return fail("no list of units");
    FleetManifest read;
    read.date = StringMember(root, "date");
    read.port = StringMember(root, "port");
    for (const json& u : *units) {
        const auto device = u.is_object() ? u.find("device") : u.end();
        // Every unit needs a numeric device from 1 to 16; one bad unit fails the whole manifest
        // and leaves out unchanged.
        if (!u.is_object() || device == u.end() || !device->is_number() || *device < 1 || *device > 16)
            return fail("a unit without a device ID 1..16");
        FleetUnitRecord r;
        r.deviceId = device->get<int>();
        r.name = StringMember(u, "name");
        r.version = StringMember(u, "version");
        r.key = StringMember(u, "key");
        r.folder = StringMember(u, "folder");
        r.files = StringList(u, "files");
        r.failed = StringList(u, "failed");
        read.units.push_back(std::move(r));
    }
    // out is replaced only once every unit has been read.
    out = std::move(read);
    return true;
}

// ---------------------------------------------------------------------------
// restore checks
// ---------------------------------------------------------------------------

RestoreVerdict DecideRestore(bool unitFound, std::string_view expectedName, std::string_view unitName, bool locked,
                             bool force) {
    // The order matters: a missing unit is reported before a lock, and force overrides only a name
    // difference, never a lock.
    if (!unitFound) return RestoreVerdict::Missing;
    if (locked) return RestoreVerdict::Locked;
    // Names are compared after trimming, so trailing blanks and NULs in either name do not make
    // them differ.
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
    // Reached only for a value outside the four verdicts.
    return unit;
}

}  // namespace qsr

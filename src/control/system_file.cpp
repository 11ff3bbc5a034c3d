/*
 * Reads and checks the file that describes a control system of units and groups, and the
 * NAME=PORT[@N] option for one unit. ParseSystemFile bounds the text's size and nesting, parses it
 * as JSON and checks each unit and group field by field. It then hands the result to CheckSystem
 * for the rules across entries: unique names without regard to case, one unit per port as PortKey
 * compares them, and group members that name known units and channels. Every function that fills
 * an out parameter does so only after all checks pass, and reports the first problem found in
 * error.
 */
#include "control/system_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

#include "control/control_command.h"
#include "control/control_paths.h"
#include "control/control_system.h"
#include "files/json_depth.h"
#include "link/net_port.h"
#include "link/transport.h"

namespace qsr::control {

namespace {

using nlohmann::json;

// Checked against the raw text before any parsing.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "in/A", "out/1" ...: the channels a group member may name, in lower case.
const std::set<std::string>& ChannelNames() {
    // Built once, on the first call, from the addressable controls. Empty channel paths and
    // "setup" are left out, and every name is lower-cased so members can be compared without
    // regard to case.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const ControlAddress& a : AddressableControls()) {
            const std::string channel = ChannelPath(a.modix);
            if (!channel.empty() && channel != "setup") out.insert(Lower(channel));
        }
        return out;
    }();
    return names;
}

// An IPv6 address literal in one spelling (eight groups of four hex digits;
// an IPv4 address inside it in dotted form, and an IPv4-mapped address as
// the IPv4 address itself), so that "::1" and "0:0:0:0:0:0:0:1" compare
// equal. nullopt for anything else, which compares by its text.
std::optional<std::string> CanonicalIpv6(std::string_view text) {
    // No colon means an IPv4 address or a name, which the caller compares by text.
    if (text.find(':') == std::string_view::npos) return std::nullopt;
    std::string zone;
    // A zone after '%' is kept, lower-cased, and appended to the result unchanged.
    if (const size_t pct = text.find('%'); pct != std::string_view::npos) {
        zone = Lower(text.substr(pct));
        text = text.substr(0, pct);
    }
    // Groups before a "::" go to head and those after it to tail; the gap is later filled with
    // zeros.
    std::vector<uint16_t> head, tail;
    bool gap = false;
    std::vector<uint16_t>* groups = &head;
    size_t pos = 0;
    if (text.starts_with("::")) {
        gap = true;
        groups = &tail;
        pos = 2;
    }
    while (pos < text.size()) {
        const size_t end = std::min(text.find(':', pos), text.size());
        const std::string_view part = text.substr(pos, end - pos);
        if (part.find('.') != std::string_view::npos && end == text.size()) {
            // The last 32 bits as an IPv4 address.
            unsigned bytes[4];
            int used = 0;
            const std::string dotted(part);
            if (std::sscanf(dotted.c_str(), "%3u.%3u.%3u.%3u%n", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &used) != 4 ||
                used != static_cast<int>(dotted.size()) || bytes[0] > 255 || bytes[1] > 255 || bytes[2] > 255 ||
                bytes[3] > 255)
                return std::nullopt;
            groups->push_back(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
            groups->push_back(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]));
            pos = end;
            break;
        }
        // Each group is one to four hex digits; an empty part comes from ":::" or a single leading
        // ':'.
        if (part.empty() || part.size() > 4 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        groups->push_back(static_cast<uint16_t>(std::stoul(std::string(part), nullptr, 16)));
        pos = end;
        if (pos == text.size()) break;
        // A second "::" makes the address unreadable.
        if (text.substr(pos, 2) == "::") {
            if (gap) return std::nullopt;
            gap = true;
            groups = &tail;
            pos += 2;
        } else {
            ++pos;  // one ':'
            // A single trailing ':' is refused.
            if (pos == text.size()) return std::nullopt;
        }
    }
    const size_t count = head.size() + tail.size();
    // With a gap, at most seven groups may be written, since the gap stands for at least one zero
    // group; without a gap, exactly eight.
    if (gap ? count > 7 : count != 8) return std::nullopt;
    std::vector<uint16_t> all = head;
    // Zeros fill the gap: "::1" becomes seven zero groups followed by 0001.
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
    const bool mapped = std::all_of(all.begin(), all.begin() + 5, [](uint16_t g) { return g == 0; }) && all[5] == 0xffff;
    char buf[64];
    if (mapped) {
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", all[6] >> 8, all[6] & 0xffu, all[7] >> 8, all[7] & 0xffu);
        return buf + zone;
    }
    std::string out;
    for (uint16_t g : all) {
        // Each group is written as four lower-case hex digits, separated by ':'.
        std::snprintf(buf, sizeof buf, "%s%04x", out.empty() ? "" : ":", g);
        out += buf;
    }
    return out + zone;
}

// What a port name comes to for comparing: "net:host:port" (an address
// literal in one spelling), "com:N" or the path without repeated or trailing
// slashes.
std::string PortKey(std::string_view name) {
    // Each kind of name gets its own prefix, so a network name never equals a path.
    const std::string text(name);
    if (LooksLikeNetPortName(text)) {
        if (const auto net = ParseNetPortName(text))
            return "net:" + CanonicalIpv6(net->host).value_or(Lower(net->host)) + ":" + std::to_string(net->port);
        // A network-looking name that does not parse is compared by its exact text.
        return "bad:" + text;
    }
    // COM names compare by number, whatever spelling ParseComName accepts.
    if (const auto com = ParseComName(text)) return "com:" + std::to_string(*com);
    std::string path;
    // Runs of '/' collapse to one, and trailing ones are dropped unless the path is just "/":
    // "/dev//a/" gives "/dev/a". The path keeps its case.
    for (char c : text) {
        if (c == '/' && !path.empty() && path.back() == '/') continue;
        path += c;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return "path:" + path;
}

// Empty text is refused, network-looking and COM-looking names must parse, and anything else is
// taken as a path; "" means the port is acceptable.
std::string PortFault(std::string_view port) {
    if (port.empty()) return "the port must not be empty";
    std::string why;
    const std::string text(port);
    if (LooksLikeNetPortName(text) && !ParseNetPortName(text, &why)) return why;
    if (LooksLikeComName(text) && !ParseComName(text)) return text + ": COM numbers are 1..16";
    return {};
}

// Refuses any key of `object` outside `known`.
bool OnlyKnownKeys(const json& object, std::initializer_list<const char*> known, const std::string& where,
                   std::string& error) {
    // The first unknown key ends the check, and the message lists every known key after the where
    // prefix.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; })) {
            std::string list;
            for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
            error = where + "unknown key '" + it.key() + "' (known: " + list + ")";
            return false;
        }
    }
    return true;
}

// Only checks that "name" is present and is a string; its content is judged by the caller.
bool ReadName(const json& object, const std::string& where, std::string& out, std::string& error) {
    const auto it = object.find("name");
    if (it == object.end()) {
        error = where + "no name";
        return false;
    }
    if (!it->is_string()) {
        error = where + "the name must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace

// Both return "" when the name is acceptable, which is how their callers test them.
std::string UnitNameFault(std::string_view name) { return ControlSystem::NameProblem(name, "unit"); }

std::string GroupNameFault(std::string_view name) { return ControlSystem::NameProblem(name, "group"); }

bool SamePortName(std::string_view a, std::string_view b) { return PortKey(a) == PortKey(b); }

// The name ends at the first '=', so only the port may contain '='.
bool ParseUnitOption(std::string_view text, SystemUnit& out, std::string& error) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        error = "'" + std::string(text) + "' is not NAME=PORT or NAME=PORT@N";
        return false;
    }
    SystemUnit unit;
    unit.name = std::string(text.substr(0, eq));
    std::string port(text.substr(eq + 1));
    // "@N" at the end is the device number; an '@' followed by anything
    // else belongs to the port's name.
    const size_t at = port.rfind('@');
    // Only the last '@' is considered.
    if (at != std::string::npos) {
        const std::string number = port.substr(at + 1);
        const bool digits = !number.empty() &&
                            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            // Leading zeros are the number's ("@0003" is 3), however many.
            const size_t first = std::min(number.find_first_not_of('0'), number.size());
            const std::string significant = number.substr(first);
            // More than two significant digits become 99, which is out of range, so stoi never
            // sees a long number; all zeros give 0, which is refused too.
            unit.device = significant.empty() ? 0 : significant.size() > 2 ? 99 : std::stoi(significant);
            if (unit.device < 1 || unit.device > 16) {
                error = "'" + std::string(text) + "': the device number is 1..16";
                return false;
            }
            port.erase(at);
        } else if (number.empty()) {
            error = "'" + std::string(text) + "': a device number 1..16 follows '@'";
            return false;
        }
    }
    unit.port = port;
    if (std::string why = UnitNameFault(unit.name); !why.empty()) {
        error = "'" + std::string(text) + "': " + why;
        return false;
    }
    if (std::string why = PortFault(unit.port); !why.empty()) {
        error = "'" + std::string(text) + "': " + why;
        return false;
    }
    out = std::move(unit);
    return true;
}

// Each unit is compared with every earlier one, so a clash is found at the later unit. Names are
// compared without regard to case, and ports through SamePortName.
bool CheckSystem(const SystemFile& system, std::string& error) {
    if (system.units.empty()) {
        error = "no units";
        return false;
    }
    for (size_t i = 0; i < system.units.size(); ++i) {
        const SystemUnit& u = system.units[i];
        for (size_t k = 0; k < i; ++k) {
            const SystemUnit& before = system.units[k];
            if (Lower(before.name) == Lower(u.name)) {
                error = "unit name '" + u.name + "' is used twice (names are compared without regard to case)";
                return false;
            }
            if (SamePortName(before.port, u.port)) {
                error = "units '" + before.name + "' and '" + u.name + "' are both on " + u.port +
                        ": each unit needs a line of its own";
                return false;
            }
        }
    }
    auto findUnit = [&](std::string_view name) {
        return std::any_of(system.units.begin(), system.units.end(),
                           [&](const SystemUnit& u) { return Lower(u.name) == Lower(name); });
    };
    // A group name must differ from every earlier group's name and from every unit's name, all
    // without regard to case.
    for (size_t g = 0; g < system.groups.size(); ++g) {
        const SystemGroup& group = system.groups[g];
        const std::string where = "group '" + group.name + "': ";
        for (size_t k = 0; k < g; ++k) {
            if (Lower(system.groups[k].name) == Lower(group.name)) {
                error = "group name '" + group.name + "' is used twice (names are compared without regard to case)";
                return false;
            }
        }
        if (findUnit(group.name)) {
            error = "group name '" + group.name + "' is the name of a unit (names are compared without regard to case)";
            return false;
        }
        if (group.members.empty()) {
            error = where + "no members";
            return false;
        }
        // A member named twice, or a channel of a unit that is in the
        // group whole, would be moved twice by the group's trim.
        std::set<std::string> seen, wholeUnits;
        // Whole units are gathered before members are checked, so "U/in/A" is refused whether it
        // comes before or after "U".
        for (const std::string& member : group.members)
            if (member.find('/') == std::string::npos) wholeUnits.insert(Lower(member));
        for (const std::string& member : group.members) {
            const size_t slash = member.find('/');
            // Without a slash, the member names a unit whole: substr(0, npos) takes all of it.
            const std::string unit = member.substr(0, slash);
            if (!findUnit(unit)) {
                error = where + "member '" + member + "' names unit '" + unit + "', which the system does not have";
                return false;
            }
            // The key is the lower-cased unit, with "/channel" added for a channel, so "U1/IN/A"
            // and "u1/in/a" count as the same member.
            std::string key = Lower(unit);
            if (slash != std::string::npos) {
                const std::string channel = Lower(member.substr(slash + 1));
                if (!ChannelNames().count(channel)) {
                    error = where + "member '" + member + "': '" + member.substr(slash + 1) +
                            "' is not a channel (in/A, in/B, in/C, in/Sum, out/1 .. out/6)";
                    return false;
                }
                if (wholeUnits.count(key)) {
                    error = where + "member '" + member + "' is in the group already with its whole unit";
                    return false;
                }
                key += "/" + channel;
            }
            if (!seen.insert(key).second) {
                error = where + "member '" + member + "' is named twice";
                return false;
            }
        }
    }
    return true;
}

bool ParseSystemFile(std::string_view text, SystemFile& out, std::string& error) {
    // Size is checked first, then nesting depth on the raw text, both before the JSON parser sees
    // it.
    if (text.size() > kMaxFileBytes) {
        error = "larger than 1 MiB: not a system file";
        return false;
    }
    if (JsonNestedTooDeep(text, 8)) {
        error = "nested too deeply: not a system file";
        return false;
    }
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        error = "not JSON (at byte " + std::to_string(e.byte) + ")";
        return false;
    } catch (const json::exception&) {
        error = "not JSON";
        return false;
    }
    if (!root.is_object()) {
        error = "not a JSON object";
        return false;
    }
    // Only "units" and "groups" may appear at the top level; "units" must be a list, and "groups"
    // is optional.
    if (!OnlyKnownKeys(root, {"units", "groups"}, "", error)) return false;
    const auto units = root.find("units");
    if (units == root.end() || !units->is_array()) {
        error = "no list of units (\"units\": [...])";
        return false;
    }
    SystemFile read;
    for (size_t i = 0; i < units->size(); ++i) {
        const json& u = (*units)[i];
        // Until the name is read, errors name the unit by its index; afterwards they name it by
        // its name.
        const std::string where = "units[" + std::to_string(i) + "]: ";
        if (!u.is_object()) {
            error = where + "not an object {\"name\", \"port\", \"device\"}";
            return false;
        }
        if (!OnlyKnownKeys(u, {"name", "port", "device"}, where, error)) return false;
        SystemUnit unit;
        if (!ReadName(u, where, unit.name, error)) return false;
        if (std::string why = UnitNameFault(unit.name); !why.empty()) {
            error = where + why;
            return false;
        }
        const std::string named = "unit '" + unit.name + "': ";
        const auto port = u.find("port");
        if (port == u.end() || !port->is_string()) {
            error = named + (port == u.end() ? "no port" : "the port must be a text");
            return false;
        }
        unit.port = port->get<std::string>();
        if (std::string why = PortFault(unit.port); !why.empty()) {
            error = named + why;
            return false;
        }
        // device is optional; when present it must be an integer in 1..16, so 2.0 or "3" is
        // refused.
        if (const auto device = u.find("device"); device != u.end()) {
            if (!device->is_number_integer() || device->get<long long>() < 1 || device->get<long long>() > 16) {
                error = named + "the device number is a whole number 1..16, not " + device->dump();
                return false;
            }
            unit.device = device->get<int>();
        }
        read.units.push_back(std::move(unit));
    }
    if (const auto groups = root.find("groups"); groups != root.end()) {
        if (!groups->is_array()) {
            error = "\"groups\" must be a list";
            return false;
        }
        for (size_t i = 0; i < groups->size(); ++i) {
            const json& g = (*groups)[i];
            const std::string where = "groups[" + std::to_string(i) + "]: ";
            if (!g.is_object()) {
                error = where + "not an object {\"name\", \"members\"}";
                return false;
            }
            if (!OnlyKnownKeys(g, {"name", "members"}, where, error)) return false;
            SystemGroup group;
            if (!ReadName(g, where, group.name, error)) return false;
            if (std::string why = GroupNameFault(group.name); !why.empty()) {
                error = where + why;
                return false;
            }
            const auto members = g.find("members");
            if (members == g.end() || !members->is_array()) {
                error = "group '" + group.name + "': no list of members (\"members\": [...])";
                return false;
            }
            // Here members are only required to be strings; an empty list passes, and CheckSystem
            // refuses it along with its other rules.
            for (const json& m : *members) {
                if (!m.is_string()) {
                    error = "group '" + group.name + "': a member must be a text, not " + m.dump();
                    return false;
                }
                group.members.push_back(m.get<std::string>());
            }
            read.groups.push_back(std::move(group));
        }
    }
    // read is built apart and moved into out only when CheckSystem passes, so out is untouched on
    // any error.
    if (!CheckSystem(read, error)) return false;
    out = std::move(read);
    return true;
}

}  // namespace qsr::control

/*
 * Keeps the units a control server serves and the groups across them, checks their names, and
 * finds either by name without regard to case. The default constructor makes a named system. The
 * two single-unit constructors make an unnamed one holding one unit with an empty name. AddUnit
 * and AddGroup both check through NewNameProblem first and add nothing on a refusal. Services made
 * here live in owned_, and each Unit keeps raw pointers to its host and service. A group's members
 * are looked up among units already added, so units must be added before any group that names
 * them.
 */
#include "control/control_system.h"

#include <cctype>

#include "control/control_command.h"
#include "control/control_paths.h"
#include "control/control_service.h"
#include "model/model.h"

namespace qsr::control {

// Lengths must match, then each byte is compared after std::tolower, so only ASCII letters fold:
// "Amp-1" equals "AMP-1".
bool ControlSystem::SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// The channel a member names after its unit ("out/3", "IN/a"), as
// ChannelPath writes it; "" when it names none a group can hold.
std::string MemberChannel(std::string_view text) {
    // Tries every channel from kInputAModix to kLastOutputModix and returns ChannelPath's own
    // spelling, so a member typed "OUT/3" is kept as ChannelPath writes it.
    for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix) {
        const std::string channel = ChannelPath(modix);
        if (ControlSystem::SameName(text, channel)) return channel;
    }
    return {};
}

}  // namespace

ControlSystem::ControlSystem() = default;

// The service lives in owned_ through a unique_ptr, so the Unit's pointer stays valid when owned_
// later grows.
ControlSystem::ControlSystem(ControlHost& single) : named_(false) {
    owned_.push_back(std::make_unique<ControlService>(single));
    units_.push_back(Unit{"", "", &single, owned_.back().get()});
}

// The caller's service is not put in owned_: it must outlive this system.
ControlSystem::ControlSystem(ControlService& single) : named_(false) {
    units_.push_back(Unit{"", "", &single.host(), &single});
}

ControlSystem::~ControlSystem() = default;

std::string ControlSystem::NameProblem(std::string_view name, const char* what) {
    if (name.empty()) return std::string("a ") + what + " name is needed: it must not be empty";
    // The name quoted in messages is cut to kMaxNameLength + 8 characters, so an overlong name
    // still shows why it is refused without flooding the text.
    const std::string shown(name.substr(0, kMaxNameLength + 8));
    if (name.size() > kMaxNameLength) return std::string(what) + " name '" + shown + "' is longer than 32 characters";
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return std::string(what) + " name '" + shown + "' may hold only letters, digits, '-' and '_'";
    // A unit named so would make /qsr/NAME/... ambiguous.
    if (IsProtocolWord(name)) return std::string(what) + " name '" + shown + "' is a word of the protocol's addresses";
    return {};
}

// Units and groups share one namespace, so a group can never take a unit's name in any case.
bool ControlSystem::NameTaken(std::string_view name) const { return FindUnit(name) || FindGroup(name); }

std::string ControlSystem::NewNameProblem(std::string_view name, const char* what) const {
    // An unnamed system takes no units or groups, so every add is refused before the name is
    // looked at.
    if (!named_) return "This server serves one unit without a name";
    if (std::string why = NameProblem(name, what); !why.empty()) return why;
    if (NameTaken(name)) return "The name \"" + std::string(name) + "\" is given twice";
    return {};
}

bool ControlSystem::AddUnit(const std::string& name, ControlHost& host, std::string port, std::string& error) {
    error = NewNameProblem(name, "unit");
    if (!error.empty()) return false;
    owned_.push_back(std::make_unique<ControlService>(host));
    units_.push_back(Unit{name, std::move(port), &host, owned_.back().get()});
    return true;
}

bool ControlSystem::AddGroup(const std::string& name, const std::vector<std::string>& members, std::string& error) {
    error = NewNameProblem(name, "group");
    if (!error.empty()) return false;
    if (members.empty()) {
        error = "The group \"" + name + "\" has no members";
        return false;
    }
    Group g;
    g.name = name;
    for (const std::string& text : members) {
        // Everything before the first slash is the unit; with no slash, substr(0, npos) takes the
        // whole text as a whole-unit member.
        const std::size_t slash = text.find('/');
        const std::string unitName = text.substr(0, slash);
        const auto u = FindUnit(unitName);
        if (!u) {
            error = "Group \"" + name + "\": no unit \"" + unitName.substr(0, 40) + "\"";
            return false;
        }
        // The member keeps the unit's name as given to AddUnit, not as typed in the member text.
        GroupMember m{units_[*u].name, {}};
        if (slash != std::string::npos) {
            m.channel = MemberChannel(std::string_view(text).substr(slash + 1));
            if (m.channel.empty()) {
                error = "Group \"" + name + "\": \"" + text.substr(0, 60) + "\" is no channel (out/1..out/6, in/A..in/Sum)";
                return false;
            }
        }
        // A member is a duplicate if it repeats a unit and channel, or if it pairs a whole unit
        // with one of that unit's "out/" channels, which the whole unit already covers. "amp" with
        // "amp/out/2" is refused; "amp" with "amp/in/A" is kept.
        for (const GroupMember& other : g.members)
            if (other.unit == m.unit && (other.channel == m.channel ||
                                         (other.channel.empty() && m.channel.rfind("out/", 0) == 0) ||
                                         (m.channel.empty() && other.channel.rfind("out/", 0) == 0))) {
                error = "Group \"" + name + "\": \"" + text.substr(0, 60) + "\" is a member twice";
                return false;
            }
        g.members.push_back(std::move(m));
    }
    // The group is stored only after every member passed, so a refusal leaves groups_ unchanged.
    groups_.push_back(std::move(g));
    return true;
}

std::optional<std::size_t> ControlSystem::FindUnit(std::string_view name) const {
    for (std::size_t i = 0; i < units_.size(); ++i)
        if (!units_[i].name.empty() && SameName(units_[i].name, name)) return i;
    return std::nullopt;
}

std::optional<std::size_t> ControlSystem::FindGroup(std::string_view name) const {
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (SameName(groups_[i].name, name)) return i;
    return std::nullopt;
}

}  // namespace qsr::control

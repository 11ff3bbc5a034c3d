#pragma once
// ControlSystem: the units one remote-control server serves, by name, and
// the groups across them. Each unit has its own host (its model, banks,
// link) and its own ControlService, so a command for one unit goes through
// that unit's edit gateway as the user's edit, and one lost unit never holds
// up another. ControlServer routes commands by the unit they name and keeps
// what it told subscribers per unit.
//
// A system built with AddUnit is "named": its addresses may carry the unit
// (OSC /qsr/NAME/..., JSON "unit"), its events always name it, and with
// several units a unit's command must name one. A system made from a single
// host or service without a name is the plain one-unit server: nothing is
// named, and it answers exactly as a server of one unit always has.
//
// Plain C++ (no Qt); built before the server and kept unchanged while it
// serves (units and groups are added first).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qsr::control {

class ControlHost;
class ControlService;

// A member of a group: a whole unit (its six outputs) or one channel of it.
struct GroupMember {
    std::string unit;     // the unit's name as the system gives it
    std::string channel;  // "" = the whole unit, else "out/3", "in/A" (as ChannelPath writes it)
};

class ControlSystem {
public:
    // Lowest and highest trim of a group, in dB.
    static constexpr double kTrimMin = -60.0;
    static constexpr double kTrimMax = 20.0;
    static constexpr std::size_t kMaxNameLength = 32;

    struct Unit {
        std::string name;  // as given ("" in an unnamed system)
        std::string port;  // what the unit is reached by, for `system` ("" unknown)
        ControlHost* host = nullptr;
        ControlService* service = nullptr;
    };
    struct Group {
        std::string name;
        std::vector<GroupMember> members;
    };

    // An empty named system: add units (and groups) before serving it.
    ControlSystem();
    // The plain one-unit server's system: one unnamed unit with its own service.
    explicit ControlSystem(ControlHost& single);
    // The same over a service that the caller owns (and keeps alive).
    explicit ControlSystem(ControlService& single);
    ~ControlSystem();
    ControlSystem(const ControlSystem&) = delete;
    ControlSystem& operator=(const ControlSystem&) = delete;

    // Adds a unit named name (1..32 of A-Z a-z 0-9 _ -, not one of the
    // protocol's words, unique without regard to case among units and
    // groups), served through host, reached by port (shown by `system`).
    // false with the reason in error; nothing is added then.
    bool AddUnit(const std::string& name, ControlHost& host, std::string port, std::string& error);
    // Adds a group of members "unit" (the whole unit) or "unit/out/N",
    // "unit/in/X" of units already added (names in any case); its name
    // follows the rules of a unit's name. false with the reason in error.
    bool AddGroup(const std::string& name, const std::vector<std::string>& members, std::string& error);

    // Whether addresses and events carry the unit's name: a system built with
    // AddUnit (even of one unit), not the plain one-unit server.
    bool several() const { return named_; }

    std::size_t unitCount() const { return units_.size(); }
    Unit& unit(std::size_t i) { return units_[i]; }
    const Unit& unit(std::size_t i) const { return units_[i]; }
    std::size_t groupCount() const { return groups_.size(); }
    const Group& group(std::size_t i) const { return groups_[i]; }

    // The unit or group of a name, without regard to case; nullopt if none.
    std::optional<std::size_t> FindUnit(std::string_view name) const;
    std::optional<std::size_t> FindGroup(std::string_view name) const;

    // "" when name may name a unit or a group (1..32 letters, digits, '-' and
    // '_', none of the protocol's own words), else why not; what ("unit",
    // "group") says which in the text. The system file's reader asks the same.
    static std::string NameProblem(std::string_view name, const char* what);
    // Names compare without regard to case.
    static bool SameName(std::string_view a, std::string_view b);

private:
    // NameProblem, or that the name is taken or this system names nothing.
    std::string NewNameProblem(std::string_view name, const char* what) const;
    bool NameTaken(std::string_view name) const;

    bool named_ = true;
    std::vector<Unit> units_;
    std::vector<Group> groups_;
    std::vector<std::unique_ptr<ControlService>> owned_;
};

}  // namespace qsr::control

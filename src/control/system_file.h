#pragma once
// The units and groups one `qsr-tool serve` drives: read from a system file
// (--system FILE) or from --unit NAME=PORT[@N] options.
//
//   {
//     "units":  [{"name": "left", "port": "/dev/ttyUSB0", "device": 1}, ...],
//     "groups": [{"name": "mains", "members": ["left", "subs/out/3"]}, ...]
//   }
//
// Every fault is refused with a message naming what is wrong and where
// ("units[2]: ..."): a file that is not JSON, a key this reader does not
// know, a unit without a name or a port, a name used twice (names compare
// without regard to case), a device number outside 1..16, a group naming a
// unit or channel the system does not have, and two units on one port (a
// unit per line: the unit's link mode is that of a single editor on its
// line).

#include <string>
#include <string_view>
#include <vector>

namespace qsr::control {

struct SystemUnit {
    std::string name;  // as given
    std::string port;  // device path, COMn, socket://HOST:PORT or rfc2217://HOST:PORT
    int device = 1;    // 1..16 as the editor shows it
};

struct SystemGroup {
    std::string name;
    std::vector<std::string> members;  // "left", "left/out/3", "subs/in/A"
};

struct SystemFile {
    std::vector<SystemUnit> units;
    std::vector<SystemGroup> groups;
};

// A unit's or a group's name: 1..32 letters, digits, '-' and '_', none of
// the protocol's own words. "" when it is good, else why not. (Units and
// groups share one set of names: CheckSystem refuses a group named as a unit.)
std::string UnitNameFault(std::string_view name);
std::string GroupNameFault(std::string_view name);

// Whether two port names lead to one line: network ports by host and port
// (whatever their scheme), COMn by number, device paths by their text with
// repeated and trailing slashes dropped.
bool SamePortName(std::string_view a, std::string_view b);

// Reads a system file's text; false with why in `error`.
bool ParseSystemFile(std::string_view text, SystemFile& out, std::string& error);

// Reads one --unit option, "NAME=PORT" or "NAME=PORT@N"; false with why.
bool ParseUnitOption(std::string_view text, SystemUnit& out, std::string& error);

// The checks across units and groups (names used twice, shared ports,
// members the system does not have); ParseSystemFile runs them, and
// `serve` runs them on the units of its --unit options.
bool CheckSystem(const SystemFile& system, std::string& error);

}  // namespace qsr::control

#pragma once
// Why a serial device cannot be opened for lack of permission, in words a
// user can act on. On Linux serial devices belong to the group "dialout";
// a user outside it cannot open them.
//
// Call PortPermissionHint(path) when opening a port failed and show the
// text (when not empty) beside the error.

#include <string>

namespace qsr {

// What the system says about a device file and the user.
struct PortAccess {
    bool exists = false;
    bool canReadWrite = false;     // the user may open it for reading and writing
    std::string group;             // the device file's group ("dialout"); empty when unknown
    bool inGroup = false;          // the running program has that group
    bool listedInGroup = false;    // the user is a member in the group database (maybe since the last login)
};

// The hint for a device: empty when the device is missing or can be opened,
// else what to do ("... add yourself to the group dialout ... log in again").
std::string PermissionHintText(const std::string& path, const PortAccess& access);

// Looks the device up and returns PermissionHintText for it. Never throws.
PortAccess QueryPortAccess(const std::string& path);
std::string PortPermissionHint(const std::string& path);

}  // namespace qsr

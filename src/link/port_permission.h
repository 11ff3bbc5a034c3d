#pragma once
// Why a serial device cannot be opened for lack of permission, in words a
// user can act on. On Linux serial devices belong to the group "dialout";
// a user outside it cannot open them.
//
// Call PortPermissionHint(path) when opening a port failed and show the
// text (when not empty) beside the error.

#include <optional>
#include <string>
#include <vector>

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

// --- a port held by another program ----------------------------------------
// A serial device is taken when another program has it open or holds its
// UUCP lock file ("LCK..ttyUSB0" in /var/lock or /run/lock, the holder's
// process id inside). The program is named where the system tells.

struct PortHolder {
    int pid = 0;           // 0: not known
    std::string program;   // /proc/<pid>/comm; empty when not known
};

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
std::string LockFileName(const std::string& path);
// The process id a lock file names (text, as UUCP and Qt write it, or a
// 4-byte binary number); 0 when there is none.
int LockFilePid(const std::string& contents);

// Where to look: the lock folders, and the process table (another process
// with the device open, this one excepted).
struct PortHolderSearch {
    std::vector<std::string> lockDirs = {"/var/lock", "/run/lock", "/var/lock/lockdev", "/var/spool/locks",
                                         "/var/spool/uucp", "/etc/locks", "/tmp", "/var/tmp"};
    std::string procDir = "/proc";
    int ownPid = 0;  // 0: this process
};
// The live process holding the device, if one can be found.
std::optional<PortHolder> FindPortHolder(const std::string& path, const PortHolderSearch& where = {});

// "<path> is in use by another program (<name>, process <pid>)..."; without
// a holder only that another program has it.
std::string PortBusyText(const std::string& path, const std::optional<PortHolder>& holder);

}  // namespace qsr

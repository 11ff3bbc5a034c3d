// Permission hints for serial devices.

#include "link/port_permission.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qsr {

std::string PermissionHintText(const std::string& path, const PortAccess& access) {
    // No hint for a missing device or one already usable; an unknown group name falls back to
    // "dialout" in the text.
    if (!access.exists || access.canReadWrite) return {};
    const std::string group = access.group.empty() ? std::string("dialout") : access.group;
    // inGroup means the running process already holds the group, so only the device's mode is left
    // to check. listedInGroup without inGroup means the group database names the user but the
    // running session lacks the group.
    if (access.inGroup)
        return "You have no permission to open " + path + ", although you are in the group '" + group +
               "'. Check the device's permissions (ls -l " + path + ").";
    if (access.listedInGroup)
        return "You have no permission to open " + path + ". You were added to the group '" + group +
               "', but that takes effect only after you log out and in again.";
    return "You have no permission to open " + path + ". Serial ports belong to the group '" + group +
           "'; add yourself to it (sudo usermod -aG " + group + " $USER), then log out and in again.";
}

PortAccess QueryPortAccess(const std::string& path) {
    PortAccess a;
#if defined(__unix__) || defined(__APPLE__)
    struct stat st {};
    // A path that cannot be stat'ed leaves every field false, which PermissionHintText turns into
    // no hint.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return a;
    a.exists = true;
    a.canReadWrite = ::access(path.c_str(), R_OK | W_OK) == 0;
    if (const struct group* g = ::getgrgid(st.st_gid)) {
        a.group = g->gr_name;
        // listedInGroup compares the group's member list with the effective user's name, so
        // membership only through the user's primary group is not seen here.
        for (char** m = g->gr_mem; m && *m; ++m) {
            const struct passwd* pw = ::getpwuid(::geteuid());
            if (pw && std::strcmp(*m, pw->pw_name) == 0) a.listedInGroup = true;
        }
    }
    // inGroup covers the effective group and the supplementary groups; getgroups(0, nullptr)
    // returns their count, which sizes the second call.
    if (::getegid() == st.st_gid) a.inGroup = true;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        if (::getgroups(n, groups.data()) == n)
            for (gid_t gid : groups) a.inGroup = a.inGroup || gid == st.st_gid;
    }
#else
    (void)path;
#endif
    return a;
}

std::string PortPermissionHint(const std::string& path) { return PermissionHintText(path, QueryPortAccess(path)); }

// ---------------------------------------------------------------------------
// A port held by another program
// ---------------------------------------------------------------------------

std::string LockFileName(const std::string& path) {
    // "/dev/ttyUSB0" gives "LCK..ttyUSB0"; the remaining slashes become underscores, so
    // "/dev/serial/by-id/x" gives "LCK..serial_by-id_x".
    std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

int LockFilePid(const std::string& contents) {
    size_t i = 0;
    while (i < contents.size() && (contents[i] == ' ' || contents[i] == '\t')) ++i;
    long pid = 0;
    size_t digits = 0;
    for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9' && digits < 10; ++i, ++digits)
        pid = pid * 10 + (contents[i] - '0');
    if (digits > 0) return pid > 0 && pid <= 0x3FFFFFFF ? static_cast<int>(pid) : 0;
    // Without digits, a file of exactly four bytes is read as a native-endian int32.
    if (contents.size() == 4) {  // the old binary form
        int32_t binary = 0;
        std::memcpy(&binary, contents.data(), 4);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

namespace {

#if defined(__unix__) || defined(__APPLE__)
// Reads at most min(max, 256) bytes; a file that cannot be opened gives an empty string.
std::string ReadSmallFile(const std::string& path, size_t max = 256) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        const size_t n = std::fread(buf, 1, std::min(max, sizeof buf), f);
        text.assign(buf, n);
        std::fclose(f);
    }
    return text;
}

// A process counts as alive when its directory under procDir exists.
bool ProcessAlive(const std::string& procDir, int pid) {
    struct stat st {};
    return pid > 0 && ::stat((procDir + "/" + std::to_string(pid)).c_str(), &st) == 0;
}

PortHolder Holder(const std::string& procDir, int pid) {
    PortHolder h;
    h.pid = pid;
    // The comm file's trailing newline is trimmed; an unreadable file leaves program empty.
    std::string comm = ReadSmallFile(procDir + "/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r' || comm.back() == ' ')) comm.pop_back();
    h.program = comm;
    return h;
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}
#endif

}  // namespace

std::optional<PortHolder> FindPortHolder(const std::string& path, const PortHolderSearch& where) {
#if defined(__unix__) || defined(__APPLE__)
    if (path.empty()) return std::nullopt;
    // ownPid names the process to skip in the scan; when it is 0 or less, this process is skipped.
    const int own = where.ownPid > 0 ? where.ownPid : static_cast<int>(::getpid());
    // A lock file that names a live process.
    const std::string lockName = LockFileName(path);
    // Lock directories are tried in order, and the first lock naming a live process wins before
    // any process scan.
    for (const std::string& dir : where.lockDirs) {
        const std::string contents = ReadSmallFile(dir + "/" + lockName, 64);
        const int pid = LockFilePid(contents);
        if (pid > 0 && ProcessAlive(where.procDir, pid)) return Holder(where.procDir, pid);
    }
    // Another process with the device open.
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) return std::nullopt;
    DIR* procs = ::opendir(where.procDir.c_str());
    if (!procs) return std::nullopt;
    std::optional<PortHolder> found;
    while (!found) {
        const dirent* p = ::readdir(procs);
        if (!p) break;
        // Only numeric entries are processes; a process whose fd directory cannot be opened is
        // skipped.
        if (!AllDigits(p->d_name)) continue;
        const int pid = std::atoi(p->d_name);
        if (pid == own) continue;
        const std::string fdDir = where.procDir + "/" + p->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // another user's process
        while (const dirent* f = ::readdir(fds)) {
            if (!AllDigits(f->d_name)) continue;
            struct stat st {};
            if (::stat((fdDir + "/" + f->d_name).c_str(), &st) != 0) continue;
            // stat follows each fd link to the open file. A character device matches by device
            // number, so another path to the same device still counts; other files match by
            // filesystem and inode.
            const bool same = S_ISCHR(device.st_mode) ? S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev
                                                      : st.st_dev == device.st_dev && st.st_ino == device.st_ino;
            if (same) {
                found = Holder(where.procDir, pid);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return found;
#else
    (void)path;
    (void)where;
    return std::nullopt;
#endif
}

std::string PortBusyText(const std::string& path, const std::optional<PortHolder>& holder) {
    std::string text = path + " is in use by another program";
    // "/dev/ttyUSB0" with holder pid 4321 named "term" gives "/dev/ttyUSB0 is in use by another
    // program (term, process 4321). Close the port there, or choose another port."
    if (holder && holder->pid > 0) {
        text += " (";
        if (!holder->program.empty()) text += holder->program + ", ";
        text += "process " + std::to_string(holder->pid) + ")";
    }
    return text + ". Close the port there, or choose another port.";
}

}  // namespace qsr

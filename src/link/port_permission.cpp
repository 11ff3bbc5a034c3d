// Permission hints for serial devices.

#include "link/port_permission.h"

#if defined(__unix__) || defined(__APPLE__)
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>
#endif

namespace qsr {

std::string PermissionHintText(const std::string& path, const PortAccess& access) {
    if (!access.exists || access.canReadWrite) return {};
    const std::string group = access.group.empty() ? std::string("dialout") : access.group;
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
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return a;
    a.exists = true;
    a.canReadWrite = ::access(path.c_str(), R_OK | W_OK) == 0;
    if (const struct group* g = ::getgrgid(st.st_gid)) {
        a.group = g->gr_name;
        for (char** m = g->gr_mem; m && *m; ++m) {
            const struct passwd* pw = ::getpwuid(::geteuid());
            if (pw && std::strcmp(*m, pw->pw_name) == 0) a.listedInGroup = true;
        }
    }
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

}  // namespace qsr

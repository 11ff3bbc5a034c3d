// Permission hints for serial devices.

#include "link/port_permission.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qsr {
namespace {

TEST(PortPermissionHint, SaysWhatToDoForEachCase) {
    struct Case {
        const char* what;
        PortAccess access;
        std::vector<std::string> says;  // empty: no hint
    };
    const Case cases[] = {
        {"missing device", {false, false, "dialout", false, false}, {}},
        {"usable device", {true, true, "dialout", false, false}, {}},
        {"not in the group", {true, false, "dialout", false, false},
         {"no permission to open /dev/ttyUSB0", "group 'dialout'", "sudo usermod -aG dialout $USER",
          "log out and in again"}},
        {"added but not logged in again", {true, false, "uucp", false, true},
         {"added to the group 'uucp'", "log out and in again"}},
        {"in the group, device locked down", {true, false, "dialout", true, true}, {"ls -l /dev/ttyUSB0"}},
        {"group unknown", {true, false, "", false, false}, {"group 'dialout'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string hint = PermissionHintText("/dev/ttyUSB0", c.access);
        if (c.says.empty()) {
            EXPECT_EQ(hint, "");
        }
        for (const std::string& part : c.says) EXPECT_NE(hint.find(part), std::string::npos) << hint;
    }
}

TEST(PortPermissionHint, LooksAtTheRealFile) {
    EXPECT_EQ(PortPermissionHint("/no/such/device"), "");
    EXPECT_EQ(PortPermissionHint(""), "");
    const PortAccess missing = QueryPortAccess("/no/such/device");
    EXPECT_FALSE(missing.exists);
    // A file of our own can be opened: no hint.
    char name[] = "/tmp/port_permission_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const PortAccess own = QueryPortAccess(name);
    EXPECT_TRUE(own.exists);
    EXPECT_TRUE(own.canReadWrite);
    EXPECT_TRUE(own.inGroup);  // a new file takes the creator's group
    EXPECT_EQ(PortPermissionHint(name), "");
    close(fd);
    std::remove(name);
}

}  // namespace
}  // namespace qsr

// Permission hints for serial devices.

#include "link/port_permission.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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

// --- a port held by another program -----------------------------------------

TEST(PortHolder, LockFileNamesAndContents) {
    EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
    struct Case {
        std::string contents;
        int pid;
    };
    const Case cases[] = {
        {"      4242\n", 4242},                       // UUCP: ten columns
        {"4242\nminicom\nhost\n", 4242},              // Qt's lock file
        {std::string("\x92\x10\x00\x00", 4), 4242},  // old binary form
        {"", 0},
        {"garbage\n", 0},
        {"0\n", 0},
        {"99999999999999\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LockFilePid(c.contents), c.pid) << c.contents;
}

// A pseudo-terminal whose other end a child process holds open, as a
// terminal program would: the holder is found by its open file (and by its
// lock file where it leaves one), and named.
class HeldPort : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::ptsname(master);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            const char c = fd >= 0 ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            ::pause();  // until the test ends it
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(c, 'y');
        char dir[] = "/tmp/qsr_locks_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        lockDir = dir;
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (!lockDir.empty()) {
            std::remove((lockDir + "/" + LockFileName(slave)).c_str());
            ::rmdir(lockDir.c_str());
        }
    }
    std::string ChildName() const {
        std::ifstream in("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }

    int master = -1;
    std::string slave;
    pid_t child = -1;
    std::string lockDir;
};

TEST_F(HeldPort, HolderWithTheDeviceOpenIsFoundAndNamed) {
    PortHolderSearch where;
    where.lockDirs = {lockDir};  // no lock files
    const auto holder = FindPortHolder(slave, where);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, child);
    EXPECT_EQ(holder->program, ChildName());
    EXPECT_FALSE(holder->program.empty());
    const std::string text = PortBusyText(slave, holder);
    EXPECT_EQ(text, slave + " is in use by another program (" + ChildName() + ", process " +
                        std::to_string(child) + "). Close the port there, or choose another port.");
    EXPECT_EQ(text.find("Permission error"), std::string::npos);

    // This process's own use of a device is no other program's.
    const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    where.ownPid = child;  // as seen from the child: only this test process holds it too
    const auto other = FindPortHolder(slave, where);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->pid, ::getpid());
    ::close(own);
}

TEST_F(HeldPort, LockFileOfALiveProcessNamesIt) {
    PortHolderSearch where;
    where.lockDirs = {lockDir};
    where.procDir = "/proc";
    // A lock naming the child (UUCP form); the open file is not looked at first.
    std::ofstream(lockDir + "/" + LockFileName(slave)) << "      " << child << "\n";
    const auto holder = FindPortHolder(slave, where);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, child);
    EXPECT_EQ(holder->program, ChildName());
}

TEST(PortHolder, FreeDeviceHasNoHolderAndStaleLocksAreIgnored) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    char dir[] = "/tmp/qsr_locks_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    PortHolderSearch where;
    where.lockDirs = {dir};
    EXPECT_FALSE(FindPortHolder(slave, where).has_value());
    // A lock left by a process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string lock = std::string(dir) + "/" + LockFileName(slave);
    std::ofstream(lock) << gone << "\n";
    EXPECT_FALSE(FindPortHolder(slave, where).has_value());
    EXPECT_FALSE(FindPortHolder("/no/such/device", where).has_value());
    EXPECT_EQ(PortBusyText("/dev/ttyUSB0", std::nullopt),
              "/dev/ttyUSB0 is in use by another program. Close the port there, or choose another port.");
    std::remove(lock.c_str());
    ::rmdir(dir);
    ::close(master);
}

}  // namespace
}  // namespace qsr

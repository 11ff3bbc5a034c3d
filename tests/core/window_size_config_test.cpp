// The window size kept in the configuration file.

#include <gtest/gtest.h>

#include "core/temp_files.h"
#include "files/config.h"
#include "files/ini.h"
#include "files/window_size.h"

namespace qsr {
namespace {

using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

TEST(WindowSize, ReadsOfferedSizesAndFollowsTheScreenOtherwise) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"", kFollowScreenSize},
        {"[Window]\nSize=0\n", kFollowScreenSize},
        {"[Window]\nSize=100\n", 100},
        {"[window]\nsize = 125\n", 125},
        {"[Window]\nSize=150\n", 150},
        {"[Window]\nSize=200\n", 200},
        {"[Window]\nSize=175\n", kFollowScreenSize},   // not offered
        {"[Window]\nSize=-100\n", kFollowScreenSize},
        {"[Window]\nSize=2x\n", kFollowScreenSize},
        {"[Window]\nSize=99999999999\n", kFollowScreenSize},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.Parse(c.text);
        EXPECT_EQ(ReadWindowSize(ini), c.expected) << c.text;
    }
}

// The size is saved beside the link settings: neither writer loses the
// other's keys.
TEST(WindowSize, SavedWithoutDisturbingTheLinkSettings) {
    TempDir dir;
    const std::string path = (dir.path() / "qsr-remote.ini").string();
    EXPECT_EQ(ReadWindowSizeFile(path), kFollowScreenSize);  // no file yet
    ASSERT_TRUE(SaveWindowSizeFile(path, 150));
    EXPECT_EQ(ReadWindowSizeFile(path), 150);

    LinkSettings link;
    link.comPort = 3;
    ASSERT_TRUE(SaveLinkSettingsFile(path, link, 3, {}));
    EXPECT_EQ(ReadWindowSizeFile(path), 150);

    ASSERT_TRUE(SaveWindowSizeFile(path, 200));
    LinkSettings read;
    LoadLinkSettingsFile(path, read);
    EXPECT_EQ(read.comPort, 3);
    EXPECT_EQ(ReadWindowSizeFile(path), 200);
    EXPECT_NE(ReadFile(path).find("[Window]\nSize=200\n"), std::string::npos);

    ASSERT_TRUE(SaveWindowSizeFile(path, kFollowScreenSize));
    EXPECT_EQ(ReadWindowSizeFile(path), kFollowScreenSize);
    EXPECT_FALSE(SaveWindowSizeFile("", 200));
}

TEST(WindowSize, LargestSizeThatFitsTheScreen) {
    struct Case {
        int width, height;  // available area in device pixels
        int expected;
    };
    // A 672 x 452 window with a frame of 10 x 40: 682 x 492 at 100 %.
    const Case cases[] = {
        {1920, 1080, 200},  // 1364 x 984
        {1366, 768, 150},   // 1023 x 738
        {1280, 720, 125},   // 853 x 615; 150 % is 738 high
        {800, 600, 100},
        {600, 400, 100},    // nothing fits: the design size
        {3840, 2160, 200},  // the largest offered
    };
    for (const Case& c : cases)
        EXPECT_EQ(LargestFittingWindowSize(682, 492, c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(WindowSize, ScaleFactorTexts) {
    EXPECT_EQ(WindowScaleFactorText(kFollowScreenSize), "");
    EXPECT_EQ(WindowScaleFactorText(100), "1");
    EXPECT_EQ(WindowScaleFactorText(125), "1.25");
    EXPECT_EQ(WindowScaleFactorText(150), "1.5");
    EXPECT_EQ(WindowScaleFactorText(200), "2");
    EXPECT_EQ(WindowScaleFactorText(175), "");
}

}  // namespace
}  // namespace qsr

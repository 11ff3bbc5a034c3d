// The pieces of a fleet backup: folder names safe for any file system, unit
// lists, the record fleet.json (names byte for byte) and the restore checks.

#include <gtest/gtest.h>

#include <string>

#include "sync/fleet.h"

namespace qsr {
namespace {

TEST(Fleet, FolderNamesAreSafeForAnyFileSystem) {
    struct Case {
        int id;
        std::string name;
        std::string folder;
    };
    const Case cases[] = {
        {1, "FOH LEFT        ", "01-FOH_LEFT"},
        {16, "DELAY/1", "16-DELAY_1"},
        {3, "..", "03-unit"},
        {4, "", "04-unit"},
        {5, std::string("A\0B", 3), "05-A_B"},
        {6, "SUB\\:*?\"<>|", "06-SUB"},
        {7, "\xE9t\xE9", "07-t"},            // Latin-1 bytes
        {8, "CON", "08-CON"},                  // the prefix keeps reserved names away
        {9, "x.", "09-x"},                     // no trailing dot
        {10, "\x01\x7F\xFF", "10-unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string f = FleetFolderName(c.id, c.name);
        EXPECT_EQ(f, c.folder);
        EXPECT_EQ(FleetFolderDeviceId(f), c.id);
        for (unsigned char ch : f)
            EXPECT_TRUE(std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') << int(ch);
    }
    EXPECT_EQ(FleetFolderDeviceId("17-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("00-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("1-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("fleet.json"), 0);
}

TEST(Fleet, UnitLists) {
    std::string why;
    EXPECT_EQ(ParseUnitList("1,3", &why), (std::set<int>{1, 3}));
    EXPECT_EQ(ParseUnitList("2-4, 9", &why), (std::set<int>{2, 3, 4, 9}));
    EXPECT_EQ(ParseUnitList("16", &why), (std::set<int>{16}));
    for (const char* bad : {"", "0", "17", "1,,2", "4-2", "a", "1-", "-3", "123"}) {
        SCOPED_TRACE(bad);
        why.clear();
        EXPECT_FALSE(ParseUnitList(bad, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(Fleet, ManifestKeepsOddNamesByteForByte) {
    FleetManifest m;
    m.date = "2026-12-13T10:00:00Z";
    m.port = "/dev/ttyUSB0";
    FleetUnitRecord a;
    a.deviceId = 1;
    a.name = std::string("FOH \"L\"\\\n\x01\xE9\xC3\xA9", 12);  // quotes, control, Latin-1 and UTF-8
    a.version = "V 1.05";
    a.key = "DEV0069M00C01";
    a.folder = FleetFolderName(1, a.name);
    a.files = {"card.qsr", "internal.qsr", "current.xpc"};
    FleetUnitRecord b;
    b.deviceId = 12;
    b.name = "SUB";
    b.files = {"internal.qsr"};
    b.failed = {"card presets: No Card Presets Found"};
    m.units = {a, b};
    EXPECT_FALSE(m.allOk());

    const std::string json = FleetManifestJson(m);
    FleetManifest back;
    std::string why;
    ASSERT_TRUE(ParseFleetManifest(json, back, &why)) << why << "\n" << json;
    EXPECT_EQ(back.date, m.date);
    EXPECT_EQ(back.port, m.port);
    ASSERT_EQ(back.units.size(), 2u);
    EXPECT_EQ(back.units[0].name, a.name);
    EXPECT_EQ(back.units[0].folder, a.folder);
    EXPECT_EQ(back.units[0].files, a.files);
    EXPECT_EQ(back.units[1].deviceId, 12);
    EXPECT_EQ(back.units[1].failed, b.failed);
    EXPECT_FALSE(back.allOk());
}

TEST(Fleet, DamagedManifestIsRefusedNotGuessed) {
    FleetManifest out;
    std::string why;
    for (const char* bad : {"", "{", "{\"units\": [", "{\"units\": [{\"device\": 17}]}", "{\"units\": 3}",
                            "{\"units\": [{\"name\": \"x\"}]}", "[1, 2]", "{\"units\": []} x",
                            "{\"units\": [{\"device\": 1, \"name\": \"\\uZZZZ\"}]}"}) {
        SCOPED_TRACE(bad);
        why.clear();
        EXPECT_FALSE(ParseFleetManifest(bad, out, &why));
        EXPECT_FALSE(why.empty());
    }
    // Deep nesting ends with an error, not a crash.
    EXPECT_FALSE(ParseFleetManifest(std::string(100000, '['), out, &why));
}

TEST(Fleet, RestoreChecks) {
    struct Case {
        bool found;
        const char* expected;
        const char* unit;
        bool locked;
        bool force;
        RestoreVerdict verdict;
    };
    const Case cases[] = {
        {true, "FOH", "FOH", false, false, RestoreVerdict::Go},
        {true, "FOH", "FOH     ", false, false, RestoreVerdict::Go},
        {true, "FOH", "SUB", false, false, RestoreVerdict::NameDiffers},
        {true, "FOH", "SUB", false, true, RestoreVerdict::Go},
        {true, "FOH", "FOH", true, false, RestoreVerdict::Locked},
        {true, "FOH", "SUB", true, true, RestoreVerdict::Locked},  // a lock holds also with --force
        {false, "FOH", "", false, true, RestoreVerdict::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + "/" + c.unit);
        EXPECT_EQ(DecideRestore(c.found, c.expected, c.unit, c.locked, c.force), c.verdict);
    }
    EXPECT_EQ(RestoreVerdictText(RestoreVerdict::NameDiffers, 3, "FOH", "SUB"),
              "unit 3 is named \"SUB\", the backup \"FOH\": refused (--force sends it anyway)");
}

}  // namespace
}  // namespace qsr

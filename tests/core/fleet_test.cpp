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
    // Each folder is the id in two digits, a dash and the name. As the cases show, spaces,
    // slashes, NULs and other unsafe bytes become '_', and such bytes and dots are dropped at the
    // ends ("FOH LEFT        " gives "FOH_LEFT", "x." gives "x"). A name with nothing left becomes
    // "unit".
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
        // FleetFolderDeviceId reads the id back from the two-digit prefix, whatever the name part
        // turned into.
        EXPECT_EQ(FleetFolderDeviceId(f), c.id);
        for (unsigned char ch : f)
            EXPECT_TRUE(std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') << int(ch);
    }
    // A result of 0 means no unit folder: 17 and 00 lie outside 1 to 16, "1-X" lacks a second
    // digit and "fleet.json" has no prefix.
    EXPECT_EQ(FleetFolderDeviceId("17-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("00-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("1-X"), 0);
    EXPECT_EQ(FleetFolderDeviceId("fleet.json"), 0);
}

TEST(Fleet, UnitLists) {
    std::string why;
    // Items are separated by commas, a space may follow a comma, "2-4" includes both ends, and the
    // result comes back as a set.
    EXPECT_EQ(ParseUnitList("1,3", &why), (std::set<int>{1, 3}));
    EXPECT_EQ(ParseUnitList("2-4, 9", &why), (std::set<int>{2, 3, 4, 9}));
    EXPECT_EQ(ParseUnitList("16", &why), (std::set<int>{16}));
    // Each of these is refused with a reason: empty text, ids outside 1 to 16, an empty item, a
    // reversed range, a letter, open ranges and a three-digit number.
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
    // The name is given as twelve bytes by length, so it holds quotes, a backslash, a newline, a
    // control byte and non-ASCII bytes that must all survive the round trip.
    a.name = std::string("FOH \"L\"\\\n\x01\xE9\xC3\xA9", 12);  // quotes, control, Latin-1 and UTF-8
    a.version = "V 1.05";
    a.key = "DEV0069M00C01";
    a.folder = FleetFolderName(1, a.name);
    a.files = {"card.qsr", "internal.qsr", "current.xpc"};
    FleetUnitRecord b;
    b.deviceId = 12;
    b.name = "SUB";
    b.files = {"internal.qsr"};
    // b has no version, key or folder and has one failure; allOk is false here and stays false
    // after the round trip.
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

// The manifest's bytes for a given content do not change: the same layout,
// the same escapes (\u00XX for control characters and for bytes that are not
// UTF-8, UTF-8 as it is).
TEST(Fleet, ManifestIsWrittenByteForByteAsBefore) {
    FleetManifest m;
    m.date = "2026-12-13T10:00:00Z";
    m.port = "/dev/ttyUSB0";
    FleetUnitRecord a;
    a.deviceId = 1;
    a.name = std::string("FOH \"L\"\\\n\x01\x7F\xE9\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xB5\xED\xA0", 24);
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
    EXPECT_EQ(FleetManifestJson(m),
        "{\n"
        "  \"date\": \"2026-12-13T10:00:00Z\",\n"
        "  \"port\": \"/dev/ttyUSB0\",\n"
        "  \"all_ok\": false,\n"
        "  \"units\": [\n"
        "    {\"device\": 1, \"name\": \"FOH \\\"L\\\"\\\\\\u000a\\u0001\\u007f\\u00e9\xc3""\xa9"" \xe2""\x82""\xac""\xf0""\x9f""\x8e""\xb5""\\u00ed\\u00a0\", \"version\": \"V 1.05\", \"key\": \"DEV0069M00C01\", \"folder\": \"01-FOH_L\",\n"
        "     \"files\": [\"card.qsr\", \"internal.qsr\", \"current.xpc\"], \"failed\": []},\n"
        "    {\"device\": 12, \"name\": \"SUB\", \"version\": \"\", \"key\": \"\", \"folder\": \"\",\n"
        "     \"files\": [\"internal.qsr\"], \"failed\": [\"card presets: No Card Presets Found\"]}\n"
        "  ]\n"
        "}\n");
    // With no units, all_ok is true and units is an empty array.
    FleetManifest empty;
    empty.date = "d";
    empty.port = "p";
    EXPECT_EQ(FleetManifestJson(empty), "{\n  \"date\": \"d\",\n  \"port\": \"p\",\n  \"all_ok\": true,\n  \"units\": []\n}\n");
}

// Names that only look like escapes or like UTF-8 come back as they were.
TEST(Fleet, EveryByteOfANameComesBack) {
    const std::string names[] = {
        "x\\u00e9",                        // a backslash and "u00e9" typed, no escape
        std::string("a\0\xC3\xA9\0\0b", 7),  // NULs beside a character
        std::string("\0\xE9", 2),          // a NUL before a byte that is not UTF-8
        "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF8",  // overlong, surrogate, beyond U+10FFFF, no lead
        "\xC3\xA9\\\"/",
        std::string(1, '\xFF'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        FleetManifest m;
        FleetUnitRecord u;
        u.deviceId = 3;
        u.name = name;
        // The same name also goes into files, so list entries take the same round trip.
        u.files = {name};
        m.units = {u};
        FleetManifest back;
        std::string why;
        ASSERT_TRUE(ParseFleetManifest(FleetManifestJson(m), back, &why)) << why << "\n" << FleetManifestJson(m);
        ASSERT_EQ(back.units.size(), 1u);
        EXPECT_EQ(back.units[0].name, name);
        EXPECT_EQ(back.units[0].files, std::vector<std::string>{name});
    }
}

TEST(Fleet, DamagedManifestIsRefusedNotGuessed) {
    FleetManifest out;
    std::string why;
    for (const char* bad : {"", "{", "{\"units\": [", "{\"units\": [{\"device\": 17}]}", "{\"units\": 3}",
                            "{\"units\": [{\"name\": \"x\"}]}", "[1, 2]", "{\"units\": []} x",
                            "{\"units\": [{\"device\": 1, \"name\": \"\\uZZZZ\"}]}",
                            "{\"units\": [{\"device\": 1, \"name\": \"\xC3\"}]}", "{\"units\": [7]}",
                            "{\"units\": [{\"device\": \"1\"}]}", "{\"units\": [{\"device\": 1e400}]}"}) {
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
    // Trailing spaces in the unit's name are ignored, and a different name is refused unless force
    // is set. A lock refuses even with force, and a unit that is not found gives Missing even with
    // force.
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
    // The refusal text gives the unit number, quotes both names and tells how to send anyway.
    EXPECT_EQ(RestoreVerdictText(RestoreVerdict::NameDiffers, 3, "FOH", "SUB"),
              "unit 3 is named \"SUB\", the backup \"FOH\": refused (--force sends it anyway)");
}

}  // namespace
}  // namespace qsr

// The INI reader/writer and the link settings kept in it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/temp_files.h"
#include "files/config.h"
#include "files/ini.h"
#include "link/sender.h"

namespace qsr {
namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::TempDir;

// The text has CRLF endings and mixed case. Lookups ignore the case of sections and keys, and
// quotes around a value are dropped when it is read. The rewrite keeps the file's spelling
// ("medium") and its comment and blank line. A new key goes to the end of its section and a new
// section to the end of the file.
TEST(IniFile, KeepsCommentsOrderAndUnknownSectionsWhenRewritingValues) {
    IniFile ini;
    ini.Parse("; my settings\r\n[communication]\r\nmedium = 0\r\nComPort=3\r\n\r\n[Other]\r\nX=\"quoted value\"\r\n");
    EXPECT_TRUE(ini.SectionExists("Communication"));
    EXPECT_EQ(ini.ReadInteger("COMMUNICATION", "Medium", 7), 0);
    EXPECT_EQ(ini.ReadString("Other", "x", ""), "quoted value");

    ini.WriteInteger("Communication", "Medium", 1);
    ini.WriteInteger("Communication", "New", 5);
    // The expected text shows the newline written as a space, so the value stays on a single line.
    ini.WriteString("Fresh", "Name", "two\nlines");
    EXPECT_EQ(ini.ToText(),
              "; my settings\n[communication]\nmedium=1\nComPort=3\nNew=5\n\n[Other]\nX=\"quoted value\"\n"
              "[Fresh]\nName=two lines\n");
}

// Only a whole decimal number counts, with an optional sign and surrounding spaces. Empty text,
// trailing letters, a fraction or a value beyond int range all give the default, 9.
TEST(IniFile, UnreadableNumbersGiveTheDefault) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42}, {" -3 ", -3}, {"+8", 8}, {"", 9}, {"abc", 9}, {"12abc", 9}, {"99999999999", 9}, {"1.5", 9},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", 9), c.expected) << '"' << c.text << '"';
    }
    IniFile ini;
    ini.WriteString("S", "Checked", "7");
    ini.WriteString("S", "Garbage", "yes");
    // "7" reads as true, "yes" gives false here (the default), and a missing key gives its
    // default, true.
    EXPECT_TRUE(ini.ReadBool("S", "Checked", false));
    EXPECT_FALSE(ini.ReadBool("S", "Garbage", false));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
}

// A missing file makes the load return false and leaves every field at its default.
TEST(LinkSettings, FirstRunWithoutFileKeepsDefaultsThenWritesTheExpectedFile) {
    TempDir dir;
    const std::string path = (dir.path() / "qsr-remote.ini").string();

    LinkSettings s;
    EXPECT_FALSE(LoadLinkSettingsFile(path, s));
    EXPECT_EQ(s.medium, 0);
    EXPECT_EQ(s.comPort, 0);  // no port is searched automatically
    EXPECT_TRUE(s.stayInSync && s.dirXoverToPc && s.dataSyncOne && s.syncInternPresets && s.syncCardPresets);
    EXPECT_FALSE(s.dirPcToXover);

    // The user chooses COM 2; one device (id 105, number 0) answers.
    ConfigDevice dev{FormatDeviceKey(105, 0, 2), 105, 0, "STAGE LEFT"};
    s.current = dev;
    s.ports[2] = "/dev/ttyUSB0";
    // The port passed here becomes ComPort, and with port 2 the file records Medium=1.
    ASSERT_TRUE(SaveLinkSettingsFile(path, s, 2, {dev}));

    EXPECT_EQ(ReadFile(path),
              "[Communication]\nMedium=1\nComPort=2\n"
              "[Remote]\nInSync=1\nDirection=1\nDataSet=1\nSyncInternPresets=1\nSyncCardPresets=1\n"
              "[Last]\nDevice=DEV0069M00C02\n"
              "[DEV0069M00C02]\nModel=105\nDeviceNr=0\nName=STAGE LEFT\n"
              "[Ports]\nCOM2=/dev/ttyUSB0\n");

    // On reading back, [Last] names the device section, which fills both current and last.
    LinkSettings again;
    EXPECT_TRUE(LoadLinkSettingsFile(path, again));
    EXPECT_EQ(again.medium, 1);
    EXPECT_EQ(again.comPort, 2);
    EXPECT_EQ(again.current.key, "DEV0069M00C02");
    EXPECT_EQ(again.current.id, 105);
    EXPECT_EQ(again.current.name, "STAGE LEFT");
    EXPECT_EQ(again.last.key, "DEV0069M00C02");
    EXPECT_EQ(again.ports.at(2), "/dev/ttyUSB0");
}

// With port 0 and only the "DEV0" entry, that entry is still written as the last device, with its
// own section.
TEST(LinkSettings, AbortedSearchRecordsTheStandAloneEntry) {
    TempDir dir;
    const std::string path = (dir.path() / "qsr-remote.ini").string();
    LinkSettings s;
    s.current = ConfigDevice{"DEV0", 0, 0, "Virtual"};
    ASSERT_TRUE(SaveLinkSettingsFile(path, s, 0, {s.current}));

    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadString("Last", "Device", ""), "DEV0");
    EXPECT_EQ(ini.ReadString("DEV0", "Name", ""), "Virtual");
    EXPECT_EQ(ini.ReadInteger("Communication", "ComPort", -1), 0);
}

// These entries break the reading limits: ComPort 40 is beyond 16, the key in [Last] is too long,
// the name has 60 characters, and [Ports] names COM17.
TEST(LinkSettings, ReadingRules) {
    IniFile ini;
    ini.Parse("[Remote]\nDirection=0\nInSync=0\n"
              "[Communication]\nComPort=40\n"
              "[Last]\nDevice=DEV0069M00C02XYZZZ\n"
              "[DEV0069M00C02XY]\nModel=105\nDeviceNr=3\nName=" + std::string(60, 'N') + "\n"
              "[Ports]\nCOM3=/dev/ttyS0\nCOM17=/dev/ignored\n");
    LinkSettings s;
    s.current.name = "before";
    LoadLinkSettings(ini, s);
    EXPECT_FALSE(s.dirXoverToPc);
    // Direction=0 clears the device-to-PC direction and sets the opposite one.
    EXPECT_TRUE(s.dirPcToXover);  // "PC -> QSR4800" selected
    EXPECT_FALSE(s.stayInSync);
    EXPECT_TRUE(s.dataSyncOne);   // missing key keeps the present state
    EXPECT_EQ(s.comPort, 0);      // beyond COM 16: no port
    // The cut key matches the section named with the same 15 characters, so its Model, DeviceNr
    // and Name are read.
    EXPECT_EQ(s.current.key, "DEV0069M00C02XY");  // key cut to 15 characters
    EXPECT_EQ(s.current.deviceNr, 3);
    EXPECT_EQ(s.current.name.size(), kMaxDeviceNameChars);
    // COM17 is dropped, like the ComPort beyond 16.
    EXPECT_EQ(s.ports.size(), 1u);
    EXPECT_EQ(s.ports.at(3), "/dev/ttyS0");
}

// When [Last] names a device that has no section, only current's key changes; its id and name
// stay, and last is left untouched.
TEST(LinkSettings, LastDeviceWithoutItsSectionChangesOnlyTheKey) {
    IniFile ini;
    ini.Parse("[Last]\nDevice=DEV00C8M01C01\n");
    LinkSettings s;
    s.current = ConfigDevice{"DEV0069M00C02", 105, 0, "KEEP ME"};
    s.last = ConfigDevice{"OLD", 1, 1, "old"};
    LoadLinkSettings(ini, s);
    EXPECT_EQ(s.current.key, "DEV00C8M01C01");
    EXPECT_EQ(s.current.id, 105);
    EXPECT_EQ(s.current.name, "KEEP ME");
    EXPECT_EQ(s.last.key, "OLD");
}

// Saving into an already parsed file keeps sections of devices not in the list. [Ports] is rebuilt
// from s.ports alone, so COM1 disappears.
TEST(LinkSettings, SavingKeepsSectionsOfDevicesNotListedAndForgetsDroppedPorts) {
    IniFile ini;
    ini.Parse("[DEV0001M05C01]\nModel=1\nDeviceNr=5\nName=FAR AWAY\n[Ports]\nCOM1=/dev/old\n");
    LinkSettings s;
    s.current = ConfigDevice{FormatDeviceKey(0x69, 1, 1), 0x69, 1, "NEAR"};
    s.ports[4] = "/dev/ttyACM0";
    SaveLinkSettings(ini, s, 1, {s.current});
    EXPECT_EQ(ini.ReadString("DEV0001M05C01", "Name", ""), "FAR AWAY");
    EXPECT_EQ(ini.ReadString("DEV0069M01C01", "Name", ""), "NEAR");
    EXPECT_FALSE(ini.KeyExists("Ports", "COM1"));
    EXPECT_EQ(ini.ReadString("Ports", "COM4", ""), "/dev/ttyACM0");
}

}  // namespace
}  // namespace qsr

// Finding devices on the bus, with simulated time and scripted answers.

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"

using namespace qsr;
using wire::Bytes;

namespace {

struct ViewRecord : DiscoveryView {
    std::vector<bool> busy;
    int controlsEnabled = -1;
    std::string progress;
    bool progressOpen = false;
    int shownNumber = -1;
    std::string shownVersion, shownName;
    int dialogShown = 0;
    void setBusy(bool b) override { busy.push_back(b); }
    void setDeviceControlsEnabled(bool e) override { controlsEnabled = e; }
    void showSearchProgress(const std::string& c) override { progress = c, progressOpen = true; }
    void closeSearchProgress() override { progressOpen = false; }
    void showDeviceInfo(int n, const std::string& v, const std::string& name) override {
        shownNumber = n, shownVersion = v, shownName = name;
    }
    void showDialog() override { ++dialogShown; }
};

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() : session(model, line, clock, prompter, log), d(session.discovery()) {
        log.setKeepLines(true);
        d.setView(&view);
    }
    // A device answers; the next receive pass picks it up.
    void Reply(int deviceNumber, int major, int minor, const std::string& name) {
        line.inject(wire::BuildIdentity(static_cast<uint8_t>(deviceNumber), static_cast<uint8_t>(major),
                                        static_cast<uint8_t>(minor), name));
        clock.advance(LinkSession::kCommIntervalMs);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> c;
        for (const auto& e : d.entries()) c.push_back(e.caption);
        return c;
    }
    bool Logged(const std::string& line) const {
        for (const auto& l : log.lines())
            if (l == line) return true;
        return false;
    }

    Model model;
    MemoryTransport line;
    SimTimerPort clock;
    ScriptedPrompter prompter;
    CommLog log{""};
    LinkSession session;
    Discovery& d;
    ViewRecord view;
};

TEST_F(DiscoveryTest, SearchSendsTheRequestAndShowsProgress) {
    d.ChoosePort(1);
    ASSERT_EQ(line.written.size(), 1u);
    EXPECT_EQ(line.written[0], (Bytes{0xF0, 0x00, 0x20, 0x32, 0x20, 0x0E, 0x40, 0xF7}));
    EXPECT_TRUE(d.searching());
    EXPECT_TRUE(d.searchWindowOpen());
    EXPECT_EQ(view.progress, "Scanning Port COM 1 for QSRs");
    EXPECT_EQ(view.busy, (std::vector<bool>{true}));
    EXPECT_TRUE(Logged("Searching for QSR4800."));
}

TEST_F(DiscoveryTest, TwoDevicesAreSortedAndTheLastDeviceIsSelected) {
    d.last() = DeviceRecord{105, 0, "DEV0069M00C01", "ZETA"};
    d.ChoosePort(1);
    Reply(0, 1, 5, "ZETA");
    Reply(3, 1, 12, "ALPHA");
    EXPECT_FALSE(d.searching());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"ALPHA", "ZETA"}));
    EXPECT_EQ(d.selectedIndex(), 1);  // the last device, also after ALPHA sorted in front of it
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_FALSE(d.searchWindowOpen());
    EXPECT_FALSE(view.progressOpen);
    EXPECT_EQ(view.busy.back(), false);
    EXPECT_EQ(view.controlsEnabled, 1);
    EXPECT_EQ(session.current().deviceNumber, 0);
    EXPECT_EQ(session.current().dev, "DEV0069M00C01");
    EXPECT_EQ(view.shownVersion, "V 1.05");
    EXPECT_TRUE(Logged("Connected thru COM port 1"));
    EXPECT_TRUE(Logged("Connected to ZETA"));
    EXPECT_EQ(d.medium(), 1);
    // The current device addresses every following message.
    session.RequestStatus();
    EXPECT_EQ(line.written.back()[4], 0);
}

// The configured port is gone when the dialog opens again: the units found
// on it before are no longer offered, and nothing that needs one is enabled.
TEST_F(DiscoveryTest, AMissingPortEmptiesTheListAndDisablesTheUnitControls) {
    d.ChoosePort(1);
    Reply(0, 1, 5, "ZETA");
    clock.advance(Discovery::kSearchWindowMs);
    ASSERT_EQ(d.entries().size(), 1u);
    ASSERT_EQ(view.controlsEnabled, 1);
    d.PortMissing();
    EXPECT_TRUE(d.entries().empty());
    EXPECT_EQ(d.selectedIndex(), -1);
    EXPECT_EQ(view.controlsEnabled, 0);
    EXPECT_FALSE(session.port().isOpen());
    EXPECT_EQ(session.port().selectedPort(), 0);
    EXPECT_TRUE(d.portMissing());
    // A port chosen again searches as before.
    d.ChoosePort(1);
    EXPECT_FALSE(d.portMissing());
    EXPECT_TRUE(d.searching());
}

TEST_F(DiscoveryTest, WithoutTheLastDeviceTheFirstInSortOrderIsSelected) {
    d.ChoosePort(1);
    Reply(0, 1, 5, "ZETA");
    Reply(3, 1, 12, "ALPHA");
    EXPECT_EQ(d.selectedIndex(), -1);
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(d.selectedIndex(), 0);
    EXPECT_EQ(session.current().deviceNumber, 3);
    EXPECT_EQ(session.current().id, 112);
    EXPECT_EQ(view.shownVersion, "V 1.12");
    EXPECT_EQ(d.last(), session.current());
}

// A port behind a network serial server is named by its name wherever a
// serial port shows its COM number: the search window, a nameless unit's
// entry and the log.
TEST_F(DiscoveryTest, ANetworkPortIsNamedByItsName) {
    const std::string name = "rfc2217://rack-left.local:4001";
    line.networkNames[1] = name;
    d.ChoosePort(1);
    EXPECT_EQ(view.progress, "Scanning Port " + name + " for QSRs");
    Reply(2, 127, 1, "");
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Device 3 @ " + name}));
    EXPECT_TRUE(Logged("Connected thru " + name));
    EXPECT_EQ(session.port().PortText(2), "COM 2");
}

TEST_F(DiscoveryTest, NamelessDeviceIsNamedAfterItsNumberAndPort) {
    d.ChoosePort(1);
    Reply(2, 127, 1, "");
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Device 3 @ COM 1"}));
    EXPECT_EQ(view.shownVersion, "B 1.0");
    EXPECT_EQ(session.current().dev, "DEV319DM02C01");
}

TEST_F(DiscoveryTest, NoReplyAbortLeavesTheStandAloneEntry) {
    d.last() = DeviceRecord{105, 6, "DEV0069M06C01", "STAGE"};
    prompter.answers = {Button::Abort};
    d.ChoosePort(1);
    clock.advance(Discovery::kSearchWindowMs);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "Could not connect to QSR4800.\nCheck connection.");
    EXPECT_EQ(prompter.asked[0].buttons, (std::vector<Button>{Button::Abort, Button::Retry}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Virtual"}));
    EXPECT_EQ(d.selectedIndex(), 0);
    EXPECT_EQ(view.shownVersion, "V 0.00");
    EXPECT_EQ(view.controlsEnabled, 0);
    EXPECT_EQ(session.current().id, 0);
    EXPECT_EQ(session.current().dev, "DEV0");
    EXPECT_EQ(session.current().deviceNumber, 6);  // the last device's number stays
    EXPECT_TRUE(Logged("Check connection."));
    // Renumbering the stand-alone entry is ignored.
    const size_t written = line.written.size();
    d.ChangeDeviceNumber(3);
    EXPECT_EQ(line.written.size(), written);
    EXPECT_EQ(session.current().deviceNumber, 6);
}

TEST_F(DiscoveryTest, NoReplyRetrySearchesAgain) {
    prompter.answers = {Button::Retry, Button::Abort};
    d.ChoosePort(1);
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(line.written.size(), 2u);  // a second search request
    EXPECT_TRUE(d.searchWindowOpen());
    Reply(1, 1, 5, "LATE");
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"LATE"}));
}

TEST_F(DiscoveryTest, RenumberingSendsWithTheOldNumberThenUsesTheNew) {
    d.ChoosePort(1);
    Reply(2, 1, 5, "MAIN");
    clock.advance(Discovery::kSearchWindowMs);
    line.written.clear();
    d.ChangeDeviceNumber(5);
    ASSERT_EQ(line.written.size(), 1u);
    EXPECT_EQ(line.written[0], (Bytes{0xF0, 0x00, 0x20, 0x32, 0x02, 0x0E, 0x22, 0x05, 0xF7}));
    EXPECT_EQ(d.entries()[0].record.deviceNumber, 5);
    EXPECT_EQ(session.current().dev, "DEV0069M02C01");  // the key stays
    session.RequestStatus();
    EXPECT_EQ(line.written.back()[4], 5);
}

TEST_F(DiscoveryTest, RenamingCutsTo16AndResortsTheList) {
    d.ChoosePort(1);
    Reply(0, 1, 5, "BRAVO");
    Reply(1, 1, 5, "CHARLIE");
    clock.advance(Discovery::kSearchWindowMs);
    d.Select(1);
    ASSERT_EQ(session.current().deviceNumber, 1);
    line.written.clear();
    EXPECT_EQ(d.Rename("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNOP");
    ASSERT_EQ(line.written.size(), 1u);
    EXPECT_EQ(line.written[0], wire::BuildSetName(1, "ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"ABCDEFGHIJKLMNOP", "BRAVO"}));
    EXPECT_EQ(d.selectedIndex(), 0);
    EXPECT_EQ(d.entries()[0].record.name, "ABCDEFGHIJKLMNOP");
}

TEST_F(DiscoveryTest, OwnSearchReadBackMeansALoopedLine) {
    line.connect(line);  // whatever is written comes straight back
    d.ChoosePort(1);
    clock.advance(LinkSession::kCommIntervalMs);
    ASSERT_GE(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "COM port in loop mode ?!?!");
    clock.advance(Discovery::kSearchWindowMs);  // the search still ends by its window
    EXPECT_FALSE(d.searchWindowOpen());
}

TEST_F(DiscoveryTest, PortThatCannotOpenStartsNoSearch) {
    line.openable = false;
    d.ChoosePort(3);
    EXPECT_TRUE(line.written.empty());
    EXPECT_FALSE(d.searchWindowOpen());
    EXPECT_EQ(view.busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(prompter.asked.empty());
    // searchButton without a selection takes the lowest found port; none found: nothing.
    EXPECT_EQ(d.ReSearch(0), 0);
    session.port().addFound(0b1010);
    line.openable = true;
    EXPECT_EQ(d.ReSearch(0), 2);
    EXPECT_EQ(session.port().openedPort(), 2);
}

TEST_F(DiscoveryTest, ReplyTooShortIsIgnored) {
    d.ChoosePort(1);
    line.inject(Bytes{0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x00, 0x01, 0xF7});
    clock.advance(LinkSession::kCommIntervalMs);
    EXPECT_TRUE(d.entries().empty());
    EXPECT_TRUE(d.searching());
}

// Version 0.00 is the stand-alone entry's: a reply carrying it, in the search
// window or after it, is logged and never listed, however often it comes.
TEST_F(DiscoveryTest, ReplyWithoutAVersionIsIgnored) {
    d.ChoosePort(1);
    Reply(2, 0, 0, "NOISE");
    EXPECT_TRUE(d.entries().empty());
    EXPECT_TRUE(d.searching());
    EXPECT_TRUE(Logged("Comm Error: identity reply without a version"));
    Reply(3, 1, 5, "REAL");
    Reply(3, 1, 5, "REAL");  // a line repeating the reply: listed once
    clock.advance(Discovery::kSearchWindowMs);
    for (int i = 0; i < 40; ++i) Reply(i % 16, 0, 0, "NOISE");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"REAL"}));
    EXPECT_EQ(session.current().deviceNumber, 3);
}

}  // namespace

namespace {

// A reply after the search window is listed but never changes the device
// the editor addresses; after an aborted search a late unit can still be
// picked, and the stand-alone entry stays what it was.
TEST_F(DiscoveryTest, LateReplyIsListedButDoesNotChangeTheCurrentDevice) {
    struct Case {
        const char* name;
        bool answerInWindow;
    } cases[] = {{"after a found unit", true}, {"after an aborted search", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.answers = {Button::Abort};
        d.ChoosePort(1);
        if (c.answerInWindow) Reply(2, 1, 5, "FIRST");
        clock.advance(Discovery::kSearchWindowMs);
        const DeviceRecord before = session.current();
        const std::vector<std::string> captionsBefore = Captions();
        Reply(4, 1, 7, "LATE");
        EXPECT_EQ(session.current(), before);
        EXPECT_EQ(d.entries().size(), captionsBefore.size() + 1);
        EXPECT_EQ(d.entries()[static_cast<size_t>(d.selectedIndex())].record, before) << "selection unchanged";
        // Picking it by hand makes it current.
        for (int i = 0; i < static_cast<int>(d.entries().size()); ++i)
            if (d.entries()[static_cast<size_t>(i)].record.name == "LATE            ") d.Select(i);
        EXPECT_EQ(session.current().deviceNumber, 4);
        EXPECT_EQ(session.current().id, 107);
    }
}

// A unit answering again after the window (or a line repeating its reply)
// is listed once, with what it said last; the list never grows beyond one
// entry per device number.
TEST_F(DiscoveryTest, LateRepliesOfOneUnitAreListedOnce) {
    d.ChoosePort(1);
    Reply(2, 1, 5, "FIRST");
    clock.advance(Discovery::kSearchWindowMs);
    const DeviceRecord current = session.current();
    for (int i = 0; i < 3; ++i) Reply(4, 1, 7, "LATE");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"FIRST", "LATE"}));
    Reply(4, 1, 7, "RENAMED");  // renamed on its front panel meanwhile
    Reply(2, 1, 5, "FIRST");    // the current unit once more
    EXPECT_EQ(Captions(), (std::vector<std::string>{"FIRST", "RENAMED"}));
    EXPECT_EQ(session.current(), current);
    EXPECT_EQ(d.entries()[static_cast<size_t>(d.selectedIndex())].record, current) << "selection unchanged";
    for (int n = 0; n < 16; ++n) Reply(n, 1, 5, "UNIT" + std::to_string(n));
    for (int n = 0; n < 16; ++n) Reply(n, 2, 0, "AGAIN" + std::to_string(n));
    EXPECT_EQ(d.entries().size(), 16u);
    EXPECT_EQ(session.current(), current);
}

}  // namespace

// Unit names travel as 16 padded bytes; what is shown is trimmed, what is
// kept (record, configuration, wire) is not.
TEST(DisplayName, TrimsThePaddingOfUnitNames) {
    struct Case {
        std::string name;
        int deviceNumber;
        std::string shown;
    };
    const Case cases[] = {
        {"QSR4800 #1      ", 0, "QSR4800 #1"},
        {"STAGE LEFT", 0, "STAGE LEFT"},
        {"ABCDEFGHIJKLMNOP", 0, "ABCDEFGHIJKLMNOP"},   // 16 bytes, none padding
        {"  FRONT FILL    ", 0, "  FRONT FILL"},       // leading blanks are the user's
        {std::string("DELAY\0\0\0", 8), 2, "DELAY"},   // zero padding
        {"MAIN\t\r\n ", 0, "MAIN"},
        {"A\x01" "B", 0, "A B"},                       // a control byte inside
        {"                ", 4, "Device 5"},           // nothing but padding
        {"", 15, "Device 16"},
    };
    for (const Case& c : cases) {
        DeviceRecord rec;
        rec.name = c.name;
        rec.deviceNumber = c.deviceNumber;
        EXPECT_EQ(DisplayName(rec), c.shown) << '"' << c.name << '"';
        EXPECT_EQ(rec.name, c.name);  // the record keeps its bytes
    }
}

TEST_F(DiscoveryTest, PaddedNamesAreListedAndShownTrimmed) {
    d.ChoosePort(1);
    Reply(0, 1, 5, "QSR4800 #1      ");
    clock.advance(Discovery::kSearchWindowMs);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"QSR4800 #1"}));
    EXPECT_EQ(view.shownName, "QSR4800 #1");
    EXPECT_TRUE(Logged("Connected to QSR4800 #1"));
    // The record keeps the bytes the unit sent.
    EXPECT_EQ(d.current().name, "QSR4800 #1      ");
    // The same reply again is the same entry.
    Reply(0, 1, 5, "QSR4800 #1      ");
    EXPECT_EQ(d.entries().size(), 1u);
}

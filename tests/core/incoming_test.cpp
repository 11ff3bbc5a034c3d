// Parameters and status reported by the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "link/comm_log.h"
#include "link/incoming.h"
#include "link/memory_transport.h"
#include "link/parser.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"

using namespace qsr;
using wire::Bytes;

namespace {

struct SinkRecord : StatusSink {
    int levels[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int limMarks[6] = {-1, -1, -1, -1, -1, -1};
    int dyn[3] = {-1, -1, -1};
    int lim[2] = {-1, -1};
    std::map<int, std::string> panels;
    int panelWrites = 0;
    int errors = 0;
    int lastReason = 0, lastOperation = 0;
    void setLevel(int meter, int value) override { levels[meter] = value; }
    void setLimiterMark(int output, bool on) override { limMarks[output] = on; }
    void setDynMeters(int a, int b, int c) override { dyn[0] = a, dyn[1] = b, dyn[2] = c; }
    void setLimMeters(int a, int b) override { lim[0] = a, lim[1] = b; }
    void setStatusText(int panel, const std::string& text) override {
        panels[panel] = text;
        ++panelWrites;
    }
    void showDeviceError(int reason, int operation) override {
        ++errors;
        lastReason = reason;
        lastOperation = operation;
    }
};

Bytes Params(std::initializer_list<wire::ParamEntry> entries) {
    return wire::BuildParams(0, std::vector<wire::ParamEntry>(entries));
}

class IncomingTest : public ::testing::Test {
protected:
    IncomingTest() {
        log.setKeepLines(true);
        log.setVerbose(true);  // the reported values are detail lines
    }
    void Apply(const Bytes& msg) { ApplyIncomingParams(model, log, Message{msg.data(), msg.size()}); }
    void Status(std::initializer_list<std::pair<int, int>> set, int count = 16) {
        uint8_t s[16] = {};
        for (auto [i, v] : set) s[i] = static_cast<uint8_t>(v);
        ApplyStatus(model, state, sink, pages, s, count);
    }

    Model model;
    CommLog log{""};
    DeviceStatus state;
    PageSelectors pages{2, 4};
    SinkRecord sink;
};

TEST_F(IncomingTest, EntriesAreCheckedClampedAndLogged) {
    struct Case {
        const char* what;
        wire::ParamEntry entry;
        int modix, mcix, expected;  // control to look at and its value afterwards
        const char* logLine;         // nullptr: no log line
    } cases[] = {
        {"fader", {5, 2, 144}, 5, 2, 144, "modix 5, mcix 2, v 144"},
        {"clamped to a 2-step control", {5, 3, 16383}, 5, 3, 1, "modix 5, mcix 3, v 16383"},
        {"mcix 0 is skipped", {5, 0, 10}, 5, 0, 0, nullptr},
        {"module 12 is skipped", {12, 1, 0}, 5, 2, 144, nullptr},
        {"control beyond the module", {11, 2, 1}, 11, 1, 0, nullptr},
        {"not sent to the device: ignored, still logged", {0, 12, 1}, 0, 12, 0, "modix 0, mcix 12, v 1"},
        {"output mode 4 or more is skipped", {0, 5, 7}, 0, 5, 1, nullptr},
    };
    for (const auto& c : cases) {
        log.clearLines();
        Apply(Params({c.entry}));
        EXPECT_EQ(model.value(c.modix, c.mcix), c.expected) << c.what;
        if (c.logLine) {
            ASSERT_EQ(log.lines().size(), 1u) << c.what;
            EXPECT_EQ(log.lines()[0], c.logLine) << c.what;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.what;
        }
    }
}

TEST_F(IncomingTest, OutputModeEntryRebuildsTheOutputs) {
    model.control(5, ctl::Gain)->SetValue(10, REASON_USER);
    model.ProcessChanges();
    Apply(Params({{0, 5, 2}}));
    EXPECT_EQ(model.value(0, setupctl::OpMode), 2);
    EXPECT_EQ(model.OutputMode, 2);
    EXPECT_EQ(model.value(5, ctl::Gain), 150);  // reset to defaults
    EXPECT_EQ(log.lines().back(), "modix 0, mcix 5, v 2");
}

TEST_F(IncomingTest, DeviceValuesAreNeverSentBack) {
    model.SetLinkState(LINK_LINKED);
    Apply(Params({{6, ctl::Gain, 200}, {7, ctl::LimThres, 100}}));
    model.ProcessChanges();
    EXPECT_EQ(model.value(6, ctl::Gain), 200);
    EXPECT_EQ(model.value(7, ctl::LimThres), 100);
    EXPECT_FALSE(model.HasSend());
}

// The unit reconfigured itself; the editor does the same, and while linked
// what the new mode brings about in the editor (mutes, resets, links, the
// outputs' settings) goes to the unit, so the two cannot drift apart where
// their resets differ. The mode itself is not sent back, and edits still
// waiting to go out are kept. Not linked, nothing is queued.
TEST_F(IncomingTest, OutputModeFromTheDeviceSendsItsConsequencesWhileLinked) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "not linked");
        Model m;
        m.SetLinkState(linked ? LINK_LINKED : 0);
        m.control(6, ctl::Gain)->SetValue(40, REASON_USER);  // an edit not yet sent
        const Bytes msg = Params({{0, 5, 3}});
        ApplyIncomingParams(m, log, Message{msg.data(), msg.size()});
        EXPECT_TRUE(m.HasChanges());
        m.ProcessChanges();
        EXPECT_EQ(m.OutputMode, 3);
        EXPECT_EQ(m.linkState(), linked ? LINK_LINKED : 0);
        EXPECT_EQ(m.value(6, ctl::Mute), 1);  // the outputs are muted as the unit did
        std::vector<std::pair<int, int>> sent;
        while (const ModuleControl* c = m.TakeSend()) sent.emplace_back(c->modix, c->mcix);
        auto has = [&](int modix, int mcix) {
            return std::find(sent.begin(), sent.end(), std::make_pair(modix, mcix)) != sent.end();
        };
        if (!linked) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_TRUE(has(6, ctl::Gain)) << "the waiting edit stays queued";
        for (int o = 0; o < kOutputCount; ++o) EXPECT_TRUE(has(kFirstOutputModix + o, ctl::Mute)) << o;
        EXPECT_TRUE(has(kSetupModix, setupctl::InStereoLink));
        EXPECT_FALSE(has(kSetupModix, setupctl::OpMode)) << "the unit's own mode is not echoed";
    }
}

TEST_F(IncomingTest, MetersAndLimiterMarks) {
    Status({{0, 0x0F}, {1, 3}, {2, 7}, {3, 0x25}, {8, 0x21}, {4, 0x02}});
    EXPECT_EQ(sink.levels[0], 7);
    EXPECT_EQ(sink.levels[1], 3);
    EXPECT_EQ(sink.levels[3], 5);
    EXPECT_EQ(sink.levels[8], 1);
    EXPECT_EQ(sink.limMarks[0], 1);
    EXPECT_EQ(sink.limMarks[1], 0);
    EXPECT_EQ(sink.limMarks[5], 1);
}

TEST_F(IncomingTest, DynamicsAndLimiterMeters) {
    struct Case {
        int s9, s10, s11, s12;
        int dynChannel, limOutput;
        int vu1, vu2, vu3, lim1, lim2;
    } cases[] = {
        {5, 17, 8, 9, 2, 4, 5, 0, 0, 8, 9},
        {5, 20, 8, 9, 2, 4, 5, 0, 3, 8, 9},
        {5, 10, 8, 9, 2, 4, 5, 7, 0, 8, 9},
        {5, 18, 8, 9, 2, -1, 5, 0, 1, 0, 0},   // limiter off
        {5, 10, 8, 9, -2, -2, 0, 0, 0, 0, 0},  // both pages hidden
    };
    for (const auto& c : cases) {
        pages = {c.dynChannel, c.limOutput};
        Status({{9, c.s9}, {10, c.s10}, {11, c.s11}, {12, c.s12}});
        EXPECT_EQ(sink.dyn[0], c.vu1) << c.s10;
        EXPECT_EQ(sink.dyn[1], c.vu2) << c.s10;
        EXPECT_EQ(sink.dyn[2], c.vu3) << c.s10;
        EXPECT_EQ(sink.lim[0], c.lim1) << c.limOutput;
        EXPECT_EQ(sink.lim[1], c.lim2) << c.limOutput;
    }
}

TEST_F(IncomingTest, LocksShowAndClear) {
    Status({{15, 3}});
    EXPECT_EQ(model.DeviceLock, 3);
    EXPECT_EQ(sink.panels[1], "! PAGE LOCK !");
    EXPECT_EQ(sink.panels[2], "! GLOBAL LOCK !");
    const int writes = sink.panelWrites;
    Status({{15, 3}});  // unchanged: panels not rewritten
    EXPECT_EQ(sink.panelWrites, writes);
    Status({{15, 2}});
    EXPECT_EQ(sink.panels[1], "");
    EXPECT_EQ(sink.panels[2], "! GLOBAL LOCK !");
    Status({{15, 0}});
    EXPECT_EQ(model.DeviceLock, 0);
    EXPECT_EQ(sink.panels[1], "");
    EXPECT_EQ(sink.panels[2], "");
}

TEST_F(IncomingTest, ErrorReportLeavesTheLockWord) {
    Status({{15, 1}});
    Status({{14, 9}, {15, 0}});
    EXPECT_EQ(sink.errors, 1);
    EXPECT_EQ(sink.lastReason, 9);
    EXPECT_EQ(sink.lastOperation, 0);
    EXPECT_EQ(state.errorReason, 9);
    EXPECT_EQ(model.DeviceLock, 1);
    Status({{14, 9}, {15, 0}});  // reported each time
    EXPECT_EQ(sink.errors, 2);
}

TEST_F(IncomingTest, FreeProcessingTextOnlyWhenItChanges) {
    Status({{13, 42}});
    EXPECT_EQ(sink.panels[0], "Free EQ Processing : 42 %");
    EXPECT_EQ(state.freeProcessing, 42);
    sink.panels.erase(0);
    Status({{13, 42}});
    EXPECT_EQ(sink.panels.count(0), 0u);
}

TEST_F(IncomingTest, ShortStatusNeverClearsALock) {
    Status({{15, 2}});
    ASSERT_EQ(model.DeviceLock, 2);
    Status({{0, 5}}, 9);  // only the level bytes
    EXPECT_EQ(sink.levels[0], 5);
    EXPECT_EQ(model.DeviceLock, 2);
    EXPECT_EQ(sink.errors, 0);
}

// A link session on an in-memory line, a status request outstanding.
class IncomingSession : public ::testing::Test {
protected:
    IncomingSession() {
        session.setStatusSink(&sink);
        session.port().setSelectedPort(1);
        session.RequestStatus();
    }
    Model model;
    MemoryTransport line;
    SimTimerPort clock;
    ScriptedPrompter prompter;
    CommLog log{""};
    LinkSession session{model, line, clock, prompter, log};
    SinkRecord sink;
};

// Through the link session: the status stops VuTimer even when its count is
// wrong, and only a matching status or parameter message is applied.
TEST_F(IncomingSession, CountMismatchStopsVuTimerButIsNotApplied) {
    ASSERT_TRUE(session.vuTimer().isActive());

    Bytes bad = wire::BuildStatus(0, Bytes(16, 0));
    bad[7] = 15;
    line.inject(bad);
    Bytes badParams = Params({{5, 2, 10}});
    badParams[7] = 2;
    line.inject(badParams);
    clock.advance(LinkSession::kCommIntervalMs);
    EXPECT_FALSE(session.vuTimer().isActive());
    EXPECT_EQ(sink.levels[0], -1);
    EXPECT_EQ(model.value(5, 2), 150);

    line.inject(wire::BuildStatus(0, Bytes(16, 2)));
    line.inject(Params({{5, 2, 10}}));
    clock.advance(LinkSession::kCommIntervalMs);
    EXPECT_EQ(sink.levels[0], 2);
    EXPECT_EQ(model.value(5, 2), 10);
}

// A lock reported by the unit ends with the line: closed (the editor left
// the unit, or the adapter went away), stand-alone edits are not refused and
// the status bar drops the lock texts.
TEST_F(IncomingSession, LockEndsWhenTheLineCloses) {
    Bytes status(16, 0);
    status[15] = LOCK_GLOBAL | LOCK_PAGE;
    line.inject(wire::BuildStatus(0, status));
    clock.advance(LinkSession::kCommIntervalMs);
    ASSERT_EQ(model.DeviceLock, LOCK_GLOBAL | LOCK_PAGE);
    ASSERT_EQ(sink.panels[2], "! GLOBAL LOCK !");
    session.port().ClosePort();
    EXPECT_EQ(model.DeviceLock, 0);
    EXPECT_EQ(sink.panels[1], "");
    EXPECT_EQ(sink.panels[2], "");
    const int before = model.value(6, ctl::Gain);
    model.control(6, ctl::Gain)->SetFromView(before + 5);
    EXPECT_EQ(model.value(6, ctl::Gain), before + 5);
}

}  // namespace

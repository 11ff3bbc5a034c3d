// The host of `qsr-tool serve`: remote-control commands reach a linked
// virtual unit through the headless main tick as the editor's edits do; a
// recall sends the current settings, a store the bank; the status fills the
// meters and the lock; a unit that stops answering is shown as such. The
// unit on an in-memory line, simulated time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control_service.h"
#include "control/headless_host.h"
#include "core/acting_prompter.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"

namespace qsr::control {
namespace {

emu::BusSetup OneUnit() {
    emu::BusSetup s;
    s.units.push_back(emu::UnitSetup{2, 107, "STAGE LEFT", true});
    return s;
}

struct Rig {
    Rig()
        : banks(editor), bus(OneUnit()), session(editor, editorEnd, timers, prompter, log),
          engine(session, banks, prompter), recovery(session, engine, banks, timers),
          host(editor, banks, session, engine, timers, &recovery), service(host) {
        editorEnd.connect(deviceEnd);
        deviceEnd.open(1);
        session.port().setSelectedPort(1);
        host.onLog = [this](const std::string& l) { hostLog.push_back(l); };
        bus.setOnDataSetReceived([this](int, int kind, bool card, const std::vector<uint8_t>&, bool) {
            received.push_back(kind * 10 + (card ? 1 : 0));
        });
    }
    // As `qsr-tool serve` links: the unit found, its internal presets and
    // current settings taken, link mode on, the tick started.
    void Link() {
        session.discovery().ChoosePort(1);
        Run(2000);
        ASSERT_TRUE(engine.deviceChosen());
        ASSERT_EQ(engine.StartRun(SyncEngine::ToPcRun(kDataSetInternal | kDataSetCurrent)), StartResult::Started);
        Run(5000);
        ASSERT_FALSE(engine.active());
        ASSERT_TRUE(engine.DialogClosed(true).linked);
        host.Start();
        Run(1000);
    }
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) {
            if (plugged) {
                bus.serve(deviceEnd, timers.nowMs());
            } else {
                uint8_t sink[512];
                while (deviceEnd.bytesWaiting() > 0) deviceEnd.read(sink, sizeof sink);
            }
            session.PollReceive();
            timers.advance(10);
        }
    }
    Reply Do(CommandKind kind, const std::string& path = {}, std::optional<double> number = {}, int preset = 0,
             std::optional<std::string> text = {}) {
        Command c;
        c.kind = kind;
        c.path = path;
        c.number = number;
        c.preset = preset;
        c.text = text;
        return service.Execute(c);
    }
    Model& unitModel() { return bus.unit(0).model(); }

    Model editor;
    Banks banks;
    MemoryTransport editorEnd, deviceEnd;
    SimTimerPort timers;
    ActingPrompter prompter;
    CommLog log{std::string()};
    emu::VirtualBus bus;
    bool plugged = true;
    LinkSession session;
    SyncEngine engine;
    LinkRecovery recovery;
    HeadlessHost host;
    ControlService service;
    std::vector<std::string> hostLog;
    std::vector<int> received;  // kind * 10 + card
};

TEST(HeadlessHost, CommandsReachTheUnitAndItsStatusComesBack) {
    Rig rig;
    rig.Link();
    const UnitState u = rig.host.unit();
    EXPECT_EQ(u.name, "STAGE LEFT");
    EXPECT_EQ(u.number, 3);
    EXPECT_EQ(u.version, 107);
    EXPECT_EQ(u.lock, 0);
    EXPECT_TRUE(u.linked);
    EXPECT_TRUE(u.answering);

    ASSERT_TRUE(rig.Do(CommandKind::Set, "out/1/gain", -3.5).ok);
    rig.Run(500);
    EXPECT_EQ(rig.unitModel().value(kFirstOutputModix, ctl::Gain), 115);
    // The status answers fill the meters (the unit's programme is never silent).
    int sum = 0;
    for (int level : rig.host.meters().levels) sum += level;
    EXPECT_GT(sum, 0);

    // The lock reported by the unit: edits are refused.
    rig.bus.unit(0).setLock(emu::LockMode::Global);
    rig.Run(500);
    EXPECT_EQ(rig.host.unit().lock, LOCK_GLOBAL);
    const Reply refused = rig.Do(CommandKind::Set, "out/1/gain", -1.0);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, kLockedText);
}

TEST(HeadlessHost, RecallSendsTheSettingsAndStoreSendsTheBank) {
    Rig rig;
    rig.Link();
    ASSERT_TRUE(rig.host.bankExchangedWithUnit(0));
    EXPECT_FALSE(rig.host.bankExchangedWithUnit(1)) << "the card bank was not taken";
    rig.received.clear();
    // Preset 2 of the factory bank into the editor, and to the unit whole.
    const Reply recalled = rig.Do(CommandKind::Recall, {}, {}, 2);
    ASSERT_TRUE(recalled.ok) << recalled.error;
    rig.Run(8000);
    EXPECT_EQ(rig.received, std::vector<int>{10}) << "the current settings went to the unit";
    for (const int modix : {kFirstOutputModix, kFirstOutputModix + 3})
        for (const int mcix : {ctl::Gain, ctl::HPFreq, ctl::LPFreq})
            EXPECT_EQ(rig.unitModel().value(modix, mcix), rig.editor.value(modix, mcix)) << modix << ":" << mcix;

    rig.received.clear();
    const Reply stored = rig.Do(CommandKind::Store, {}, {}, 12, std::string("ENCORE"));
    ASSERT_TRUE(stored.ok) << stored.error;
    rig.Run(15000);
    ASSERT_FALSE(rig.received.empty());
    EXPECT_EQ(rig.received.front(), 0) << "the internal bank went to the unit";
}

TEST(HeadlessHost, AUnitThatStopsAnsweringIsShownSoAndShowsNoLevels) {
    Rig rig;
    rig.Link();
    ASSERT_TRUE(rig.host.unit().answering);
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    EXPECT_FALSE(rig.host.unit().answering);
    EXPECT_TRUE(rig.host.unit().linked);
    EXPECT_EQ(rig.host.meters(), MeterState{});
    rig.plugged = true;
    rig.Run(2 * LinkSession::kVuIntervalMs + 3000);
    EXPECT_TRUE(rig.host.unit().answering);
}

// The unit's line itself goes away (its terminal closed, an adapter pulled):
// the server says so at once and refuses changes instead of answering "ok"
// for edits that would be carried out whenever the unit is back; the port is
// opened again when it returns, and the unit relinked.
TEST(HeadlessHost, APortThatIsGoneIsSaidAtOnceAndChangesAreRefused) {
    Rig rig;
    rig.Link();
    rig.editorEnd.deviceGone = true;
    rig.Run(200);
    EXPECT_FALSE(rig.host.unit().answering);
    const Reply r = rig.Do(CommandKind::Set, "in/C/gain", 3.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kNotAnsweringText);
    EXPECT_EQ(rig.editor.value(3, ctl::Gain), rig.unitModel().value(3, ctl::Gain));
    rig.Run(10000);
    EXPECT_FALSE(rig.host.unit().answering);

    rig.editorEnd.deviceGone = false;
    rig.Run(LinkRecovery::kReopenMs + 8000);
    EXPECT_TRUE(rig.host.unit().answering);
    EXPECT_TRUE(rig.Do(CommandKind::Set, "in/C/gain", 3.0).ok);
    rig.Run(1000);
    EXPECT_EQ(rig.unitModel().value(3, ctl::Gain), rig.editor.value(3, ctl::Gain));
}

}  // namespace
}  // namespace qsr::control

// A unit lost while linked: the editor notices it from the unanswered status
// requests, keeps the user's edits, and relinks without a question when the
// same unit answers again (another unit at that number is only reported).
// The virtual unit on an in-memory line, simulated time, the main tick every
// 120 ms as the main window runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"

#include "core/acting_prompter.h"
#include "core/link_rig.h"

namespace qsr {
namespace {

TEST(LinkRecovery, SameUnitBackRelinksKeepsTheEditsAndTakesItsChanges) {
    Rig rig;
    rig.Link();
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    // Inputs C and Sum stand alone (no stereo partner, no ring): each value
    // below is one control's.
    for (int modix : {3, 4})
        for (int mcix : {ctl::Gain, ctl::Delay, ctl::Ratio})
            ASSERT_TRUE(!rig.editor.control(modix, mcix)->partner1 && !rig.editor.control(modix, mcix)->ringNext);
    rig.Edit(3, ctl::Delay, 100);
    rig.Run(500);
    ASSERT_EQ(rig.Unit(3, ctl::Delay), 100);  // linked editing as usual

    // The cable is pulled; an edit made at once is lost on the line.
    const int gainC = rig.Unit(3, ctl::Gain);
    rig.plugged = false;
    rig.Edit(4, ctl::Delay, 90);
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    ASSERT_EQ(rig.view.health.size(), 1u);
    EXPECT_EQ(rig.view.health[0], std::make_pair(kNoResponseCaption, false));
    const std::string lost = "No response from STAGE LEFT: edits are kept and sent when it answers again";
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{lost});

    // Edits go on while it is away; meanwhile its front panel changes a
    // level, and one the user changes too.
    rig.Edit(3, ctl::Gain, 80);
    rig.Edit(3, ctl::Ratio, 9);
    emu::VirtualDevice& unit = rig.bus.unit(0);
    unit.model().control(4, ctl::Gain)->value = 120;
    unit.model().control(3, ctl::Ratio)->value = 2;
    rig.Run(30000);
    // One message and one log line, however long it stays away; no question.
    EXPECT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.LogCount(lost), 1);
    EXPECT_TRUE(rig.prompter.asked.empty());
    EXPECT_EQ(rig.Unit(3, ctl::Gain), gainC);  // nothing reached the unit
    EXPECT_EQ(rig.editor.value(3, ctl::Gain), 80);  // nothing was lost in the editor
    EXPECT_TRUE(rig.session.editsHeld());
    const size_t linkModesBefore = rig.LinkModeOnSent();

    // It answers again: relinked without a question.
    rig.plugged = true;
    rig.Run(10000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_TRUE(rig.prompter.asked.empty());
    EXPECT_EQ(rig.LinkModeOnSent(), linkModesBefore + 1);
    EXPECT_TRUE(unit.linked());
    // The user's edits reached the unit (also the one lost on the line); the
    // unit's own change is taken, and where both changed a value the unit's
    // stays and the edit is listed.
    EXPECT_EQ(rig.Unit(3, ctl::Delay), 100);
    EXPECT_EQ(rig.Unit(4, ctl::Delay), 90);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
    EXPECT_EQ(rig.Unit(3, ctl::Ratio), 2);
    EXPECT_EQ(rig.editor.value(3, ctl::Ratio), 2);
    EXPECT_EQ(rig.editor.value(4, ctl::Gain), 120);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    EXPECT_EQ(rig.recovery.lastMerge().sent, 2);
    EXPECT_EQ(rig.recovery.lastMerge().taken, 1);
    EXPECT_EQ(rig.recovery.lastMerge().conflicts, (std::vector<LinkRecovery::Conflict>{{3, ctl::Ratio, 9, 2}}));
    const std::string back = "STAGE LEFT answers again: linked, 2 edits sent, 1 change taken from the unit, "
                             "1 change at the unit kept over your edits";
    EXPECT_EQ(rig.view.messages.back(), back);
    EXPECT_EQ(rig.LogCount(back), 1);
    ASSERT_EQ(rig.view.health.size(), 2u);
    EXPECT_EQ(rig.view.health[1], std::make_pair(std::string("QSR4800 Remote: Connected To STAGE LEFT"), true));

    // Linked editing goes on as before.
    rig.Edit(4, ctl::Ratio, 7);
    rig.Run(500);
    EXPECT_EQ(rig.Unit(4, ctl::Ratio), 7);
    EXPECT_FALSE(rig.session.editsHeld());
}

// A recall sends the whole settings (SyncToPc); asked for while the unit's
// settings are being fetched for the comparison, it follows the comparison,
// so the unit gets the settings with its own changes taken in.
TEST(LinkRecovery, SettingsSentDuringTheRelinkFollowTheComparison) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.Edit(3, ctl::Gain, 80);
    rig.bus.unit(0).model().control(4, ctl::Gain)->value = 120;
    rig.plugged = true;
    for (int t = 0; t < 10000 && rig.recovery.state() != LinkRecovery::State::Relinking; t += 10) rig.Run(10);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Relinking);
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::Coalesced);
    rig.Run(15000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_FALSE(rig.engine.active());
    EXPECT_EQ(rig.editor.value(4, ctl::Gain), 120);
    EXPECT_EQ(rig.Unit(4, ctl::Gain), 120);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

TEST(LinkRecovery, AnswerMissedOnceIsNoLossAndItsBatchGoesAgain) {
    Rig rig;
    rig.Link();
    const int gainC = rig.Unit(3, ctl::Gain);
    rig.plugged = false;
    rig.Edit(4, ctl::Gain, 90);  // its batch is lost on the line, and so is the next
    rig.Run(LinkSession::kVuIntervalMs + 500);
    EXPECT_EQ(rig.session.missedReplies(), 1);
    rig.Edit(3, ctl::Gain, 80);  // goes into the silence too
    rig.Run(1000);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), gainC);
    rig.plugged = true;
    rig.Run(LinkSession::kVuIntervalMs + 1000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_EQ(rig.Unit(4, ctl::Gain), 90);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
    EXPECT_EQ(rig.session.missedReplies(), 0);
}

TEST(LinkRecovery, AnotherUnitAtTheNumberIsReportedNotLinked) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.Edit(3, ctl::Gain, 80);

    // Another unit is put on the line with the same device number.
    emu::VirtualBus other(OneUnitNamed("STAGE RIGHT"));
    const int otherGain = other.unit(0).model().value(3, ctl::Gain);
    rig.served = &other;
    rig.plugged = true;
    const size_t linkModesBefore = rig.LinkModeOnSent();
    rig.Run(40000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::OtherUnit);
    const std::string said = "Another unit answers as number 1 (STAGE RIGHT): not linked. Use Connect to link to it";
    EXPECT_EQ(rig.view.messages.back(), said);
    EXPECT_EQ(rig.LogCount(said), 1);  // asked again now and then, said once
    EXPECT_EQ(rig.view.messages.size(), 2u);
    EXPECT_TRUE(rig.prompter.asked.empty());
    // Nothing of the editor's went to it, nor was it put into link mode.
    EXPECT_EQ(rig.Unit(3, ctl::Gain), otherGain);
    EXPECT_EQ(rig.LinkModeOnSent(), linkModesBefore);
    EXPECT_FALSE(other.unit(0).linked());
    EXPECT_EQ(rig.editor.value(3, ctl::Gain), 80);
    EXPECT_EQ(rig.view.health.back().second, false);
    // What it reports of its own settings is not taken either.
    const int ratioC = rig.editor.value(3, ctl::Ratio);
    const wire::ParamEntry report{3, ctl::Ratio, static_cast<uint16_t>(ratioC == 4 ? 5 : 4)};
    rig.editorEnd.inject(wire::BuildParams(0, std::span<const wire::ParamEntry>(&report, 1)));
    rig.Run(200);
    EXPECT_EQ(rig.editor.value(3, ctl::Ratio), ratioC);

    // The lost unit comes back: relinked, the edit goes to it.
    rig.served = &rig.bus;
    rig.Run(LinkRecovery::kRecheckOtherMs + 5000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.bus.unit(0).model().value(3, ctl::Gain), 80);

    // Opening the connection dialog ends a recovery under way.
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.engine.DialogOpened();
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_FALSE(rig.session.linkLost());
    EXPECT_EQ(rig.view.health.back().second, true);
}

// Every unit on the bus answers the search that checks who is back; the
// replies after the lost unit's are that search's, not late replies to a
// search of the connection window (which would name another unit than the
// one that was away). A reply that really comes late names its sender.
TEST(LinkRecovery, OtherUnitsAnsweringTheCheckAreNoLateReplies) {
    emu::BusSetup setup = OneUnitNamed("QSR4800 #1");
    setup.units.push_back(emu::UnitSetup{1, 105, "QSR4800 #2", true});
    setup.units.push_back(emu::UnitSetup{2, 105, "QSR4800 #3", true});
    Rig rig(setup);
    rig.Link();
    ASSERT_EQ(rig.session.current().deviceNumber, 0);
    const size_t listed = rig.session.discovery().entries().size();
    auto lateLines = [&] {
        std::vector<std::string> late;
        for (const std::string& l : rig.log.lines())
            if (l.rfind("Late reply", 0) == 0) late.push_back(l);
        return late;
    };

    rig.bus.unit(0).faults().silent = true;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.bus.unit(0).faults().silent = false;
    rig.Run(10000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.LogCount("QSR4800 #1 answers again: linked, 0 edits sent, 0 changes taken from the unit"), 1);
    EXPECT_EQ(lateLines(), std::vector<std::string>{});
    EXPECT_EQ(rig.session.discovery().entries().size(), listed);

    // Long after any search: a reply is a late one, under its own name.
    const wire::Bytes late = wire::BuildIdentity(5, 1, 5, "FRONT FILL");
    rig.editorEnd.inject(late);
    rig.Run(200);
    EXPECT_EQ(lateLines(), std::vector<std::string>{"Late reply from FRONT FILL"});
}

// A network port reports its drop and its return itself: the loss is entered
// at once, the return is checked at once, and an edit that went into the
// dead connection just before the drop was reported is not lost.
TEST(LinkRecovery, NetworkDropIsALossAtOnceAndTheReconnectRelinks) {
    Rig rig;
    rig.editorEnd.reconnects = true;  // a network port
    rig.Link();
    rig.Edit(3, ctl::Delay, 100);
    rig.Run(500);
    ASSERT_EQ(rig.Unit(3, ctl::Delay), 100);

    // The server goes away; the next batch is written into the void (the
    // write fails without a word), then the transport says the connection
    // is down.
    const int gainC = rig.Unit(3, ctl::Gain);
    rig.plugged = false;
    rig.Edit(4, ctl::Delay, 90);
    rig.Run(250);
    ASSERT_FALSE(rig.editor.HasSend());
    rig.recovery.ConnectionDropped();
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    EXPECT_TRUE(rig.session.editsHeld());
    const std::string dropped =
        "Serial server lost, reconnecting: edits kept and sent when STAGE LEFT answers again";
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{dropped});
    ASSERT_EQ(rig.view.health.size(), 1u);
    EXPECT_EQ(rig.view.health[0], std::make_pair(kNoResponseCaption, false));
    EXPECT_EQ(rig.LogCount(dropped), 1);

    // While it is down the port reports itself gone too: the same drop, which
    // has been said already.
    rig.editorEnd.deviceGone = true;
    rig.Edit(3, ctl::Gain, 80);
    rig.Run(3000);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), gainC);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{dropped});
    EXPECT_TRUE(rig.editorEnd.isOpen());

    // Reconnected: who answers is asked at once, not on the next status.
    rig.plugged = true;
    rig.editorEnd.deviceGone = false;
    rig.recovery.ConnectionBack();
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Checking);
    rig.Run(10000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_TRUE(rig.prompter.asked.empty());
    EXPECT_EQ(rig.Unit(4, ctl::Delay), 90);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
    EXPECT_EQ(rig.editor.value(4, ctl::Delay), 90);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    EXPECT_EQ(rig.view.messages.back(), "STAGE LEFT answers again: linked, 2 edits sent, 0 changes taken from the unit");
    EXPECT_FALSE(rig.session.editsHeld());
}

TEST(LinkRecovery, NetworkReconnectToAnotherUnitDoesNotLinkIt) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.recovery.ConnectionDropped();
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.Edit(3, ctl::Gain, 80);

    // The server comes back with another unit at the same number behind it.
    emu::VirtualBus other(OneUnitNamed("STAGE RIGHT"));
    const int otherGain = other.unit(0).model().value(3, ctl::Gain);
    const size_t linkModesBefore = rig.LinkModeOnSent();
    rig.served = &other;
    rig.plugged = true;
    rig.recovery.ConnectionBack();
    rig.Run(5000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::OtherUnit);
    EXPECT_EQ(rig.view.messages.back(),
              "Another unit answers as number 1 (STAGE RIGHT): not linked. Use Connect to link to it");
    EXPECT_TRUE(rig.prompter.asked.empty());
    EXPECT_EQ(other.unit(0).model().value(3, ctl::Gain), otherGain);
    EXPECT_EQ(rig.LinkModeOnSent(), linkModesBefore);
    EXPECT_FALSE(other.unit(0).linked());
    EXPECT_EQ(rig.editor.value(3, ctl::Gain), 80);

    // Dropped again, and back with the lost unit: the check starts over and
    // the edit goes to it.
    rig.plugged = false;
    rig.recovery.ConnectionDropped();
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.served = &rig.bus;
    rig.plugged = true;
    rig.recovery.ConnectionBack();
    rig.Run(10000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
}

// On a relink three values decide each control: what the editor last knew
// the unit to hold, what the unit holds now, what the editor holds now.
TEST(LinkRecovery, ARelinkWeighsKnownUnitAndEditorValues) {
    struct Row {
        const char* what;
        int modix, mcix;
        int editor;  // -1: left as it was
        int unit;    // -1: left as it was
        int expected;
        enum Fate { Sent, Taken, Kept, Nothing } fate;
    };
    const Row rows[] = {
        {"edited, unit unchanged: sent", 3, ctl::Gain, 80, -1, 80, Row::Sent},
        {"unit changed, no edit: taken", 3, ctl::Delay, -1, 40, 40, Row::Taken},
        {"both changed: the unit's stays", 3, ctl::Ratio, 9, 2, 2, Row::Kept},
        {"both set the same value", 4, ctl::Gain, 60, 60, 60, Row::Nothing},
        {"neither changed", 4, ctl::Delay, -1, -1, -1, Row::Nothing},
    };
    Rig rig;
    rig.Link();
    for (const Row& r : rows)
        ASSERT_TRUE(!rig.editor.control(r.modix, r.mcix)->partner1 && !rig.editor.control(r.modix, r.mcix)->ringNext);
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    emu::VirtualDevice& unit = rig.bus.unit(0);
    std::vector<int> before;
    for (const Row& r : rows) {
        before.push_back(rig.editor.value(r.modix, r.mcix));
        if (r.editor >= 0) rig.Edit(r.modix, r.mcix, r.editor);
        if (r.unit >= 0) unit.model().control(r.modix, r.mcix)->value = r.unit;
    }
    rig.plugged = true;
    rig.Run(10000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    std::vector<LinkRecovery::Conflict> kept;
    int sent = 0, taken = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        const int expected = r.expected >= 0 ? r.expected : before[i];
        EXPECT_EQ(rig.Unit(r.modix, r.mcix), expected);
        EXPECT_EQ(rig.editor.value(r.modix, r.mcix), expected);
        if (r.fate == Row::Sent) ++sent;
        if (r.fate == Row::Taken) ++taken;
        if (r.fate == Row::Kept) kept.push_back({r.modix, r.mcix, r.editor, r.unit});
    }
    EXPECT_EQ(rig.recovery.lastMerge().sent, sent);
    EXPECT_EQ(rig.recovery.lastMerge().taken, taken);
    EXPECT_EQ(rig.recovery.lastMerge().conflicts, kept);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// The unit hears the editor but its answers are lost (a network line that
// drops one direction): an edit is sent once, not again with every missed
// answer; and a change made on the unit's front panel meanwhile is not
// overwritten by that edit when the answers return.
TEST(LinkRecovery, AnEditIsSentOnceAndNeverOverAChangeMadeAtTheUnit) {
    Rig rig;
    rig.Link();
    rig.answersDropped = true;
    rig.Edit(4, ctl::Gain, 60);  // "-12 dB"
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 10000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    EXPECT_EQ(rig.Unit(4, ctl::Gain), 60);
    EXPECT_EQ(rig.ParamMessagesWith(4, ctl::Gain), 1);
    EXPECT_EQ(rig.editor.edits().Record(4, ctl::Gain).fate, EditFate::Unknown);

    // A technician sets the level on the unit's front panel ("-3 dB").
    rig.bus.unit(0).model().control(4, ctl::Gain)->value = 120;
    rig.answersDropped = false;
    rig.Run(10000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.Unit(4, ctl::Gain), 120);
    EXPECT_EQ(rig.editor.value(4, ctl::Gain), 120);
    EXPECT_EQ(rig.ParamMessagesWith(4, ctl::Gain), 1);
    EXPECT_EQ(rig.recovery.lastMerge().conflicts, (std::vector<LinkRecovery::Conflict>{{4, ctl::Gain, 60, 120}}));
    EXPECT_NE(rig.view.messages.back().find("1 change at the unit kept over your edits"), std::string::npos);
}

// The port's device goes away: the loss is said at once (no waiting for
// missed answers), the port is let go and opened again until it is back.
TEST(LinkRecovery, APortThatIsGoneIsSaidAtOnceAndOpenedAgainWhenBack) {
    Rig rig;
    rig.Link();
    rig.editorEnd.deviceGone = true;
    rig.Run(300);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    const std::string gone = "The port of STAGE LEFT is gone: edits are kept and sent when it answers again";
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{gone});
    EXPECT_FALSE(rig.editorEnd.isOpen());
    rig.Edit(3, ctl::Gain, 80);
    const int opens = rig.editorEnd.openAttempts;
    rig.Run(6000);
    EXPECT_EQ(rig.view.messages.size(), 1u);
    // Tried every two seconds, not with every status request of the main tick.
    EXPECT_LE(rig.editorEnd.openAttempts - opens, 6000 / LinkRecovery::kReopenMs);
    rig.editorEnd.deviceGone = false;
    rig.Run(LinkRecovery::kReopenMs + 8000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_TRUE(rig.editorEnd.isOpen());
    EXPECT_EQ(rig.Unit(3, ctl::Gain), 80);
}

// Where changes are refused while the unit does not answer (the remote
// control of serve), the loss says so instead of promising to send them.
TEST(LinkRecovery, ALossSaysChangesAreRefusedWhereTheyAreNotKept) {
    Rig rig;
    rig.recovery.setEditsKept(false);
    rig.Link();
    rig.editorEnd.deviceGone = true;
    rig.Run(300);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    EXPECT_EQ(rig.view.messages,
              std::vector<std::string>{"The port of STAGE LEFT is gone: changes are refused until it answers again"});
    DeviceRecord unit;
    unit.name = "STAGE LEFT";
    EXPECT_EQ(LinkRecovery::LostText(unit, false), "No response from STAGE LEFT: changes are refused until it answers again");
    EXPECT_EQ(LinkRecovery::DroppedText(unit, false),
              "Serial server lost, reconnecting: changes refused until STAGE LEFT answers again");
}

// Who answers is heard out for the whole search window, and no status
// request goes out meanwhile.
TEST(LinkRecovery, TheCheckHearsOutTheSearchWindowWithoutStatusRequests) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.plugged = true;
    for (int t = 0; t < 10000 && rig.recovery.state() != LinkRecovery::State::Checking; t += 10) rig.Run(10);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Checking);
    const int requests = rig.StatusRequestsSent();
    rig.Run(LinkRecovery::kIdentityWaitMs - 100);  // the unit has long answered the search
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Checking);
    EXPECT_EQ(rig.StatusRequestsSent(), requests);
    rig.Run(5000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_GT(rig.StatusRequestsSent(), requests);
}

// The connection window opened while the unit is lost, and closed again:
// the editor's settings are not taken for the unit's, so what was changed at
// the unit meanwhile is seen.
TEST(LinkRecovery, TheConnectionWindowWhileLostDoesNotHideTheUnitsChanges) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    rig.bus.unit(0).model().control(3, ctl::Gain)->value = 44;
    rig.Edit(4, ctl::Delay, 77);
    rig.engine.DialogOpened();
    rig.plugged = true;
    ASSERT_TRUE(rig.engine.DialogClosed(true).pulling);
    rig.Run(5000);
    EXPECT_EQ(rig.editor.value(3, ctl::Gain), 44);
}

}  // namespace
}  // namespace qsr

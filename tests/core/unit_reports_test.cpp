// The editor's picture of the unit, verified rather than assumed: the unit's
// front-panel reports (taken from the linked unit only, never sent back,
// neither themselves nor through stereo links and crossover rings, also while
// its settings are pulled), its refusals, the fates of edits (confirmed only
// by the unit's own settings, read back once edits settle), checks that
// refuse no other work, and a unit back with settings unlike its own. The
// virtual units on an in-memory bus.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/wire.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/presets.h"

#include "core/link_rig.h"

namespace qsr {
namespace {

constexpr int kOut1 = kFirstOutputModix;
constexpr int kOut2 = kFirstOutputModix + 1;
constexpr int kOut4 = kFirstOutputModix + 3;
constexpr int kOut5 = kFirstOutputModix + 4;
constexpr int kInputC = kInputAModix + 2;

// Two units on one bus, the second left in link mode (by an editor that
// crashed, or `set --stay-linked`): its front panel is not the linked unit's.
TEST(UnitReports, AnotherUnitsReportsAreLoggedOnceAndNeverTaken) {
    emu::BusSetup setup = OneUnitNamed("STAGE LEFT");
    setup.units.push_back(emu::UnitSetup{1, 105, "STAGE RIGHT", true});
    Rig rig(setup);
    rig.Link();
    ASSERT_EQ(rig.session.current().deviceNumber, 0);
    const wire::Bytes linkMode = wire::BuildLinkMode(1, wire::kLinkModeOn);
    rig.bus.receive(linkMode.data(), linkMode.size(), rig.timers.nowMs());
    ASSERT_TRUE(rig.bus.unit(1).linked());

    const int out1 = rig.editor.value(kOut1, ctl::Gain), inC = rig.editor.value(kInputC, ctl::Gain);
    const int sent = rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain);
    rig.Knob(1, kOut1, ctl::Gain, out1 - 10);  // output 1 of unit 2, and its partner 4 with it
    rig.Knob(1, kInputC, ctl::Gain, inC - 20);
    rig.Run(1000);
    EXPECT_EQ(rig.editor.value(kOut1, ctl::Gain), out1);
    EXPECT_EQ(rig.editor.value(kOut4, ctl::Gain), out1);
    EXPECT_EQ(rig.editor.value(kInputC, ctl::Gain), inC);
    EXPECT_EQ(rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain), sent);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    EXPECT_EQ(rig.LogCount("Changes reported by unit 2 are not taken: linked to unit 1"), 1);

    // The linked unit's own panel is taken as before.
    rig.Knob(0, kInputC, ctl::Gain, inC - 30);
    rig.Run(500);
    EXPECT_EQ(rig.editor.value(kInputC, ctl::Gain), inC - 30);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// A knob turned at the unit: the editor takes what the unit reports and sends
// none of it back, neither the reported controls nor their stereo partners
// nor the members of their crossover ring (the unit left those as they were).
TEST(UnitReports, AReportIsNeverSentBackNorThroughLinksAndRings) {
    struct Case {
        const char* what;
        int modix, mcix, delta;
        std::vector<std::pair<int, int>> watched;  // controls that must not be sent
    };
    const Case cases[] = {
        {"output 1 gain, stereo-linked with output 4", kOut1, ctl::Gain, -10, {{kOut1, ctl::Gain}, {kOut4, ctl::Gain}}},
        {"output 1 low-pass, in a ring with output 2's high-pass", kOut1, ctl::LPFreq, 10,
         {{kOut1, ctl::LPFreq}, {kOut4, ctl::LPFreq}, {kOut2, ctl::HPFreq}, {kOut5, ctl::HPFreq}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        rig.Link();
        std::vector<int> before;
        for (auto [modix, mcix] : k.watched) before.push_back(rig.ParamMessagesWith(modix, mcix));
        const int value = rig.editor.value(k.modix, k.mcix) + k.delta;
        rig.Knob(0, k.modix, k.mcix, value);
        rig.Run(1000);
        EXPECT_EQ(rig.editor.value(k.modix, k.mcix), value);
        for (size_t i = 0; i < k.watched.size(); ++i)
            EXPECT_EQ(rig.ParamMessagesWith(k.watched[i].first, k.watched[i].second), before[i]) << i;
        EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    }
}

// While the unit was away both the user and the unit's front panel changed a
// stereo-linked level: the unit's value stays, and the relink does not send
// the unit its own value back (the edit waiting on the send list is dropped,
// overruled).
TEST(UnitReports, ARelinkSendsNotTheUnitsOwnValueBackAfterAConflict) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    ASSERT_TRUE(rig.editor.edits().Set(*rig.editor.control(kOut1, ctl::Gain), 100, EditOrigin::Remote).applied());
    rig.Run(LinkSession::kVuIntervalMs + 500);
    ASSERT_EQ(rig.editor.value(kOut4, ctl::Gain), 100);  // its partner with it
    for (int modix : {kOut1, kOut4}) rig.bus.unit(0).model().control(modix, ctl::Gain)->value = 120;
    const int before = rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain);

    rig.plugged = true;
    rig.Run(10000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.editor.value(kOut1, ctl::Gain), 120);
    EXPECT_EQ(rig.editor.value(kOut4, ctl::Gain), 120);
    EXPECT_EQ(rig.recovery.lastMerge().conflicts.size(), 2u);
    EXPECT_EQ(rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain), before);
    EXPECT_EQ(rig.editor.edits().Record(kOut1, ctl::Gain).fate, EditFate::Overruled);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// A knob turned at the unit while its settings are pulled to check them
// (after a missed answer, or on a relink after a loss): the pulled image was
// built before the turn, and the report that came between its blocks is
// what the unit holds. The editor keeps it; the image does not undo it.
TEST(UnitReports, AReportDuringAPullIsPutOverThePulledSettings) {
    enum class Doubt { MissedAnswer, Loss };
    for (Doubt doubt : {Doubt::MissedAnswer, Doubt::Loss}) {
        SCOPED_TRACE(doubt == Doubt::MissedAnswer ? "missed answer" : "loss");
        Rig rig;
        rig.Link();
        if (doubt == Doubt::MissedAnswer) {
            // An edit whose answer is lost: its fate is unknown, the unit's
            // settings are pulled when it answers again.
            rig.answersDropped = true;
            ASSERT_TRUE(rig.editor.edits().Set(*rig.editor.control(kOut1, ctl::Delay), 40, EditOrigin::Remote).applied());
            rig.Run(LinkSession::kVuIntervalMs + 200);
            rig.answersDropped = false;
        } else {
            rig.plugged = false;
            rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
            ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
            rig.plugged = true;
        }
        const int blocks = rig.bus.unit(0).blocksMoved();
        for (int t = 0; t < 10000 && rig.bus.unit(0).blocksMoved() == blocks; t += 10) rig.Run(10);
        ASSERT_GT(rig.bus.unit(0).blocksMoved(), blocks);  // block 0 is on the line
        ASSERT_TRUE(rig.engine.active());
        const int gain = rig.editor.value(kInputC, ctl::Gain) - 30;
        rig.Knob(0, kInputC, ctl::Gain, gain);
        rig.Run(10000);
        ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
        EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), gain);
        EXPECT_EQ(rig.editor.value(kInputC, ctl::Gain), gain);
        EXPECT_EQ(rig.recovery.lastMerge().taken, 0);
        EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    }
}

// The unit refuses an edit (an error report in its answer to the status
// request after it, `emulate --error N`): the control takes the unit's value
// again, the edit's fate says refused, and the refusal is told once with the
// unit's codes. Once the unit takes edits again, the next one arrives.
TEST(UnitReports, ARefusedEditKeepsTheUnitsValueAndIsToldWithTheReason) {
    for (int reason : {7, kErrorParameterLocked}) {
        SCOPED_TRACE(reason);
        Rig rig;
        rig.Link();
        std::vector<UnitRefusal> told;
        rig.editor.edits().onRefusedByUnit = [&](const UnitRefusal& r) { told.push_back(r); };
        ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
        const int before = gain.value;
        rig.bus.unit(0).faults().errorReason = reason;
        ASSERT_TRUE(rig.editor.edits().Set(gain, before - 20, EditOrigin::Remote).applied());
        rig.Run(1000);
        EXPECT_EQ(gain.value, before);
        EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), before);
        EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Refused);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].modix, kInputC);
        EXPECT_EQ(told[0].mcix, ctl::Gain);
        EXPECT_EQ(told[0].origin, EditOrigin::Remote);
        EXPECT_EQ(told[0].value, before - 20);
        EXPECT_EQ(told[0].unitValue, before);
        EXPECT_EQ(told[0].reason, reason);
        EXPECT_TRUE(RefusesParameters(told[0].reason, told[0].operation));
        EXPECT_EQ(rig.Differences(), std::vector<std::string>{});

        rig.bus.unit(0).faults().errorReason = 0;
        ASSERT_TRUE(rig.editor.edits().Set(gain, before - 20, EditOrigin::Remote).applied());
        rig.Run(LinkRecovery::kReadBackAfterMs + 3000);
        EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), before - 20);
        EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Confirmed);
        EXPECT_EQ(told.size(), 1u);
    }
    // A preset operation's refusal concerns no edit.
    EXPECT_FALSE(RefusesParameters(kErrorParameterLocked, 0));
    EXPECT_FALSE(RefusesParameters(9, 0));
}

// The protocol acknowledges no parameter: a parameter message lost on the
// line while the status requests are answered leaves its edit answered, not
// confirmed. Once the edits settle the unit's settings are read back: the
// edit that did not arrive goes again, and only the unit's settings confirm
// it. An edit that arrived is confirmed by the read-back without a word.
TEST(UnitReports, OnlyTheUnitsSettingsConfirmAnEdit) {
    Rig rig;
    rig.Link();
    ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
    const int before = gain.value;
    const std::string readBack = "Settings read back from STAGE LEFT: 1 edit sent again, 0 changes taken from the unit";
    rig.paramsDropped = 1;
    ASSERT_TRUE(rig.editor.edits().Set(gain, before - 30, EditOrigin::Remote).applied());
    rig.Run(500);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), before);  // lost on the line
    EXPECT_EQ(rig.session.missedReplies(), 0);
    EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Answered);

    rig.Run(LinkRecovery::kReadBackAfterMs + 6000);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), before - 30);
    EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Confirmed);
    EXPECT_EQ(rig.ParamMessagesWith(kInputC, ctl::Gain), 2);
    EXPECT_EQ(rig.LogCount(readBack), 1);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{readBack});

    ASSERT_TRUE(rig.editor.edits().Set(gain, before - 40, EditOrigin::Page).applied());
    rig.Run(500);
    EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Answered);
    rig.Run(LinkRecovery::kReadBackAfterMs + 6000);
    EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Confirmed);
    EXPECT_EQ(rig.ParamMessagesWith(kInputC, ctl::Gain), 3);
    EXPECT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});

    // A new output configuration whose first message is lost: the unit
    // kept its configuration, so the editor's settings go to it whole.
    ModuleControl& config = rig.editor.setup().control(setupctl::OpMode);
    rig.paramsDropped = 1;
    ASSERT_TRUE(rig.editor.edits().Set(config, config.value == 2 ? 1 : 2, EditOrigin::Remote).applied());
    rig.Run(LinkRecovery::kReadBackAfterMs + 20000);
    EXPECT_EQ(rig.view.messages.back(), "Settings read back from STAGE LEFT: the editor's settings sent again");
    EXPECT_EQ(rig.Unit(kSetupModix, setupctl::OpMode), config.value);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// An edit whose answer was missed is settled by one comparison with the
// unit's settings. "Mute all outputs" is sent but not kept in the settings:
// its fate stays unknown, and a later single missed answer with no edit on
// its way starts no other pull.
TEST(UnitReports, AnEditLeftUnknownStartsNoPullOnEveryMissedAnswer) {
    Rig rig;
    rig.Link();
    ModuleControl& muteAll = rig.editor.setup().control(setupctl::MuteOuts);
    auto missOneAnswer = [&] {
        rig.answersDropped = true;
        rig.Run(LinkSession::kVuIntervalMs + 200);
        rig.answersDropped = false;
        rig.Run(6000);
        ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    };
    rig.answersDropped = true;
    ASSERT_TRUE(rig.editor.edits().Set(muteAll, muteAll.value ? 0 : 1, EditOrigin::Remote).applied());
    int blocks = rig.bus.unit(0).blocksMoved();
    missOneAnswer();
    EXPECT_EQ(rig.editor.edits().Record(muteAll).fate, EditFate::Unknown);
    EXPECT_GT(rig.bus.unit(0).blocksMoved(), blocks);  // compared once

    blocks = rig.bus.unit(0).blocksMoved();
    missOneAnswer();
    missOneAnswer();
    EXPECT_EQ(rig.bus.unit(0).blocksMoved(), blocks);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// The unit at the port is replaced while the link is lost by one that
// answers with the same number, version and name but other settings: the
// edits waiting for the lost unit are not sent to it, and the editor says
// why it does not link. A unit back with a few changes at its front panel
// relinks as before.
TEST(UnitReports, AUnitBackWithUnlikeSettingsGetsNoEditsUnasked) {
    Rig rig;
    rig.Link();
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
    const int edited = gain.value - 40;
    ASSERT_TRUE(rig.editor.edits().Set(gain, edited, EditOrigin::Remote).applied());

    emu::VirtualBus other(OneUnitNamed("STAGE LEFT"));
    int changed = 0;
    for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
        for (int b = 0; b < 9; ++b) {
            ModuleControl& c = *other.unit(0).model().control(modix, ctl::BandGain(b));
            c.value = c.value + 10;
            ++changed;
        }
    ASSERT_GE(changed, LinkRecovery::kWholesaleChanges);
    const int otherGain = other.unit(0).model().value(kInputC, ctl::Gain);
    rig.served = &other;
    rig.plugged = true;
    rig.Run(12000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::OtherUnit);
    EXPECT_EQ(other.unit(0).model().value(kInputC, ctl::Gain), otherGain);
    EXPECT_FALSE(other.unit(0).linked());
    EXPECT_EQ(gain.value, edited);
    const std::string said = LinkRecovery::UnlikeText(rig.session.current(), changed);
    EXPECT_EQ(rig.view.messages.back(), said);
    EXPECT_EQ(rig.LogCount(said), 1);

    // The lost unit itself comes back with a knob turned: relinked.
    rig.served = &rig.bus;
    rig.bus.unit(0).model().control(kOut1, ctl::Delay)->value = 30;
    rig.Run(LinkRecovery::kRecheckOtherMs + 8000);
    EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), edited);
    EXPECT_EQ(rig.editor.value(kOut1, ctl::Delay), 30);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// A check of the unit's settings (the read-back, or the check after a
// missed answer) is never given up half way (the unit would serve the rest
// of that image to the next pull), and it refuses nothing: a transfer asked
// for while it runs (a preset stored) starts when it has ended; an edit made
// meanwhile is later than the pulled settings and leaves after it, neither
// overruled by them nor taken for a loss.
TEST(UnitReports, WorkAskedForDuringACheckFollowsIt) {
    enum class Case { TransferDuringReadBack, EditDuringReadBack, EditDuringCheckAfterAMiss };
    for (Case k : {Case::TransferDuringReadBack, Case::EditDuringReadBack, Case::EditDuringCheckAfterAMiss}) {
        SCOPED_TRACE(static_cast<int>(k));
        Rig rig;
        rig.Link();
        std::vector<int> received;
        rig.bus.setOnDataSetReceived([&](int, int kind, bool, const std::vector<uint8_t>&, bool accepted) {
            if (accepted) received.push_back(kind);
        });
        ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
        if (k == Case::EditDuringCheckAfterAMiss) rig.answersDropped = true;
        ASSERT_TRUE(rig.editor.edits().Set(gain, gain.value - 30, EditOrigin::Remote).applied());
        if (k == Case::EditDuringCheckAfterAMiss) {
            rig.Run(LinkSession::kVuIntervalMs + 200);
            rig.answersDropped = false;
        }
        for (int t = 0; t < 5000 && !rig.engine.active(); t += 10) rig.Run(10);
        ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Verifying);  // the check is under way
        if (k == Case::TransferDuringReadBack) {
            EXPECT_EQ(rig.engine.StartRun(SyncEngine::StoreDialogRun(kDataSetInternal)), StartResult::Queued);
        } else {
            ASSERT_TRUE(rig.editor.edits().Set(gain, gain.value - 10, EditOrigin::Page).applied());
        }
        rig.Run(3000);
        if (k == Case::TransferDuringReadBack) {
            EXPECT_EQ(received, std::vector<int>{0});  // the presets arrived
        }
        EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), gain.value);
        rig.Run(LinkRecovery::kReadBackAfterMs + 15000);
        EXPECT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
        EXPECT_FALSE(rig.session.linkLost());
        EXPECT_EQ(rig.view.messages, std::vector<std::string>{});
        EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Confirmed);
        EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    }
}

// While the unit was away the user moved output 1's low-pass (its stereo
// partner, output 4, and the high-passes of outputs 2 and 5 in its crossover
// rings moved with it), and a hand at the unit turned output 1's low-pass
// further (the unit moved output 4 with it). The unit's value stays, and the
// edit takes what it set off with it: the ring members keep the unit's
// values; nothing of the overruled edit is sent.
TEST(UnitReports, AnOverruledEditTakesWhatItSetOffWithIt) {
    Rig rig;
    rig.Link();
    ModuleControl& lp = *rig.editor.control(kOut1, ctl::LPFreq);
    ASSERT_EQ(lp.ringNext, rig.editor.control(kOut2, ctl::HPFreq));
    const int base = lp.value, hp2 = rig.editor.value(kOut2, ctl::HPFreq), hp5 = rig.editor.value(kOut5, ctl::HPFreq);
    rig.plugged = false;
    rig.Run(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Lost);
    ASSERT_TRUE(rig.editor.edits().Set(lp, base + 5, EditOrigin::Remote).applied());
    rig.Run(LinkSession::kVuIntervalMs + 500);
    ASSERT_EQ(rig.editor.value(kOut2, ctl::HPFreq), hp2 + 5);  // the rings moved in the editor
    for (int modix : {kOut1, kOut4}) rig.bus.unit(0).model().control(modix, ctl::LPFreq)->value = base + 9;
    const int sent = rig.ParamMessagesWith(kOut2, ctl::HPFreq) + rig.ParamMessagesWith(kOut5, ctl::HPFreq);

    rig.plugged = true;
    rig.Run(12000);
    ASSERT_EQ(rig.recovery.state(), LinkRecovery::State::Linked);
    EXPECT_EQ(rig.editor.value(kOut1, ctl::LPFreq), base + 9);
    EXPECT_EQ(rig.editor.value(kOut2, ctl::HPFreq), hp2);
    EXPECT_EQ(rig.editor.value(kOut5, ctl::HPFreq), hp5);
    EXPECT_EQ(rig.ParamMessagesWith(kOut2, ctl::HPFreq) + rig.ParamMessagesWith(kOut5, ctl::HPFreq), sent);
    EXPECT_EQ(rig.recovery.lastMerge().sent, 0);
    EXPECT_EQ(rig.recovery.lastMerge().conflicts.size(), 2u);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

// A knob turned at the unit while an edit of the same control is on the
// line: the unit's report crosses the message, and the unit holds the edit
// (it came after the knob) while the editor shows the report. The edit is not
// taken for overruled: the read-back finds what the unit holds.
TEST(UnitReports, AReportThatCrossesAnEditIsSettledByTheReadBack) {
    Rig rig;
    rig.Link();
    ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
    const int before = gain.value;
    while (rig.sinceTick != 110) rig.Run(10);
    ASSERT_TRUE(rig.editor.edits().Set(gain, before - 30, EditOrigin::Remote).applied());
    rig.Run(10);  // the tick sends it; the unit has not read it yet
    ASSERT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Sent);
    rig.Knob(0, kInputC, ctl::Gain, before - 20);  // its report leaves before the edit is read
    rig.Run(200);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), before - 30);
    rig.Run(LinkRecovery::kReadBackAfterMs + 6000);
    EXPECT_EQ(gain.value, before - 30);
    EXPECT_EQ(rig.editor.edits().Record(gain).fate, EditFate::Confirmed);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qsr

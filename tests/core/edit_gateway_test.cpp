// The one door of a person's edits: every origin gets the same rules and the
// same lock refusal, and each edit queued for the unit keeps a record of its
// fate up to the unit's answer (or the loss of the link).

#include <gtest/gtest.h>

#include <functional>

#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/channel_copy.h"
#include "model/edit_gateway.h"
#include "model/edit_journal.h"
#include "model/model.h"
#include "model/screens.h"

using namespace qsr;

namespace {

constexpr int kOut1 = kFirstOutputModix;

struct CountingHooks : ModelHooks {
    int errors = 0;
    void onDeviceError(int) override { ++errors; }
};

struct RecordingView : ControlView {
    std::vector<int> shown;
    void Update(int v) override { shown.push_back(v); }
};

ModuleControl& OpMode(Model& m) { return m.setup().control(setupctl::OpMode); }
ModuleControl& OutLink(Model& m) { return m.setup().control(setupctl::StereoLink); }

// Outputs are muted and reset by a new configuration, whoever makes it.
bool OutputsReset(const Model& m) {
    for (int i = 0; i < kOutputCount; ++i)
        if (m.output(i).value(ctl::Mute) != 1 || m.output(i).value(ctl::Gain) != m.output(i).control(ctl::Gain).defaultValue)
            return false;
    return true;
}

// Every origin reaches the same rules: a new output configuration resets the
// outputs, and the Mono configuration refuses an output stereo link.
TEST(EditGateway, EveryOriginGetsTheRulesOfEdits) {
    struct Door {
        const char* name;
        std::function<EditResult(Model&, ModuleControl&, int)> set;
    };
    const Door doors[] = {
        {"page", [](Model& m, ModuleControl& c, int v) { return m.edits().SetShown(c, v, EditOrigin::Page); }},
        {"remote", [](Model& m, ModuleControl& c, int v) { return m.edits().Set(c, v, EditOrigin::Remote); }},
        {"command line",
         [](Model& m, ModuleControl& c, int v) { return m.edits().SetShown(c, v, EditOrigin::CommandLine); }},
        {"compare", [](Model& m, ModuleControl& c, int v) { return m.edits().Set(c, v, EditOrigin::Compare); }},
        {"undo", [](Model& m, ModuleControl& c, int v) {
             EditStep step;
             step.entries.push_back({c.modix, c.mcix, v, c.value});
             EditJournal journal(m);
             journal.Apply(step, true);
             EditResult r;
             r.outcome = c.value == v ? EditOutcome::Applied : EditOutcome::Refused;
             return r;
         }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        Model m;
        m.output(2).control(ctl::Gain).value = 40;
        m.output(2).control(ctl::Mute).value = 0;
        ASSERT_EQ(m.OutputMode, 1);
        door.set(m, OpMode(m), 0);  // Mono
        m.ProcessChanges();
        EXPECT_EQ(m.OutputMode, 0);
        EXPECT_TRUE(OutputsReset(m));
        EXPECT_EQ(OutLink(m).value, 0);

        const EditResult linked = door.set(m, OutLink(m), 1);
        m.ProcessChanges();
        EXPECT_TRUE(linked.refused());
        EXPECT_EQ(OutLink(m).value, 0);
    }
}

TEST(EditGateway, TheRulesAnswerBeforeAnEdit) {
    Model m;
    EXPECT_EQ(m.edits().RuleRefusal(OutLink(m), 1), nullptr);
    m.edits().Set(OpMode(m), 0, EditOrigin::Page);
    EXPECT_STREQ(m.edits().RuleRefusal(OutLink(m), 1), kNoStereoLinkInMonoText);
    EXPECT_EQ(m.edits().RuleRefusal(OutLink(m), 0), nullptr);
    const EditResult r = m.edits().Set(OpMode(m), 2, EditOrigin::Remote);
    EXPECT_TRUE(r.outputsReset);
    EXPECT_FALSE(m.edits().Set(m.output(0).control(ctl::Gain), 20, EditOrigin::Remote).outputsReset);
}

// A lock refuses every origin and changes nothing; the editor's own origins
// open its device error, a remote client only hears the refusal.
TEST(EditGateway, ALockRefusesEveryOriginAndOnlyLocalOnesTellTheEditor) {
    struct Case {
        EditOrigin origin;
        bool shown;
        int errors;
    };
    const Case cases[] = {
        {EditOrigin::Page, true, 1},     {EditOrigin::Paste, false, 1},
        {EditOrigin::Undo, false, 1},    {EditOrigin::Remote, false, 0},
        {EditOrigin::CommandLine, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(OriginName(k.origin));
        Model m;
        CountingHooks hooks;
        RecordingView view;
        m.hooks = &hooks;
        ModuleControl& gain = m.output(0).control(ctl::Gain);
        gain.view = &view;
        m.DeviceLock = LOCK_GLOBAL;
        const int before = gain.value;
        const EditResult r = k.shown ? m.edits().SetShown(gain, before + 5, k.origin)
                                     : m.edits().Set(gain, before + 5, k.origin);
        m.ProcessChanges();
        EXPECT_EQ(r.outcome, EditOutcome::Locked);
        EXPECT_EQ(gain.value, before);
        EXPECT_EQ(hooks.errors, k.errors);
        // A widget that moved shows the model's value again.
        if (k.shown) {
            EXPECT_EQ(view.shown, std::vector<int>{before});
        }
        EXPECT_EQ(m.edits().Record(gain).fate, EditFate::None);
        gain.view = nullptr;
    }
}

// A paste goes through the same door: under a lock nothing is pasted.
TEST(EditGateway, APasteIsRefusedUnderALock) {
    Model m;
    CountingHooks hooks;
    m.hooks = &hooks;
    m.output(0).control(ctl::Gain).value = 60;
    const auto copied = CaptureChannel(m, kOut1, CopyGroup::All);
    ASSERT_TRUE(copied);
    m.DeviceLock = LOCK_PAGE;
    const int to[] = {kOut1 + 3};
    const CopyResult r = PasteChannel(m, *copied, to);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(hooks.errors, 1);
    EXPECT_NE(m.output(3).value(ctl::Gain), 60);
}

// The record of an edit follows it to the unit: queued, sent in message N,
// answered by the next status answer (no proof that it arrived), or unknown
// when the link is lost before one. Without a link it is kept in the editor.
class EditFateTest : public ::testing::Test {
protected:
    EditFateTest() : session(model, line, clock, prompter, log) {
        session.current().deviceNumber = 2;
        session.port().setSelectedPort(1);
        session.port().OpenPort();
        model.edits().SetClock(&clock);
        model.ProcessChanges();
        model.DiscardSends();
    }
    void Answer() {
        line.inject(wire::BuildStatus(2, wire::Bytes(16, 0)));
        session.PollReceive();
    }
    ModuleControl& Gain(int output) { return model.output(output).control(ctl::Gain); }

    Model model;
    MemoryTransport line;
    SimTimerPort clock;
    ScriptedPrompter prompter;
    CommLog log{""};
    LinkSession session;
};

TEST_F(EditFateTest, AnEditStandAloneIsKeptInTheEditor) {
    model.edits().Set(Gain(3), 100, EditOrigin::Page);
    EXPECT_EQ(model.edits().Record(Gain(3)).fate, EditFate::Local);
    EXPECT_FALSE(model.HasSend());
}

TEST_F(EditFateTest, AnEditIsQueuedSentAndAnswered) {
    model.SetLinkState(LINK_LINKED);
    clock.advance(500);
    model.edits().Set(Gain(3), 100, EditOrigin::Remote);
    const EditRecord& r = model.edits().Record(Gain(3));
    EXPECT_EQ(r.fate, EditFate::Queued);
    EXPECT_EQ(r.origin, EditOrigin::Remote);
    EXPECT_EQ(r.timeMs, 500);
    EXPECT_EQ(r.value, 100);

    session.MainTick(true, false);  // the parameter message, then the status request
    EXPECT_EQ(r.fate, EditFate::Sent);
    EXPECT_EQ(r.message, 1u);
    Answer();
    EXPECT_EQ(r.fate, EditFate::Answered);

    // The next edit goes in message 2; the link is lost before an answer.
    model.edits().Set(Gain(4), 90, EditOrigin::Page);
    session.MainTick(true, false);
    EXPECT_EQ(model.edits().Record(Gain(4)).message, 2u);
    session.setLinkLost(true);
    EXPECT_EQ(model.edits().Record(Gain(4)).fate, EditFate::Unknown);
    EXPECT_EQ(r.fate, EditFate::Answered);
    EXPECT_EQ(model.edits().Count(EditFate::Unknown), 1);
}

// An answer to a status request that left before the message confirms
// nothing of it.
TEST_F(EditFateTest, AnAnswerToAnEarlierRequestConfirmsNothingLater) {
    model.SetLinkState(LINK_LINKED);
    session.RequestStatus();
    model.edits().Set(Gain(1), 70, EditOrigin::Page);
    session.SendQueuedParams();
    Answer();
    EXPECT_EQ(model.edits().Record(Gain(1)).fate, EditFate::Sent);
}

// What an edit sets off (the stereo partner) is recorded with it when it is sent.
TEST_F(EditFateTest, APartnersValueGoesWithTheEditsOrigin) {
    model.SetLinkState(LINK_LINKED);
    ModuleControl& a = model.input(0).control(ctl::Gain);
    ModuleControl& b = model.input(1).control(ctl::Gain);
    ASSERT_EQ(a.partner1, &b);  // inputs A and B start as a stereo pair
    model.edits().Set(a, 120, EditOrigin::Remote);
    model.ProcessChanges();
    session.SendQueuedParams();
    EXPECT_EQ(model.edits().Record(b).fate, EditFate::Sent);
    EXPECT_EQ(model.edits().Record(b).origin, EditOrigin::Remote);
}

// The named operations on the link state: held sends, kept marks, a queue
// that does not mark the settings edited, and a discarded send list.
TEST(ModelLinkState, GuardsPutTheStateBack) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    m.ProcessChanges();
    {
        Model::SendsHeld held(m);
        EXPECT_EQ(m.linkState(), 0);
        m.output(0).control(ctl::Gain).SetValue(99, REASON_USER);
        EXPECT_FALSE(m.HasSend());
    }
    EXPECT_EQ(m.linkState(), LINK_LINKED);

    m.SetEdited(false);
    m.EditedFromFile = true;
    {
        Model::EditedKept kept(m);
        m.SetEdited(true);
        m.EditedFromFile = false;
    }
    EXPECT_FALSE(m.edited());
    EXPECT_TRUE(m.EditedFromFile);

    m.SetLinkState(0);
    m.QueueSend(m.output(2).control(ctl::Gain), Model::MarkEdited::No);
    EXPECT_EQ(m.SendCount(), 1);
    EXPECT_FALSE(m.edited());
    EXPECT_EQ(m.linkState(), 0);
    m.QueueSend(m.output(3).control(ctl::Gain), Model::MarkEdited::Yes);
    EXPECT_TRUE(m.edited());
    m.DiscardSends();
    EXPECT_FALSE(m.HasSend());
}

}  // namespace

// Modules, controls and the change/send machinery.

#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"

// Every global operator new is counted, so a test can show that a stretch
// of model work allocates nothing.
#include "core/allocation_counter.h"
#include "core/model_helpers.h"

namespace qsr {
namespace {

// Hooks that record what the model reports: each device error code in arrival order and a count of
// selection-change callbacks. A test points m.hooks at one that lives at least as long as the
// model's use of it.
struct RecordingHooks : ModelHooks {
    std::vector<int> errors;
    int selectionChanges = 0;
    void onDeviceError(int code) override { errors.push_back(code); }
    void onSelectionChanged() override { ++selectionChanges; }
};

// Empties the send list by calling TakeSend until it returns null, and returns the controls in the
// order they were taken. Tests use it both to inspect what was sent and to clear the list before
// the step whose sends they count.
std::vector<ModuleControl*> DrainSend(Model& m) {
    std::vector<ModuleControl*> out;
    while (ModuleControl* c = m.TakeSend()) out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------

TEST(ModelDefinitions, ModuleTableAndStoredCounts) {
    Model m;
    struct Row {
        int modix, kind, count, stored;
    };
    // The rows sample every module kind: setup (0), inputs A and D (1 and 4), the first and last
    // outputs (5 and 10), and the spare module 11. For each they give the number of controls and
    // how many of them are stored.
    const Row rows[] = {
        {0, KindSetup, 26, 13},  {1, KindInput, 64, 62},  {4, KindInput, 64, 62},
        {5, KindOutput, 76, 74}, {10, KindOutput, 76, 74}, {11, KindSpare, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.modix);
        Module* mod = m.module(r.modix);
        // ASSERT rather than EXPECT, because every check below dereferences mod.
        ASSERT_NE(mod, nullptr);
        EXPECT_EQ(mod->modix, r.modix);
        EXPECT_EQ(mod->kind, r.kind);
        EXPECT_EQ(mod->count, r.count);
        EXPECT_EQ(mod->storedCount, r.stored);
        // Inputs A and B start linked, as "In Stereo Link" starts at A+B.
        EXPECT_EQ(mod->linkA, r.modix == 1 ? 2 : -1);
        EXPECT_EQ(mod->linkB, -1);
        EXPECT_EQ(mod->linkC, -1);
        // Every control records its owning module and its own index, so code that holds only a
        // control reference can find its way back to the module.
        for (int i = 0; i < mod->count; ++i) {
            EXPECT_EQ(mod->control(i).modix, r.modix);
            EXPECT_EQ(mod->control(i).mcix, i);
        }
    }
    // The model-wide stored count must equal kStoredControlCount, the number of words the snapshot
    // tests lay out.
    EXPECT_EQ(m.StoredCount(), kStoredControlCount);
    // Lookups out of range give null instead of failing. Module 12 is one past the spare module,
    // and control 76 is one past the last output control (76 controls, indices 0..75).
    EXPECT_EQ(m.module(12), nullptr);
    EXPECT_EQ(m.module(-1), nullptr);
    EXPECT_EQ(m.control(5, 76), nullptr);
    EXPECT_EQ(m.control(0, -1), nullptr);
    // Start-up state is output mode 1 with input A (module 1) selected.
    EXPECT_EQ(m.OutputMode, 1);
    EXPECT_EQ(m.SelectedModule, 1);
}

TEST(ModelDefinitions, ControlsCarryTheirRangeDefaultAndFlags) {
    Model m;
    // flags = definition flags | CF_EDIT, plus CF_SEND wherever CF_STORE is given.
    struct Row {
        int modix, mcix, steps, initial, flags;
    };
    // Each row gives the number of steps, and max is one less. For example, a 301-step control
    // ranges 0..300 and starts at 150.
    const Row rows[] = {
        {0, 1, 4, 0, 7 | 32},
        {0, 2, 7, 0, 21 | 32 | 8},
        {0, 5, 4, 1, 21 | 32 | 8},
        {0, 7, 4, 1, 20 | 32 | 8},
        {0, 9, 2, 1, 17 | 32 | 8},
        {0, 11, 71, 40, 20 | 32 | 8},
        {0, 13, 2, 1, 5 | 32},
        {0, 18, 10, 5, 4 | 32},
        {0, 20, 2, 0, 12 | 32},
        {0, 22, 301, 150, 18 | 32 | 8},
        {0, 25, 3, 0, 4 | 32},
        {1, 2, 301, 150, 16 | 32 | 8},
        {1, 3, 2, 0, 27 | 32},
        {7, 3, 2, 0, 31 | 32},
        {2, 5, 4001, 0, 16 | 32 | 8},
        {3, 12, 601, 600, 16 | 32 | 8},
        {4, ctl::BandFreq(8), 321, 180, 16 | 32 | 8},
        {4, ctl::BandSlope(8), 2, 1, 16 | 32 | 8},
        {6, 5, 4001, 0, 18 | 32 | 8},
        {6, 64, 28, 0, 22 | 32 | 8},
        {6, 66, 11, 6, 16 | 32 | 8},
        {6, 67, 321, 180, 20 | 32 | 8},
        {10, 72, 252, 141, 16 | 32 | 8},
        {10, 75, 2001, 0, 16 | 32 | 8},
        {11, 1, 4, 0, 7 | 32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.modix << "/" << r.mcix);
        const ModuleControl& c = *m.control(r.modix, r.mcix);
        // Both the reset default and the initial value must equal the row's starting value.
        EXPECT_EQ(c.max, r.steps - 1);
        EXPECT_EQ(c.defaultValue, r.initial);
        EXPECT_EQ(c.initial, r.initial);
        // Ring membership is state (the crossover rings start built), not definition.
        EXPECT_EQ(c.flags & ~static_cast<uint32_t>(CF_RING), static_cast<uint32_t>(r.flags));
    }
    // Undefined controls: control 0 everywhere, setup controls not listed.
    for (auto [modix, mcix] : {std::pair{0, 0}, {5, 0}, {11, 0}, {1, 0}}) {
        // Control 0 of modules 0, 5, 11 and 1 has a zero range and no flags. Later tests rely on
        // this to show that edits are refused.
        const ModuleControl& c = *m.control(modix, mcix);
        EXPECT_EQ(c.max, 0);
        EXPECT_EQ(c.flags, 0u);
    }
    // Selection mark of the initially selected module.
    EXPECT_EQ(m.value(1, ctl::Select), 1);
    EXPECT_EQ(m.module(1)->selection, 1);
}

// ---------------------------------------------------------------------------
// Storing values
// ---------------------------------------------------------------------------

TEST(ModelControls, SetValueAndSetFromViewClamp) {
    struct Row {
        int modix, mcix, in, stored;
    };
    // The rows cover values below 0, above max and within range. Gain clamps 310 to 300 and -5 to
    // 0, a huge short delay clamps to 2000, and mute clamps 2 to 1.
    const Row rows[] = {
        {1, ctl::Gain, -5, 0},       {1, ctl::Gain, 310, 300},   {1, ctl::Gain, 42, 42},
        {5, ctl::ShortDelay, 99999, 2000}, {0, setupctl::Temp, -1, 0}, {7, ctl::Mute, 2, 1},
    };
    // Each setter runs every row on a fresh Model, so work queued by one row cannot leak into the
    // next.
    for (bool fromView : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.modix << "/" << r.mcix << " <- " << r.in << (fromView ? " view" : ""));
            Model m;
            ModuleControl& c = *m.control(r.modix, r.mcix);
            if (fromView) c.SetFromView(r.in);
            else c.SetValue(r.in, REASON_USER);
            EXPECT_EQ(c.value, r.stored);
        }
    }
}

TEST(ModelControls, SameValueQueuesNothingAndRepeatsQueueOnce) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    ModuleControl& g = m.input(2).control(ctl::Gain);  // input C has no partner
    g.SetValue(150, REASON_USER);  // already 150
    // Setting a control to the value it already holds does nothing: nothing joins either list, and
    // the settings stay unedited.
    EXPECT_EQ(m.ChangeCount(), 0);
    EXPECT_EQ(m.SendCount(), 0);
    EXPECT_FALSE(m.edited());

    // Whatever mix of reasons arrives, the control joins each list once.
    const std::vector<uint32_t> sequences[] = {
        {REASON_REFRESH, REASON_REFRESH},
        {REASON_BAND_FOLLOW, REASON_USER},
        {REASON_REFRESH, REASON_FROM_VIEW, REASON_SNAPSHOT},
        {REASON_DEVICE, REASON_FROM_LINK, REASON_MODEL},
    };
    // Each sequence uses a fresh linked model and notifies output 5's phase several times. The
    // change list must end with exactly one entry and the send list with at most one, and a single
    // ProcessChanges must leave no changes behind.
    for (const auto& seq : sequences) {
        Model q;
        q.SetLinkState(LINK_LINKED);
        ModuleControl& c = q.output(4).control(ctl::Phase);
        for (uint32_t reasons : seq) c.Notify(reasons);
        EXPECT_EQ(q.ChangeCount(), 1);
        EXPECT_LE(q.SendCount(), 1);
        q.ProcessChanges();
        EXPECT_FALSE(q.HasChanges());
    }

    // Five changes through all four setters collapse into one entry on each list, with every
    // pending bit set on the control.
    g.SetValue(100, REASON_USER);
    g.SetValue(101, REASON_USER);
    g.SetFromView(102);
    g.SetFromDevice(103);
    g.SetFromLink(104);
    EXPECT_EQ(m.ChangeCount(), 1);
    EXPECT_EQ(m.SendCount(), 1);
    EXPECT_EQ(g.flags & PEND_ALL, static_cast<uint32_t>(PEND_ALL));
    // ProcessChanges clears only the change-side pending bits. PEND_SEND stays set until TakeSend
    // removes the control.
    m.ProcessChanges();
    EXPECT_FALSE(m.HasChanges());
    EXPECT_EQ(g.flags & PEND_CHANGE_MASK, 0u);
    EXPECT_EQ(g.flags & PEND_SEND, static_cast<uint32_t>(PEND_SEND));  // until the send layer takes it

    auto sent = DrainSend(m);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], &g);
    EXPECT_EQ(g.flags & PEND_SEND, 0u);
    // Taking the only queued control empties the send list, so its tail pointer goes back to null.
    EXPECT_EQ(m.sendTail, nullptr);
    // Once taken it can be queued again.
    g.SetValue(0, REASON_USER);
    EXPECT_EQ(m.SendCount(), 1);
}

TEST(ModelControls, FaderMovedFiftyTimesCoalesces) {
    // From the widget the view is not refreshed (it already shows the value);
    // from model code it is, once.
    for (bool fromView : {true, false}) {
        SCOPED_TRACE(fromView ? "SetFromView" : "SetValue");
        Model m;
        RecordingHooks hooks;
        m.hooks = &hooks;
        m.SetLinkState(LINK_LINKED);
        Module& out2 = m.output(1);
        ModuleControl& fader = out2.control(ctl::Gain);
        CountingView view;
        fader.view = &view;
        // The fader's own handler does nothing; give it the selection handler so
        // each run shows up: one run selects output 2 and moves the marks once
        // (one clear, one restore).
        fader.handler = &Module::OnSelection;

        // Fifty moves, from 151 up to 200, leave a single entry on each list. Only the last value,
        // 200, is processed and sent.
        for (int i = 1; i <= 50; ++i) {
            if (fromView) fader.SetFromView(150 + i);
            else fader.SetValue(150 + i, REASON_USER);
        }
        EXPECT_EQ(m.ChangeCount(), 1);
        EXPECT_EQ(m.SendCount(), 1);
        m.ProcessChanges();

        // The handler ran once for the whole burst. The count of 2 is the clear and the restore
        // that a single selection produces.
        EXPECT_EQ(hooks.selectionChanges, 2);
        EXPECT_EQ(m.SelectedModule, out2.modix);
        // The widget is refreshed only when the change came from model code, and then with the
        // final value.
        EXPECT_EQ(view.calls, fromView ? 0 : 1);
        if (!fromView) {
            EXPECT_EQ(view.last, 200);
        }
        auto sent = DrainSend(m);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]->value, 200);
    }
}

TEST(ModelControls, SendListAdmission) {
    struct Row {
        const char* what;
        int linkState;
        int modix, mcix;
        int expectSent;
    };
    // A change joins the send list only when the link state admits it (LINK_LINKED or the
    // LINK_QUEUE bit) and the control is a sent one. Select and the unstored setup control 12
    // never join, while MuteOuts is sent even though it is not stored.
    const Row rows[] = {
        {"not linked", 0, 1, ctl::Gain, 0},
        {"linked", LINK_LINKED, 1, ctl::Gain, 1},
        {"queue bit", LINK_QUEUE, 1, ctl::Gain, 1},
        {"selection is never sent", LINK_LINKED, 1, ctl::Select, 0},
        {"unstored setup switch", LINK_LINKED, 0, 12, 0},
        {"sent but not stored", LINK_LINKED, 0, setupctl::MuteOuts, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        m.SetLinkState(r.linkState);
        ModuleControl& c = *m.control(r.modix, r.mcix);
        // Flipping between 0 and 1 guarantees the value really changes, because an unchanged value
        // queues nothing.
        c.SetValue(c.value == 0 ? 1 : 0, REASON_USER);
        EXPECT_EQ(m.SendCount(), r.expectSent);
        // The PEND_SEND bit on the control must agree with whether it counts on the send list.
        EXPECT_EQ((c.flags & PEND_SEND) != 0, r.expectSent == 1);
    }
}

TEST(ModelControls, ControlWithoutRangeIsNeverSent) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    // A control that claims to be editable and sendable but has no steps.
    ModuleControl& c = m.output(0).control(0);
    // The flags now claim edit, send and store, but max stays 0. The send list must still turn the
    // control away on the strength of its empty range alone.
    c.flags = CF_EDIT | CF_SEND | CF_STORE;
    c.Notify(REASON_USER);
    EXPECT_EQ(m.SendCount(), 0);
    EXPECT_EQ(c.flags & PEND_SEND, 0u);
    m.ProcessChanges();
    // And an undefined control refuses edits outright.
    ModuleControl& u = m.setup().control(0);
    // SetValue on an undefined control leaves its value at 0, and nothing is queued.
    u.SetValue(5, REASON_USER);
    EXPECT_EQ(u.value, 0);
    EXPECT_EQ(m.SendCount(), 0);
}

TEST(ModelControls, EditedFlag) {
    Model m;
    // Model-side and device-side changes of stored controls, widget refreshes
    // and unstored controls leave it clear.
    m.input(2).control(ctl::Gain).SetFromDevice(10);
    // Setup control 12 is unstored, and SetQuiet with no work does no edit bookkeeping for the
    // Select control.
    m.setup().control(12).SetValue(1, REASON_USER);
    m.input(0).control(ctl::Select).SetQuiet(3, 0);
    m.ProcessChanges();
    EXPECT_FALSE(m.edited());
    // An edit of a stored control sets it, linked or not.
    m.input(1).control(ctl::Gain).SetFromView(20);
    EXPECT_TRUE(m.edited());

    // Cleared by a store while the control still waits on the send list: the
    // next edit marks the settings edited again.
    Model l;
    l.SetLinkState(LINK_LINKED);
    ModuleControl& g = l.input(2).control(ctl::Gain);
    g.SetFromView(20);
    l.ProcessChanges();
    l.SetEdited(false);
    g.SetFromView(21);
    EXPECT_TRUE(l.edited());
    EXPECT_EQ(l.SendCount(), 1);
}

TEST(ModelControls, SetFromViewRefusalsRefreshTheWidget) {
    struct Row {
        const char* what;
        int lock;
        int modix, mcix, start, in;
        int expectValue;
        int expectErrors;
    };
    // There are four refusals. A page lock and a global lock report kErrorLocked through the
    // hooks. An undefined control, and a mute pushed to 5 that clamps back to its current 1, are
    // refused silently.
    const Row rows[] = {
        {"page lock", LOCK_PAGE, 1, ctl::Gain, 150, 10, 150, 1},
        {"global lock", LOCK_GLOBAL, 5, ctl::Mute, 0, 1, 0, 1},
        {"not editable", 0, 0, 0, 0, 1, 0, 0},
        {"past the end", 0, 1, ctl::Mute, 1, 5, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        RecordingHooks hooks;
        m.hooks = &hooks;
        m.SetLinkState(LINK_LINKED);
        ModuleControl& c = *m.control(r.modix, r.mcix);
        // The start value is set, processed and drained first, so only the effects of the widget's
        // value are counted below.
        c.SetValue(r.start, REASON_MODEL);
        m.ProcessChanges();
        DrainSend(m);
        m.DeviceLock = r.lock;
        CountingView view;
        c.view = &view;
        c.SetFromView(r.in);
        m.ProcessChanges();
        EXPECT_EQ(c.value, r.expectValue);
        // In every case the widget is refreshed exactly once with the value the model kept, so it
        // stops showing the refused value.
        EXPECT_EQ(view.calls, 1);
        EXPECT_EQ(view.last, r.expectValue);
        EXPECT_EQ(m.SendCount(), 0);
        EXPECT_EQ(static_cast<int>(hooks.errors.size()), r.expectErrors);
        if (r.expectErrors) {
            EXPECT_EQ(hooks.errors[0], kErrorLocked);
        }
    }
}

TEST(ModelControls, ToggleAndRefuse) {
    Model m;
    RecordingHooks hooks;
    m.hooks = &hooks;
    ModuleControl& mute = m.output(0).control(ctl::Mute);
    // Toggle flips a two-step control between 0 and 1.
    mute.Toggle();
    EXPECT_EQ(mute.value, 1);
    mute.Toggle();
    EXPECT_EQ(mute.value, 0);
    // Not editable: refused; only reported while the device is locked.
    ModuleControl& undefined = m.output(0).control(0);
    // With the device unlocked, toggling an undefined control leaves it at 0 and reports nothing.
    undefined.Toggle();
    EXPECT_EQ(undefined.value, 0);
    EXPECT_TRUE(hooks.errors.empty());
    m.DeviceLock = LOCK_GLOBAL;
    undefined.SetValue(1, REASON_USER);
    ASSERT_EQ(hooks.errors.size(), 1u);
    EXPECT_EQ(hooks.errors[0], kErrorLocked);
}

TEST(ModelControls, SetFromDeviceClampsAndNeverEchoes) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    CountingView view;
    ModuleControl& mute = m.output(2).control(ctl::Mute);
    mute.view = &view;
    // The device sends 16383, which clamps to mute's max of 1. A device value is never queued for
    // sending back to the device.
    mute.SetFromDevice(16383);
    EXPECT_EQ(mute.value, 1);
    EXPECT_EQ(m.SendCount(), 0);
    m.ProcessChanges();
    // The widget is refreshed once, when the changes are processed.
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.last, 1);
    // Unsent controls ignore the device (selection, unstored setup switches).
    m.input(2).control(ctl::Select).SetFromDevice(1);
    m.setup().control(12).SetFromDevice(1);
    // input(2) is module 3 and the setup is module 0, so these read the same controls by module
    // index. Neither value moved.
    EXPECT_EQ(m.value(3, ctl::Select), 0);
    EXPECT_EQ(m.value(0, 12), 0);
    EXPECT_FALSE(m.HasChanges());
    EXPECT_FALSE(m.edited());
}

TEST(ModelControls, SetQuietWorksAtOnce) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    CountingView view;
    ModuleControl& g = m.input(3).control(ctl::Gain);
    g.view = &view;
    // SetQuiet clamps 500 to 300 and performs the view work immediately, without putting anything
    // on a list.
    g.SetQuiet(500, PEND_VIEW);
    EXPECT_EQ(g.value, 300);
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.last, 300);
    EXPECT_FALSE(m.HasChanges());
    EXPECT_EQ(m.SendCount(), 0);
    g.SetQuiet(300, PEND_VIEW);  // unchanged: nothing
    EXPECT_EQ(view.calls, 1);
    // With no work bits the value changes, but the widget is not told.
    g.SetQuiet(7, 0);
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(g.value, 7);
}

TEST(ModelControls, SetQuietDoesExactlyTheWorkAskedForWithoutQueueingItself) {
    // Output 1's low-pass frequency: linked with output 4, in a ring with
    // output 2's high-pass, and (for this test) the selection handler, so each
    // kind of work leaves its own trace.
    struct Row {
        uint32_t work;
        bool handler, ring, link;
    };
    const Row rows[] = {
        {0, false, false, false},
        {PEND_HANDLER, true, false, false},
        {PEND_RING, false, true, false},
        {PEND_LINK, false, false, true},
        {PEND_HANDLER | PEND_VIEW | PEND_RING | PEND_LINK, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.work);
        Model m;
        Module& out1 = m.output(0);
        // Output 1 is stereo-linked with output 4 and paired in a ring with output 2's high-pass.
        // ProcessChanges then settles the effects, and edited is cleared so the check below sees
        // only SetQuiet.
        out1.LinkWith(&m.output(3));
        ModuleControl& lp = out1.control(ctl::LPFreq);
        ModuleControl& hp2 = m.output(1).control(ctl::HPFreq);
        RingPair(hp2, lp);
        m.ProcessChanges();
        m.SetEdited(false);
        lp.handler = &Module::OnSelection;

        // The value moves from 180 to 190. Each work bit triggers only its own effect:
        // PEND_HANDLER selects output 1, PEND_RING moves the high-pass to 190, and PEND_LINK moves
        // output 4's low-pass to 190. Without a bit, the selection stays on input A and the
        // partners stay at 180.
        lp.SetQuiet(lp.value + 10, r.work);
        EXPECT_EQ(lp.value, 190);
        EXPECT_EQ(lp.flags & PEND_ALL, 0u);  // the control itself is not queued
        EXPECT_EQ(m.SelectedModule, r.handler ? out1.modix : kInputAModix);
        EXPECT_EQ(hp2.value, r.ring ? 190 : 180);
        EXPECT_EQ(m.output(3).value(ctl::LPFreq), r.link ? 190 : 180);
        EXPECT_TRUE(m.edited());  // a stored control changed
    }
}

TEST(ModelControls, ResetKeepsMarkedControls) {
    Model m;
    struct Row {
        int modix, mcix;
        bool kept;
    };
    const Row rows[] = {
        {5, ctl::Mute, true},       {8, ctl::HPFreq, true},    {8, ctl::LPType, true},
        {8, ctl::LPFreq, true},     {9, ctl::BandName, true},  {9, ctl::Source, true},
        {0, setupctl::OpMode, true}, {0, setupctl::InStereoLink, true},
        {8, ctl::HPType, false},    {1, ctl::Mute, false},     {1, ctl::Gain, false},
        {0, setupctl::XOLink, false}, {6, ctl::ShortDelay, false},
    };
    // Each control is moved off its default (to 0 if the default is nonzero, otherwise to 1), so
    // any reset back to the default is visible.
    for (const Row& r : rows) m.control(r.modix, r.mcix)->SetValue(m.control(r.modix, r.mcix)->defaultValue ? 0 : 1, REASON_USER);
    m.ProcessChanges();
    m.ResetAllModules();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.modix << "/" << r.mcix);
        const ModuleControl& c = *m.control(r.modix, r.mcix);
        // Marked controls keep their changed value after ResetAllModules. All the others are back
        // at their default.
        EXPECT_EQ(c.value == c.defaultValue, !r.kept);
    }
}

TEST(ModelControls, MuteAllOutputs) {
    Model m;
    // Only outputs are muted; every input's mute stays 0.
    m.MuteAllOutputs();
    for (int i = 0; i < kOutputCount; ++i) EXPECT_EQ(m.output(i).value(ctl::Mute), 1);
    for (int i = 0; i < kInputCount; ++i) EXPECT_EQ(m.input(i).value(ctl::Mute), 0);
}

// ---------------------------------------------------------------------------
// Change processing
// ---------------------------------------------------------------------------

TEST(ModelChanges, ProcessChangesRunsWorkQueuedWhileDraining) {
    Model m;
    // The input link switch's handler links A with B and C; the partners'
    // changes are queued while draining and done in the same pass.
    m.setup().control(setupctl::InStereoLink).SetValue(2, REASON_USER);
    m.input(0).control(ctl::Gain).SetValue(10, REASON_USER);
    m.ProcessChanges();
    EXPECT_FALSE(m.HasChanges());
    EXPECT_EQ(m.changeTail, nullptr);
    // Both partners received the gain of 10 in the same pass that built the links.
    EXPECT_EQ(m.input(1).value(ctl::Gain), 10);
    EXPECT_EQ(m.input(2).value(ctl::Gain), 10);
    // After one pass, no control in any module keeps a change-side pending bit.
    for (auto& mod : m.modules)
        for (int i = 0; i < mod->count; ++i) EXPECT_EQ(mod->control(i).flags & PEND_CHANGE_MASK, 0u);
}

TEST(ModelChanges, ModelsAreIndependent) {
    Model a, b;
    a.SetLinkState(LINK_LINKED);
    b.SetLinkState(LINK_LINKED);
    // Editing model a touches neither list of model b nor its gain, which stays at its default of
    // 150.
    a.output(0).control(ctl::Gain).SetFromView(3);
    EXPECT_EQ(a.SendCount(), 1);
    EXPECT_EQ(b.SendCount(), 0);
    EXPECT_FALSE(b.HasChanges());
    EXPECT_EQ(b.output(0).value(ctl::Gain), 150);
    // A control's model() refers back to the model that owns it.
    EXPECT_EQ(&a.output(0).control(ctl::Gain).model(), &a);
}

TEST(ModelChanges, BurstOfEditsAllocatesNothing) {
    // The counter sees the model's own start-up allocations.
    const std::size_t startup = g_allocations;
    Model m;
    EXPECT_GT(g_allocations.load(), startup);
    m.SetLinkState(LINK_LINKED);
    m.ApplyOutputMode();
    m.ProcessChanges();
    DrainSend(m);
    CountingView view;
    m.output(0).control(ctl::Gain).view = &view;

    // The baseline is taken after set-up. Each round then goes through widget edits on every
    // output, a linked and ringed low-pass, a band gain, band selection and two toggles, then
    // processing and discarding. None of this may allocate.
    const std::size_t before = g_allocations;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < kOutputCount; ++i) m.output(i).control(ctl::Gain).SetFromView(100 + round + i);
        m.output(0).control(ctl::LPFreq).SetFromView(100 + round);  // stereo link + ring
        m.input(0).control(ctl::BandGain(0)).SetFromView(160 + round);
        m.input(0).control(ctl::SelBand).SetFromView(round % 3);
        m.setup().control(setupctl::DelayLink).Toggle();
        m.output(3).control(ctl::Mute).Toggle();
        m.ProcessChanges();
        // DiscardSends empties the send list every round, so controls do not stay pending from one
        // round to the next.
        m.DiscardSends();
    }
    EXPECT_EQ(g_allocations.load(), before);
    // A nonzero view count shows the loop really reached the widget refresh path.
    EXPECT_GT(view.calls, 0);
}

// ---------------------------------------------------------------------------
// Snapshot serialisation
// ---------------------------------------------------------------------------

TEST(ModelSnapshot, StoredValuesRoundTripWordByWord) {
    Model src;
    src.input(2).control(ctl::Delay).SetValue(4000, REASON_USER);
    src.output(5).control(ctl::ShortDelay).SetValue(1234, REASON_USER);
    src.setup().control(setupctl::Temp).SetValue(70, REASON_USER);
    src.ProcessChanges();

    // The image has three words more than needed, each prefilled with a fill value. The check
    // below then shows the writer stopped exactly at kStoredControlCount.
    std::vector<uint16_t> image(kStoredControlCount + 3, 0xBEEF);
    WordWriter w(image.data(), image.size());
    // All modules write into one writer in module order, so stored words follow module order.
    // Setup's stored controls come first, and the 10th of them (index 9) is the temperature.
    for (auto& mod : src.modules) mod->WriteStored(w);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.pos - image.data(), kStoredControlCount);
    EXPECT_EQ(image[0], 0);                    // setup 2 (Summer)
    EXPECT_EQ(image[9], 70);                   // setup 11 (TempEdit) is the 10th stored setup control
    EXPECT_EQ(image[kStoredControlCount], 0xBEEF);

    Model dst;
    dst.SetLinkState(LINK_LINKED);
    CountingView view;
    dst.input(2).control(ctl::Delay).view = &view;
    // The reader is limited to exactly kStoredControlCount words, so reading the whole image
    // consumes it all without underflow.
    WordReader r(image.data(), kStoredControlCount);
    for (auto& mod : dst.modules) mod->ReadStored(r);
    EXPECT_FALSE(r.underflow);
    EXPECT_EQ(dst.input(2).value(ctl::Delay), 4000);
    // previous holds the value the control had before the load, here 0.
    EXPECT_EQ(dst.input(2).control(ctl::Delay).previous, 0);
    EXPECT_EQ(dst.output(5).value(ctl::ShortDelay), 1234);
    EXPECT_EQ(dst.setup().value(setupctl::Temp), 70);
    // A load refreshes views and runs handlers, but is not sent and is no edit.
    EXPECT_EQ(dst.SendCount(), 0);
    EXPECT_FALSE(dst.edited());
    dst.ProcessChanges();
    // The single view refresh happens when the load's queued changes are processed.
    EXPECT_EQ(view.calls, 1);
}

TEST(ModelSnapshot, DamagedOrShortImagesAreContained) {
    Model m;
    Module& in = m.input(0);
    // Every word has all bits set, so each stored input control must clamp to its own max.
    std::vector<uint16_t> image(in.storedCount, 0xFFFF);
    WordReader r(image.data(), image.size());
    in.ReadStored(r);
    // Every stored value stays within its range.
    for (int i = 0; i < in.count; ++i)
        if (in.control(i).flags & CF_STORE) {
            EXPECT_EQ(in.control(i).value, in.control(i).max);
        }

    // A short image fills what it has and leaves the rest alone.
    Model s;
    // Two words fill the first two stored input controls, gain and mute, and then flag underflow.
    // DelayOn keeps its start value of 0.
    std::vector<uint16_t> two = {7, 1};
    WordReader sr(two.data(), two.size());
    s.input(0).ReadStored(sr);
    EXPECT_TRUE(sr.underflow);
    EXPECT_EQ(s.input(0).value(ctl::Gain), 7);
    EXPECT_EQ(s.input(0).value(ctl::Mute), 1);
    EXPECT_EQ(s.input(0).value(ctl::DelayOn), 0);

    // Writing into a short buffer stops at its end.
    std::vector<uint16_t> small(3, 0);
    // A three-word buffer cannot hold an output's stored controls. The first word still gets the
    // gain of 150, and then overflow is flagged.
    WordWriter w(small.data(), small.size());
    s.output(0).WriteStored(w);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(small[0], 150);
}

}  // namespace
}  // namespace qsr

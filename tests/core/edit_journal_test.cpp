// The edit journal: what a step holds, and undo/redo through the model's
// user edit path (stereo partners, configuration resets, locks, send list).

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model_helpers.h"
#include "model/edit_journal.h"
#include "model/model.h"

namespace qsr {
namespace {

struct ErrorHooks : ModelHooks {
    int refused = 0;
    void onDeviceError(int code) override { refused += code == kErrorLocked; }
};

// Every stored value, to compare whole models.
std::vector<int> Values(const Model& m) {
    std::vector<int> v;
    for (auto& mod : m.modules)
        for (int i = 0; i < mod->count; ++i)
            if (i != ctl::Select) v.push_back(mod->controls[i].value);
    return v;
}

// One user gesture: edits through the widget path, then End.
std::optional<EditStep> Gesture(Model& m, EditJournal& j, std::initializer_list<std::array<int, 3>> edits) {
    for (auto [modix, mcix, v] : edits) m.control(modix, mcix)->SetFromView(v);
    return j.End();
}

TEST(EditJournal, UndoRedoRestoreWholeModel) {
    // Each row is one gesture; undo of each step must give back exactly the
    // model before it, redo exactly the model after it, partners included.
    struct Row {
        const char* what;
        int mode;
        std::vector<std::array<int, 3>> edits;
        std::string name;
    };
    const Row rows[] = {
        {"fader of a linked output", 1, {{5, ctl::Gain, 120}}, "Output 1 Gain"},
        {"EQ band gain", 0, {{7, ctl::BandGain(1), 170}}, ""},
        {"input delay and mute", 0, {{1, ctl::Delay, 300}, {1, ctl::Mute, 1}}, "Input A Delay"},
        {"crossover of a linked pair", 1, {{6, ctl::HPFreq, 40}}, ""},
        {"output stereo link off", 1, {{0, setupctl::StereoLink, 0}}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        Configure(m, r.mode);
        EditJournal j(m);
        const auto before = Values(m);
        for (auto [modix, mcix, v] : r.edits) m.control(modix, mcix)->SetFromView(v);
        auto step = j.End();
        ASSERT_TRUE(step);
        const auto after = Values(m);
        ASSERT_NE(before, after);
        if (!r.name.empty()) {
            EXPECT_EQ(step->Name(), r.name);
        }
        ASSERT_TRUE(j.Apply(*step, true));
        EXPECT_EQ(Values(m), before);
        ASSERT_TRUE(j.Apply(*step, false));
        EXPECT_EQ(Values(m), after);
        EXPECT_FALSE(j.IsOpen()) << "applying a step is not a user edit";
    }
}

// Adding a band (one more band in use) and deleting one (the bands above it
// move down, the last falls back to 0 dB) are one step each; undo gives back
// every band as it was, redo the result.
TEST(EditJournal, BandAddAndDeleteAreOneStepEach) {
    Model m;
    Configure(m, 0);
    Module& out = m.output(2);
    out.control(ctl::LastBand).SetValue(2, REASON_USER);
    for (int b = 0; b <= 2; ++b) {
        out.control(ctl::BandGain(b)).SetValue(160 + 10 * b, REASON_USER);
        out.control(ctl::BandFreq(b)).SetValue(50 + 60 * b, REASON_USER);
    }
    m.ProcessChanges();
    EditJournal j(m);

    const auto beforeDelete = Values(m);
    out.DeleteBand(1);
    m.ProcessChanges();
    auto del = j.End();
    ASSERT_TRUE(del);
    const auto afterDelete = Values(m);
    EXPECT_EQ(out.value(ctl::LastBand), 1);
    EXPECT_EQ(out.value(ctl::BandGain(1)), 180) << "band 3 moved down";

    const auto beforeAdd = Values(m);
    out.control(ctl::LastBand).SetFromView(2);
    m.ProcessChanges();
    auto add = j.End();
    ASSERT_TRUE(add);
    const auto afterAdd = Values(m);

    ASSERT_TRUE(j.Apply(*add, true));
    EXPECT_EQ(Values(m), beforeAdd);
    ASSERT_TRUE(j.Apply(*del, true));
    EXPECT_EQ(Values(m), beforeDelete);
    EXPECT_EQ(out.value(ctl::BandGain(1)), 170) << "the deleted band is back";
    ASSERT_TRUE(j.Apply(*del, false));
    EXPECT_EQ(Values(m), afterDelete);
    ASSERT_TRUE(j.Apply(*add, false));
    EXPECT_EQ(Values(m), afterAdd);
}

TEST(EditJournal, ConfigurationChangeIsOneStepRestoringEveryOutput) {
    Model m;
    Configure(m, 1);
    for (int i = 0; i < kOutputCount; ++i) {
        m.output(i).control(ctl::Gain).SetValue(100 + 10 * i, REASON_USER);
        m.output(i).control(ctl::BandGain(0)).SetValue(160 + i, REASON_USER);
        m.output(i).control(ctl::Mute).SetValue(0, REASON_USER);
    }
    m.ProcessChanges();
    EditJournal j(m);
    const auto before = Values(m);
    // What the setup page does: the list's value, then the reconfiguration.
    m.setup().control(setupctl::OpMode).SetFromView(3);
    m.ApplyOutputMode();
    auto step = j.End();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->firstModix, 0);
    EXPECT_EQ(step->firstMcix, setupctl::OpMode);
    const auto after = Values(m);
    ASSERT_TRUE(j.Apply(*step, true));
    EXPECT_EQ(Values(m), before);
    EXPECT_EQ(m.OutputMode, 1);
    // The links of configuration 1 are back: output 1's fader moves output 4.
    m.output(0).control(ctl::Gain).SetFromView(77);
    m.ProcessChanges();
    EXPECT_EQ(m.output(3).value(ctl::Gain), 77);
    j.Discard();
    m.output(0).control(ctl::Gain).SetValue(100, REASON_USER);
    m.ProcessChanges();
    ASSERT_TRUE(j.Apply(*step, false));
    EXPECT_EQ(m.OutputMode, 3);
}

TEST(EditJournal, UnitChangesAndRefusedEditsAreNoStep) {
    Model m;
    Configure(m, 0);
    m.SetLinkState(LINK_LINKED);
    ErrorHooks hooks;
    m.hooks = &hooks;
    EditJournal j(m);
    // A value from the unit opens nothing and is not part of a later step.
    m.control(5, ctl::Gain)->SetFromDevice(90);
    m.ProcessChanges();
    EXPECT_FALSE(j.IsOpen());
    EXPECT_FALSE(j.End());
    auto step = Gesture(m, j, {{6, ctl::Gain, 80}});
    ASSERT_TRUE(step);
    ASSERT_EQ(step->entries.size(), 1u);
    EXPECT_EQ(step->entries[0].modix, 6);
    // A unit-side configuration change reconfigures without opening a step.
    m.setup().control(setupctl::OpMode).SetFromDevice(2);
    m.ApplyOutputMode();
    m.ProcessChanges();
    EXPECT_FALSE(j.IsOpen());
    // Choosing another EQ band to look at is no step.
    for (int k = 0; k <= 3; ++k) m.control(7, ctl::BandGain(k))->SetValue(160, REASON_MODEL);
    m.control(7, ctl::LastBand)->SetValue(3, REASON_MODEL);
    m.ProcessChanges();
    EXPECT_FALSE(Gesture(m, j, {{7, ctl::SelBand, 2}}));
    // Locked: the edit is refused and no step opens; undo is refused too.
    m.DeviceLock = LOCK_GLOBAL;
    m.control(7, ctl::Gain)->SetFromView(50);
    EXPECT_FALSE(j.IsOpen());
    EXPECT_FALSE(j.End());
    const int gain = m.value(6, ctl::Gain);
    EXPECT_FALSE(j.Apply(*step, true));
    EXPECT_EQ(m.value(6, ctl::Gain), gain);
    EXPECT_EQ(hooks.refused, 2);
}

// Values from the unit that come in while a step is open (between the
// user's edit and the tick that closes the step), or that still wait for
// their consequences when a step opens, are no part of the step: undo gives
// back the user's controls and leaves the unit's where the unit put them.
TEST(EditJournal, UnitValuesDuringAnOpenStepStayOutOfIt) {
    // Configuration 1: outputs 1+4, 2+5, 3+6 are stereo pairs; every row
    // works on output gains only.
    enum Who { User, Unit, UnitUnprocessed };
    struct Op {
        Who who;
        int modix;
        int value;
    };
    struct Row {
        const char* what;
        std::vector<Op> ops;               // all before End
        std::vector<std::array<int, 3>> step;  // modix, before, after
        std::vector<std::array<int, 2>> afterUndo;  // modix, value
    };
    const int z = ctl::GainZero;
    const Row rows[] = {
        {"unit moves another pair after the edit",
         {{User, 5, 120}, {Unit, 6, 90}},
         {{5, z, 120}, {8, z, 120}},
         {{5, z}, {8, z}, {6, 90}, {9, 90}}},
        {"unit value waiting when the edit opens the step",
         {{UnitUnprocessed, 6, 90}, {User, 7, 130}},
         {{7, z, 130}, {10, z, 130}},
         {{7, z}, {10, z}, {6, 90}, {9, 90}}},
        {"the edit goes on after the unit's value",
         {{User, 5, 120}, {Unit, 6, 90}, {User, 5, 125}},
         {{5, z, 125}, {8, z, 125}},
         {{5, z}, {8, z}, {6, 90}, {9, 90}}},
        {"the unit sets the edited control itself",
         {{User, 5, 120}, {Unit, 5, 70}},
         {{5, z, 120}, {8, z, 120}},
         {{5, z}, {8, z}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        Configure(m, 1);
        m.SetLinkState(LINK_LINKED);
        EditJournal j(m);
        for (const Op& op : r.ops) {
            ModuleControl& c = *m.control(op.modix, ctl::Gain);
            if (op.who == User) {
                c.SetFromView(op.value);
            } else {
                // The unit moves a stereo partner with the control and
                // reports both.
                c.SetFromDevice(op.value);
                if (c.partner1) c.partner1->SetFromDevice(op.value);
            }
            // A value from the unit is received in one pass; the tick that
            // works it out may come after the next user edit.
            if (op.who == Unit) m.ProcessChanges();
        }
        auto step = j.End();
        ASSERT_TRUE(step);
        std::vector<std::array<int, 3>> got;
        for (const EditEntry& e : step->entries) {
            EXPECT_EQ(e.mcix, ctl::Gain);
            got.push_back({e.modix, e.before, e.after});
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.step);
        m.ProcessChanges();
        ASSERT_TRUE(j.Apply(*step, true));
        for (auto [modix, value] : r.afterUndo) EXPECT_EQ(m.value(modix, ctl::Gain), value) << "output " << modix - 4;
    }
}

TEST(EditJournal, UndoWhileLinkedQueuesTheRestoredValues) {
    Model m;
    Configure(m, 1);  // outputs 1 and 4 stereo linked
    m.SetLinkState(LINK_LINKED);
    m.DiscardSends();
    EditJournal j(m);
    auto step = Gesture(m, j, {{5, ctl::BandGain(2), 180}});
    ASSERT_TRUE(step);
    m.DiscardSends();
    ASSERT_TRUE(j.Apply(*step, true));
    std::vector<std::pair<int, int>> sent;
    while (ModuleControl* c = m.TakeSend()) sent.push_back({c->modix, c->mcix});
    const std::pair<int, int> out1{5, ctl::BandGain(2)}, out2{8, ctl::BandGain(2)};
    EXPECT_NE(std::find(sent.begin(), sent.end(), out1), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), out2), sent.end());
    EXPECT_EQ(m.value(8, ctl::BandGain(2)), ctl::GainZero);
}

TEST(EditJournal, MergedDragKeepsFirstOldAndLastNewValue) {
    Model m;
    Configure(m, 0);
    EditJournal j(m);
    const int start = m.value(5, ctl::Gain);
    auto first = Gesture(m, j, {{5, ctl::Gain, 140}});
    auto second = Gesture(m, j, {{5, ctl::Gain, 130}});
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->SameControls(*second));
    first->MergeLater(*second);
    ASSERT_EQ(first->entries.size(), 1u);
    EXPECT_EQ(first->entries[0].before, start);
    EXPECT_EQ(first->entries[0].after, 130);
    // Dragged back to the start: the step is empty.
    auto back = Gesture(m, j, {{5, ctl::Gain, start}});
    first->MergeLater(*back);
    EXPECT_TRUE(first->entries.empty());
}

}  // namespace
}  // namespace qsr

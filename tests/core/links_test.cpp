// Stereo links, rings, output configurations, selection marks, EQ band
// bookkeeping and the processing estimate.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/model_helpers.h"
#include "model/model.h"

namespace qsr {
namespace {

// Collects the three link slots of a module into a set, skipping negative slots, which mark an
// unused slot. A set ignores slot order, so a test can compare it straight against a group such as
// {2} or {1, 3, 4}.
std::set<int> Partners(const Module& m) {
    std::set<int> s;
    for (int p : {m.linkA, m.linkB, m.linkC})
        if (p >= 0) s.insert(p);
    return s;
}

// Output n (1..6) of the model.
Module& Out(Model& m, int n) { return m.output(n - 1); }

// The switch is set as a user edit and ProcessChanges runs at once, so any link rebuilding
// triggered by the switch has finished before the caller inspects partners or marks.
void SetSwitch(Model& m, int mcix, int v) {
    m.setup().control(mcix).SetValue(v, REASON_USER);
    m.ProcessChanges();
}

// ---------------------------------------------------------------------------
// Stereo links
// ---------------------------------------------------------------------------

TEST(StereoLinks, InputLinkPropagatesOnceWithoutBounce) {
    // inStereoLink is the setup switch value. linked holds the input modix values (1..4 are inputs
    // A..D) that should end up in one group.
    struct Row {
        int inStereoLink;
        std::set<int> linked;  // modix of the linked inputs, A first
    };
    const Row rows[] = {
        {1, {1, 2}},
        {2, {1, 2, 3}},
        {3, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inStereoLink);
        Model m;
        m.SetLinkState(LINK_LINKED);
        // The switch is first set to 0 and then to the row's value, so there is a real change even
        // for row 1. A fresh model already starts at 1 (see the next test).
        SetSwitch(m, setupctl::InStereoLink, 0);
        SetSwitch(m, setupctl::InStereoLink, r.inStereoLink);
        // A linked input expects every other member of its group as a partner. For example, with
        // row 2 input 2 expects {1, 3}. An input outside the group expects an empty set.
        for (int modix = 1; modix <= 4; ++modix) {
            std::set<int> expect;
            if (r.linked.count(modix))
                for (int p : r.linked)
                    if (p != modix) expect.insert(p);
            EXPECT_EQ(Partners(*m.module(modix)), expect) << "modix " << modix;
        }
        // The switch changes themselves queue sends. Clearing them here makes the SendCount check
        // below count only the gain move.
        m.DiscardSends();

        // Every linked member moves every other exactly once, whichever is moved.
        for (int mover : r.linked) {
            SCOPED_TRACE(testing::Message() << "moving " << mover);
            // Index 0 is unused; views[1..4] watch the gain widgets of inputs A..D.
            CountingView views[5];
            for (int modix = 1; modix <= 4; ++modix) m.module(modix)->control(ctl::Gain).view = &views[modix];
            // Each mover uses its own value, so a stale result from an earlier mover cannot pass.
            // Moving input 3 writes 103, while unlinked inputs keep the 150 restored at the end of
            // each pass.
            const int v = 100 + mover;
            m.module(mover)->control(ctl::Gain).SetFromView(v);
            m.ProcessChanges();
            for (int modix = 1; modix <= 4; ++modix) {
                const bool linked = r.linked.count(modix) > 0;
                EXPECT_EQ(m.module(modix)->value(ctl::Gain), linked ? v : 150) << modix;
                // The mover's widget already shows the value; the partners are
                // refreshed once and do not bounce back to the mover.
                EXPECT_EQ(views[modix].calls, linked && modix != mover ? 1 : 0) << modix;
            }
            // One send per group member, the mover included. With inStereoLink 3, moving any input
            // queues exactly 4 sends. A bounce would queue more.
            EXPECT_EQ(m.SendCount(), static_cast<int>(r.linked.size()));
            m.DiscardSends();
            // All four gains are put back to 150 as a model change, processed, and the resulting
            // sends discarded. The next mover then starts from the same state.
            for (int modix = 1; modix <= 4; ++modix) m.module(modix)->control(ctl::Gain).SetValue(150, REASON_MODEL);
            m.ProcessChanges();
            m.DiscardSends();
        }
    }
}

TEST(StereoLinks, StartUpLinksFollowTheStartUpSwitches) {
    // "In Stereo Link" starts at A+B and "Out Stereo Link" off: a fresh model
    // moves A and B together and leaves the outputs apart, with nothing
    // queued, nothing marked edited and A selected with B as its partner.
    Model m;
    // Start-up values of the two stereo switches that the partner checks below rely on.
    ASSERT_EQ(m.setup().value(setupctl::InStereoLink), 1);
    ASSERT_EQ(m.setup().value(setupctl::StereoLink), 0);
    EXPECT_FALSE(m.HasChanges());
    EXPECT_FALSE(m.edited());
    EXPECT_EQ(Partners(m.input(0)), std::set<int>{2});
    EXPECT_EQ(Partners(m.input(1)), std::set<int>{1});
    EXPECT_TRUE(Partners(m.input(2)).empty());
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(Partners(Out(m, n)).empty()) << n;
    // Selection marks: 1 is the selected module and 3 is a linked partner of it, as the Selection
    // tests below also show.
    EXPECT_EQ(m.input(0).selection, 1);
    EXPECT_EQ(m.input(1).selection, 3);

    struct Row {
        int modix, partner;
        bool follows;
    };
    // Modix 5 and 8 are outputs 1 and 4, which configuration 1 pairs later. Here Out Stereo Link
    // is off, so they stay apart. Input C (modix 3) is outside the A+B pair.
    const Row rows[] = {{1, 2, true}, {2, 1, true}, {3, 1, false}, {5, 8, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.modix);
        const int v = 100 + r.modix;
        const int before = m.module(r.partner)->value(ctl::Gain);
        m.module(r.modix)->control(ctl::Gain).SetFromView(v);
        m.ProcessChanges();
        EXPECT_EQ(m.module(r.partner)->value(ctl::Gain), r.follows ? v : before);
    }
    // "X-Over Link" starts ticked: output 1's low pass and output 2's high
    // pass already move together, by the same number of steps.
    ASSERT_EQ(m.setup().value(setupctl::XOLink), 1);
    ModuleControl& lp1 = Out(m, 1).control(ctl::LPFreq);
    ModuleControl& hp2 = Out(m, 2).control(ctl::HPFreq);
    const int hpBefore = hp2.value;
    // The low pass goes down 3 steps from wherever it was, and the high pass moves by the same
    // offset. It is not set to the same value.
    lp1.SetFromView(lp1.value - 3);
    m.ProcessChanges();
    EXPECT_EQ(hp2.value, hpBefore - 3);
}

TEST(StereoLinks, ControlsMarkedNoLinkStayApart) {
    Model m;
    // The default OpMode gives configuration 1 when applied. The rows use its pairs: inputs 1/2
    // and outputs 5/8, 6/9.
    m.ApplyOutputMode();  // configuration 1: inputs A+B, outputs (1,4) (2,5) (3,6)
    m.ProcessChanges();
    struct Row {
        int modix, partner, mcix, v;
        bool follows;
    };
    // Mute, delay, band name and source of linked outputs stay per output, and so does an input's
    // mute. Filter type, an input's delay and EQ band settings follow.
    const Row rows[] = {
        {1, 2, ctl::Mute, 1, false},
        {5, 8, ctl::Delay, 400, false}, {5, 8, ctl::BandName, 3, false},
        {5, 8, ctl::Source, 2, false},  {5, 8, ctl::Mute, 0, false},
        {5, 8, ctl::LPType, 3, true},   {1, 2, ctl::Delay, 400, true},
        {6, 9, ctl::BandQ(4), 7, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.modix << "/" << r.mcix);
        const int before = m.module(r.partner)->value(r.mcix);
        m.module(r.modix)->control(r.mcix).SetValue(r.v, REASON_USER);
        m.ProcessChanges();
        EXPECT_EQ(m.module(r.partner)->value(r.mcix), r.follows ? r.v : before);
    }
    // The selection control has no partners at all.
    EXPECT_EQ(m.input(0).control(ctl::Select).partner1, nullptr);
    EXPECT_EQ(Out(m, 1).control(ctl::Select).partner1, nullptr);
}

TEST(StereoLinks, LinkWithStartsFromTheMasterAndUnlinkDissolves) {
    Model m;
    Module& a = Out(m, 2);
    Module& b = Out(m, 5);
    // Before linking, the two outputs differ: a has gain 33, b has gain 250 and is muted.
    a.control(ctl::Gain).SetValue(33, REASON_USER);
    b.control(ctl::Gain).SetValue(250, REASON_USER);
    b.control(ctl::Mute).SetValue(1, REASON_USER);
    m.ProcessChanges();
    // Linking copies the master a's linked values onto b, so b's gain becomes 33. Mute is not a
    // linked control and keeps b's 1.
    a.LinkWith(&b);
    m.ProcessChanges();
    EXPECT_EQ(b.value(ctl::Gain), 33);
    EXPECT_EQ(b.value(ctl::Mute), 1);  // never linked
    EXPECT_EQ(a.control(ctl::Gain).partner1, &b.control(ctl::Gain));
    EXPECT_EQ(b.control(ctl::Gain).partner1, &a.control(ctl::Gain));
    // With only two members, partner1 points each way and partner2 stays empty.
    EXPECT_EQ(b.control(ctl::Gain).partner2, nullptr);

    // Both sides must unlink. Afterwards b's edit to 40 leaves a at 33.
    a.Unlink();
    b.Unlink();
    EXPECT_EQ(Partners(a), std::set<int>{});
    b.control(ctl::Gain).SetValue(40, REASON_USER);
    m.ProcessChanges();
    EXPECT_EQ(a.value(ctl::Gain), 33);
}

TEST(StereoLinks, OutputLinkSwitchFollowsTheConfiguration) {
    Model m;
    // OpMode 2 pairs outputs (1,2), (3,4) and (5,6), which are modix 5/6, 7/8 and 9/10. That is
    // why output 1 partners modix 6.
    m.setup().control(setupctl::OpMode).SetValue(2, REASON_USER);
    m.ApplyOutputMode();
    m.ProcessChanges();
    EXPECT_EQ(Partners(Out(m, 1)), std::set<int>{6});
    // Turning Out Stereo Link off clears every output pair. Turning it back on rebuilds the pairs
    // of the current configuration, not configuration 1.
    SetSwitch(m, setupctl::StereoLink, 0);
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(Partners(Out(m, n)).empty()) << n;
    SetSwitch(m, setupctl::StereoLink, 1);
    EXPECT_EQ(Partners(Out(m, 3)), std::set<int>{8});
    EXPECT_EQ(Partners(Out(m, 6)), std::set<int>{9});
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

TEST(Rings, CrossoverRingMovesByStepsFromTheLinkTimeValueAndClamps) {
    Model m;
    // OpMode 0 chains all six outputs by crossover, and output 1's low pass and output 2's high
    // pass both start at 64.
    m.setup().control(setupctl::OpMode).SetValue(0, REASON_USER);
    m.ApplyOutputMode();
    m.ProcessChanges();
    ModuleControl& lp1 = Out(m, 1).control(ctl::LPFreq);
    ModuleControl& hp2 = Out(m, 2).control(ctl::HPFreq);
    EXPECT_EQ(lp1.value, 64);
    EXPECT_EQ(hp2.value, 64);

    // Relink with output 2's high-pass elsewhere: offsets count from there.
    SetSwitch(m, setupctl::XOLink, 0);
    hp2.SetValue(300, REASON_USER);
    m.ProcessChanges();
    EXPECT_EQ(lp1.value, 64);  // no ring while the link is off
    SetSwitch(m, setupctl::XOLink, 1);

    struct Step {
        int lp1, hp2;
    };
    // Each pair is (low pass set, high pass expected). The high pass is 300 plus the low pass's
    // offset from 64: 74 gives 310 and 0 gives 236. Past 320 it is held at 320, so 100 and 200
    // both give 320. Returning to 74 still gives 310, because offsets count from the base and not
    // from the clamped value.
    const Step steps[] = {{74, 310}, {100, 320}, {200, 320}, {74, 310}, {0, 236}, {64, 300}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lp1);
        lp1.SetFromView(s.lp1);
        m.ProcessChanges();
        EXPECT_EQ(hp2.value, s.hp2);
    }
    // The other way round, and the next ring stays apart.
    const int lp2 = Out(m, 2).value(ctl::LPFreq);
    // The reverse direction works the same way: 290 is 10 below the high pass's base of 300, so
    // the low pass goes to 64 - 10 = 54. Output 2's own low pass is in a different ring and must
    // not move.
    hp2.SetFromView(290);
    m.ProcessChanges();
    EXPECT_EQ(lp1.value, 54);
    EXPECT_EQ(Out(m, 2).value(ctl::LPFreq), lp2);
}

TEST(Rings, DelayRingsByConfiguration) {
    struct Row {
        int mode;
        int mover;
        std::set<int> moved;  // outputs 1..6 that follow
    };
    // moved lists the outputs that follow a +100 move of the mover. Mode 0 is one ring of all six.
    // Mode 1 uses rings 1-3 and 4-6. Mode 2 uses rings of odd and even outputs. In mode 3 output 3
    // only drags output 4.
    const Row rows[] = {
        {0, 1, {2, 3, 4, 5, 6}}, {1, 1, {2, 3}}, {1, 5, {4, 6}},
        {2, 1, {3, 5}},          {2, 4, {2, 6}}, {3, 3, {4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " moving " << r.mover);
        Model m;
        m.setup().control(setupctl::OpMode).SetValue(r.mode, REASON_USER);
        m.ApplyOutputMode();
        m.ProcessChanges();
        // Output 6 is set to 20 before the link is made, so the check below shows a relative move:
        // a linked output 6 ends at 120, an unlinked one stays at 20.
        Out(m, 6).control(ctl::Delay).SetValue(20, REASON_USER);  // a ring member off zero
        m.ProcessChanges();
        SetSwitch(m, setupctl::DelayLink, 1);
        Out(m, r.mover).control(ctl::Delay).SetFromView(Out(m, r.mover).value(ctl::Delay) + 100);
        m.ProcessChanges();
        for (int n = 1; n <= 6; ++n) {
            if (n == r.mover) continue;
            const int base = n == 6 ? 20 : 0;
            EXPECT_EQ(Out(m, n).value(ctl::Delay), base + (r.moved.count(n) ? 100 : 0)) << "output " << n;
        }
        // Switching the link off dissolves the rings.
        SetSwitch(m, setupctl::DelayLink, 0);
        // After the switch goes off, no delay control is left in a ring.
        for (int n = 1; n <= 6; ++n) EXPECT_EQ(Out(m, n).control(ctl::Delay).ringNext, nullptr);
    }
}

TEST(Rings, PropagationStopsOnABrokenChain) {
    Model m;
    ModuleControl& a = Out(m, 1).control(ctl::Delay);
    ModuleControl& b = Out(m, 2).control(ctl::Delay);
    ModuleControl& c = Out(m, 3).control(ctl::Delay);
    RingJoin(a, b);
    RingJoin(b, c);
    // The ring a -> b -> c -> b never returns to a. Propagation must still reach b and c and then
    // end, instead of looping.
    RingJoin(c, b);  // b <-> c never leads back to a
    a.SetFromView(50);
    m.ProcessChanges();
    EXPECT_EQ(b.value, 50);
    EXPECT_EQ(c.value, 50);
    // Leaving a ring clears both the CF_RING flag and the next pointer.
    RingLeave(a);
    EXPECT_EQ(a.flags & CF_RING, 0u);
    EXPECT_EQ(a.ringNext, nullptr);
}

// ---------------------------------------------------------------------------
// Output configurations
// ---------------------------------------------------------------------------

TEST(OutputMode, AppliesEachConfiguration) {
    struct OutCfg {
        int bandName, source, lpType, hpFreq, lpFreq;
    };
    struct Row {
        int mode;
        OutCfg out[6];
        int inStereoLink, stereoLink;
        std::set<int> inputPartnersOfA;
        std::vector<std::set<int>> outputGroups;  // modix
        // outputGroups holds the modix groups of linked outputs (outputs are modix 5..10). Each
        // xoPairs entry (i, j) ties output j's high pass to output i's low pass in a two-member
        // ring.
        std::vector<std::pair<int, int>> xoPairs;  // (i, j): output j HP <-> output i LP
    };
    const Row rows[] = {
        {0,
         {{1, 0, 6, 0, 64}, {2, 0, 6, 64, 114}, {3, 0, 6, 114, 166},
          {4, 0, 6, 166, 216}, {5, 0, 6, 216, 264}, {6, 0, 0, 264, 319}},
         0, 0, {}, {}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}},
        {1,
         {{9, 0, 6, 0, 124}, {11, 0, 6, 124, 232}, {13, 0, 0, 232, 319},
          {16, 1, 6, 0, 124}, {18, 1, 6, 124, 232}, {20, 1, 0, 232, 319}},
         1, 1, {2}, {{5, 8}, {6, 9}, {7, 10}}, {{1, 2}, {2, 3}, {4, 5}, {5, 6}}},
        {2,
         {{9, 0, 6, 0, 124}, {16, 1, 6, 0, 124}, {11, 0, 6, 124, 232},
          {18, 1, 6, 124, 232}, {13, 0, 0, 232, 319}, {20, 1, 0, 232, 319}},
         1, 1, {2}, {{5, 6}, {7, 8}, {9, 10}}, {{1, 3}, {3, 5}, {2, 4}, {4, 6}}},
        {3,
         {{9, 0, 6, 0, 180}, {13, 0, 0, 180, 319}, {23, 1, 6, 0, 180},
          {27, 1, 0, 180, 319}, {16, 2, 6, 0, 180}, {20, 2, 0, 180, 319}},
         2, 1, {2, 3}, {{5, 7, 9}, {6, 8, 10}}, {{1, 2}, {3, 4}, {5, 6}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        Model m;
        // Leave traces that the configuration must clear away.
        m.input(0).control(ctl::Gain).SetValue(10, REASON_USER);
        Out(m, 2).control(ctl::HPType).SetValue(0, REASON_USER);
        Out(m, 4).control(ctl::Mute).SetValue(0, REASON_USER);
        m.setup().control(setupctl::DelayLink).SetValue(1, REASON_USER);
        m.ProcessChanges();

        m.setup().control(setupctl::OpMode).SetValue(r.mode, REASON_USER);
        m.ApplyOutputMode();
        m.ProcessChanges();
        // Applying a configuration and processing it leaves nothing pending.
        EXPECT_FALSE(m.HasChanges());

        EXPECT_EQ(m.OutputMode, r.mode);
        EXPECT_EQ(m.input(0).value(ctl::Gain), 150);
        EXPECT_EQ(Out(m, 2).value(ctl::HPType), 6);
        EXPECT_EQ(m.setup().value(setupctl::InStereoLink), r.inStereoLink);
        EXPECT_EQ(m.setup().value(setupctl::StereoLink), r.stereoLink);
        EXPECT_EQ(m.setup().value(setupctl::XOLink), 1);
        EXPECT_EQ(m.setup().value(setupctl::DelayLink), 0);
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(testing::Message() << "output " << n);
            const Module& o = Out(m, n);
            const OutCfg& c = r.out[n - 1];
            EXPECT_EQ(o.value(ctl::Mute), 1);
            EXPECT_EQ(o.value(ctl::BandName), c.bandName);
            EXPECT_EQ(o.value(ctl::Source), c.source);
            EXPECT_EQ(o.value(ctl::LPType), c.lpType);
            EXPECT_EQ(o.value(ctl::HPFreq), c.hpFreq);
            EXPECT_EQ(o.value(ctl::LPFreq), c.lpFreq);
            EXPECT_EQ(o.control(ctl::Delay).ringNext, nullptr);
        }

        // Input A's partners plus A itself form the input group. An empty row means the inputs are
        // not linked at all.
        std::set<int> inputGroup = r.inputPartnersOfA;
        if (!inputGroup.empty()) inputGroup.insert(1);
        for (int modix = 1; modix <= 4; ++modix) {
            std::set<int> expect;
            if (inputGroup.count(modix)) {
                expect = inputGroup;
                expect.erase(modix);
            }
            EXPECT_EQ(Partners(*m.module(modix)), expect) << "modix " << modix;
        }
        std::set<int> grouped;
        for (const auto& g : r.outputGroups)
            for (int modix : g) {
                std::set<int> expect = g;
                expect.erase(modix);
                EXPECT_EQ(Partners(*m.module(modix)), expect) << "modix " << modix;
                grouped.insert(modix);
            }
        // Outputs that are in no group must have no partners, for example none in mode 0.
        for (int modix = 5; modix <= 10; ++modix)
            if (!grouped.count(modix)) {
                EXPECT_TRUE(Partners(*m.module(modix)).empty()) << modix;
            }

        std::set<const ModuleControl*> inRing;
        for (auto [i, j] : r.xoPairs) {
            ModuleControl& hp = Out(m, j).control(ctl::HPFreq);
            ModuleControl& lp = Out(m, i).control(ctl::LPFreq);
            EXPECT_EQ(hp.ringNext, &lp) << i << "," << j;
            EXPECT_EQ(lp.ringNext, &hp) << i << "," << j;
            // The ring base is taken from the high pass value the configuration just set.
            EXPECT_EQ(hp.ringBase, hp.value);
            inRing.insert(&hp);
            inRing.insert(&lp);
        }
        // CF_RING is set on exactly the controls in the listed pairs. In mode 0 output 1's high
        // pass and output 6's low pass are not in a ring.
        for (int n = 1; n <= 6; ++n)
            for (int mcix : {ctl::HPFreq, ctl::LPFreq}) {
                const ModuleControl& c = Out(m, n).control(mcix);
                EXPECT_EQ((c.flags & CF_RING) != 0, inRing.count(&c) > 0) << n << "/" << mcix;
            }
    }
}

TEST(OutputMode, ModeIsKeptInRangeAndShown) {
    Model m;
    ModuleControl& op = m.setup().control(setupctl::OpMode);
    CountingView view;
    op.view = &view;
    // 7 is out of range for OpMode. Applying the mode clamps it to 3, the view is told once with
    // 3, and configuration 3 is built, so output 4's band name is 27 as in the mode 3 row above.
    op.value = 7;  // stored straight from a damaged image, without notification
    m.ApplyOutputMode();
    m.ProcessChanges();
    EXPECT_EQ(op.value, 3);
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.last, 3);
    EXPECT_EQ(m.OutputMode, 3);
    EXPECT_EQ(Out(m, 4).value(ctl::BandName), 27);
}

TEST(OutputMode, QueuesForSendingOnlyWhenLinked) {
    // The unlinked model applies the configuration without queueing sends; only the linked copy
    // queues them.
    Model m;
    m.ApplyOutputMode();
    m.ProcessChanges();
    EXPECT_EQ(m.SendCount(), 0);
    Model linked;
    linked.SetLinkState(LINK_LINKED);
    linked.ApplyOutputMode();
    linked.ProcessChanges();
    EXPECT_GT(linked.SendCount(), 0);
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

struct SelectionHooks : ModelHooks {
    // Counts how many times the model reports a changed selection.
    int changes = 0;
    void onSelectionChanged() override { ++changes; }
};

// Marks of modules 1..10, as shown by control 1 and recorded in `selection`.
std::vector<int> Marks(Model& m) {
    std::vector<int> out;
    for (int modix = 1; modix <= 10; ++modix) {
        EXPECT_EQ(m.module(modix)->value(ctl::Select), m.module(modix)->selection) << modix;
        out.push_back(m.module(modix)->selection);
    }
    return out;
}

// Sets the Select control as the widget would and processes the change, so the marks are updated
// before the caller reads them.
void Click(Model& m, int modix, int v = 1) {
    m.module(modix)->control(ctl::Select).SetFromView(v);
    m.ProcessChanges();
}

TEST(Selection, MarksWithoutLinks) {
    Model m;
    // Inputs start linked, so the link is removed first to get a layout without partners.
    // SetEdited(false) then lets the test check that selecting marks nothing as edited.
    m.setup().control(setupctl::InStereoLink).SetValue(0, REASON_USER);  // inputs start linked
    m.ProcessChanges();
    m.SetEdited(false);
    SelectionHooks hooks;
    m.hooks = &hooks;
    EXPECT_EQ(Marks(m), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Click(m, 6);  // output 2
    EXPECT_EQ(m.SelectedModule, 6);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_GT(hooks.changes, 0);
    // The selected module cannot be deselected by itself.
    Click(m, 6, 0);
    EXPECT_EQ(m.SelectedModule, 6);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // Setup and spare have no marks to show.
    Click(m, 0);
    Click(m, 11);
    EXPECT_EQ(m.SelectedModule, 6);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // Selection is not sent to the unit and does not count as an edit.
    EXPECT_EQ(m.SendCount(), 0);
    EXPECT_FALSE(m.edited());
}

TEST(Selection, MarksWithLinks) {
    Model m;
    m.ApplyOutputMode();  // configuration 1: A+B, outputs (1,4) (2,5) (3,6)
    m.ProcessChanges();
    EXPECT_EQ(Marks(m), (std::vector<int>{1, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Selecting B swaps the marks: B gets 1 and A, now its partner, gets 3.
    Click(m, 2);  // B, partner of the selected A
    EXPECT_EQ(m.SelectedModule, 2);
    EXPECT_EQ(Marks(m), (std::vector<int>{3, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    Click(m, 8);  // output 4, linked with output 1
    EXPECT_EQ(m.SelectedModule, 8);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 3, 0, 0, 1, 0, 0}));
    // A linked module cannot drop the mark of the selected group.
    Click(m, 5, 0);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 3, 0, 0, 1, 0, 0}));
    // Links change: the marks follow.
    Click(m, 2);
    SetSwitch(m, setupctl::InStereoLink, 0);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // With all four inputs linked and B selected, A, C and D are marked 3.
    SetSwitch(m, setupctl::InStereoLink, 3);
    EXPECT_EQ(Marks(m), (std::vector<int>{3, 1, 3, 3, 0, 0, 0, 0, 0, 0}));
    Click(m, 8);
    SetSwitch(m, setupctl::StereoLink, 0);
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    // Configuration 3 groups modix 6, 8 and 10 and sets Out Stereo Link back on. With modix 8
    // still selected, 6 and 10 are marked 3.
    m.setup().control(setupctl::OpMode).SetValue(3, REASON_USER);
    m.ApplyOutputMode();
    m.ProcessChanges();
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 0, 3, 0, 1, 0, 3}));
}

// ---------------------------------------------------------------------------
// EQ bands
// ---------------------------------------------------------------------------

// Puts bands `used` in use (gain away from 0 dB, frequency 10 + band).
void UseBands(Module& mod, std::initializer_list<int> used, int last, int selected = 0) {
    // Gain 160 + k and frequency 10 + k give each band its own values. DeleteBand shifts can then
    // be traced band by band. Gain 150 is 0 dB in these tests.
    for (int k : used) {
        mod.control(ctl::BandGain(k)).SetValue(160 + k, REASON_USER);
        mod.control(ctl::BandFreq(k)).SetValue(10 + k, REASON_USER);
    }
    mod.control(ctl::LastBand).SetValue(last, REASON_USER);
    mod.control(ctl::SelBand).SetValue(selected, REASON_USER);
    mod.model().ProcessChanges();
}

TEST(EqBands, SelectionFollowUp) {
    struct Row {
        const char* what;
        std::initializer_list<int> used;
        int last, select;
        int expectLast, expectSelected;
    };
    // A selection beyond the bands in use lands on the first free band after them and opens it as
    // the last band. For "far beyond", bands 0..2 are used, so selecting 6 gives 3. A last band
    // beyond the bands in use is trimmed back, as in "trailing free bands are trimmed", where 3
    // becomes 2.
    const Row rows[] = {
        {"no band in use: stays on band 0", {}, 0, 1, 0, 0},
        {"next free band opens", {0}, 0, 1, 1, 1},
        {"jump ahead lands on the next free band", {0}, 0, 3, 1, 1},
        {"trailing free bands are trimmed", {0, 1}, 3, 1, 2, 1},
        {"within the bands in use", {0, 1, 2}, 2, 2, 2, 2},
        {"ninth band opens", {0, 1, 2, 3, 4, 5, 6, 7}, 7, 8, 8, 8},
        {"all nine in use", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 8, 8, 8, 8},
        {"far beyond", {0, 1, 2}, 2, 6, 3, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        Module& in = m.input(1);
        UseBands(in, r.used, r.last);
        in.control(ctl::SelBand).SetFromView(r.select);
        m.ProcessChanges();
        EXPECT_EQ(in.value(ctl::LastBand), r.expectLast);
        EXPECT_EQ(in.value(ctl::SelBand), r.expectSelected);
    }
}

TEST(EqBands, DeleteBand) {
    struct Row {
        const char* what;
        std::initializer_list<int> used;
        int last, selected, remove;
        std::vector<int> gains;  // bands 0..3 afterwards
        std::vector<int> freqs;
        int expectLast, expectSelected;
    };
    // Deleting a band moves later bands down by one. Removing band 1 of {0,1,2} gives gains
    // 160,162,150. The vacated band 2 gets gain 150 but keeps frequency 12. Unused bands keep
    // frequency 180. A band index outside the bands in use, negative included, changes nothing.
    const Row rows[] = {
        {"only band: nothing", {0}, 0, 0, 0, {160, 150, 150, 150}, {10, 180, 180, 180}, 0, 0},
        {"middle band", {0, 1, 2}, 2, 2, 1, {160, 162, 150, 150}, {10, 12, 12, 180}, 1, 1},
        {"first band", {0, 1, 2}, 2, 0, 0, {161, 162, 150, 150}, {11, 12, 12, 180}, 1, 0},
        {"last band returns to 0 dB", {0, 1, 2}, 2, 2, 2, {160, 161, 150, 150}, {10, 11, 12, 180}, 1, 1},
        {"band not in use: nothing", {0, 1, 2}, 2, 1, 5, {160, 161, 162, 150}, {10, 11, 12, 180}, 2, 1},
        {"negative band: nothing", {0, 1}, 1, 1, -1, {160, 161, 150, 150}, {10, 11, 180, 180}, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        Module& out = Out(m, 3);
        UseBands(out, r.used, r.last, r.selected);
        out.DeleteBand(r.remove);
        m.ProcessChanges();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out.value(ctl::BandGain(k)), r.gains[k]) << "band " << k;
            EXPECT_EQ(out.value(ctl::BandFreq(k)), r.freqs[k]) << "band " << k;
        }
        EXPECT_EQ(out.value(ctl::LastBand), r.expectLast);
        EXPECT_EQ(out.value(ctl::SelBand), r.expectSelected);
    }
}

TEST(EqBands, DeletedLastBandNoLongerCountsNorComesBack) {
    Model m;
    Module& in = m.input(0);
    in.control(ctl::EqOn).SetValue(1, REASON_USER);
    UseBands(in, {0, 1, 2}, 2, 2);
    // Load is 1.8 for the first EQ band plus 0.7 for each further band, so three bands give 3.2.
    EXPECT_DOUBLE_EQ(in.ProcessingLoad(), 1.8 + 0.7 * 2);
    in.DeleteBand(2);
    m.ProcessChanges();
    EXPECT_DOUBLE_EQ(in.ProcessingLoad(), 1.8 + 0.7);
    // Opening the third band again gives a fresh 0 dB band.
    in.control(ctl::SelBand).SetFromView(2);
    m.ProcessChanges();
    EXPECT_EQ(in.value(ctl::LastBand), 2);
    EXPECT_EQ(in.value(ctl::SelBand), 2);
    EXPECT_EQ(in.value(ctl::BandGain(2)), 150);
}

// ---------------------------------------------------------------------------
// Processing estimate
// ---------------------------------------------------------------------------

TEST(ProcessingLoad, PerModule) {
    struct Row {
        const char* what;
        int modix;
        bool eqOn;
        int bands;  // bands 0..bands-1 in use
        bool dynOn;
        int dynGain;
        bool otherDynActive;  // another channel's dynamic EQ is active too
        int hpType, lpType;   // outputs only
        double load;
    };
    // EQ load follows 1.8 + 0.7 * (bands - 1): one band gives 1.8, four give 3.9, nine give 7.4. A
    // dynamic EQ at gain 150 or switched off costs nothing. Alone it costs 11.6, and 1.75 when
    // another is active too. The crossover load follows the same 1.8 + 0.7 pattern over its
    // sections, for example 3.9 for the default 6/6 types. "Everything" adds the EQ, dynamic EQ
    // and crossover parts separately.
    const Row rows[] = {
        {"EQ off", 1, false, 3, false, 150, false, 0, 0, 0.0},
        {"EQ on, no bands", 1, true, 0, false, 150, false, 0, 0, 0.0},
        {"one band", 1, true, 1, false, 150, false, 0, 0, 1.8},
        {"four bands", 2, true, 4, false, 150, false, 0, 0, 3.9},
        {"nine bands", 3, true, 9, false, 150, false, 0, 0, 7.4},
        {"dynamic EQ at 0 dB", 4, false, 0, true, 150, false, 0, 0, 0.0},
        {"dynamic EQ off", 4, false, 0, false, 170, false, 0, 0, 0.0},
        {"sole dynamic EQ", 4, false, 0, true, 170, false, 0, 0, 11.6},
        {"shared dynamic EQ", 1, false, 0, true, 120, true, 0, 0, 1.75},
        {"default crossover", 5, false, 0, false, 150, false, 6, 6, 3.9},
        {"crossover off", 6, false, 0, false, 150, false, 0, 0, 0.0},
        {"one section", 7, false, 0, false, 150, false, 1, 0, 1.8},
        {"But 48 + L-R 48", 8, false, 0, false, 150, false, 9, 10, 1.8 + 0.7 * 7},
        {"everything", 10, true, 2, true, 160, false, 5, 3, 2.5 + 11.6 + 3.2},
        {"setup", 0, false, 0, false, 150, false, 0, 0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        Module& mod = *m.module(r.modix);
        // Setup (modix 0) has no channel controls, so it is only checked for zero load.
        if (IsChannelModix(r.modix)) {
            mod.control(ctl::EqOn).SetValue(r.eqOn, REASON_USER);
            // Band gain 140 puts each band away from 0 dB so that it counts as in use.
            for (int k = 0; k < r.bands; ++k) mod.control(ctl::BandGain(k)).SetValue(140, REASON_USER);
            mod.control(ctl::DynEqOn).SetValue(r.dynOn, REASON_USER);
            mod.control(ctl::DynGain).SetValue(r.dynGain, REASON_USER);
        }
        if (r.otherDynActive) {
            // The other active dynamic EQ is on modix 9, or on modix 1 when the row's own module
            // is 9.
            Module& other = *m.module(r.modix == 9 ? 1 : 9);
            other.control(ctl::DynEqOn).SetValue(1, REASON_USER);
            other.control(ctl::DynGain).SetValue(100, REASON_USER);
        }
        if (IsOutputModix(r.modix)) {
            mod.control(ctl::HPType).SetValue(r.hpType, REASON_USER);
            mod.control(ctl::LPType).SetValue(r.lpType, REASON_USER);
        }
        m.ProcessChanges();
        EXPECT_NEAR(mod.ProcessingLoad(), r.load, 1e-9);
    }
}

TEST(ProcessingLoad, TotalOverInputsAndOutputs) {
    Model m;
    // Defaults: every output has two 2-section filters, inputs nothing.
    EXPECT_NEAR(m.TotalProcessingLoad(), 6 * 3.9, 1e-9);
    m.input(0).control(ctl::EqOn).SetValue(1, REASON_USER);
    m.input(0).control(ctl::BandGain(0)).SetValue(100, REASON_USER);
    m.input(2).control(ctl::DynEqOn).SetValue(1, REASON_USER);
    m.input(2).control(ctl::DynGain).SetValue(100, REASON_USER);
    EXPECT_NEAR(m.TotalProcessingLoad(), 6 * 3.9 + 1.8 + 11.6, 1e-9);
    Out(m, 1).control(ctl::DynEqOn).SetValue(1, REASON_USER);
    Out(m, 1).control(ctl::DynGain).SetValue(200, REASON_USER);
    // A second active dynamic EQ changes input C's share from 11.6 to 1.75 and adds another 1.75
    // for output 1.
    EXPECT_NEAR(m.TotalProcessingLoad(), 6 * 3.9 + 1.8 + 2 * 1.75, 1e-9);
    EXPECT_EQ(m.ActiveDynamicEqCount(), 2);
}

}  // namespace
}  // namespace qsr

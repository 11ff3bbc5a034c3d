// Copying channel settings by group: which controls a group holds, the
// refusals, and copies into stereo-linked and ring-linked channels.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/model_helpers.h"
#include "model/channel_copy.h"
#include "model/model.h"

namespace qsr {
namespace {

// Collects every code passed to onDeviceError, in call order, so a test can check exactly which
// device errors a call raised; RefusalsChangeNothing expects only kErrorLocked, and only for the
// locked row.
struct ErrorHooks : ModelHooks {
    std::vector<int> codes;
    void onDeviceError(int code) override { codes.push_back(code); }
};

// Gives every control of the group on `modix` a value of its own (distinct
// from the defaults, within range).
void Scribble(Model& m, int modix, CopyGroup g, int seed) {
    // Each value becomes (value + seed + mcix) mod (max + 1), which keeps it within 0..max; for
    // example value 0, seed 7, mcix 4 and max 255 give 11. Adding mcix makes neighbouring controls
    // of one group take different values.
    for (int mcix : CopyGroupControls(modix, g)) {
        ModuleControl& c = m.module(modix)->control(mcix);
        c.SetValue((c.value + seed + mcix) % (c.max + 1), REASON_USER);
    }
    // Processing once after all edits leaves the model without pending changes, so later
    // comparisons see settled values and the copy test's HasChanges check starts from zero.
    m.ProcessChanges();
}

// Each row gives the exact control indices a group holds on one module index; an empty set also
// means ChannelHasGroup must be false. Indices 1..4 are inputs A, B, C and Sum, 5..10 are outputs
// 1..6, and 0 has no group at all.
TEST(CopyGroups, ControlsPerGroupAndKind) {
    struct Row {
        CopyGroup group;
        int modix;
        std::set<int> expected;  // empty: the kind has no such group
    };
    std::set<int> eq = {ctl::EqOn, ctl::LastBand};
    // The band controls are taken as one contiguous range of indices, from the first band's
    // frequency through the ninth band's slope.
    for (int c = ctl::BandFreq(0); c <= ctl::BandSlope(8); ++c) eq.insert(c);
    const Row rows[] = {
        {CopyGroup::EqBands, 1, eq},
        {CopyGroup::EqBands, 7, eq},
        {CopyGroup::DynamicEq, 4, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {CopyGroup::Crossover, 5, {66, 67, 68, 69}},
        {CopyGroup::Crossover, 2, {}},
        {CopyGroup::Limiter, 10, {70, 71, 72}},
        {CopyGroup::Limiter, 3, {}},
        {CopyGroup::DelayPhase, 1, {4, 5}},
        {CopyGroup::DelayPhase, 6, {4, 5, 73, 74, 75}},
        {CopyGroup::GainMute, 2, {2, 3}},
        {CopyGroup::GainMute, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(CopyGroupName(r.group)) + " on modix " + std::to_string(r.modix));
        const std::vector<int> v = CopyGroupControls(r.modix, r.group);
        EXPECT_EQ(std::set<int>(v.begin(), v.end()), r.expected);
        // A duplicate would vanish in the set comparison above, so the vector's own size is
        // checked as well.
        EXPECT_EQ(v.size(), r.expected.size()) << "a control listed twice";
        EXPECT_EQ(ChannelHasGroup(r.modix, r.group), !r.expected.empty());
    }
    // "All" is the union of the groups and never the routing, the band name,
    // the selection mark or the selected band.
    for (int modix : {1, 5}) {
        const std::vector<int> all = CopyGroupControls(modix, CopyGroup::All);
        const std::set<int> s(all.begin(), all.end());
        size_t sum = 0;
        // Summing every group but the last treats the last group as All; a union exactly as large
        // as that sum also means no control belongs to two groups.
        for (int g = 0; g < kCopyGroupCount - 1; ++g) sum += CopyGroupControls(modix, CopyGroup(g)).size();
        EXPECT_EQ(s.size(), sum);
        for (int excluded : {ctl::Select, ctl::SelBand, ctl::BandName, ctl::Source}) EXPECT_FALSE(s.count(excluded));
    }
}

TEST(CopyGroups, NamesOfChannelsAndGroups) {
    // Names match without regard to case ("sum" and "SUM"), and numerals 1..6 name outputs 5..10;
    // "0", "7", "D" and the empty name have no channel, which value_or turns into -1.
    const std::pair<const char*, int> channels[] = {{"A", 1}, {"b", 2}, {"C", 3}, {"sum", 4}, {"SUM", 4},
                                                    {"1", 5}, {"6", 10}, {"0", -1}, {"7", -1}, {"D", -1}, {"", -1}};
    for (auto [name, modix] : channels) {
        SCOPED_TRACE(name);
        const auto got = ChannelModixFromName(name);
        EXPECT_EQ(got.value_or(-1), modix);
        // Only real channels are checked for the round trip through ChannelName.
        if (modix > 0) {
            EXPECT_EQ(ChannelModixFromName(ChannelName(modix)), modix);
        }
    }
    for (int g = 0; g < kCopyGroupCount; ++g) {
        // Both the short name and the caption of every group, All included, must parse back to the
        // same group.
        EXPECT_EQ(CopyGroupFromName(CopyGroupName(CopyGroup(g))), CopyGroup(g));
        EXPECT_EQ(CopyGroupFromName(CopyGroupCaption(CopyGroup(g))), CopyGroup(g));
    }
    EXPECT_EQ(CopyGroupFromName("EQ"), CopyGroup::EqBands);
    EXPECT_FALSE(CopyGroupFromName("routing"));
}

// Orders read FROM:TO[:GROUP], where TO is a comma list; without a group the order copies All, and
// a destination named twice ("1:2,2:xover") is kept once.
TEST(CopyGroups, CopyOrdersAsScriptsWriteThem) {
    struct Row {
        const char* text;
        int from;
        std::vector<int> to;
        CopyGroup group;
        const char* error;  // part of the message when refused
    };
    const Row rows[] = {
        {"1:2", 5, {6}, CopyGroup::All, nullptr},
        {"1:2,3,4:eq", 5, {6, 7, 8}, CopyGroup::EqBands, nullptr},
        {"1:2,2:xover", 5, {6}, CopyGroup::Crossover, nullptr},
        {"Sum:a,b:Gain and mute", 4, {1, 2}, CopyGroup::GainMute, nullptr},
        {"A:B:dyn", 1, {2}, CopyGroup::DynamicEq, nullptr},
        {"A:1", 0, {}, CopyGroup::All, "not of the same kind"},
        {"A:B:limiter", 0, {}, CopyGroup::All, "inputs have no Limiter"},
        {"1:2:routing", 0, {}, CopyGroup::All, "'routing' is no group"},
        {"1:7", 0, {}, CopyGroup::All, "'7' is no channel"},
        {"1:2,", 0, {}, CopyGroup::All, "'' is no channel"},
        {"1", 0, {}, CopyGroup::All, "not FROM:TO"},
        {"1:2:eq:x", 0, {}, CopyGroup::All, "not FROM:TO"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::string why;
        // On refusal the order is empty and why receives a message; each error row only requires
        // its text to appear somewhere in it.
        const auto order = ParseCopyOrder(r.text, &why);
        if (r.error) {
            EXPECT_FALSE(order);
            EXPECT_NE(why.find(r.error), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(order) << why;
        EXPECT_EQ(order->from, r.from);
        EXPECT_EQ(order->to, r.to);
        EXPECT_EQ(order->group, r.group);
    }
}

TEST(ChannelCopy, EveryGroupReachesDestinationsAndOnlyTheGroup) {
    for (int g = 0; g < kCopyGroupCount; ++g) {
        const CopyGroup group = CopyGroup(g);
        SCOPED_TRACE(CopyGroupName(group));
        Model m;
        // Configuration 0 and a cleared XOLink leave no stereo or ring link, so the copy can reach
        // no channel other than the two named ones.
        Configure(m, 0);  // mono: no stereo links between outputs
        m.setup().control(setupctl::XOLink).SetValue(0, REASON_USER);  // no rings either
        m.ProcessChanges();
        Scribble(m, 5, group, 7);
        // Source is outside every group, so output 3's routing serves as a control the copy must
        // not touch.
        const int untouchedBefore = m.value(7, ctl::Source);
        const std::vector<int> dest = {6, 8};
        // Output 1 is copied to outputs 2 and 4, skipping output 3 on purpose.
        const CopyResult r = CopyChannel(m, 5, dest, group);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_GT(r.changedControls, 0);
        for (int t : dest)
            for (int mcix : CopyGroupControls(5, group)) EXPECT_EQ(m.value(t, mcix), m.value(5, mcix)) << t << ":" << mcix;
        // A channel not named keeps its values; so do controls outside the group.
        bool differs = false;
        // Output 3 was never scribbled and output 1 was, so at least one group control must still
        // differ unless the copy reached output 3 as well.
        for (int mcix : CopyGroupControls(5, group)) differs = differs || m.value(5, mcix) != m.value(7, mcix);
        EXPECT_TRUE(differs) << "output 3 took the copy";
        EXPECT_EQ(m.value(7, ctl::Source), untouchedBefore);
        EXPECT_FALSE(m.HasChanges()) << "the copy leaves its changes processed";
    }
}

TEST(ChannelCopy, StereoPartnersOfDestinationsFollow) {
    // Configuration 1: outputs (1,4), (2,5), (3,6) and inputs A+B linked.
    Model m;
    Configure(m, 1);
    Scribble(m, 7, CopyGroup::EqBands, 3);   // output 3 (and its partner 6)
    // The links are switched on only after the scribble, so the copy itself is what carries the
    // values across the pairs.
    m.SetLinkState(LINK_LINKED);
    // Copying into output 2 (modix 6) must also reach its partner output 5 (modix 9).
    const CopyResult r = CopyChannel(m, 7, std::vector<int>{6}, CopyGroup::EqBands);
    ASSERT_TRUE(r.ok) << r.error;
    for (int mcix : CopyGroupControls(7, CopyGroup::EqBands)) {
        EXPECT_EQ(m.value(6, mcix), m.value(7, mcix)) << mcix;
        EXPECT_EQ(m.value(9, mcix), m.value(7, mcix)) << "partner output 5, control " << mcix;
    }
    // The edits are queued for the unit like any typed value, partners too.
    std::set<int> sent;
    while (ModuleControl* c = m.TakeSend()) sent.insert(c->modix);
    EXPECT_TRUE(sent.count(6) && sent.count(9));

    // Inputs: C copied to A reaches A's partner B.
    Scribble(m, 3, CopyGroup::GainMute, 11);
    ASSERT_TRUE(CopyChannel(m, 3, std::vector<int>{1}, CopyGroup::GainMute).ok);
    EXPECT_EQ(m.value(1, ctl::Gain), m.value(3, ctl::Gain));
    EXPECT_EQ(m.value(2, ctl::Gain), m.value(3, ctl::Gain));
}

// The copy runs from input A (modix 1) to input C (modix 3): A uses bands 0..1 with band 0
// selected, while C uses bands 0..6 with band 6 selected.
TEST(ChannelCopy, SelectedBandStaysWithinTheCopiedBands) {
    for (CopyGroup g : {CopyGroup::EqBands, CopyGroup::All}) {
        SCOPED_TRACE(CopyGroupName(g));
        Model m;
        Module& a = m.input(0);
        Module& c = m.input(2);
        for (int b = 0; b < 7; ++b) c.control(ctl::BandGain(b)).SetValue(160 + b, REASON_USER);
        c.control(ctl::LastBand).SetValue(6, REASON_USER);
        c.control(ctl::SelBand).SetValue(6, REASON_USER);
        a.control(ctl::BandGain(0)).SetValue(140, REASON_USER);
        a.control(ctl::BandGain(1)).SetValue(170, REASON_USER);
        a.control(ctl::LastBand).SetValue(1, REASON_USER);
        a.control(ctl::SelBand).SetValue(0, REASON_USER);
        m.ProcessChanges();
        ASSERT_TRUE(CopyChannel(m, 1, std::vector<int>{3}, g).ok);
        // SelBand is not copied, yet C's selected band 6 now lies past the copied last band 1, so
        // it is pulled down to 1 rather than taking A's 0.
        EXPECT_EQ(c.value(ctl::LastBand), 1);
        EXPECT_EQ(c.value(ctl::SelBand), 1);
        EXPECT_EQ(c.value(ctl::BandGain(1)), 170);
        // A never set bands 2..8, so C takes A's untouched values there, which the test expects to
        // be 150.
        for (int b = 2; b < 9; ++b) EXPECT_EQ(c.value(ctl::BandGain(b)), 150) << b;
    }
}

TEST(ChannelCopy, CrossoverRingsMoveNeighboursFromTheCopiedSource) {
    // Configuration 1 with the crossover link: rings (out2 HP, out1 LP) and
    // (out3 HP, out2 LP). Output 1 is 0..124, output 2 124..232, output 3 232..319.
    Model m;
    Configure(m, 1);
    ASSERT_EQ(m.value(5, ctl::LPFreq), 124);
    ASSERT_EQ(m.value(6, ctl::HPFreq), 124);
    // Copying output 1's crossover into output 2 moves output 2's high-pass from 124 to 0 and its
    // low-pass from 232 to 124.
    const CopyResult r = CopyChannel(m, 5, std::vector<int>{6}, CopyGroup::Crossover);
    ASSERT_TRUE(r.ok) << r.error;
    // Output 2 takes output 1's values as they were before the copy ...
    EXPECT_EQ(m.value(6, ctl::HPFreq), 0);
    EXPECT_EQ(m.value(6, ctl::LPFreq), 124);
    // ... and its ring neighbours move by the same steps as on any edit:
    // output 1's low-pass with output 2's high-pass (-124), output 3's
    // high-pass with output 2's low-pass (-108).
    EXPECT_EQ(m.value(5, ctl::LPFreq), 0);
    EXPECT_EQ(m.value(7, ctl::HPFreq), 232 - 108);
}

TEST(ChannelCopy, PasteSetsTheValuesOfTheMomentOfCopying) {
    Model m;
    Configure(m, 0);
    m.output(0).control(ctl::LimThres).SetValue(200, REASON_USER);
    m.output(0).control(ctl::LimOn).SetValue(1, REASON_USER);
    m.ProcessChanges();
    // CaptureChannel returns an optional clipboard holding output 1's limiter values as they are
    // now, independent of later edits.
    const auto clip = CaptureChannel(m, 5, CopyGroup::Limiter);
    ASSERT_TRUE(clip);
    m.output(0).control(ctl::LimThres).SetValue(10, REASON_USER);  // changed after copying
    m.ProcessChanges();
    const std::vector<int> dest = {6, 7};
    ASSERT_TRUE(PasteChannel(m, *clip, dest).ok);
    for (int t : dest) {
        EXPECT_EQ(m.value(t, ctl::LimThres), 200);
        EXPECT_EQ(m.value(t, ctl::LimOn), 1);
    }
    // Pasting back onto the source gives it the copied values again.
    ASSERT_TRUE(PasteChannel(m, *clip, std::vector<int>{8, 5}).ok);
    EXPECT_EQ(m.value(5, ctl::LimThres), 200);
    EXPECT_EQ(m.value(8, ctl::LimThres), 200);
    // A clipboard of inputs does not paste onto outputs.
    const auto inputs = CaptureChannel(m, 2, CopyGroup::GainMute);
    ASSERT_TRUE(inputs);
    // A clipboard keeps its kind, so input settings are refused on an output, as are a limiter
    // capture of an input and a default-constructed clipboard.
    EXPECT_FALSE(PasteChannel(m, *inputs, std::vector<int>{5}).ok);
    EXPECT_FALSE(CaptureChannel(m, 2, CopyGroup::Limiter));
    EXPECT_FALSE(PasteChannel(m, ChannelSettings{}, std::vector<int>{5}).ok);
}

TEST(ChannelCopy, RefusalsChangeNothing) {
    struct Row {
        const char* what;
        int from;
        std::vector<int> to;
        CopyGroup group;
        bool locked;
    };
    const Row rows[] = {
        {"input to output", 1, {2, 5}, CopyGroup::GainMute, false},
        {"output to input", 5, {1}, CopyGroup::EqBands, false},
        {"crossover of an input", 1, {2}, CopyGroup::Crossover, false},
        {"limiter of an input", 2, {3}, CopyGroup::Limiter, false},
        {"setup module", 0, {1}, CopyGroup::GainMute, false},
        {"spare destination", 5, {11}, CopyGroup::GainMute, false},
        {"locked unit", 5, {6}, CopyGroup::GainMute, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        ErrorHooks hooks;
        m.hooks = &hooks;
        Configure(m, 0);
        // Input A and output 1 are scribbled in every group, so any copy wrongly carried out would
        // change visible values.
        Scribble(m, 1, CopyGroup::All, 5);
        Scribble(m, 5, CopyGroup::All, 9);
        if (r.locked) m.DeviceLock = LOCK_GLOBAL;
        std::vector<int> before;
        for (const auto& mod : m.modules)
            for (int c = 0; c < mod->count; ++c) before.push_back(mod->control(c).value);
        const CopyResult res = CopyChannel(m, r.from, r.to, r.group);
        EXPECT_FALSE(res.ok);
        EXPECT_FALSE(res.error.empty());
        // Processing after the refusal makes any edit queued but not yet applied show up in the
        // second snapshot.
        m.ProcessChanges();
        std::vector<int> after;
        for (const auto& mod : m.modules)
            for (int c = 0; c < mod->count; ++c) after.push_back(mod->control(c).value);
        EXPECT_EQ(before, after);
        // Only the lock reports through the hooks; every other refusal shows only in res.ok and
        // res.error.
        EXPECT_EQ(hooks.codes, r.locked ? std::vector<int>{kErrorLocked} : std::vector<int>{});
    }
}

}  // namespace
}  // namespace qsr

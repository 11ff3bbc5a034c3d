// Comparing two settings: which parameters differ, in which order, and how
// far apart the outputs' responses are.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "editors/settings_diff.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/settings_report.h"
#include "model_helpers.h"

namespace qsr {
namespace {

void Set(Model& m, int modix, int mcix, int value) {
    m.modules[static_cast<size_t>(modix)]->control(mcix).SetValue(value, REASON_USER);
    m.ProcessChanges();
}

constexpr int kOut1 = kFirstOutputModix;
constexpr int kOut2 = kFirstOutputModix + 1;
constexpr int kOut3 = kFirstOutputModix + 2;
constexpr int kInC = kInputAModix + 2;  // not stereo-linked to A by default

// Both sides start from this: input C with its EQ on and a boost, so that a
// change of source is heard.
void Base(Model& m) {
    Set(m, kInC, ctl::EqOn, 1);
    Set(m, kInC, ctl::BandGain(0), ctl::GainZero + 60);  // +6 dB
}

struct Pair {
    const char* name;
    std::function<void(Model&)> changeB;
    std::set<std::string> channels;     // channels with differences
    std::set<int> outputsHeard;         // outputs (0..5) whose response differs
    double minDb = 0.0;                 // the largest response difference is at least this
};

TEST(SettingsDiff, TableOfPairs) {
    const Pair pairs[] = {
        {"same", [](Model&) {}, {}, {}},
        {"one control", [](Model& m) { Set(m, kOut1, ctl::Gain, ctl::GainZero - 60); }, {"Output 1"}, {0}, 5.99},
        {"a whole channel",
         [](Model& m) {
             Set(m, kOut2, ctl::EqOn, 1);
             Set(m, kOut2, ctl::BandGain(0), ctl::GainZero - 90);
             Set(m, kOut2, ctl::Gain, ctl::GainZero + 30);
             Set(m, kOut2, ctl::LimOn, 1);
             Set(m, kOut2, ctl::Polarity, 1);
         },
         {"Output 2"},
         {1},
         2.99},
            // Output 3 takes input C instead of A: its own controls but one are
        // the same, and the response differs by input C's boost.
        {"a routing change", [](Model& m) { Set(m, kOut3, ctl::Source, 2); }, {"Output 3"}, {2}, 5.9},
        {"another output configuration", [](Model& m) { Configure(m, 3); }, {"Setup"}, {}, 0.0},
        // A band that neither side uses is no setting.
        {"a band not in use", [](Model& m) { Set(m, kOut1, ctl::BandGain(8), 200); }, {}, {}},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        Model a, b;
        Base(a);
        Base(b);
        p.changeB(b);
        const SettingsDiff d = CompareSettings(a, b);
        EXPECT_EQ(d.equal(), p.channels.empty());
        std::set<std::string> channels;
        for (const SettingDifference& s : d.differences) {
            channels.insert(s.channel);
            EXPECT_NE(s.valueA, s.valueB);
            EXPECT_NE(s.textA, s.textB) << s.name;
        }
        // A new configuration also resets the outputs: only its first channel is fixed.
        if (std::string(p.name) != "another output configuration") {
            EXPECT_EQ(channels, p.channels);
        } else {
            ASSERT_FALSE(d.differences.empty());
            EXPECT_EQ(d.differences.front().channel, "Setup");
        }
        for (const OutputDifference& o : d.outputs) {
            if (p.outputsHeard.count(o.output)) {
                EXPECT_GE(o.maxDb, p.minDb) << "output " << o.output + 1;
            } else if (std::string(p.name) != "another output configuration") {
                EXPECT_EQ(o.maxDb, 0.0) << "output " << o.output + 1;
            }
        }
    }
}

// Two low-passes of another slope at the same corner: they differ near the
// corner; far above it both skirts lie below the graph's floor, where a
// difference of hundreds of dB is no difference anyone hears or sees.
TEST(SettingsDiff, ResponsesBelowTheFloorDoNotDiffer) {
    Model a, b;
    for (Model* m : {&a, &b}) {
        Set(*m, kOut1, ctl::HPType, kFilterOff);
        Set(*m, kOut1, ctl::LPFreq, 100);
    }
    Set(a, kOut1, ctl::LPType, kLinkwitzRiley24);
    Set(b, kOut1, ctl::LPType, kLinkwitzRiley48);
    const OutputDifference o = CompareSettings(a, b).outputs[0];
    EXPECT_GT(o.maxDb, 3.0);
    EXPECT_LE(o.maxDb, -kResponseFloorDb);
    // Where it is largest lies near the corner, not at the top of the axis.
    EXPECT_LT(o.atHz, 4.0 * FrequencyScale::ToValue(100));
}

TEST(SettingsDiff, RoutingChangeIsOneControlButAnotherSound) {
    Model a, b;
    Base(a);
    Base(b);
    Set(b, kOut3, ctl::Source, 2);
    const SettingsDiff d = CompareSettings(a, b);
    ASSERT_EQ(d.differences.size(), 1u);
    EXPECT_EQ(d.differences[0].name, "Source");
    EXPECT_EQ(d.differences[0].textA, "A");
    EXPECT_EQ(d.differences[0].textB, "C");
    EXPECT_NEAR(d.outputs[2].maxDb, 6.0, 0.05);
}

TEST(SettingsDiff, OutputConfigurationComesFirstAndOrderFollowsThePages) {
    Model a, b;
    Configure(b, 3);
    Set(b, kOut1, ctl::Gain, 100);
    Set(b, kOut1, ctl::HPType, 2);
    Set(b, kInputAModix, ctl::Mute, 1);
    const SettingsDiff d = CompareSettings(a, b);
    ASSERT_FALSE(d.differences.empty());
    EXPECT_EQ(d.differences.front().channel, "Setup");
    // Channels never go back, and within one the page groups never go back.
    int lastModix = -1, lastRank = -1;
    for (const SettingDifference& s : d.differences) {
        ASSERT_GE(s.modix, lastModix);
        const int rank = IsChannelModix(s.modix) ? ChannelGroupRank(s.mcix) : 0;
        if (s.modix == lastModix) {
            EXPECT_GE(rank, lastRank) << s.channel << " " << s.name;
        }
        lastModix = s.modix;
        lastRank = rank;
    }
    // Output 1: the crossover (Routing and crossover) before the gain.
    auto pos = [&](int modix, int mcix) {
        for (size_t i = 0; i < d.differences.size(); ++i)
            if (d.differences[i].modix == modix && d.differences[i].mcix == mcix) return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(pos(kOut1, ctl::HPType), 0);
    ASSERT_GE(pos(kOut1, ctl::Gain), 0);
    EXPECT_LT(pos(kOut1, ctl::HPType), pos(kOut1, ctl::Gain));
    EXPECT_TRUE(d.outputs[1].mutedB || d.outputs[0].mutedB);
}

TEST(SettingsDiff, AllComparesWhatTheDefaultLeavesOut) {
    Model a, b;
    Set(b, kOut1, ctl::BandGain(8), 200);  // band 9, not in use
    Set(b, kOut1, ctl::Select, 1);         // a selection mark
    EXPECT_TRUE(CompareSettings(a, b).equal());
    DiffOptions all;
    all.all = true;
    const SettingsDiff d = CompareSettings(a, b, all);
    std::set<std::pair<int, int>> seen;
    for (const SettingDifference& s : d.differences) seen.insert({s.modix, s.mcix});
    EXPECT_TRUE(seen.count({kOut1, ctl::BandGain(8)}));
    EXPECT_TRUE(seen.count({kOut1, ctl::Select}));
}

TEST(SettingsDiff, BandInUseOnOneSideOnlyShowsNotInUseForTheOther) {
    Model a, b;
    Set(b, kOut1, ctl::LastBand, 2);
    Set(b, kOut1, ctl::BandGain(2), 180);
    const SettingsDiff d = CompareSettings(a, b);
    bool seen = false;
    for (const SettingDifference& s : d.differences)
        if (s.mcix == ctl::BandGain(2)) {
            seen = true;
            EXPECT_EQ(s.textA, kNotInUse);
            EXPECT_EQ(s.textB, "3 dB");
        }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qsr

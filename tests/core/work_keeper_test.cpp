// The copy of the editor's work kept while it goes, the offer at start, and
// which parts of the work are unsaved.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "files/unsaved_work.h"
#include "files/work_keeper.h"
#include "files/work_prints.h"
#include "model/banks.h"

namespace qsr {
namespace {

TEST(WorkKeeperStart, OffersOnlyTheCopyOfASessionThatDidNotEndCleanly) {
    using S = WorkKeeper::Start;
    struct Case {
        bool other, clean, copy;
        S start;
    } cases[] = {
        {false, false, true, S::Offer},   // crash or power cut with a copy
        {false, false, false, S::Fresh},  // crashed before anything changed
        {false, true, true, S::Fresh},    // a clean end leaves nothing to offer
        {false, true, false, S::Fresh},
        {true, false, true, S::Off},      // another editor runs: its copy is not ours
        {true, true, true, S::Off},
        {true, true, false, S::Off},
        {true, false, false, S::Off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkKeeper::Decide(c.other, c.clean, c.copy), c.start)
            << "other " << c.other << " clean " << c.clean << " copy " << c.copy;
}

// The work as a number the test moves, and the copies written.
struct KeeperRig {
    SimTimerPort timers;
    WorkPrints work;
    bool writeFails = false;
    std::vector<WorkPrints> written;
    WorkKeeper keeper{timers, [this] { return work; }, [this] {
                          if (writeFails) return false;
                          written.push_back(work);
                          return true;
                      }};
};

TEST(WorkKeeper, WritesOnceAfterTheEditsSettle) {
    KeeperRig r;
    r.timers.advance(10000);
    EXPECT_TRUE(r.written.empty()) << "nothing changed: nothing to keep";

    // A fader dragged for three seconds: no copy while it moves.
    for (int step = 1; step <= 15; ++step) {
        r.work.settings = static_cast<uint64_t>(step);
        r.timers.advance(200);
    }
    EXPECT_TRUE(r.written.empty());
    EXPECT_TRUE(r.keeper.waiting());
    r.timers.advance(WorkKeeper::kSettleMs + WorkKeeper::kLookMs);
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(r.written[0].settings, 15u);
    r.timers.advance(60000);
    EXPECT_EQ(r.written.size(), 1u) << "an unchanged work is written once";

    // Changed and changed back before it settled: the copy holds it already.
    r.work.card = 7;
    r.timers.advance(WorkKeeper::kLookMs);
    r.work.card = 0;
    r.timers.advance(10000);
    EXPECT_EQ(r.written.size(), 1u);
}

TEST(WorkKeeper, RestoredWorkIsNotWrittenAgainAndAFailedWriteIsRetriedLater) {
    KeeperRig r;
    // A restore changes the work to what the copy holds.
    r.work.internal = 3;
    r.keeper.KeptAsIs();
    r.timers.advance(10000);
    EXPECT_TRUE(r.written.empty());

    r.writeFails = true;
    r.work.settings = 9;
    r.timers.advance(WorkKeeper::kSettleMs + 2 * WorkKeeper::kLookMs);
    EXPECT_TRUE(r.written.empty());
    r.writeFails = false;
    r.timers.advance(WorkKeeper::kRetryMs - 2 * WorkKeeper::kLookMs - 100);
    EXPECT_TRUE(r.written.empty()) << "a full disk is not hammered every look";
    r.timers.advance(1000);
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(r.written[0].settings, 9u);
}

TEST(UnsavedWork, TellsThePartsChangedSinceTheirLastSave) {
    Model model;
    Banks banks(model);
    UnsavedWork unsaved;
    unsaved.Saved(kWorkAll, TakeWorkPrints(banks));
    EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), 0);

    // Each change shows in its own part, and only there.
    struct Case {
        const char* what;
        std::function<void()> change;
        int part;
    } cases[] = {
        {"gain", [&] { model.output(1).control(ctl::Gain).SetFromView(50); }, kWorkSettings},
        {"input name", [&] { banks.SetInputName(0, "KICK"); }, kWorkSettings},
        {"internal store", [&] { banks.StorePreset(kBankInternal, 4); }, kWorkInternal | kWorkSettings},
        {"card store", [&] { banks.StorePreset(kBankCard, 2); }, kWorkCard | kWorkSettings},
        {"card name", [&] { banks.SetPresetName(kBankCard, 2, "FILL"); }, kWorkCard},
        {"internal lock", [&] { banks.SetLocked(kBankInternal, 0, true); }, kWorkInternal},
    };
    for (const Case& c : cases) {
        c.change();
        model.ProcessChanges();
        EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), c.part) << c.what;
        unsaved.Saved(c.part, TakeWorkPrints(banks));
        EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), 0) << c.what;
    }

    // The edited mark alone is no change; a value set back is none either.
    model.SetEdited(!model.edited());
    EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), 0);
    const int was = model.value(kFirstOutputModix, ctl::Gain);
    model.output(0).control(ctl::Gain).SetFromView(was + 10);
    model.ProcessChanges();
    EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), kWorkSettings);
    model.output(0).control(ctl::Gain).SetFromView(was);
    model.ProcessChanges();
    EXPECT_EQ(unsaved.Changed(TakeWorkPrints(banks)), 0);

    EXPECT_EQ(UnsavedWork::PartsText(kWorkSettings), "the settings");
    EXPECT_EQ(UnsavedWork::PartsText(kWorkSettings | kWorkCard), "the settings and the card presets");
    EXPECT_EQ(UnsavedWork::PartsText(kWorkAll), "the settings, the internal presets and the card presets");
}

}  // namespace
}  // namespace qsr

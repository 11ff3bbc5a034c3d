// Preset banks: start-up, the name list, store/recall/delete and the edited
// state of the current settings.

#include <gtest/gtest.h>

#include "model/banks.h"

namespace qsr {
namespace {

TEST(NameList, CursorAndLimits) {
    NameList list;
    EXPECT_FALSE(list.Select(0));  // empty
    EXPECT_EQ(list.Index(), -1);
    EXPECT_EQ(list.Text(), "");
    for (int i = 0; i < NameList::kCapacity; ++i) ASSERT_TRUE(list.Append("N" + std::to_string(i), i));
    EXPECT_EQ(list.Index(), 0);  // the first entry became the cursor
    EXPECT_FALSE(list.Append("one too many"));
    EXPECT_EQ(list.Count(), NameList::kCapacity);
    EXPECT_EQ(list.TextAt(NameList::kCapacity - 1), "N999");

    struct Step {
        int select;
        bool result;
        int index;
    } steps[] = {
        {5, true, 5},      {5, false, 5},          // the current index: nothing
        {2000, false, 999}, {998, true, 998},      // beyond the end: the last entry
        {1, true, 1},      {-3, false, 0},
        {700, true, 700},  {650, true, 650},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(list.Select(s.select), s.result) << s.select;
        EXPECT_EQ(list.Index(), s.index) << s.select;
        EXPECT_EQ(list.Text(), "N" + std::to_string(s.index));
        EXPECT_EQ(list.Data(), s.index);
    }
    list.SelectLast();
    EXPECT_FALSE(list.Next());
    list.Select(3);
    EXPECT_TRUE(list.Next());
    EXPECT_EQ(list.Index(), 4);
    list.SetText("a longer text than before");
    list.SetData(77);
    EXPECT_EQ(list.TextAt(4), "a longer text than before");
    EXPECT_EQ(list.DataAt(4), 77);
}

class BanksTest : public ::testing::Test {
protected:
    struct Hooks : BanksHooks {
        int refresh = 0, syncs = 0;
        void RefreshMainWindow() override { ++refresh; }
        void SyncToPc() override { ++syncs; }
    };
    Model model;
    Banks banks{model};
    Hooks hooks;
    void SetUp() override { banks.hooks = &hooks; }

    void Configure(int mode) {
        model.setup().control(setupctl::OpMode).SetValue(mode, REASON_MODEL);
        model.ApplyOutputMode();
        model.ProcessChanges();
    }
    void UnmuteAll() {
        for (int o = 0; o < kOutputCount; ++o) model.output(o).control(ctl::Mute).SetValue(0, REASON_MODEL);
        model.ProcessChanges();
    }
    int MutedOutputs() {
        int n = 0;
        for (int o = 0; o < kOutputCount; ++o) n += model.output(o).value(ctl::Mute);
        return n;
    }
};

TEST_F(BanksTest, StartUpMakesTheDefaultsInternalPresetOne) {
    EXPECT_FALSE(banks.slot(kBankInternal, 0).empty);
    EXPECT_EQ(banks.PresetName(kBankInternal, 0), "DEFAULT ");
    for (int n = 1; n < kSlotsPerBank; ++n) {
        EXPECT_TRUE(banks.slot(kBankInternal, n).empty);
        EXPECT_EQ(banks.PresetName(kBankInternal, n), "        ");
    }
    for (int n = 0; n < kSlotsPerBank; ++n) EXPECT_TRUE(banks.slot(kBankCard, n).empty);
    EXPECT_EQ(banks.current.number, 0);
    EXPECT_EQ(banks.current.bank, kBankInternal);
    EXPECT_EQ(NameFieldText(banks.current.name), "DEFAULT ");
    EXPECT_EQ(banks.InputName(0), "INPUT A ");
    EXPECT_EQ(banks.InputName(3), "SUM     ");
    EXPECT_EQ(banks.revision[TagXSNP], 272);
    Snapshot now;
    banks.CaptureCurrent(now);
    EXPECT_EQ(banks.slot(kBankInternal, 0).image, now);
    EXPECT_EQ(banks.currentImage, now);
    // Empty slots carry the default input names in their images.
    EXPECT_EQ(TakeInputNames(banks.slot(kBankCard, 7).image), InputNames::Defaults());
}

TEST_F(BanksTest, RecallAcrossConfigurationsMutesAllOutputs) {
    struct Case {
        int presetMode;
        int currentMode;
        int muted;
    } cases[] = {
        {2, 1, 6},  // another configuration: all six muted, whatever the preset says
        {1, 1, 0},  // the same configuration: the preset's mutes
        {0, 3, 6},
    };
    for (const Case& c : cases) {
        Configure(c.presetMode);
        UnmuteAll();
        banks.StorePreset(kBankCard, 10);
        Configure(c.currentMode);
        UnmuteAll();
        ASSERT_TRUE(banks.RecallPreset(kBankCard, 10));
        EXPECT_EQ(model.OutputMode, c.presetMode);
        EXPECT_EQ(MutedOutputs(), c.muted) << c.presetMode << " over " << c.currentMode;
        EXPECT_FALSE(model.HasChanges());
    }
}

// Settings from a file, a preset or the unit keep their band count even
// when their last bands are flat: the unit keeps them too, so dropping them
// on the way in would leave the editor showing less than the unit has, and a
// saved file would not read back as written. A band chosen afterwards still
// drops flat bands as on the page.
TEST_F(BanksTest, LoadedSettingsKeepTheirFlatLastBands) {
    struct Case {
        int last, selected;
        int flatFrom;  // bands from here on are at 0 dB
    } cases[] = {
        {1, 1, 0},  // two flat bands, the second selected
        {3, 2, 1},  // a band in use, then three flat ones
        {4, 4, 4},  // one flat band at the end, selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "last " << c.last << " selected " << c.selected);
        Model source;
        Module& o = source.output(2);
        for (int b = 0; b < ctl::BandCount; ++b)
            o.control(ctl::BandGain(b)).value = b < c.flatFrom ? ctl::GainZero + 20 : ctl::GainZero;
        o.control(ctl::LastBand).value = c.last;
        o.control(ctl::SelBand).value = c.selected;
        Snapshot image;
        CaptureImage(source, InputNames::Defaults(), image);

        banks.LoadImage(image);
        EXPECT_EQ(model.output(2).value(ctl::LastBand), c.last);
        EXPECT_EQ(model.output(2).value(ctl::SelBand), c.selected);
        Snapshot again;
        banks.CaptureCurrent(again);
        EXPECT_EQ(again, image);

        // Choosing band 0 afterwards drops the flat bands above the last band
        // in use, as it does on the page.
        model.output(2).control(ctl::SelBand).SetFromView(0);
        model.ProcessChanges();
        EXPECT_EQ(model.output(2).value(ctl::LastBand), std::min(c.last, c.flatFrom));
    }
}

TEST_F(BanksTest, EditedStateThroughRecallEditAndStore) {
    model.output(0).control(ctl::Gain).SetValue(30, REASON_MODEL);
    banks.StorePreset(kBankInternal, 3);
    banks.SetPresetName(kBankInternal, 3, "show");
    banks.SetLocked(kBankInternal, 3, true);
    model.output(0).control(ctl::Gain).SetValue(60, REASON_MODEL);
    model.EditedFromFile = true;

    hooks.syncs = hooks.refresh = 0;
    ASSERT_TRUE(banks.RecallPreset(kBankInternal, 3));
    EXPECT_EQ(model.output(0).value(ctl::Gain), 30);
    EXPECT_FALSE(banks.IsEdited());
    EXPECT_EQ(banks.current.number, 3);
    EXPECT_EQ(NameFieldText(banks.current.name), "SHOW    ");
    EXPECT_TRUE(banks.current.locked);
    EXPECT_EQ(hooks.syncs, 1);
    EXPECT_GE(hooks.refresh, 1);

    model.output(0).control(ctl::Gain).SetFromView(31);  // a first fader move
    EXPECT_TRUE(model.edited());
    banks.StorePreset(kBankCard, 0);
    EXPECT_FALSE(banks.IsEdited());
    EXPECT_EQ(banks.current.bank, kBankCard);
    EXPECT_FALSE(banks.current.locked);

    banks.SetInputName(2, "keys");
    EXPECT_TRUE(model.edited());
    EXPECT_EQ(banks.InputName(2), "KEYS    ");
}

TEST_F(BanksTest, RecallOfAnEmptyOrInvalidSlotDoesNothing) {
    model.output(1).control(ctl::Gain).SetValue(10, REASON_MODEL);
    model.ProcessChanges();
    for (auto [bank, n] : {std::pair{kBankCard, 5}, {kBankInternal, 60}, {2, 0}, {kBankInternal, -1}})
        EXPECT_FALSE(banks.RecallPreset(bank, n));
    EXPECT_EQ(model.output(1).value(ctl::Gain), 10);
    EXPECT_EQ(hooks.syncs, 0);
}

TEST_F(BanksTest, DeleteAndCopy) {
    model.output(0).control(ctl::Gain).SetValue(5, REASON_MODEL);
    banks.StorePreset(kBankCard, 4);
    banks.SetPresetName(kBankCard, 4, "GONE");
    banks.SetLocked(kBankCard, 4, true);
    banks.DeletePreset(kBankCard, 4);
    EXPECT_TRUE(banks.slot(kBankCard, 4).empty);
    EXPECT_EQ(banks.slot(kBankCard, 4).image, banks.slot(kBankInternal, 0).image);
    EXPECT_EQ(banks.PresetName(kBankCard, 4), "        ");
    EXPECT_EQ(banks.LockByte(kBankCard, 4), 0);

    const Snapshot own = banks.slot(kBankInternal, 0).image;
    banks.DeletePreset(kBankInternal, 0);  // keeps its own image
    EXPECT_TRUE(banks.slot(kBankInternal, 0).empty);
    EXPECT_EQ(banks.slot(kBankInternal, 0).image, own);

    banks.StorePreset(kBankInternal, 9);
    banks.CopySlot(kSlotsPerBank + 20, 9);
    EXPECT_FALSE(banks.slot(kBankCard, 20).empty);
    EXPECT_EQ(banks.slot(kBankCard, 20).image, banks.slot(kBankInternal, 9).image);
}

}  // namespace
}  // namespace qsr

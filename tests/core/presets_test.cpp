// Preset commands as the user gives them: the questions before a store, the
// name rules, the lock byte, clearing, recalling with its refusals and
// question, keeping the unit synchronised, and the device error texts.

#include <gtest/gtest.h>

#include "model/presets.h"

namespace qsr {
namespace {

// Builds one PresetCommands over a Model, its Banks, counting hooks and a scripted prompter.
// Members are built in the order they are declared, so model is built before banks, and banks and
// prompter before cmds, which is built from them.
class PresetCommandsTest : public ::testing::Test {
protected:
    // Records the side effects of a command. It counts main-window refreshes and settings sends,
    // and lists each bank whose preset menus changed, so a test can check exactly which of these a
    // command caused.
    struct Hooks : BanksHooks {
        int refresh = 0, syncToPc = 0;
        std::vector<int> menus;
        void RefreshMainWindow() override { ++refresh; }
        void SyncToPc() override { ++syncToPc; }
        void PresetMenusChanged(int bank) override { menus.push_back(bank); }
    };
    Model model;
    Banks banks{model};
    Hooks hooks;
    // Each test sets answers before a command and reads asked back afterwards. Each asked entry
    // keeps the text, severity and buttons of one question.
    ScriptedPrompter prompter;
    PresetCommands cmds{banks, prompter};
    std::vector<int> syncRuns;  // data-set bits of each run
    // Device error codes passed to showDeviceError, in the order they were reported.
    std::vector<int> errors;

    // The hooks and the error callback are attached after construction, so a test sees error codes
    // instead of dialogs.
    void SetUp() override {
        banks.hooks = &hooks;
        cmds.showDeviceError = [this](int code) { errors.push_back(code); };
    }
    // A linked unit whose copy of the banks was (or was not) exchanged.
    void Link(bool exchanged) {
        // Linking makes runDeviceSync record the data-set bits of each run. bankExchangedWithUnit
        // gives the same answer for every bank, because its argument is ignored.
        model.SetLinkState(LINK_LINKED);
        cmds.runDeviceSync = [this](int bits) { syncRuns.push_back(bits); };
        cmds.bankExchangedWithUnit = [exchanged](int) { return exchanged; };
    }
    // Goes through the view path and then ProcessChanges, so the change takes effect and the
    // current settings count as edited; the tests assert IsEdited right after an Edit.
    void Edit(int modix, int value) {
        model.control(modix, ctl::Gain)->SetFromView(value);
        model.ProcessChanges();
    }
    // Only the question texts, in the order they were asked, so a whole exchange can be compared
    // as one vector.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& a : prompter.asked) t.push_back(a.text);
        return t;
    }
};

TEST(PresetTexts, QuestionsCaptionsAndNames) {
    // Preset numbers are zero-based in calls and one-based in texts: index 4 reads "Preset 5". The
    // Internal bank's lock question has a blank line, and the Card bank's does not.
    EXPECT_EQ(LockedPresetQuestion(kBankInternal, 4), "Preset 5 is locked,\n\n Overwrite lock?");
    EXPECT_EQ(LockedPresetQuestion(kBankCard, 59), "Preset 60 is locked, Overwrite lock?");
    EXPECT_EQ(UsedPresetQuestion(0), "Preset nr 1 is not empty, Overwrite?");
    EXPECT_EQ(RecallEditedQuestion(kBankInternal, "3 : CLUB    "),
              "Recall Internal Preset : 3 : CLUB    \nwithout storing current preset ?");
    EXPECT_EQ(RecallEditedQuestion(kBankCard, "12 : X       "),
              "Recall Card Preset : 12 : X       \nwithout storing current preset ?");

    // Leaving the box cuts the typed text to eight characters, uppercases it and puts one '?' for
    // each tab or non-ASCII character. Storing then pads to eight with spaces, or refuses an
    // all-blank name. Example: "Main Left Hang" is cut to "Main Lef", which becomes "MAIN LEF".
    const struct {
        const char* typed;
        const char* fromTyped;  // leaving the box
        const char* stored;     // "" = refused
    } names[] = {
        {"abc", "ABC", "ABC     "},
        {"Main Left Hang", "MAIN LEF", "MAIN LEF"},
        {"  x", "  X", "  X     "},
        {"", "", ""},
        {"        ", "        ", ""},
        {"         tail", "        ", ""},  // the ninth character is cut away
        {"tab\there", "TAB?HERE", "TAB?HERE"},
        {"\xc3\xa9t\xc3\xa9", "?T?", "?T?     "},  // one '?' per typed character
        {"a&b", "A&B", "A&B     "},
    };
    for (const auto& c : names) {
        EXPECT_EQ(PresetNameFromTyped(c.typed), c.fromTyped) << c.typed;
        EXPECT_EQ(PresetNameToStore(c.typed), c.stored) << c.typed;
    }
}

TEST(DeviceErrorTexts, OperationAndReasonTables) {
    // The reason picks the "why" text and the operation picks the "what" text. Operations outside
    // the table, such as 3, 6, 99 and -1, give the generic text. Reasons 12 and 13 replace the
    // "what" text whatever the operation, and only reason 13 asks to take over the unit's
    // settings.
    const struct {
        int reason, operation;
        const char* what;
        const char* why;
        bool takeOver;
    } cases[] = {
        {9, 0, "Cannot Recall", "Preset is Locked", false},
        {10, 1, "Cannot Store", "Destination Preset is Locked", false},
        {11, 2, "Cannot Copy", "Destination Preset(s) is Locked", false},
        {3, 4, "Cannot Delete", "Card not Found", false},
        {1, 5, "Cannot Lock / Unlock", "Card Error", false},
        {2, 100, "Cannot Format", "Card Error", false},
        {7, 3, "Unkown Error", "Card Error", false},
        {14, 99, "Unkown Error", "Card Error", false},
        {0, 6, "Unkown Error", "Card Error", false},
        {12, 0, "Cannot change Parameter", "Parameter is locked", false},
        {13, 1, "Cannot change Parameter", "Not enough EQ-bands available", true},
        {255, -1, "Unkown Error", "Card Error", false},
    };
    for (const auto& c : cases) {
        const DeviceErrorText t = DescribeDeviceError(c.reason, c.operation);
        EXPECT_EQ(t.what, c.what) << c.reason << "/" << c.operation;
        EXPECT_EQ(t.why, c.why) << c.reason << "/" << c.operation;
        EXPECT_EQ(t.takeOverUnitSettings, c.takeOver) << c.reason;
    }
}

// Which question a Store item asks, and what each answer leads to.
TEST_F(PresetCommandsTest, StoreAsksAboutLockedAndUsedPresets) {
    // Four kinds of slot: 20 is empty, Internal 7 is used, Card 8 is used and locked, and Internal
    // 9 is locked but empty.
    banks.StorePreset(kBankInternal, 7);  // used
    banks.StorePreset(kBankCard, 8);      // used and locked
    banks.SetLocked(kBankCard, 8, true);
    banks.SetLocked(kBankInternal, 9, true);  // locked but empty
    // A lock is asked about before use, even on an empty slot. Index 60 shows nothing and asks
    // nothing. No answer to a question means the store dialog is not shown.
    const struct {
        int bank, n;
        Button answer;
        const char* question;  // nullptr: none
        bool show;
    } cases[] = {
        {kBankInternal, 20, Button::Yes, nullptr, true},
        {kBankInternal, 7, Button::Yes, "Preset nr 8 is not empty, Overwrite?", true},
        {kBankInternal, 7, Button::No, "Preset nr 8 is not empty, Overwrite?", false},
        {kBankCard, 8, Button::Yes, "Preset 9 is locked, Overwrite lock?", true},
        {kBankCard, 8, Button::No, "Preset 9 is locked, Overwrite lock?", false},
        {kBankInternal, 9, Button::No, "Preset 10 is locked,\n\n Overwrite lock?", false},
        {kBankInternal, 60, Button::Yes, nullptr, false},
    };
    for (const auto& c : cases) {
        prompter.asked.clear();
        // One scripted answer per case, because each case asks at most one question.
        prompter.answers = {c.answer};
        EXPECT_EQ(cmds.ConfirmStore(c.bank, c.n), c.show) << c.bank << "/" << c.n;
        if (c.question) {
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_EQ(prompter.asked[0].text, c.question);
            // Every store question is a warning with Yes and No buttons.
            EXPECT_EQ(prompter.asked[0].severity, Severity::Warning);
            EXPECT_EQ(prompter.asked[0].buttons, std::vector<Button>({Button::Yes, Button::No}));
        } else {
            EXPECT_TRUE(prompter.asked.empty());
        }
    }
}

TEST_F(PresetCommandsTest, StoreNamesLocksAndMakesThePresetCurrent) {
    Edit(5, 123);
    ASSERT_TRUE(banks.IsEdited());
    // Store asks nothing itself, since the questions belong to ConfirmStore. The fourth argument
    // locks the preset, and the fifth keeps a linked unit synchronised.
    EXPECT_EQ(cmds.Store(kBankCard, 2, "sub", true, true), PresetCommands::StoreOutcome::Stored);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(banks.slot(kBankCard, 2).empty);
    // The slot receives the words of the current settings image.
    EXPECT_EQ(banks.slot(kBankCard, 2).image.words, banks.currentImage.words);
    EXPECT_EQ(banks.PresetName(kBankCard, 2), "SUB     ");
    EXPECT_EQ(PresetCaption(banks, kBankCard, 2), "3 : SUB     ");
    EXPECT_TRUE(banks.IsLocked(kBankCard, 2));
    EXPECT_EQ(banks.current.bank, kBankCard);
    EXPECT_EQ(banks.current.number, 2);
    // The typed "sub" is uppercased and padded to eight characters, both in the slot and in the
    // current preset's name field.
    EXPECT_EQ(NameFieldText(banks.current.name), "SUB     ");
    EXPECT_TRUE(banks.current.locked);
    EXPECT_FALSE(banks.IsEdited());
    // Exactly one menu change is reported, for the bank that was written.
    EXPECT_EQ(hooks.menus, std::vector<int>({kBankCard}));
    EXPECT_GE(hooks.refresh, 1);
    // dataSetBits names the data set the command touched: the Card bank here, and the Internal
    // bank after the clear below.
    EXPECT_EQ(cmds.dataSetBits, kDataSetCard);
    // Nothing linked: nothing synchronised, and the keep-synchronised tick is harmless.
    EXPECT_TRUE(syncRuns.empty());

    // Storing again unlocked takes the lock away; the other bank is untouched.
    EXPECT_EQ(cmds.Store(kBankCard, 2, "SUB", false, false), PresetCommands::StoreOutcome::Stored);
    EXPECT_FALSE(banks.IsLocked(kBankCard, 2));
    EXPECT_FALSE(banks.current.locked);
    EXPECT_TRUE(banks.slot(kBankInternal, 2).empty);
}

TEST_F(PresetCommandsTest, BlankNameIsRefusedAndNothingIsStored) {
    Edit(6, 40);
    const Snapshot before = banks.slot(kBankInternal, 30).image;
    // Every one of these names is blank after the cut to eight characters. "          ab" keeps
    // only its first eight spaces.
    for (const char* typed : {"", "   ", "        ", "          ab"}) {
        prompter.asked.clear();
        // Each refusal shows one Ok message. It leaves the slot empty with its image unchanged,
        // and the current settings still count as edited.
        EXPECT_EQ(cmds.Store(kBankInternal, 30, typed, true, true), PresetCommands::StoreOutcome::NameMissing);
        ASSERT_EQ(prompter.asked.size(), 1u) << typed;
        EXPECT_EQ(prompter.asked[0].text, "Please enter a Preset Name !");
        EXPECT_EQ(prompter.asked[0].buttons, std::vector<Button>({Button::Ok}));
        EXPECT_TRUE(banks.slot(kBankInternal, 30).empty);
        EXPECT_EQ(banks.slot(kBankInternal, 30).image, before);
        EXPECT_TRUE(banks.IsEdited());
    }
}

TEST_F(PresetCommandsTest, ClearEmptiesUnlocksAndBlanks) {
    banks.StorePreset(kBankInternal, 11);
    banks.SetPresetName(kBankInternal, 11, "GONE");
    banks.SetLocked(kBankInternal, 11, true);
    // The false argument means no sync with the unit. Clearing empties the slot, blanks the name
    // to eight spaces and removes the lock.
    cmds.Clear(kBankInternal, 11, false);
    EXPECT_TRUE(banks.slot(kBankInternal, 11).empty);
    EXPECT_EQ(banks.PresetName(kBankInternal, 11), "        ");
    EXPECT_FALSE(banks.IsLocked(kBankInternal, 11));
    // With no name, the caption is only the one-based number.
    EXPECT_EQ(PresetCaption(banks, kBankInternal, 11), "12");
    EXPECT_EQ(hooks.menus, std::vector<int>({kBankInternal}));
    EXPECT_EQ(cmds.dataSetBits, kDataSetInternal);

    // Clearing without the store dialog asks only about a lock.
    banks.StorePreset(kBankCard, 1);
    banks.SetLocked(kBankCard, 2, true);
    // ConfirmClear asks only about a lock. A used, unlocked slot clears without a question, and
    // index 60 neither asks nor clears.
    const struct {
        int bank, n;
        Button answer;
        bool asks, clears;
    } cases[] = {
        {kBankCard, 1, Button::No, false, true},   // used, unlocked
        {kBankCard, 2, Button::No, true, false},   // locked
        {kBankCard, 2, Button::Yes, true, true},
        {kBankCard, 60, Button::Yes, false, false},
    };
    for (const auto& c : cases) {
        prompter.asked.clear();
        prompter.answers = {c.answer};
        EXPECT_EQ(cmds.ConfirmClear(c.bank, c.n), c.clears) << c.n;
        // The expected text comes from LockedPresetQuestion, so the Card bank's one-line form is
        // compared.
        EXPECT_EQ(Texts(), c.asks ? std::vector<std::string>({LockedPresetQuestion(c.bank, c.n)})
                                  : std::vector<std::string>())
            << c.n;
    }
}

// "Keep QSR synchronized": the whole bank and the current settings go to the
// linked unit; a bank the unit never exchanged with the editor asks first.
TEST_F(PresetCommandsTest, KeepUnitSynchronized) {
    // bits joins the bank's data-set bit with the current-settings bit. A value of 0 means no run
    // is expected.
    const struct {
        const char* name;
        bool linked, exchanged, keep;
        Button answer;
        bool asks;
        int bits;  // 0: no run
    } cases[] = {
        {"stand-alone", false, false, true, Button::Ok, false, 0},
        {"not wanted", true, false, false, Button::Ok, false, 0},
        {"exchanged bank", true, true, true, Button::Ok, false, kDataSetCard | kDataSetCurrent},
        {"foreign bank, go on", true, false, true, Button::Ok, true, kDataSetCard | kDataSetCurrent},
        {"foreign bank, cancelled", true, false, true, Button::Cancel, true, 0},
    };
    for (const auto& c : cases) {
        syncRuns.clear();
        prompter.asked.clear();
        prompter.answers = {c.answer};
        // The link state and both callbacks are reset at the start of each case, so an earlier
        // Link cannot leak into a stand-alone case.
        model.SetLinkState(0);
        cmds.runDeviceSync = nullptr;
        cmds.bankExchangedWithUnit = nullptr;
        if (c.linked) Link(c.exchanged);
        // The store happens before any question, so Cancel only stops the sync run.
        ASSERT_EQ(cmds.Store(kBankCard, 5, "LIVE", false, c.keep), PresetCommands::StoreOutcome::Stored) << c.name;
        EXPECT_EQ(Texts(), c.asks ? std::vector<std::string>({"QSR-presets will be overwritten!"})
                                  : std::vector<std::string>())
            << c.name;
        EXPECT_EQ(syncRuns, c.bits ? std::vector<int>({c.bits}) : std::vector<int>()) << c.name;
        // The preset is stored whatever the answer.
        EXPECT_EQ(banks.PresetName(kBankCard, 5), "LIVE    ") << c.name;
    }
    // Clearing keeps the unit synchronised the same way (Internal bank: bit 2).
    syncRuns.clear();
    prompter.asked.clear();
    Link(true);
    // The Internal bank was exchanged with the unit, so the clear runs the sync without asking.
    cmds.Clear(kBankInternal, 0, true);
    EXPECT_EQ(syncRuns, std::vector<int>({kDataSetInternal | kDataSetCurrent}));
    EXPECT_TRUE(prompter.asked.empty());
    // Linked, but the synchronisation is not there (empty function): nothing
    // is asked or run.
    cmds.runDeviceSync = nullptr;
    cmds.Clear(kBankInternal, 1, true);
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(PresetCommandsTest, RecallRefusalsQuestionAndOneSend) {
    Edit(5, 200);
    // Internal slot 3 now holds a gain of 200, and its name field reads "ROOM    ".
    ASSERT_EQ(cmds.Store(kBankInternal, 3, "ROOM", false, false), PresetCommands::StoreOutcome::Stored);
    const int stored = model.value(5, ctl::Gain);
    hooks.syncToPc = 0;
    // The cases cover an empty slot, a locked unit, an edited preset with both answers, and an
    // unedited preset, which recalls without a question.
    const struct {
        const char* name;
        int bank, n;
        bool edited;
        int32_t lock;
        Button answer;
        PresetCommands::RecallOutcome outcome;
        const char* question;
        int errors;
    } cases[] = {
        {"empty", kBankCard, 40, true, 0, Button::Ok, PresetCommands::RecallOutcome::Empty,
         "Empty Preset! Nothing to Recall", 0},
        {"unit locked", kBankInternal, 3, true, LOCK_PAGE, Button::Ok, PresetCommands::RecallOutcome::UnitLocked,
         nullptr, 1},
        {"edited, No", kBankInternal, 3, true, 0, Button::No, PresetCommands::RecallOutcome::Declined,
         "Recall Internal Preset : 4 : ROOM    \nwithout storing current preset ?", 0},
        {"edited, Yes", kBankInternal, 3, true, 0, Button::Yes, PresetCommands::RecallOutcome::Recalled,
         "Recall Internal Preset : 4 : ROOM    \nwithout storing current preset ?", 0},
        {"not edited", kBankInternal, 3, false, 0, Button::No, PresetCommands::RecallOutcome::Recalled, nullptr, 0},
    };
    for (const auto& c : cases) {
        prompter.asked.clear();
        prompter.answers = {c.answer};
        errors.clear();
        hooks.syncToPc = 0;
        // An edit sets gain 17, so a recall must bring back the stored value, while a refusal or a
        // decline leaves 17.
        if (c.edited) Edit(5, 17);
        // LOCK_PAGE makes Recall refuse and report kErrorParameterLocked instead of asking.
        model.DeviceLock = c.lock;
        const bool recalled = c.outcome == PresetCommands::RecallOutcome::Recalled;
        EXPECT_EQ(cmds.Recall(c.bank, c.n), c.outcome) << c.name;
        EXPECT_EQ(Texts(), c.question ? std::vector<std::string>({c.question}) : std::vector<std::string>())
            << c.name;
        EXPECT_EQ(errors, c.errors ? std::vector<int>({kErrorParameterLocked}) : std::vector<int>()) << c.name;
        // The recalled values take effect only after ProcessChanges, so the gain is read after it.
        model.ProcessChanges();
        EXPECT_EQ(model.value(5, ctl::Gain), recalled ? stored : (c.edited ? 17 : model.value(5, ctl::Gain)))
            << c.name;
        // A recall asks for the settings to be sent exactly once.
        EXPECT_EQ(hooks.syncToPc, recalled ? 1 : 0) << c.name;
        // A recall makes the preset current and clears the edited state.
        if (recalled) {
            EXPECT_FALSE(banks.IsEdited()) << c.name;
            EXPECT_EQ(banks.current.number, 3);
            EXPECT_EQ(NameFieldText(banks.current.name), "ROOM    ");
        }
    }
    // Leaves the unit unlocked after the last case.
    model.DeviceLock = 0;
}

}  // namespace
}  // namespace qsr

#pragma once
// Storing, clearing and recalling presets as the user does it: the questions
// asked before, the name rules of the store dialog, the lock byte, keeping the
// unit synchronised afterwards, and the texts of the device error dialog.
//
// The main window's preset menus and the store dialog use PresetCommands with
// the GUI prompter; `qsr-tool preset` uses it on files with a prompter that
// turns the questions into refusals unless --force is given.
//
//   PresetCommands cmds(banks, prompter);
//   cmds.runDeviceSync = ...;           // empty while no unit is linked
//   cmds.bankExchangedWithUnit = ...;
//   if (cmds.ConfirmStore(bank, n)) { show the store dialog }
//   cmds.Store(bank, n, typedName, lock, keepSynced);  // OK of the dialog
//   cmds.Clear(bank, n, keepSynced);                   // "Clear Preset"
//   cmds.Recall(bank, n);                               // a Recall menu item

#include <functional>
#include <string>
#include <string_view>

#include "model/banks.h"
#include "model/ports.h"

namespace qsr {

// ---- texts ----
inline constexpr const char* kEmptyPresetText = "Empty Preset! Nothing to Recall";
inline constexpr const char* kEnterPresetNameText = "Please enter a Preset Name !";
inline constexpr const char* kPresetsOverwrittenText = "QSR-presets will be overwritten!";

// "Preset 5 is locked,\n\n Overwrite lock?" (Internal) or
// "Preset 5 is locked, Overwrite lock?" (Card); n is 0..59.
std::string LockedPresetQuestion(int bank, int n);
// "Preset nr 5 is not empty, Overwrite?"
std::string UsedPresetQuestion(int n);
// "Recall Internal Preset : " (or Card) + caption + "\nwithout storing current preset ?"
std::string RecallEditedQuestion(int bank, std::string_view caption);
// The caption of a preset's menu items: "5" when empty, else "5 : NAME    ".
std::string PresetCaption(const Banks& banks, int bank, int n);

// ---- name rules of the store dialog ----
// What leaving the name box makes of a typed name: upper case, characters
// outside printable ASCII as '?' (a UTF-8 sequence counts as one character),
// cut to 8 characters. Trailing blanks stay.
std::string PresetNameFromTyped(std::string_view typed);
// The name that is stored: the above padded with blanks to 8 characters; empty
// when the result is eight blanks (the dialog refuses such a name).
std::string PresetNameToStore(std::string_view typed);

// ---- data sets of a synchronisation run (bits) ----
constexpr int kDataSetCard = 1;
constexpr int kDataSetInternal = 2;
constexpr int kDataSetCurrent = 4;
constexpr int DataSetOfBank(int bank) { return bank == kBankCard ? kDataSetCard : kDataSetInternal; }

// ---- the device error dialog's texts ----
constexpr int kErrorParameterLocked = 12;  // a refused edit or recall while the unit is locked
constexpr int kErrorNoEqBands = 13;        // the unit takes back its own settings
struct DeviceErrorText {
    std::string what;  // ErrorWhat
    std::string why;   // ErrorWhy
    // The editor takes over the unit's current settings (code 13).
    bool takeOverUnitSettings = false;
};
// "Cannot Recall", "Cannot Store", ... by operation code; "Unkown Error" otherwise.
std::string ErrorWhatText(int operation);
// "Card not Found", "Preset is Locked", ... by error code; "Card Error" otherwise.
std::string ErrorWhyText(int reason);
// Both texts: codes 12 and 13 also replace the operation's text.
DeviceErrorText DescribeDeviceError(int reason, int operation);

// ---- the commands ----
class PresetCommands {
public:
    PresetCommands(Banks& banks, Prompter& prompter) : banks_(banks), prompter_(prompter) {}
    Banks& banks() const { return banks_; }

    // PC -> unit run for the data-set bits; empty while no unit is linked.
    std::function<void(int dataSetBits)> runDeviceSync;
    // Whether the bank was pulled from or sent to the linked unit since the
    // connection dialog last closed; empty counts as "not exchanged".
    std::function<bool(int bank)> bankExchangedWithUnit;
    // A recall refused while the unit reports a lock: the device error dialog
    // with code 12.
    std::function<void(int reason)> showDeviceError;

    // A unit is linked and can be synchronised.
    bool UnitLinked() const;

    // A Store menu item: asks about a locked or used preset. True when the
    // store dialog is to be shown.
    bool ConfirmStore(int bank, int n);

    // Clearing without the store dialog (qsr-tool preset clear): a locked
    // preset asks the lock question first. True when it may be cleared.
    bool ConfirmClear(int bank, int n);

    enum class StoreOutcome { Stored, NameMissing, BadSlot };
    // OK of the store dialog: the current settings into (bank, n) under the
    // typed name, locked or not; then, when keepSynced and a unit is linked,
    // the bank and the current settings go to the unit.
    StoreOutcome Store(int bank, int n, std::string_view typedName, bool lock, bool keepSynced);
    // "Clear Preset": empties (bank, n); then the same synchronisation.
    void Clear(int bank, int n, bool keepSynced);

    enum class RecallOutcome { Recalled, Empty, UnitLocked, Declined, Failed };
    // A Recall menu item: refuses an empty preset ("Empty Preset! Nothing to
    // Recall") and a locked unit (error 12), asks before edited settings are
    // discarded, then recalls. The recall itself sends the new settings to a
    // linked unit once (Banks::RecallPreset).
    RecallOutcome Recall(int bank, int n);
    // The refusals and the question of Recall without the recall itself:
    // Recalled when the preset may be recalled now. The editor asks first
    // and then recalls as one undo step, so that nothing done while the
    // question is open (the main tick, a value from the unit) splits it.
    RecallOutcome ConfirmRecall(int bank, int n);

    // The data-set bits of the last store or clear (1 Card, 2 Internal, + 4
    // when the current settings went along).
    int dataSetBits = 0;

private:
    // Sends the bank (and the current settings) after a store or clear; asks
    // first when the unit's copy of the bank was not exchanged with it.
    void KeepUnitSynchronized(int bank, bool keepSynced);

    Banks& banks_;
    Prompter& prompter_;
};

}  // namespace qsr

/*
 * These functions build the texts and names that the preset commands use, and PresetCommands wraps
 * the Banks operations with the questions asked through the Prompter. Each Confirm method only
 * asks and returns the user's choice. Store and Clear change the bank, refresh its menus and set
 * dataSetBits, then pass through KeepUnitSynchronized. That step sends data only when asked to,
 * when a unit is linked, and when the bank was exchanged with the unit or the user accepts the
 * overwrite warning. Recall calls ConfirmRecall and then hands the recall to Banks.
 */
#include "model/presets.h"

namespace qsr {

std::string LockedPresetQuestion(int bank, int n) {
    const std::string nr = std::to_string(n + 1);
    // The Card bank gets the text on one line, and every other bank gets it with a blank line
    // inside.
    if (bank == kBankCard) return "Preset " + nr + " is locked, Overwrite lock?";
    return "Preset " + nr + " is locked,\n\n Overwrite lock?";
}

std::string UsedPresetQuestion(int n) { return "Preset nr " + std::to_string(n + 1) + " is not empty, Overwrite?"; }

std::string RecallEditedQuestion(int bank, std::string_view caption) {
    return std::string(bank == kBankCard ? "Recall Card Preset : " : "Recall Internal Preset : ") +
           std::string(caption) + "\nwithout storing current preset ?";
}

std::string PresetCaption(const Banks& banks, int bank, int n) {
    std::string caption = std::to_string(n + 1);
    // The name is appended only for a valid slot that is not empty. For example, an empty slot
    // with n = 4 gives just "5".
    if (Banks::ValidSlot(bank, n) && !banks.slot(bank, n).empty) caption += " : " + banks.PresetName(bank, n);
    return caption;
}

std::string PresetNameFromTyped(std::string_view typed) {
    std::string out;
    // The loop stops once 8 characters have been produced, so typing "abcdefghij" gives
    // "ABCDEFGH".
    for (std::size_t i = 0; i < typed.size() && out.size() < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(typed[i]);
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // The unit shows plain ASCII only. A multi-byte UTF-8 character
            // is one character typed, so it becomes one '?'.
            if (c >= 0xC0) {
                while (i + 1 < typed.size() && (static_cast<unsigned char>(typed[i + 1]) & 0xC0) == 0x80) ++i;
            }
            out += '?';
        }
    }
    return out;
}

std::string PresetNameToStore(std::string_view typed) {
    std::string name = PresetNameFromTyped(typed);
    // Short names are padded with blanks, so "ab" becomes "AB" followed by six blanks.
    name.resize(8, ' ');
    // An empty return means the name is refused, and Store answers it with the "enter a name" box.
    if (name == kBlankName) return std::string();
    return name;
}

std::string ErrorWhatText(int operation) {
    switch (operation) {
    case 0: return "Cannot Recall";
    case 1: return "Cannot Store";
    case 2: return "Cannot Copy";
    case 4: return "Cannot Delete";
    case 5: return "Cannot Lock / Unlock";
    case 100: return "Cannot Format";
    default: return "Unkown Error";
    }
}

std::string ErrorWhyText(int reason) {
    switch (reason) {
    case 3: return "Card not Found";
    case 9: return "Preset is Locked";
    case 10: return "Destination Preset is Locked";
    case 11: return "Destination Preset(s) is Locked";
    case kErrorParameterLocked: return "Parameter is locked";
    case kErrorNoEqBands: return "Not enough EQ-bands available";
    default: return "Card Error";
    }
}

DeviceErrorText DescribeDeviceError(int reason, int operation) {
    DeviceErrorText t;
    t.what = ErrorWhatText(operation);
    t.why = ErrorWhyText(reason);
    // Codes 12 and 13 replace the text of whatever operation was passed in.
    if (reason == kErrorParameterLocked || reason == kErrorNoEqBands) t.what = "Cannot change Parameter";
    t.takeOverUnitSettings = reason == kErrorNoEqBands;
    return t;
}

// Both conditions are needed because KeepUnitSynchronized calls runDeviceSync directly once this
// is true.
bool PresetCommands::UnitLinked() const { return banks_.model.linkState() != 0 && static_cast<bool>(runDeviceSync); }

bool PresetCommands::ConfirmStore(int bank, int n) {
    if (!Banks::ValidSlot(bank, n)) return false;
    // The lock question comes first. Answering Yes to it also covers a slot that is in use, so no
    // overwrite question follows.
    if (banks_.IsLocked(bank, n))
        return prompter_.ask(Severity::Warning, std::string(), LockedPresetQuestion(bank, n),
                             {Button::Yes, Button::No}) == Button::Yes;
    if (!banks_.slot(bank, n).empty)
        return prompter_.ask(Severity::Warning, std::string(), UsedPresetQuestion(n), {Button::Yes, Button::No}) ==
               Button::Yes;
    return true;
}

bool PresetCommands::ConfirmClear(int bank, int n) {
    if (!Banks::ValidSlot(bank, n)) return false;
    if (!banks_.IsLocked(bank, n)) return true;
    return prompter_.ask(Severity::Warning, std::string(), LockedPresetQuestion(bank, n), {Button::Yes, Button::No}) ==
           Button::Yes;
}

PresetCommands::StoreOutcome PresetCommands::Store(int bank, int n, std::string_view typedName, bool lock,
                                                   bool keepSynced) {
    if (!Banks::ValidSlot(bank, n)) return StoreOutcome::BadSlot;
    const std::string name = PresetNameToStore(typedName);
    if (name.empty()) {
        prompter_.ask(Severity::Error, std::string(), kEnterPresetNameText, {Button::Ok});
        return StoreOutcome::NameMissing;
    }
    // The preset data is stored before the name and the lock are set on the slot. dataSetBits is
    // then reset to the bank's bit alone, so storing into Card gives 1, and 5 once the sync adds
    // the current settings.
    banks_.StorePreset(bank, n);
    banks_.SetPresetName(bank, n, name);
    banks_.current.name = MakeNameField(name);
    banks_.current.locked = lock;
    banks_.SetLocked(bank, n, lock);
    banks_.PresetMenusChanged(bank);
    dataSetBits = DataSetOfBank(bank);
    banks_.RefreshMainWindow();
    KeepUnitSynchronized(bank, keepSynced);
    return StoreOutcome::Stored;
}

void PresetCommands::Clear(int bank, int n, bool keepSynced) {
    if (!Banks::ValidSlot(bank, n)) return;
    banks_.DeletePreset(bank, n);
    banks_.PresetMenusChanged(bank);
    // Clear asks nothing itself, so callers that need the lock question call ConfirmClear first.
    dataSetBits = DataSetOfBank(bank);
    KeepUnitSynchronized(bank, keepSynced);
}

void PresetCommands::KeepUnitSynchronized(int bank, bool keepSynced) {
    if (!keepSynced || !UnitLinked()) return;
    // The whole bank goes to the unit: when the editor's copy did not come
    // from this unit (or was not sent to it) since the link was made, the
    // unit's own presets would be replaced by presets it never had.
    const bool exchanged = bankExchangedWithUnit && bankExchangedWithUnit(bank);
    // The warning is asked only when the bank was not exchanged. Any answer other than Ok skips
    // the send, but the store or clear has already happened.
    if (!exchanged &&
        prompter_.ask(Severity::Warning, std::string(), kPresetsOverwrittenText, {Button::Ok, Button::Cancel}) !=
            Button::Ok)
        return;
    dataSetBits |= kDataSetCurrent;
    runDeviceSync(dataSetBits);
}

PresetCommands::RecallOutcome PresetCommands::ConfirmRecall(int bank, int n) {
    if (!Banks::ValidSlot(bank, n) || banks_.slot(bank, n).empty) {
        prompter_.ask(Severity::Information, std::string(), kEmptyPresetText, {Button::Ok});
        return RecallOutcome::Empty;
    }
    // A locked unit is refused before the edited-settings question, so no question is shown then.
    if (banks_.model.DeviceLock != 0) {
        if (showDeviceError) showDeviceError(kErrorParameterLocked);
        return RecallOutcome::UnitLocked;
    }
    if (banks_.IsEdited() &&
        prompter_.ask(Severity::Warning, std::string(), RecallEditedQuestion(bank, PresetCaption(banks_, bank, n)),
                      {Button::Yes, Button::No}) != Button::Yes)
        return RecallOutcome::Declined;
    // The unit may have locked itself while the question was open.
    if (banks_.model.DeviceLock != 0) {
        if (showDeviceError) showDeviceError(kErrorParameterLocked);
        return RecallOutcome::UnitLocked;
    }
    return RecallOutcome::Recalled;
}

PresetCommands::RecallOutcome PresetCommands::Recall(int bank, int n) {
    const RecallOutcome confirmed = ConfirmRecall(bank, n);
    // Any refusal from ConfirmRecall is passed on unchanged. Failed means only that
    // Banks::RecallPreset returned false.
    if (confirmed != RecallOutcome::Recalled) return confirmed;
    // Banks::RecallPreset makes the preset current, refreshes the window and
    // sends the settings to a linked unit; nothing more is sent here.
    return banks_.RecallPreset(bank, n) ? RecallOutcome::Recalled : RecallOutcome::Failed;
}

}  // namespace qsr

#pragma once
// The two preset banks (Internal and Card, 60 slots each), their name lists,
// the state of the current settings (which preset they came from, its name and
// lock), the four input names and the bookkeeping the set and preset files
// need (chunk revisions, the two carried text fields).
//
// Store, recall and delete work on these; the chunk code (src/files/chunks.h)
// reads and writes them.

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "model/model.h"
#include "model/snapshot.h"

namespace qsr {

// A doubly linked list of strings with a cursor; each entry carries a data
// word. The preset names use it (text = name, data = lock byte, bit 0 locked).
class NameList {
public:
    static constexpr int kCapacity = 1000;

    // Adds at the end; false (nothing added) when full. The first entry also
    // becomes the cursor.
    bool Append(std::string_view text, int data = 0);
    // Moves the cursor to entry index. An index at or beyond the count selects
    // the last entry and returns false; selecting the current index returns
    // false and does nothing; a negative index selects the first entry and
    // returns false.
    bool Select(int index);
    // One entry on; false at the last entry.
    bool Next();
    void SelectLast();
    // The entry under the cursor (empty text, data 0 and index -1 when empty).
    void SetText(std::string_view text);
    const std::string& Text() const;
    int Data() const;
    void SetData(int value);
    int Index() const { return currentIndex_; }
    int Count() const { return static_cast<int>(entries_.size()); }

    // Reading any entry without moving the cursor.
    const std::string& TextAt(int index) const;
    int DataAt(int index) const;

private:
    struct Entry {
        std::string text;
        int data = 0;
    };
    std::list<Entry> entries_;
    std::list<Entry>::iterator current_ = entries_.end();
    int currentIndex_ = -1;
};

// What the preset code asks of the main window.
class BanksHooks {
public:
    virtual ~BanksHooks() = default;
    // The current preset or the edited state changed: refresh the display.
    virtual void RefreshMainWindow() {}
    // Send the current settings to a connected device (main window's SyncToPc).
    virtual void SyncToPc() {}
    // Names or locks of a bank (0 Internal, 1 Card) changed: rebuild its menus.
    virtual void PresetMenusChanged(int bank) { (void)bank; }
};

constexpr int kBankInternal = 0;
constexpr int kBankCard = 1;
constexpr int kSlotsPerBank = 60;
constexpr int kSlotCount = 2 * kSlotsPerBank;
constexpr const char* kBlankName = "        ";

// Chunk tags, indices of the revision table.
enum ChunkTagIndex : int { TagXPRB = 0, TagXSNP = 1, TagXCUR = 2, TagXPRE = 3, TagXPCR = 4, TagIOSP = 5 };
constexpr int kChunkTagCount = 6;
constexpr uint16_t kStartRevision = 272;

struct PresetSlot {
    bool empty = true;
    Snapshot image;
};

// The preset the current settings came from.
struct CurrentPreset {
    int number = 0;  // 0..59
    int bank = kBankInternal;
    NameField name = MakeNameField(kBlankName);
    bool locked = false;
};

class Banks {
public:
    // Start-up: empty banks with blank names, default input names in every
    // slot image, revisions 272, then the current settings become Internal
    // preset 1, "DEFAULT ", which is also the current preset.
    explicit Banks(Model& model);
    Banks(const Banks&) = delete;
    Banks& operator=(const Banks&) = delete;

    Model& model;
    BanksHooks* hooks = nullptr;  // not owned; null = nothing to refresh

    std::array<PresetSlot, kSlotCount> slotTable;  // 0..59 Internal, 60..119 Card (not "slots": a Qt keyword)
    std::array<NameList, 2> names;             // per bank: 60 names + lock bytes
    Snapshot currentImage;  // the preset last stored, recalled or loaded
    Snapshot scratchImage;  // capture of the current settings for a chunk
    CurrentPreset current;
    InputNames inputNames = InputNames::Defaults();
    std::array<uint16_t, kChunkTagCount> revision{};  // written revision per tag
    std::array<NameField, 2> carriedTexts{};         // the two XPRE text fields
    // Set while a unit's own current settings are read in: they are kept
    // exactly as the unit sent them (the rules that settle a loaded file,
    // such as stereo partners made equal, are left to later edits), so the
    // editor and the unit hold the same and nothing has to go back.
    bool loadAsSent = false;

    PresetSlot& slot(int bank, int n) { return slotTable[static_cast<std::size_t>(bank * kSlotsPerBank + n)]; }
    const PresetSlot& slot(int bank, int n) const {
        return slotTable[static_cast<std::size_t>(bank * kSlotsPerBank + n)];
    }
    static bool ValidSlot(int bank, int n) {
        return (bank == kBankInternal || bank == kBankCard) && n >= 0 && n < kSlotsPerBank;
    }

    // Name list entry of a preset: its 8-character name, its lock bit.
    std::string PresetName(int bank, int n) const;
    bool IsLocked(int bank, int n) const;
    int LockByte(int bank, int n) const;
    // Sets the name (upper case, 8 characters, blank-padded) without moving
    // the bank's cursor.
    void SetPresetName(int bank, int n, std::string_view name);
    void SetLocked(int bank, int n, bool locked);
    void SetLockByte(int bank, int n, int byte);

    // Input names: up to 8 characters, upper case. Setting one marks the
    // current settings edited.
    std::string InputName(int i) const { return NameFieldText(inputNames.names[static_cast<std::size_t>(i)]); }
    void SetInputName(int i, std::string_view typed);

    // The model's edited mark or EditedFromFile.
    bool IsEdited() const { return model.edited() || model.EditedFromFile; }

    // The current settings into an image.
    void CaptureCurrent(Snapshot& image) const { CaptureImage(model, inputNames, image); }
    // Applies an image to the model; a change of output configuration ends
    // with all six outputs muted. Clears both edited flags.
    void LoadImage(const Snapshot& image);
    // Current settings into slot (bank, n); it becomes the current preset,
    // unlocked, not edited. The caller names and locks the slot.
    void StorePreset(int bank, int n);
    // Loads a filled slot and makes it the current preset, then SyncToPc.
    // False (nothing happens) for an empty slot or a slot outside the banks.
    bool RecallPreset(int bank, int n);
    // Empties the slot (its image becomes Internal slot 0's, unless it is
    // Internal slot 0 itself), blank name, unlocked.
    void DeletePreset(int bank, int n);
    // Image and empty flag from one slot (0..119) to another.
    void CopySlot(int destination, int source);

    // Chunk revision bookkeeping: the revision written for a tag is the lowest
    // one read since start-up.
    void NoteRevision(int tag, uint16_t rev) {
        if (tag >= 0 && tag < kChunkTagCount && rev < revision[static_cast<std::size_t>(tag)])
            revision[static_cast<std::size_t>(tag)] = rev;
    }

    void RefreshMainWindow() {
        if (hooks) hooks->RefreshMainWindow();
    }
    void SyncToPc() {
        if (hooks) hooks->SyncToPc();
    }
    void PresetMenusChanged(int bank) {
        if (hooks) hooks->PresetMenusChanged(bank);
    }
};

}  // namespace qsr

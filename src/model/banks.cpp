/*
 * Keeps the preset banks. NameList holds one bank's names and lock bytes behind a movable cursor,
 * and Banks pairs those lists with a table of preset slots holding snapshot images. Storing
 * captures the model's current settings into a slot. Recalling loads a slot's image into the model
 * through LoadImage, then moves the bank's cursor to that entry to read its name and lock byte.
 * Single-entry edits go through AtEntry, which puts the cursor back afterwards.
 */
#include "model/banks.h"

#include <iterator>

namespace qsr {

// ---------------------------------------------------------------------------
// NameList
// ---------------------------------------------------------------------------

namespace {
const std::string kNoText;
}

bool NameList::Append(std::string_view text, int data) {
    if (Count() >= kCapacity) return false;
    entries_.push_back(Entry{std::string(text), data});
    // Only the first entry sets the cursor; later appends leave it where it is.
    if (entries_.size() == 1) {
        current_ = entries_.begin();
        currentIndex_ = 0;
    }
    return true;
}

// Returns true only when the cursor moved to a new valid index. An index below 0 goes to the first
// entry, one past the end goes to the last, and the same index stays put: all of these return
// false.
bool NameList::Select(int index) {
    if (entries_.empty()) return false;
    if (index < 0) {
        current_ = entries_.begin();
        currentIndex_ = 0;
        return false;
    }
    if (index >= Count()) {
        SelectLast();
        return false;
    }
    if (index == currentIndex_) return false;
    // Walk from the nearer of the cursor and the ends.
    if (index > currentIndex_ && index - currentIndex_ <= Count() - 1 - index) {
        std::advance(current_, index - currentIndex_);
    } else if (index < currentIndex_ && currentIndex_ - index <= index) {
        std::advance(current_, index - currentIndex_);
    } else if (index <= Count() / 2) {
        current_ = std::next(entries_.begin(), index);
    } else {
        current_ = std::prev(entries_.end(), Count() - index);
    }
    currentIndex_ = index;
    return true;
}

bool NameList::Next() {
    // Stops at the last entry and returns false there.
    if (entries_.empty() || currentIndex_ >= Count() - 1) return false;
    ++current_;
    ++currentIndex_;
    return true;
}

void NameList::SelectLast() {
    if (entries_.empty()) return;
    current_ = std::prev(entries_.end());
    currentIndex_ = Count() - 1;
}

void NameList::SetText(std::string_view text) {
    if (current_ != entries_.end()) current_->text.assign(text);
}

// On an empty list this returns the file-level empty string, so the reference stays valid.
const std::string& NameList::Text() const { return current_ != entries_.end() ? current_->text : kNoText; }

int NameList::Data() const { return current_ != entries_.end() ? current_->data : 0; }

void NameList::SetData(int value) {
    if (current_ != entries_.end()) current_->data = value;
}

// Walks from the start on each call and never moves the cursor. An out-of-range index gives ""
// here and 0 from DataAt.
const std::string& NameList::TextAt(int index) const {
    if (index < 0 || index >= Count()) return kNoText;
    return std::next(entries_.begin(), index)->text;
}

int NameList::DataAt(int index) const {
    if (index < 0 || index >= Count()) return 0;
    return std::next(entries_.begin(), index)->data;
}

// ---------------------------------------------------------------------------
// Banks
// ---------------------------------------------------------------------------

Banks::Banks(Model& m) : model(m) {
    // 1. Sixty blank names per bank.
    for (NameList& list : names)
        for (int i = 0; i < kSlotsPerBank; ++i) list.Append(kBlankName, 0);
    // 2. Empty slots: zero images with the default input names.
    const InputNames defaults = InputNames::Defaults();
    // Every slot starts empty, with an all-zero image that carries the default input names.
    for (PresetSlot& s : slotTable) {
        s.empty = true;
        s.image.words.assign(kSnapshotWords, 0);
        PutInputNames(defaults, s.image);
    }
    // 3. Every chunk revision starts at 272.
    revision.fill(kStartRevision);
    carriedTexts[0] = MakeNameField("A       ");
    carriedTexts[1] = MakeNameField("A       ");
    // 4. The default settings become Internal preset 1, "DEFAULT ".
    inputNames = TakeInputNames(slot(kBankInternal, 0).image);
    names[0].Select(0);
    names[1].Select(0);
    CaptureCurrent(currentImage);
    current = CurrentPreset{};
    current.number = 0;
    current.bank = kBankInternal;
    slot(kBankInternal, 0).image = currentImage;
    slot(kBankInternal, 0).empty = false;
    names[0].SetText("DEFAULT ");
    current.name = MakeNameField("DEFAULT ");
}

std::string Banks::PresetName(int bank, int n) const {
    if (!ValidSlot(bank, n)) return kBlankName;
    return names[static_cast<std::size_t>(bank)].TextAt(n);
}

int Banks::LockByte(int bank, int n) const {
    if (!ValidSlot(bank, n)) return 0;
    return names[static_cast<std::size_t>(bank)].DataAt(n);
}

// Bit 0 of the lock byte is the lock. SetLocked keeps the other bits: 0x06 locked becomes 0x07,
// and unlocked back to 0x06.
bool Banks::IsLocked(int bank, int n) const { return (LockByte(bank, n) & 1) != 0; }

namespace {
// Changes one entry of a list and puts the cursor back where it was.
template <typename F>
void AtEntry(NameList& list, int n, F&& change) {
    const int was = list.Index();
    list.Select(n);
    // Select clamps, so the change is applied only when the cursor actually reached n.
    if (list.Index() == n) change(list);
    list.Select(was);
}
}  // namespace

void Banks::SetPresetName(int bank, int n, std::string_view name) {
    if (!ValidSlot(bank, n)) return;
    const std::string text = NormalizeName8(name);
    AtEntry(names[static_cast<std::size_t>(bank)], n, [&](NameList& l) { l.SetText(text); });
}

void Banks::SetLockByte(int bank, int n, int byte) {
    if (!ValidSlot(bank, n)) return;
    AtEntry(names[static_cast<std::size_t>(bank)], n, [&](NameList& l) { l.SetData(byte & 0xFF); });
}

void Banks::SetLocked(int bank, int n, bool locked) {
    SetLockByte(bank, n, (LockByte(bank, n) & ~1) | (locked ? 1 : 0));
}

// Re-entering an unchanged name does not mark the model edited.
void Banks::SetInputName(int i, std::string_view typed) {
    if (i < 0 || i >= kInputNameCount) return;
    const NameField f = MakeNameField(NormalizeName8(typed));
    if (f == inputNames.names[static_cast<std::size_t>(i)]) return;
    inputNames.names[static_cast<std::size_t>(i)] = f;
    model.SetEdited(true);
}

void Banks::LoadImage(const Snapshot& source) {
    // Works on a clamped copy; the caller's snapshot stays as given, and the clamped copy becomes
    // currentImage.
    Snapshot image = source;
    ClampImage(model, image);
    {
        Model::SendsHeld held(model);
        const ImageLoad load = ApplyImageValues(model, inputNames, image);
        // A load that changes the output configuration always ends with every
        // output muted, whatever the preset says.
        if (load.configChanged) model.MuteAllOutputs();
        if (model.HasChanges()) {
            Model::EditedKept kept(model);
            model.SettleLoadedImage();
        }
    }
    // A loaded image counts as unedited, and as not edited from a file, once the held scope has
    // ended.
    model.SetEdited(false);
    model.EditedFromFile = false;
    currentImage = image;
}

void Banks::StorePreset(int bank, int n) {
    if (!ValidSlot(bank, n)) return;
    CaptureCurrent(currentImage);
    PresetSlot& s = slot(bank, n);
    s.image = currentImage;
    s.empty = false;
    current.number = n;
    current.bank = bank;
    // The slot's name list is left untouched and the lock flag of the current preset is cleared.
    current.locked = false;
    model.SetEdited(false);
    model.EditedFromFile = false;
    RefreshMainWindow();
}

bool Banks::RecallPreset(int bank, int n) {
    // An empty slot cannot be recalled and leaves everything unchanged.
    if (!ValidSlot(bank, n) || slot(bank, n).empty) return false;
    LoadImage(slot(bank, n).image);
    current.number = n;
    current.bank = bank;
    NameList& list = names[static_cast<std::size_t>(bank)];
    // Unlike AtEntry, the cursor stays on the recalled entry afterwards.
    list.Select(n);
    current.name = MakeNameField(list.Text());
    current.locked = (list.Data() & 1) != 0;
    RefreshMainWindow();
    SyncToPc();
    return true;
}

void Banks::DeletePreset(int bank, int n) {
    if (!ValidSlot(bank, n)) return;
    PresetSlot& s = slot(bank, n);
    // A deleted slot takes Internal preset 1's image. Internal 1 itself keeps its own image but is
    // still marked empty, with a blank name and lock byte 0.
    if (!(bank == kBankInternal && n == 0)) s.image = slot(kBankInternal, 0).image;
    s.empty = true;
    AtEntry(names[static_cast<std::size_t>(bank)], n, [](NameList& l) {
        l.SetText(kBlankName);
        l.SetData(0);
    });
}

void Banks::CopySlot(int destination, int source) {
    if (destination < 0 || destination >= kSlotCount || source < 0 || source >= kSlotCount) return;
    // Copies the whole slot, empty flag included, by flat index; names and lock bytes stay as they
    // were. Out-of-range indices are ignored.
    slotTable[static_cast<std::size_t>(destination)] = slotTable[static_cast<std::size_t>(source)];
}

}  // namespace qsr

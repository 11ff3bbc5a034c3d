#pragma once
// Fingerprints of the editor's work: the current settings and each preset
// bank, as numbers that change whenever what a file would hold changes. They
// tell whether the work changed since it was last saved (the question at
// quit) and since the last copy was kept (the copy of an unfinished session).

#include <cstdint>

#include "model/banks.h"

namespace qsr {

// The parts of the work, as bits.
enum WorkPart : int {
    kWorkSettings = 1,  // the current settings (what a set file holds)
    kWorkInternal = 2,  // the internal preset bank
    kWorkCard = 4,      // the card preset bank
    kWorkAll = kWorkSettings | kWorkInternal | kWorkCard,
};

struct WorkPrints {
    uint64_t settings = 0;
    uint64_t internal = 0;
    uint64_t card = 0;
    bool operator==(const WorkPrints&) const = default;
    // The fingerprint of one part (kWorkSettings, kWorkInternal or kWorkCard).
    uint64_t of(int part) const;
};

// The current settings: every stored value, the module words and input names,
// and the preset they came from (number, bank, name, lock). Whether they are
// marked edited is left out: an edit taken back changes nothing.
uint64_t SettingsPrint(const Banks& banks);
// One bank (kBankInternal or kBankCard): each slot's image, name and lock.
uint64_t BankPrint(const Banks& banks, int bank);
WorkPrints TakeWorkPrints(const Banks& banks);

}  // namespace qsr

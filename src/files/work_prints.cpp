/*
 * Computes 64-bit FNV-1a fingerprints of the current settings and of each preset bank, gathered
 * into one WorkPrints. A local hasher folds raw bytes, numbers, length-prefixed text and snapshot
 * images into one running value. SettingsPrint captures the current settings into a fresh Snapshot
 * and hashes that image with the preset's number, bank, name and lock. BankPrint walks every slot
 * of one bank.
 */
#include "files/work_prints.h"

#include <string>

namespace qsr {

namespace {

// FNV-1a over bytes: cheap enough to run several times a second over both
// banks (about 180 kB).
class Fnv {
public:
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= p[i];
            h_ *= 1099511628211ull;
        }
    }
    void number(int64_t v) { bytes(&v, sizeof v); }
    void text(const std::string& s) {
        // The length goes in before the characters, so "ab" then "c" hashes differently from "a"
        // then "bc".
        number(static_cast<int64_t>(s.size()));
        bytes(s.data(), s.size());
    }
    void image(const Snapshot& s) { bytes(s.data(), s.size() * sizeof(uint16_t)); }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 14695981039346656037ull;
};

}  // namespace

uint64_t WorkPrints::of(int part) const {
    switch (part) {
    case kWorkSettings: return settings;
    case kWorkInternal: return internal;
    case kWorkCard: return card;
    // Any other value, kWorkAll included, gives 0.
    default: return 0;
    }
}

uint64_t SettingsPrint(const Banks& banks) {
    Fnv f;
    Snapshot now;
    banks.CaptureCurrent(now);
    f.image(now);
    f.number(banks.current.number);
    f.number(banks.current.bank);
    f.bytes(banks.current.name.data(), banks.current.name.size());
    f.number(banks.current.locked ? 1 : 0);
    return f.value();
}

uint64_t BankPrint(const Banks& banks, int bank) {
    Fnv f;
    for (int n = 0; n < kSlotsPerBank; ++n) {
        const PresetSlot& slot = banks.slot(bank, n);
        f.number(slot.empty ? 1 : 0);
        f.number(banks.LockByte(bank, n));
        // An empty slot adds only its empty flag and lock byte, so whatever name or image it still
        // holds never changes the print.
        if (slot.empty) continue;
        f.text(banks.PresetName(bank, n));
        f.image(slot.image);
    }
    return f.value();
}

WorkPrints TakeWorkPrints(const Banks& banks) {
    return WorkPrints{SettingsPrint(banks), BankPrint(banks, kBankInternal), BankPrint(banks, kBankCard)};
}

}  // namespace qsr

#pragma once
// The factory preset bank: loudspeaker set-ups in Internal presets 1-24 and
// 37-60 (37-60 locked), built from a readable table in factory_bank.cpp. The
// editor loads it into the Internal bank at start-up (target 5) and
// `qsr-tool factory-bank` writes it as a preset file.

#include <cstdint>
#include <span>
#include <vector>

#include "model/banks.h"

namespace qsr {

// One line of the bank's table of contents.
struct FactoryPresetInfo {
    int slot;          // 0-based slot (preset number - 1)
    const char* name;  // 8 characters
    int outputMode;    // OpMode 0..3
    bool locked;
};

// The presets of the bank in slot order.
std::span<const FactoryPresetInfo> FactoryPresetList();

// The bank as one XSNP chunk (revision 0), built once and kept.
const std::vector<uint8_t>& FactoryBankChunk();

// Parses the factory bank into the Internal bank with target 5. Returns the
// record's error code (0 = loaded).
int LoadFactoryBank(Banks& banks);

}  // namespace qsr

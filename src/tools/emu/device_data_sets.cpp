#include "tools/emu/device_data_sets.h"

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::emu {

DeviceDataSets::DeviceDataSets(Model& model) : banks_(std::make_unique<Banks>(model)) {
    // A unit leaves the factory with the loudspeaker set-ups in its Internal bank.
    LoadFactoryBank(*banks_);
}

DeviceDataSets::~DeviceDataSets() = default;

std::vector<uint8_t> DeviceDataSets::image(int kind, bool card) {
    TransferRecord rec;
    if (kind == kKindPresetBank) {
        if (card) {
            bool any = false;
            for (int n = 0; n < kSlotsPerBank && !any; ++n) any = !banks_->slot(kBankCard, n).empty;
            if (!any) return {};  // no card presets
        }
        rec.kind = kKindPresetBank;
        rec.target = card ? kTargetDisk : kTargetNoSync;  // 0 selects the Card bank
    } else if (kind == kKindSet) {
        rec.kind = kKindSet;
        rec.target = kTargetNoSync;
    } else {
        return {};
    }
    BuildChunk(rec, *banks_);
    if (rec.error != kErrNone || rec.length == 0 || rec.length > rec.buffer.size()) return {};
    return std::vector<uint8_t>(rec.buffer.begin(), rec.buffer.begin() + rec.length);
}

bool DeviceDataSets::received(int kind, bool card, std::vector<uint8_t> image) {
    if (kind == kKindFirmware) return true;  // nothing to keep
    if (kind != kKindPresetBank && kind != kKindSet) return false;
    const int target = kind == kKindPresetBank && card ? kTargetDisk : kTargetNoSync;
    return ParseChunkBytes(std::move(image), kind, target, *banks_) == kErrNone;
}

}  // namespace qsr::emu

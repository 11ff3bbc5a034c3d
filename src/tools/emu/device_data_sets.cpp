#include "tools/emu/device_data_sets.h"

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/snapshot.h"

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

namespace {

// Puts the stored controls to the words of the image as they stand. The
// loaded settings went through the editor's rules for settling them
// (stereo partners made equal, the band selection kept within the bands in
// use); those are the editor's, a unit keeps what it is sent.
void StoreAsSent(Model& model, const Snapshot& image) {
    std::size_t i = 1;  // word 0 is the output configuration
    for (auto& m : model.modules)
        for (int mcix = 0; mcix < m->count; ++mcix) {
            ModuleControl& c = m->control(mcix);
            if (!(c.flags & CF_STORE)) continue;
            const uint16_t w = image.words[i++];
            if (c.flags & CF_EDIT) c.value = c.Clamp(w);
        }
}

}  // namespace

bool DeviceDataSets::received(int kind, bool card, std::vector<uint8_t> image) {
    if (kind == kKindFirmware) return true;  // nothing to keep
    if (kind != kKindPresetBank && kind != kKindSet) return false;
    const int target = kind == kKindPresetBank && card ? kTargetDisk : kTargetNoSync;
    if (ParseChunkBytes(std::move(image), kind, target, *banks_) != kErrNone) return false;
    if (kind == kKindSet) StoreAsSent(banks_->model, banks_->currentImage);
    return true;
}

}  // namespace qsr::emu

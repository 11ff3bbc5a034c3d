// Set and preset-bank reader: any bytes, read as a set and as a bank. A file
// that is refused must leave the settings and the banks exactly as they were.

#include <cstdint>
#include <vector>

#include "files/chunks.h"
#include "fuzz_check.h"
#include "model/banks.h"

using namespace qsr;

namespace {

struct Image {
    Snapshot current;
    std::vector<Snapshot> slots;
    std::vector<bool> empty;
    bool operator==(const Image& o) const { return current == o.current && slots == o.slots && empty == o.empty; }
};

Image Take(Banks& b) {
    Image im;
    b.CaptureCurrent(im.current);
    for (int bank = 0; bank < 2; ++bank)
        for (int n = 0; n < kSlotsPerBank; ++n) {
            im.slots.push_back(b.slot(bank, n).image);
            im.empty.push_back(b.slot(bank, n).empty);
        }
    return im;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model model;
    static Banks banks{model};
    const std::vector<uint8_t> bytes(data, data + size);
    for (int kind : {kKindSet, kKindPresetBank}) {
        for (int target : {kTargetDisk, kTargetNoSync}) {
            const Image before = Take(banks);
            const int error = ParseChunkBytes(bytes, kind, target, banks);
            if (error != kErrNone) FUZZ_CHECK(Take(banks) == before);
            // Whatever was accepted, every value is within its control's range.
            for (auto& m : model.modules)
                for (int c = 0; c < m->count; ++c) {
                    const ModuleControl& mc = m->control(c);
                    FUZZ_CHECK(mc.value >= 0 && mc.value <= mc.max);
                }
        }
    }
    return 0;
}

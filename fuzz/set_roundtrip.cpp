// Round trip of sets and banks: a file that is accepted, written and read
// again gives the same settings and, written once more, the same bytes.

#include <cstdint>
#include <vector>

#include "files/chunks.h"
#include "fuzz_check.h"
#include "model/banks.h"

using namespace qsr;

namespace {

std::vector<uint8_t> Write(Banks& b, int kind, int target) {
    TransferRecord rec;
    rec.kind = kind;
    rec.target = target;
    BuildChunk(rec, b);
    FUZZ_CHECK(rec.error == kErrNone);
    rec.buffer.resize(rec.length);
    return rec.buffer;
}

// Every control's value, but for setup controls 16 and 17: the two device
// words of the XPRE chunk are read into them and the writer always writes 0
// in their place, so they are carried in and not out.
std::vector<int> Values(const Model& m) {
    std::vector<int> v;
    for (const auto& mod : m.modules)
        for (int c = 0; c < mod->count; ++c) {
            const bool carriedWord = mod->modix == kSetupModix && (c == 16 || c == 17);
            v.push_back(carriedWord ? 0 : mod->value(c));
        }
    return v;
}

void RoundTrip(const std::vector<uint8_t>& bytes, int kind, int target) {
    Model m1;
    Banks b1{m1};
    if (ParseChunkBytes(bytes, kind, target, b1) != kErrNone) return;
    const std::vector<uint8_t> w1 = Write(b1, kind, target);

    Model m2;
    Banks b2{m2};
    FUZZ_CHECK(ParseChunkBytes(w1, kind, target, b2) == kErrNone);
    if (kind == kKindSet) FUZZ_CHECK(Values(m1) == Values(m2));
    const std::vector<uint8_t> w2 = Write(b2, kind, target);
    FUZZ_CHECK(w1 == w2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    RoundTrip(bytes, kKindSet, kTargetNoSync);
    RoundTrip(bytes, kKindPresetBank, kTargetNoSync);  // Internal bank
    RoundTrip(bytes, kKindPresetBank, kTargetDisk);    // Card bank
    return 0;
}

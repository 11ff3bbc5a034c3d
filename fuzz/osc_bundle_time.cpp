// The time tags of an OSC packet, read before the packet is decoded (a
// bundle timed for later is refused, one sent long ago is too late):
// whatever arrives, no crash and no read beyond the packet; a plain message
// or a bundle for now has none.

#include <cstdint>
#include <cstring>

#include "control/qt/osc_bundle_time.h"
#include "fuzz_check.h"

using namespace qsr::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto latest = LatestBundleTime(data, size);
    if (size < 16 || std::memcmp(data, "#bundle", 8) != 0) FUZZ_CHECK(!latest);
    FUZZ_CHECK(latest != kOscImmediately);
    // The earliest (the time a bundle was sent) is one of the same tags.
    const auto earliest = EarliestBundleTime(data, size);
    FUZZ_CHECK(earliest.has_value() == latest.has_value());
    FUZZ_CHECK(earliest <= latest && earliest != kOscImmediately);
    (void)OscTimeToUnixMs(earliest.value_or(0));
    return 0;
}

#pragma once
// Time tags of OSC bundles. A bundle timed for later would be carried out at
// once by the server (it does not hold messages back), which for a show is
// worse than not at all: such bundles are refused instead. A bundle's time
// is also the time it was sent: one long gone by is too late.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qsr::control {

// Time tags: seconds since 1900 in the upper 32 bits, 2^-32 parts of a
// second in the lower ones; 1 means "immediately".
inline constexpr uint64_t kOscImmediately = 1;

// The latest time tag of a bundle and of the bundles within it, leaving out
// "immediately"; nullopt when there is none (a plain message, a bundle for
// now, or bytes that are not a readable bundle). A tag of 0 (1900) is a
// time like any other, long gone by.
std::optional<uint64_t> LatestBundleTime(const uint8_t* data, size_t size);

// The earliest such time tag (the time a bundle says it was sent); nullopt
// when there is none.
std::optional<uint64_t> EarliestBundleTime(const uint8_t* data, size_t size);

// A time tag as ms since 1970 (before 1970: negative).
int64_t OscTimeToUnixMs(uint64_t tag);

// The system clock now as a time tag.
uint64_t OscTimeNow();

}  // namespace qsr::control

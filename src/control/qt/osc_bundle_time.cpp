/*
 * Reads the time tags of an OSC bundle and converts between time tags and clocks. Fold checks the
 * bundle header, takes the bundle's own tag and walks its size-prefixed elements, recursing into
 * each one up to kMaxDepth. Elements that are not bundles yield nothing. The two public functions
 * combine the tags found with max or min.
 */
#include "control/qt/osc_bundle_time.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qsr::control {

namespace {

constexpr int kMaxDepth = 8;  // as deep as the decoder reads
constexpr uint64_t kUnixToNtpSeconds = 2208988800ULL;  // 1900-01-01 to 1970-01-01

uint32_t Read32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The time tags of a bundle and the bundles within it, "immediately" left
// out, folded with pick (nullopt: none).
template <typename Pick>
std::optional<uint64_t> Fold(const uint8_t* data, size_t size, int depth, Pick pick) {
    static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    if (depth > kMaxDepth || size < 16 || std::memcmp(data, kBundle, 8) != 0) return std::nullopt;
    const uint64_t tag = (uint64_t{Read32(data + 8)} << 32) | Read32(data + 12);
    std::optional<uint64_t> found;
    if (tag != kOscImmediately) found = tag;
    size_t pos = 16;
    // pos never passes size: it grows by 4 only when 4 bytes remain, and by n only when n fits, so
    // a truncated or oversized element ends the walk.
    while (size - pos >= 4) {
        const uint32_t n = Read32(data + pos);
        pos += 4;
        if (n > size - pos) break;
        if (const auto inner = Fold(data + pos, n, depth + 1, pick)) found = found ? pick(*found, *inner) : *inner;
        pos += n;
    }
    return found;
}

}  // namespace

std::optional<uint64_t> LatestBundleTime(const uint8_t* data, size_t size) {
    if (!data) return std::nullopt;
    return Fold(data, size, 0, [](uint64_t a, uint64_t b) { return std::max(a, b); });
}

std::optional<uint64_t> EarliestBundleTime(const uint8_t* data, size_t size) {
    if (!data) return std::nullopt;
    return Fold(data, size, 0, [](uint64_t a, uint64_t b) { return std::min(a, b); });
}

int64_t OscTimeToUnixMs(uint64_t tag) {
    const int64_t seconds = static_cast<int64_t>(tag >> 32) - static_cast<int64_t>(kUnixToNtpSeconds);
    // The lower 32 bits are a fraction of 2^32: 0x80000000 gives (2^31 * 1000) >> 32 = 500 ms,
    // rounded down.
    const int64_t parts = static_cast<int64_t>(((tag & 0xFFFFFFFFULL) * 1000) >> 32);
    return seconds * 1000 + parts;
}

uint64_t OscTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const uint64_t seconds = static_cast<uint64_t>(ns / 1000000000) + kUnixToNtpSeconds;
    // The reverse of that: 500,000,000 ns gives 2^31.
    const uint64_t parts = (static_cast<uint64_t>(ns % 1000000000) << 32) / 1000000000ULL;
    return (seconds << 32) | parts;
}

}  // namespace qsr::control

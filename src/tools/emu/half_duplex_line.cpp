/*
 * Keeps every write as a chunk stamped with the time it may start crossing. arrive() queues the
 * chunk at the latest of the write time, the end of the bytes already queued and the end of the
 * unit's own sending, then moves busyUntilUs_ past it. take() hands over each byte whose time has
 * passed and drops chunks that are used up. nextDueUs() and inFlight() read the queue without
 * changing it.
 */
#include "tools/emu/half_duplex_line.h"

#include <algorithm>
#include <cmath>

#include "link/wire.h"

namespace qsr::emu {

// Ten bit times per byte: at 9600 baud a byte takes 10e6 / 9600 ≈ 1041.7 µs. A baud of 0 or less
// counts as 1.
HalfDuplexLine::HalfDuplexLine(int baud) : byteUs_(10.0e6 / std::max(baud, 1)) {}

void HalfDuplexLine::arrive(const uint8_t* data, size_t n, double nowUs, double unitSendsUntilUs) {
    if (n == 0) return;
    const double start = std::max({nowUs, busyUntilUs_, unitSendsUntilUs});
    chunks_.push_back(Chunk{start, std::vector<uint8_t>(data, data + n)});
    busyUntilUs_ = start + static_cast<double>(n) * byteUs_;
}

std::vector<uint8_t> HalfDuplexLine::take(double nowUs) {
    std::vector<uint8_t> out;
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        // Bytes whose last bit is in by nowUs (a hair of slack against the
        // rounding of the clock the caller woke by).
        const double crossed = std::floor((nowUs - c.startUs) / byteUs_ + 1e-6);
        const size_t upTo = crossed <= 0 ? 0 : std::min(c.bytes.size(), static_cast<size_t>(crossed));
        if (upTo > c.taken) {
            out.insert(out.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.taken),
                       c.bytes.begin() + static_cast<std::ptrdiff_t>(upTo));
            c.taken = upTo;
        }
        if (c.taken < c.bytes.size()) break;
        chunks_.pop_front();
    }
    return out;
}

double HalfDuplexLine::nextDueUs() const {
    if (chunks_.empty()) return -1;
    for (const Chunk& c : chunks_)
        for (size_t i = c.taken; i < c.bytes.size(); ++i)
            if (c.bytes[i] == wire::kSysExEnd) return c.startUs + static_cast<double>(i + 1) * byteUs_;
    return busyUntilUs_;
}

size_t HalfDuplexLine::inFlight() const {
    size_t n = 0;
    for (const Chunk& c : chunks_) n += c.bytes.size() - c.taken;
    return n;
}

}  // namespace qsr::emu

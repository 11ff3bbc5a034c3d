/*
 * Simulates a serial port in memory: open checks the test switches and the available set, read
 * drains the injected input queue, and write records each call and hands its bytes to a connected
 * peer.
 */
#include "link/memory_transport.h"

#include <algorithm>

namespace qsr {

bool MemoryTransport::open(int port) {
    ++openAttempts;
    if (!openable || deviceGone || port < 1 || port > kMaxComPorts) return false;
    // An empty set admits every port from 1 to kMaxComPorts.
    if (!available.empty() && !available.count(port)) return false;
    open_ = true;
    openedPort = port;
    ++openCount;
    return true;
}

void MemoryTransport::close() {
    // Only closing an open port is counted.
    if (open_) ++closeCount;
    open_ = false;
}

int MemoryTransport::read(uint8_t* buffer, int max) {
    if (!open_ || max <= 0) return 0;
    const int n = std::min<int>(max, static_cast<int>(input_.size()));
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + n);
    return n;
}

int MemoryTransport::write(const uint8_t* data, int length) {
    if (!open_ || length <= 0 || deviceGone) return 0;
    // With failWritesFrom 2, the first two writes are kept and each later one returns 0,
    // unrecorded and not forwarded.
    if (failWritesFrom >= 0 && static_cast<int>(written.size()) >= failWritesFrom) return 0;
    written.emplace_back(data, data + length);
    if (peer_) peer_->inject(std::span(data, static_cast<size_t>(length)));
    return length;
}

}  // namespace qsr

#pragma once
// An in-memory serial device for tests and for wiring the editor's link to a
// virtual device without a terminal. Bytes written to one end appear as input
// of its peer (if any); every write is also recorded as one message.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/transport.h"

namespace qsr {

class MemoryTransport : public Transport {
public:
    // Ports that open; empty = every port 1..16.
    std::set<int> available;
    bool openable = true;          // false: every open fails
    int failWritesFrom = -1;       // >= 0: writes after this many are lost (write returns 0)
    bool deviceGone = false;       // the device went away: gone() while open, opens fail
    bool reconnects = false;       // stands for a network port, which comes back by itself
    std::vector<std::vector<uint8_t>> written;  // one entry per write call
    int openCount = 0;
    int openAttempts = 0;  // every open, also those that fail
    int closeCount = 0;
    int openedPort = 0;
    // Ports that stand for a network port of this name (the rest are serial).
    std::map<int, std::string> networkNames;

    // Writes of this end go to the peer's input.
    void connect(MemoryTransport& peer) { peer_ = &peer; peer.peer_ = this; }

    // Puts bytes into this end's input queue.
    void inject(std::span<const uint8_t> bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    size_t inputSize() const { return input_.size(); }

    bool open(int port) override;
    void close() override;
    bool isOpen() const override { return open_; }
    int bytesWaiting() override { return open_ ? static_cast<int>(input_.size()) : 0; }
    int read(uint8_t* buffer, int max) override;
    int write(const uint8_t* data, int length) override;
    std::string lastError() const override { return open_ ? "" : "no such device"; }
    bool gone() override { return open_ && deviceGone; }
    bool reconnectsItself() const override { return reconnects; }
    std::string networkName(int port) const override {
        const auto it = networkNames.find(port);
        return it == networkNames.end() ? std::string() : it->second;
    }

private:
    MemoryTransport* peer_ = nullptr;
    std::deque<uint8_t> input_;
    bool open_ = false;
};

}  // namespace qsr

#pragma once
// A timed trace of the messages that cross a line in one direction: for
// every complete message (F0 .. F7) one line
//
//     <direction> <command as two hex digits> <length> <first us> <last us>
//
// with the times (microseconds on the caller's clock) of the chunk that
// carried its first byte and of the chunk that carried its last byte. The
// backup benchmark writes one on each side of the line (the editor's writes
// and reads, the unit's reads and writes) and puts the two side by side to
// see where each block's turnaround goes.
//
// Bytes outside a message are skipped; a start byte inside a message begins
// a new one (the torn one is not traced).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qsr {

class WireTrace {
public:
    using Sink = std::function<void(const std::string& line)>;

    WireTrace(std::string direction, Sink sink);

    // A chunk of bytes that crossed at timeUs.
    void bytes(int64_t timeUs, std::span<const uint8_t> data);

    // Messages traced so far.
    int messages() const { return messages_; }

private:
    std::string direction_;
    Sink sink_;
    bool inMessage_ = false;
    size_t length_ = 0;
    int command_ = -1;
    int64_t firstUs_ = 0;
    int messages_ = 0;
};

}  // namespace qsr

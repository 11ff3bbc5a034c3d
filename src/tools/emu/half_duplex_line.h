#pragma once
// What the unit hears of a half-duplex line of a given speed. Bytes put on
// the line by the other end cross it one after the other, 10 bits each
// (start bit, 8 data bits, stop bit), and only while the line is free: not
// while earlier bytes are still on it, nor while the unit itself is sending.
// A byte reaches the unit once it has crossed completely, so a request is
// acted on only after its own time on the wire, as a real unit on a
// half-duplex bus does. The unit's answers (paced by the caller) wait in turn
// until the request has left the line (busyUntilUs).
//
// Plain arithmetic on the caller's clock (microseconds); the emulator feeds it
// what it reads from its terminal and hands the unit what is due.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace qsr::emu {

class HalfDuplexLine {
public:
    // baud > 0.
    explicit HalfDuplexLine(int baud);

    double byteUs() const { return byteUs_; }

    // n bytes were written to the line at nowUs. They start crossing once the
    // line is free: after the bytes before them and after unitSendsUntilUs,
    // the time at which the unit's own last byte leaves the line.
    void arrive(const uint8_t* data, size_t n, double nowUs, double unitSendsUntilUs = 0);
    // The bytes that have crossed completely by nowUs, in order; they are
    // removed.
    std::vector<uint8_t> take(double nowUs);
    // When something is next due for take(): the last byte of the next
    // message end (F7) still on the line, else the last byte on the line;
    // -1 when the line holds nothing.
    double nextDueUs() const;
    // Until when the bytes put on the line occupy it (a time in the past, or
    // 0, when it is free).
    double busyUntilUs() const { return busyUntilUs_; }
    // Bytes on the line that have not reached the unit yet.
    size_t inFlight() const;

private:
    struct Chunk {
        double startUs;                 // the first byte starts crossing
        std::vector<uint8_t> bytes;
        size_t taken = 0;               // bytes already handed to the unit
    };
    double byteUs_;
    double busyUntilUs_ = 0;
    std::deque<Chunk> chunks_;
};

}  // namespace qsr::emu

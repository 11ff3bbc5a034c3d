/*
 * Cuts a stream of byte chunks into F0..F7 messages, and hands one formatted line per finished
 * message to the sink. The parse state is kept between calls, so one message may span many chunks,
 * and firstUs_ keeps the time of the chunk that carried its start byte.
 */
#include "link/wire_trace.h"

#include <cinttypes>
#include <cstdio>

#include "link/wire.h"

namespace qsr {

WireTrace::WireTrace(std::string direction, Sink sink) : direction_(std::move(direction)), sink_(std::move(sink)) {}

void WireTrace::bytes(int64_t timeUs, std::span<const uint8_t> data) {
    for (const uint8_t b : data) {
        if (b == wire::kSysExStart) {
            inMessage_ = true;
            length_ = 0;
            command_ = -1;
            firstUs_ = timeUs;
        }
        if (!inMessage_) continue;
        // Index 6 is the command byte, after F0, the three maker bytes, the device and the model.
        // A message ending earlier reports FF.
        if (length_ == 6) command_ = b;
        ++length_;
        if (b != wire::kSysExEnd) continue;
        inMessage_ = false;
        ++messages_;
        // Without a sink, messages are still counted.
        if (!sink_) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%s %02X %zu %" PRId64 " %" PRId64, direction_.c_str(),
                      command_ < 0 ? 0xFF : command_, length_, firstUs_, timeUs);
        sink_(line);
    }
}

}  // namespace qsr

// The message trace of a line: one line per complete message with the times
// of the chunks that carried its first and last byte, however the bytes are
// cut, with noise and torn messages left out.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/wire.h"
#include "link/wire_trace.h"

using namespace qsr;
using wire::Bytes;

namespace {

// A piece of the line's bytes, with the time stamp us that the trace reports for the messages it
// carried.
struct Chunk {
    int64_t us;
    Bytes bytes;
};

// Bytes from index from up to, but not including, index to.
Bytes Cut(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// Each expected line reads: direction, command byte in hex, message length, then the us of the
// chunks holding the first and the last byte.
TEST(WireTrace, OneLinePerMessageWithItsFirstAndLastChunk) {
    const Bytes request = wire::BuildBlockRequest(0, 1, 3);    // command 50
    const Bytes search = wire::BuildSearch();                  // command 40
    const std::string req = "out 50 " + std::to_string(request.size());
    const std::string srch = "out 40 " + std::to_string(search.size());
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<std::string> lines;
    };
    // Noise before an 0xF0 is dropped; an 0xF0 that arrives before the previous message's 0xF7
    // discards that message; a three-byte message holds no command byte and is traced as FF.
    const Case cases[] = {
        {"whole message in one chunk", {{5, request}}, {req + " 5 5"}},
        {"cut before and after the command byte",
         {{1, Cut(request, 0, 3)}, {2, Cut(request, 3, 8)}, {3, Cut(request, 8, request.size())}},
         {req + " 1 3"}},
        {"two messages in one chunk", {{7, Cat({search, request})}}, {srch + " 7 7", req + " 7 7"}},
        {"the second message begins in the first one's last chunk",
         {{1, Cat({search, Cut(request, 0, 2)})}, {4, Cut(request, 2, request.size())}},
         {srch + " 1 1", req + " 1 4"}},
        {"noise before and between messages is skipped",
         {{1, Cat({Bytes{0x01, 0xF7, 0x7F}, search, Bytes{0x33}})}, {2, request}},
         {srch + " 1 1", req + " 2 2"}},
        {"a message torn off by a new start is not traced",
         {{1, Cut(request, 0, 6)}, {2, search}},
         {srch + " 2 2"}},
        {"a message too short to hold a command", {{9, Bytes{0xF0, 0x01, 0xF7}}}, {"out FF 3 9 9"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        // A new trace for each case, so a partial message from one case cannot carry into the
        // next; the callback collects each line the trace emits.
        WireTrace trace("out", [&](const std::string& line) { lines.push_back(line); });
        for (const Chunk& chunk : c.chunks) trace.bytes(chunk.us, chunk.bytes);
        EXPECT_EQ(lines, c.lines) << c.what;
        // messages() counts only traced messages, so it must equal the number of lines.
        EXPECT_EQ(trace.messages(), static_cast<int>(c.lines.size())) << c.what;
    }
}

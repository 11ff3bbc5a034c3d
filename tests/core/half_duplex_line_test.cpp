// What a unit on a half-duplex line hears: bytes cross one after the other at
// the line's speed, not before the line is free (earlier bytes, the unit's
// own sending), and a message reaches the unit only once its last byte has
// crossed.

#include <gtest/gtest.h>

#include <vector>

#include "link/wire.h"
#include "tools/emu/half_duplex_line.h"

using namespace qsr;
using wire::Bytes;

namespace {

constexpr int kBaud = 38400;
constexpr double kByteUs = 10.0e6 / kBaud;  // 260.4 us

struct Write {
    double atUs;
    Bytes bytes;
    double unitSendsUntilUs = 0;
};

// A message expected to reach the unit whole at dueUs, not a moment before.
struct Arrival {
    double dueUs;
    Bytes bytes;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(HalfDuplexLine, MessagesReachTheUnitOnceTheyHaveCrossed) {
    const Bytes request = wire::BuildBlockRequest(0, 1, 3);
    const Bytes search = wire::BuildSearch();
    const double req = static_cast<double>(request.size()) * kByteUs;
    const double srch = static_cast<double>(search.size()) * kByteUs;
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<Arrival> arrivals;
    };
    const Case cases[] = {
        {"a request on a free line takes its own time", {{1000, request}}, {{1000 + req, request}}},
        {"two messages written at once arrive one after the other",
         {{0, Cat({search, request})}},
         {{srch, search}, {srch + req, request}}},
        {"bytes written while earlier ones cross wait for them",
         {{0, search}, {100, request}},
         {{srch, search}, {srch + req, request}}},
        {"a line left idle starts again with the next write",
         {{0, search}, {50000, request}},
         {{srch, search}, {50000 + req, request}}},
        {"nothing crosses while the unit sends", {{0, request, 30000}}, {{30000 + req, request}}},
    };
    for (const Case& c : cases) {
        emu::HalfDuplexLine line(kBaud);
        for (const Write& w : c.writes) line.arrive(w.bytes.data(), w.bytes.size(), w.atUs, w.unitSendsUntilUs);
        for (const Arrival& a : c.arrivals) {
            EXPECT_NEAR(line.nextDueUs(), a.dueUs, 1e-3) << c.what;
            // A moment before its last byte is in, the message is not whole.
            const Bytes early = line.take(a.dueUs - 1);
            EXPECT_LT(early.size(), a.bytes.size()) << c.what;
            Bytes got = early;
            const Bytes rest = line.take(a.dueUs);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, a.bytes) << c.what;
        }
        EXPECT_EQ(line.inFlight(), 0u) << c.what;
        EXPECT_EQ(line.nextDueUs(), -1) << c.what;
        EXPECT_TRUE(line.take(1e9).empty()) << c.what;
    }
}

TEST(HalfDuplexLine, BusyUntilTheLastByteHasCrossed) {
    emu::HalfDuplexLine line(kBaud);
    EXPECT_LE(line.busyUntilUs(), 0);
    const Bytes request = wire::BuildBlockRequest(0, 1, 3);
    line.arrive(request.data(), request.size(), 2000);
    const double end = 2000 + static_cast<double>(request.size()) * kByteUs;
    EXPECT_NEAR(line.busyUntilUs(), end, 1e-3);
    // Part of it has crossed: the rest is still on the line.
    EXPECT_EQ(line.take(2000 + 3 * kByteUs).size(), 3u);
    EXPECT_EQ(line.inFlight(), request.size() - 3);
    // Bytes without a message end are due when the last of them is in.
    const Bytes torn{0xF0, 0x00, 0x20};
    line.arrive(torn.data(), torn.size(), 2100);
    EXPECT_NEAR(line.nextDueUs(), end, 1e-3);  // the request's end comes first
    line.take(end);
    EXPECT_NEAR(line.nextDueUs(), end + 3 * kByteUs, 1e-3);
}

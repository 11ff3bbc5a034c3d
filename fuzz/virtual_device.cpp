// The virtual unit's message handling: any bytes on its line, cut into pieces
// as a serial driver may deliver them. What it sends back is whole messages.

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "tools/emu/virtual_device.h"

using namespace qsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    emu::BusSetup setup;
    setup.units.push_back({0, 105, "FUZZ UNIT", true});
    setup.units.push_back({3, 105, "", false});
    setup.wiggleMs = 50;
    emu::VirtualBus bus(setup);
    int64_t now = 0;
    size_t at = 0;
    while (at < size) {
        // The first byte of each piece says how long the piece is.
        const size_t n = std::min<size_t>(size - at, 1 + data[at] % 64);
        bus.receive(data + at, n, now);
        at += n;
        now += 7;
        bus.advance(now);
        const std::vector<uint8_t> out = bus.takeOutput();
        if (!out.empty()) {
            FUZZ_CHECK(out.front() == 0xF0);
            FUZZ_CHECK(out.back() == 0xF7);
        }
    }
    return 0;
}

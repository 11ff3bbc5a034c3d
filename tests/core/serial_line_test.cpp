// A half-duplex line whose driver has no RS-485 mode: the program switches
// the transmitter through RTS around every write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/transport.h"

namespace qsr {
namespace {

// Records what is done to the line, in order.
struct FakeLine : RtsSwitchedLine {
    std::vector<std::string> steps;
    int take = -1;  // bytes the driver takes (-1: all)
    bool setRts(bool high) override {
        steps.push_back(high ? "rts high" : "rts low");
        return true;
    }
    int writeOut(const uint8_t*, int length, int limitMs) override {
        steps.push_back("write " + std::to_string(length) + " within " + std::to_string(limitMs));
        return take < 0 ? length : take;
    }
    void drainOut() override { steps.push_back("drain"); }
};

TEST(SerialLine, RtsIsRaisedForEachWriteAndLoweredOnceTheBytesHaveLeft) {
    const uint8_t msg[8] = {0xF0, 0x00, 0x20, 0x32, 0x20, 0x0E, 0x40, 0xF7};
    struct Case {
        const char* name;
        int take;
        int written;
    } cases[] = {
        {"whole write", -1, 8},
        {"short write: the bus is freed all the same", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLine line;
        line.take = c.take;
        EXPECT_EQ(WriteWithRtsRaised(line, msg, 8), c.written);
        EXPECT_EQ(line.steps, (std::vector<std::string>{"rts high", "write 8 within 1008", "drain", "rts low"}));
    }
    FakeLine idle;
    EXPECT_EQ(WriteWithRtsRaised(idle, msg, 0), 0);
    EXPECT_TRUE(idle.steps.empty()) << "nothing to send: the bus stays free";
}

}  // namespace
}  // namespace qsr

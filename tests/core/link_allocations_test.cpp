// While linked, the editor's steady traffic - status replies, parameter
// reports of the unit, edits going out with their status request - must not
// touch the heap: every message would otherwise allocate, many times a
// second, for as long as the editor runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link/comm_log.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"

// Allocation counting: every global operator new goes through here.
#include "core/allocation_counter.h"

namespace qsr {
namespace {

// A line with fixed buffers: what the unit says is put in by the test, what
// the editor writes is kept (the last message) and counted. Never allocates.
class FixedLine : public Transport {
public:
    bool open(int) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int bytesWaiting() override { return static_cast<int>(inLen_ - inPos_); }
    int read(uint8_t* buffer, int max) override {
        const size_t n = std::min(inLen_ - inPos_, static_cast<size_t>(std::max(max, 0)));
        std::memcpy(buffer, in_.data() + inPos_, n);
        inPos_ += n;
        return static_cast<int>(n);
    }
    int write(const uint8_t* data, int length) override {
        ++writes;
        lastLength = std::min(static_cast<size_t>(length), last.size());
        std::memcpy(last.data(), data, lastLength);
        return length;
    }
    void Put(const wire::Bytes& bytes) {
        if (inPos_ == inLen_) inPos_ = inLen_ = 0;
        std::memcpy(in_.data() + inLen_, bytes.data(), bytes.size());
        inLen_ += bytes.size();
    }
    int writes = 0;
    std::array<uint8_t, 1024> last{};
    size_t lastLength = 0;

private:
    bool open_ = false;
    std::array<uint8_t, 8192> in_{};
    size_t inLen_ = 0, inPos_ = 0;
};

// A status sink that keeps what a window would show.
struct Panel : StatusSink {
    int levels = 0;
    std::string freeText;
    void setLevel(int, int) override { ++levels; }
    void setStatusText(int panel, const std::string& text) override {
        if (panel == 0) freeText = text;
    }
};

struct Linked {
    Linked() : session(model, line, timers, prompter, log) {
        session.setStatusSink(&panel);
        session.port().setSelectedPort(1);
        session.current().deviceNumber = 0;
        EXPECT_TRUE(session.port().OpenPort());
        model.SetLinkState(LINK_LINKED);
        model.ApplyOutputMode();
        model.ProcessChanges();
        model.DiscardSends();
    }
    // One main-timer tick, with the status reply to its request arriving
    // before the next: the steady state of a linked editor.
    void Tick() {
        session.MainTick(true, false);
        session.vuTimer().stop();
    }
    Model model;
    FixedLine line;
    SimTimerPort timers;
    ScriptedPrompter prompter;
    CommLog log{std::string()};  // no file; lines still formatted
    Panel panel;
    LinkSession session;
};

wire::Bytes Status(int freeProcessing, int level) {
    uint8_t s[16] = {};
    for (int i = 0; i < 9; ++i) s[i] = static_cast<uint8_t>(level & 7);
    s[13] = static_cast<uint8_t>(freeProcessing);
    return wire::BuildStatus(0, s);
}

TEST(LinkAllocations, SteadyTrafficWhileLinkedAllocatesNothing) {
    // The messages of each case are built beforehand; only receiving and
    // applying them, or editing and sending, is counted.
    const wire::Bytes statuses[] = {Status(40, 3), Status(41, 5), Status(41, 1), Status(57, 7)};
    const wire::Bytes reports[] = {
        wire::BuildParams(0, std::array{wire::ParamEntry{5, ctl::Gain, 120}}),
        wire::BuildParams(0, std::array{wire::ParamEntry{6, ctl::LimThres, 30}, wire::ParamEntry{1, ctl::Gain, 99},
                                        wire::ParamEntry{7, ctl::LPFreq, 77}}),
        wire::BuildParams(0, std::array{wire::ParamEntry{99, 1, 5}}),  // unknown module: skipped
    };
    struct Case {
        const char* name;
        std::function<void(Linked&, int round)> step;
        std::function<void(Linked&)> check;  // the step did its work
    } cases[] = {
        {"a status reply received and applied",
         [&](Linked& l, int round) {
             l.line.Put(statuses[round % 4]);
             l.session.PollReceive();
         },
         [](Linked& l) {
             EXPECT_GT(l.panel.levels, 0);
             EXPECT_EQ(l.panel.freeText, "Free EQ Processing : 57 %");
         }},
        {"parameter reports of the unit received and applied",
         [&](Linked& l, int round) {
             l.line.Put(reports[round % 3]);
             l.session.PollReceive();
             l.Tick();
         },
         [](Linked& l) {
             EXPECT_EQ(l.model.output(1).value(ctl::LimThres), 30);
             EXPECT_EQ(l.model.input(0).value(ctl::Gain), 99);
         }},
        {"an edit sent while linked, with its status request",
         [](Linked& l, int round) {
             l.model.output(0).control(ctl::Gain).SetFromView(100 + round % 50);
             l.model.output(2).control(ctl::LPFreq).SetFromView(60 + round % 30);  // stereo link + ring
             l.model.input(1).control(ctl::Mute).Toggle();
             l.Tick();
         },
         [](Linked& l) {
             // The last write of a tick is its status request; parameters went before.
             EXPECT_EQ(l.line.last[6], wire::SYS_EX_STATUS_REQUEST);
             EXPECT_GT(l.line.writes, 100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Linked l;
        // A few rounds first: what is made once per session (a text's room)
        // is not what this counts.
        for (int round = 0; round < 8; ++round) c.step(l, round);
        const std::size_t before = g_allocations;
        for (int round = 8; round < 200; ++round) c.step(l, round);
        EXPECT_EQ(g_allocations - before, 0u);
        c.check(l);
    }
}

// The in-place builders put the same bytes on the wire as the ones that
// return a vector.
TEST(LinkAllocations, SentMessagesAreByteForByteTheSame) {
    Linked l;
    const wire::ParamEntry entries[] = {{5, 2, 1234}, {0, 5, 3}, {11, 127, 0x3FFF}};
    ASSERT_TRUE(l.session.sender().SendParams(entries));
    EXPECT_EQ(wire::Bytes(l.line.last.begin(), l.line.last.begin() + l.line.lastLength),
              wire::BuildParams(0, entries));
    for (auto [dyn, lim] : {std::pair{-2, -2}, {0, -1}, {2, 5}}) {
        ASSERT_TRUE(l.session.sender().SendStatusRequest(dyn, lim));
        EXPECT_EQ(wire::Bytes(l.line.last.begin(), l.line.last.begin() + l.line.lastLength),
                  wire::BuildStatusRequest(0, dyn, lim));
    }
}

}  // namespace
}  // namespace qsr

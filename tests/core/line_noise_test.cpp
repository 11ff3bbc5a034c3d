// 64 KiB of random bytes arriving at a linked editor - the whole receive
// side: parser, session, incoming handling, transfer engine - in one piece
// and byte by byte. Noise changes nothing: no setting, no preset, no lock,
// no status figure, no run, no byte sent; and a real message afterwards is
// taken as always.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"

namespace qsr {
namespace {

using wire::Bytes;

struct Editor {
    Editor() : banks(model), session(model, line, timers, prompter, log), engine(session, banks, prompter) {
        log.setKeepLines(true);
        session.port().setSelectedPort(1);
        session.current().deviceNumber = 0;
        session.current().id = 105;
        EXPECT_TRUE(session.port().OpenPort());
        model.SetLinkState(LINK_LINKED);
        model.ApplyOutputMode();
        model.ProcessChanges();
        model.DiscardSends();
    }
    Bytes Image(int kind, int target) {
        TransferRecord rec;
        rec.kind = kind;
        rec.target = target;
        BuildChunk(rec, banks);
        return Bytes(rec.buffer.begin(), rec.buffer.begin() + rec.length);
    }
    // Everything noise must leave alone.
    struct State {
        Bytes set, internal, card;
        int lock, freeProcessing, errorReason, linkState;
        bool changes, send;
        friend bool operator==(const State&, const State&) = default;
    };
    State Now() {
        return {Image(kKindSet, kTargetNoSync), Image(kKindPresetBank, kTargetNoSync),
                Image(kKindPresetBank, kTargetDisk), model.DeviceLock, session.status().freeProcessing,
                session.status().errorReason, model.linkState(), model.HasChanges(), model.HasSend()};
    }

    Model model;
    Banks banks;
    MemoryTransport line;
    SimTimerPort timers;
    ScriptedPrompter prompter;
    CommLog log{std::string()};
    LinkSession session;
    SyncEngine engine;
};

Bytes Noise(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// 64 KiB of messages in our frame that no unit would send to an editor that
// is not searching and not transferring: every command with random 7-bit
// bodies, parameters and status with counts that do not match their length.
Bytes MalformedMessages(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    const uint8_t commands[] = {0x00, 0x04, 0x10, 0x11, 0x12, 0x20, 0x22, 0x25, 0x3F, 0x40, 0x44, 0x50, 0x52, 0x7F};
    Bytes out;
    while (out.size() < size) {
        const uint8_t cmd = commands[rng() % std::size(commands)];
        Bytes body(rng() % 40);
        for (auto& b : body) b = static_cast<uint8_t>(rng() & 0x7F);
        if ((cmd == 0x20 || cmd == 0x04) && !body.empty()) {
            // A count that does not fit the length.
            const size_t fits = cmd == 0x20 ? (body.size() - 1) / 4 : body.size() - 1;
            body[0] = static_cast<uint8_t>((fits + 1 + rng() % 5) & 0x7F);
            if ((cmd == 0x20 && 4u * body[0] == body.size() - 1) || (cmd == 0x04 && body[0] == body.size() - 1))
                body[0] = static_cast<uint8_t>(body[0] + 1);
        }
        const Bytes m = wire::Frame(static_cast<uint8_t>(rng() % 16), cmd, body);
        out.insert(out.end(), m.begin(), m.end());
    }
    out.resize(size);
    return out;
}

TEST(LineNoise, SixtyFourKiBOfRandomBytesChangeNothing) {
    enum class Pieces { One, ByteByByte, Odd };
    struct Case {
        const char* name;
        Pieces pieces;
        uint32_t seed;
        bool framed;  // malformed messages in our frame instead of plain noise
    } cases[] = {
        {"in one piece", Pieces::One, 1, false},
        {"byte by byte", Pieces::ByteByByte, 2, false},
        {"in pieces of odd sizes", Pieces::Odd, 3, false},
        {"framed, in one piece", Pieces::One, 4, true},
        {"framed, byte by byte", Pieces::ByteByByte, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        const Editor::State before = e.Now();
        const Bytes noise = c.framed ? MalformedMessages(c.seed, 64 * 1024) : Noise(c.seed, 64 * 1024);
        std::mt19937 rng(c.seed);
        size_t at = 0;
        while (at < noise.size()) {
            size_t n = noise.size() - at;
            if (c.pieces == Pieces::ByteByByte) n = 1;
            if (c.pieces == Pieces::Odd) n = std::min(n, size_t{1} + rng() % 700);
            e.line.inject(std::span(noise.data() + at, n));
            at += n;
            // One pass per arrival, as CommTimer and the read notification run them.
            while (e.line.inputSize() > 0) e.session.PollReceive();
        }
        e.timers.advance(10000);  // any wait the noise might have started runs out
        EXPECT_TRUE(e.Now() == before);
        EXPECT_TRUE(e.line.written.empty()) << "the editor answered noise";
        // Identity replies outside a search are only listed, one entry per
        // device number at most; the unit addressed stays the same.
        EXPECT_LE(e.session.discovery().entries().size(), 16u);
        EXPECT_EQ(e.session.current().deviceNumber, 0);
        EXPECT_EQ(e.session.current().id, 105);
        EXPECT_FALSE(e.engine.active());
        EXPECT_TRUE(e.prompter.asked.empty());
        EXPECT_FALSE(e.session.DialogTimersRunning());
        EXPECT_TRUE(std::none_of(e.log.lines().begin(), e.log.lines().end(),
                                 [](const std::string& l) { return l.rfind("modix", 0) == 0; }));
        EXPECT_FALSE(e.log.lines().empty()) << "the noise was seen and logged";

        // The next real message is taken at once.
        const wire::ParamEntry gain{5, static_cast<uint8_t>(ctl::Gain), 77};
        e.line.inject(wire::BuildParams(0, std::span(&gain, 1)));
        e.session.PollReceive();
        EXPECT_EQ(e.model.output(0).value(ctl::Gain), 77);
    }
}

}  // namespace
}  // namespace qsr

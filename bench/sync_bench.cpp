// Time of a full backup (card bank, internal bank, current settings) over a
// simulated half-duplex line at 38400 baud, against the virtual unit, in
// simulated time. The figure that matters is the counter "ratio": the time
// from the first request to the last block, divided by the time all bytes of
// the dialogue need on the wire. Two ways of running the receive pass:
//   /0: only on the 50 ms tick;
//   /1: also as soon as bytes arrive (what the editor does).

#include <benchmark/benchmark.h>

#include <deque>

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"

namespace {

using namespace qsr;

constexpr double kBaud = 38400.0;
constexpr double kByteMs = 10.0 * 1000.0 / kBaud;  // start, 8 data, stop bit

// One half-duplex line: a byte is available at the far end when its last bit
// has gone out; both directions share the line.
struct Line {
    struct Byte {
        double at;
        uint8_t b;
    };
    double free = 0;
    std::deque<Byte> toUnit, toEditor;
    size_t bytes = 0;
    void Put(std::deque<Byte>& q, const uint8_t* data, size_t n, double now) {
        double t = std::max(free, now);
        for (size_t i = 0; i < n; ++i) q.push_back({t += kByteMs, data[i]});
        free = t;
        bytes += n;
    }
    static std::vector<uint8_t> Take(std::deque<Byte>& q, double now) {
        std::vector<uint8_t> out;
        while (!q.empty() && q.front().at <= now) {
            out.push_back(q.front().b);
            q.pop_front();
        }
        return out;
    }
};

// A unit with full banks: every slot of both banks filled.
emu::BusSetup FullUnit() {
    Model m;
    Banks b(m);
    LoadFactoryBank(b);
    int filled = 0;
    while (filled < kSlotsPerBank && !b.slot(kBankInternal, filled).empty) ++filled;
    for (int n = 0; n < kSlotsPerBank; ++n) {
        if (n >= filled) b.CopySlot(n, n % filled);
        b.CopySlot(kSlotsPerBank + n, n % filled);
    }
    auto chunk = [&](int target) {
        TransferRecord rec;
        rec.kind = kKindPresetBank;
        rec.target = target;
        BuildChunk(rec, b);
        return std::vector<uint8_t>(rec.buffer.begin(), rec.buffer.begin() + rec.length);
    };
    emu::BusSetup s;
    s.units.push_back(emu::UnitSetup{0, 105, "BENCH", true});
    s.cardPresets = chunk(kTargetDisk);
    s.internalPresets = chunk(kTargetNoSync);
    return s;
}

void BM_BackupOverA38400BaudLine(benchmark::State& state) {
    const bool passOnArrival = state.range(0) != 0;
    const emu::BusSetup setup = FullUnit();
    double ratio = 0, simulatedMs = 0, wireMs = 0;
    for (auto _ : state) {
        Model editor;
        Banks banks(editor);
        MemoryTransport editorEnd;
        SimTimerPort timers;
        ScriptedPrompter prompter;
        CommLog log{std::string()};
        emu::VirtualBus bus(setup);
        LinkSession session(editor, editorEnd, timers, prompter, log);
        SyncEngine engine(session, banks, prompter);
        session.current() = DeviceRecord{105, 0, "DEV0069M00C01", "BENCH"};
        session.port().setSelectedPort(1);
        session.port().OpenPort();
        engine.setMedium(1);
        Line line;
        size_t seen = 0;
        double lastBlockAt = 0;
        auto pump = [&](double now) {
            while (seen < editorEnd.written.size()) {
                const auto& m = editorEnd.written[seen++];
                line.Put(line.toUnit, m.data(), m.size(), now);
            }
            const auto atUnit = Line::Take(line.toUnit, now);
            if (!atUnit.empty()) bus.receive(atUnit.data(), atUnit.size(), static_cast<int64_t>(now));
            const auto reply = bus.takeOutput();
            if (!reply.empty()) line.Put(line.toEditor, reply.data(), reply.size(), now);
            const auto atEditor = Line::Take(line.toEditor, now);
            if (!atEditor.empty()) {
                lastBlockAt = now;
                editorEnd.inject(atEditor);
                if (passOnArrival) session.PollReceive();
            }
        };
        const double start = static_cast<double>(timers.nowMs());
        engine.StartRun(SyncEngine::ToPcRun(kDataSetAll));
        for (int guard = 0; guard < 600000 && engine.active(); ++guard) {
            pump(static_cast<double>(timers.nowMs()));
            timers.advance(1);
        }
        if (engine.active() || !prompter.asked.empty()) state.SkipWithError("backup did not complete");
        simulatedMs = lastBlockAt - start;
        wireMs = static_cast<double>(line.bytes) * kByteMs;
        ratio = simulatedMs / wireMs;
    }
    state.counters["ratio"] = ratio;
    state.counters["simulated_ms"] = simulatedMs;
    state.counters["wire_ms"] = wireMs;
}
BENCHMARK(BM_BackupOverA38400BaudLine)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

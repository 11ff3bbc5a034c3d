// The remote-control server's tick over a system of units: what one tick
// (every 50 ms) costs with N units, 8 subscribers with meters, a group of
// every unit and a fade under way, while each unit's meters move and one
// control changes on a front panel. At 20 ticks a second, 2.5 ms a tick is
// 5 % of one core.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "control/control_server.h"
#include "control/control_system.h"
#include "core/fake_control_host.h"

namespace {

using namespace qsr;
using namespace qsr::control;

void BM_ControlServerTickOfUnits(benchmark::State& state) {
    const int units = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<FakeHost>> hosts;
    ControlSystem system;
    std::vector<std::string> members;
    std::string error;
    for (int i = 0; i < units; ++i) {
        hosts.push_back(std::make_unique<FakeHost>());
        hosts.back()->m.SetLinkState(LINK_LINKED);
        hosts.back()->m.ProcessChanges();
        const std::string name = "unit" + std::to_string(i + 1);
        if (!system.AddUnit(name, *hosts.back(), "", error)) state.SkipWithError(error.c_str());
        members.push_back(name);
    }
    if (!system.AddGroup("all", members, error)) state.SkipWithError(error.c_str());
    ControlServer server(system);
    std::size_t bytes = 0;
    for (int s = 0; s < 8; ++s) {
        const ClientId c = server.OpenJsonClient([&bytes](const std::string& t) { bytes += t.size(); });
        server.OnJson(c, R"({"command":"subscribe","meters":true})");
    }
    const ClientId c = server.OpenJsonClient([](const std::string&) {});
    if (state.range(1)) server.OnJson(c, R"({"command":"fade","path":"group/all/gain","value":-60,"seconds":600})");
    int64_t now = 0;
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        for (auto& h : hosts) {
            h->meter.levels[tick % 9] = tick % 8;
            h->m.ProcessChanges();
            h->m.DiscardSends();
        }
        hosts[static_cast<std::size_t>(tick) % hosts.size()]->m.control(kFirstOutputModix, ctl::Delay)->SetFromDevice(tick % 100);
        now += 50;
        server.Tick(now);
    }
    state.counters["event_bytes_per_tick"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ControlServerTickOfUnits)->Args({1, 1})->Args({4, 1})->Args({16, 1})->Args({16, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

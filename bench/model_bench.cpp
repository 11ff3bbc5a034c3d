// Cost of the model's change machinery: a burst of edits as a busy editing
// session produces between two timer ticks, then one ProcessChanges and the
// drain of the send list.

#include <benchmark/benchmark.h>

#include "model/model.h"

namespace {

using namespace qsr;

struct NullView : ControlView {
    int last = 0;
    void Update(int value) override { last = value; }
};

// Configuration 1 (stereo links and crossover rings in place), linked to a
// device so every edit also goes through the send list.
void PrepareLinkedModel(Model& m) {
    m.SetLinkState(LINK_LINKED);
    m.ApplyOutputMode();
    m.setup().control(setupctl::DelayLink).SetValue(1, REASON_USER);
    m.ProcessChanges();
    m.DiscardSends();
}

void BM_ModelEditBurst(benchmark::State& state) {
    Model m;
    PrepareLinkedModel(m);
    NullView views[kModuleCount];
    for (int modix = 1; modix <= 10; ++modix) m.module(modix)->control(ctl::Gain).view = &views[modix];
    const int moves = static_cast<int>(state.range(0));
    int round = 0;
    int64_t sent = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < moves; ++i) {
            // Faders dragged through many values, EQ points, crossover and delay
            // controls that reach partners and rings.
            m.module(1 + i % 10)->control(ctl::Gain).SetFromView(100 + (round + i) % 100);
            m.input(i % 4).control(ctl::BandGain(i % 9)).SetFromView(140 + (round + i) % 20);
            m.output(i % 6).control(ctl::LPFreq).SetFromView(100 + (round + i) % 50);
            m.output(i % 6).control(ctl::Delay).SetFromView((round + i) % 200);
        }
        m.ProcessChanges();
        while (m.TakeSend()) ++sent;
    }
    state.counters["sent/iter"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * moves * 4);
}
BENCHMARK(BM_ModelEditBurst)->Arg(1)->Arg(50)->Arg(500);

void BM_ModelApplyOutputMode(benchmark::State& state) {
    Model m;
    m.SetLinkState(LINK_LINKED);
    int mode = 0;
    for (auto _ : state) {
        m.setup().control(setupctl::OpMode).SetValue(mode, REASON_USER);
        mode = (mode + 1) % 4;
        m.ApplyOutputMode();
        m.ProcessChanges();
        m.DiscardSends();
    }
}
BENCHMARK(BM_ModelApplyOutputMode);

}  // namespace

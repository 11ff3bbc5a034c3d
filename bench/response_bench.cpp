// The response arithmetic alone, without painting: what a Display graph, an
// EQ graph and a crossover graph cost to compute.

#include <benchmark/benchmark.h>

#include "editors/response.h"
#include "model/model.h"

namespace {

// Six outputs, nine active bands each (all three kinds, both slopes), EQ on,
// crossovers on with different filter types.
void SetUpBusyOutputs(qsr::Model& model) {
    using namespace qsr;
    for (int j = 0; j < kOutputCount; ++j) {
        Module& m = model.output(j);
        m.control(ctl::EqOn).value = 1;
        m.control(ctl::LastBand).value = 8;
        for (int b = 0; b < ctl::BandCount; ++b) {
            m.control(ctl::BandFreq(b)).value = 10 + 35 * b;
            m.control(ctl::BandQ(b)).value = 10 + 3 * b;
            m.control(ctl::BandGain(b)).value = b % 2 ? 100 + 10 * b : 200 - 10 * b;
            m.control(ctl::BandKind(b)).value = b % 3;
            m.control(ctl::BandSlope(b)).value = b % 2;
        }
        m.control(ctl::HPType).value = 1 + (j * 2) % 10;
        m.control(ctl::LPType).value = 1 + (j * 3 + 5) % 10;
        m.control(ctl::HPFreq).value = 40 * j;
        m.control(ctl::LPFreq).value = 80 + 40 * j;
    }
}

void BM_ResponseDisplayGraph(benchmark::State& state) {
    qsr::Model model;
    SetUpBusyOutputs(model);
    qsr::DisplayGraphRows rows;
    qsr::BandCurves scratch;
    for (auto _ : state) {
        qsr::ComputeDisplayRows(model, rows, scratch);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ResponseDisplayGraph)->Unit(benchmark::kMicrosecond);

// The same graph from the Display page's cache, side by side with the cold
// figure above: nothing changed since the last paint (every curve cached),
// and one band of one output edited before each paint (that band's curve
// computed again, the other 53 bands and the six crossovers cached).
void BM_ResponseDisplayGraphCached(benchmark::State& state) {
    qsr::Model model;
    SetUpBusyOutputs(model);
    qsr::DisplayGraphRows rows;
    qsr::ResponseCache cache;
    cache.DisplayRows(model, rows);
    for (auto _ : state) {
        cache.DisplayRows(model, rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ResponseDisplayGraphCached)->Unit(benchmark::kMicrosecond);

void BM_ResponseDisplayGraphAfterBandEdit(benchmark::State& state) {
    qsr::Model model;
    SetUpBusyOutputs(model);
    qsr::DisplayGraphRows rows;
    qsr::ResponseCache cache;
    cache.DisplayRows(model, rows);
    int& gain = model.output(2).control(qsr::ctl::BandGain(4)).value;
    int step = 0;
    for (auto _ : state) {
        gain = 60 + (step++ % 200);
        cache.DisplayRows(model, rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ResponseDisplayGraphAfterBandEdit)->Unit(benchmark::kMicrosecond);

void BM_ResponseEqGraph(benchmark::State& state) {
    qsr::Model model;
    SetUpBusyOutputs(model);
    qsr::BandCurves curves;
    qsr::GraphRows rows{};
    for (auto _ : state) {
        qsr::ComputeBandCurves(model.output(0), curves);
        qsr::SummedEqRows(curves.InUse(), rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ResponseEqGraph)->Unit(benchmark::kMicrosecond);

void BM_ResponseCrossoverGraph(benchmark::State& state) {
    qsr::GraphRows rows{};
    for (auto _ : state) {
        // Six outputs of one source, each But 48 / L-R 48: the most sections.
        for (int j = 0; j < qsr::kOutputCount; ++j) {
            qsr::CrossoverRows({qsr::kButterworth48, 40 * j, qsr::kLinkwitzRiley48, 80 + 40 * j}, rows);
            benchmark::DoNotOptimize(rows);
        }
    }
}
BENCHMARK(BM_ResponseCrossoverGraph)->Unit(benchmark::kMicrosecond);

}  // namespace

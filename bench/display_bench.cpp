// Repaint of the Display page graph: six outputs with nine active EQ bands
// each and both crossover filters on, painted into an image the size of the
// paint box. This is what one repaint of the page costs on the GUI thread
// (the curves come from the graph's cache; nothing changed between paints).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "bench_support.h"
#include "model/model.h"
#include "widgets/response_graph.h"

namespace {

// Every output: EQ on, nine bands with gains, all three band kinds, and a
// band-pass crossover of its own.
void busyModel(qsr::Model& model) {
    using namespace qsr;
    for (int j = 0; j < kOutputCount; ++j) {
        Module& out = model.output(j);
        out.control(ctl::Source).SetQuiet(j % 4, 0);
        out.control(ctl::EqOn).SetQuiet(1, 0);
        out.control(ctl::LastBand).SetQuiet(8, 0);
        for (int b = 0; b < ctl::BandCount; ++b) {
            out.control(ctl::BandFreq(b)).SetQuiet(20 + 33 * b + 3 * j, 0);
            out.control(ctl::BandQ(b)).SetQuiet(10 + 3 * b, 0);
            out.control(ctl::BandGain(b)).SetQuiet(b % 2 ? 150 + 40 + 5 * j : 150 - 60 + 4 * b, 0);
            out.control(ctl::BandKind(b)).SetQuiet(b == 0 ? 0 : (b == 8 ? 2 : 1), 0);
            out.control(ctl::BandSlope(b)).SetQuiet(b % 2, 0);
        }
        out.control(ctl::HPType).SetQuiet(1 + j, 0);
        out.control(ctl::HPFreq).SetQuiet(30 + 40 * j, 0);
        out.control(ctl::LPType).SetQuiet(10 - j, 0);
        out.control(ctl::LPFreq).SetQuiet(120 + 35 * j, 0);
    }
}

using BenchChart = qsr::bench::Painted<qsr::ChartDisplay>;

void BM_DisplayRepaint(benchmark::State& state) {
    qsr::bench::App();
    qsr::Model model;
    busyModel(model);
    BenchChart chart;
    chart.setModel(&model);
    QImage image(qsr::kGraphWidth, qsr::kGraphHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        chart.paintInto(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DisplayRepaint)->Unit(benchmark::kMicrosecond);

// The same after one band of one output changed: that band's curve is
// computed again, everything else comes from the cache.
void BM_DisplayRepaintAfterBandEdit(benchmark::State& state) {
    qsr::bench::App();
    qsr::Model model;
    busyModel(model);
    BenchChart chart;
    chart.setModel(&model);
    QImage image(qsr::kGraphWidth, qsr::kGraphHeight, QImage::Format_RGB32);
    qsr::ModuleControl& gain = model.output(2).control(qsr::ctl::BandGain(4));
    int step = 0;
    for (auto _ : state) {
        gain.SetQuiet(60 + (step++ % 200), 0);
        QPainter p(&image);
        chart.paintInto(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DisplayRepaintAfterBandEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

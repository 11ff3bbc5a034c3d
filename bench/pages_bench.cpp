// Repaints of the X-Over and EQ graphs and one step of an EQ handle drag,
// on the pages as the editor builds them. A repaint computes only the curves
// whose controls changed (none, when the settings stand still) and draws;
// a drag step moves one band: the model takes the new frequency and gain,
// the page follows (texts, handle), the band's curve is computed again and
// the graph is painted.
//
// Allocations are counted over each timed loop and reported per iteration
// ("allocs"), so a change that starts allocating on these paths shows up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "bench_support.h"
#include "core/allocation_counter.h"
#include "editors/measurement_store.h"
#include "model/model.h"
#include "model/screens.h"
#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "widgets/page_graphs.h"

namespace {

using qsr::bench::Painted;

// All six outputs fed from input A (the crossover graph's fullest group),
// each with its own band-pass of steep filters and nine EQ bands; the
// inputs with nine bands too.
void busyModel(qsr::Model& model) {
    using namespace qsr;
    for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix) {
        Module& m = *model.module(modix);
        const int j = modix - 1;
        m.control(ctl::EqOn).SetQuiet(1, 0);
        m.control(ctl::LastBand).SetQuiet(8, 0);
        for (int b = 0; b < ctl::BandCount; ++b) {
            m.control(ctl::BandFreq(b)).SetQuiet(20 + 33 * b + 3 * j, 0);
            m.control(ctl::BandQ(b)).SetQuiet(10 + 3 * b, 0);
            m.control(ctl::BandGain(b)).SetQuiet(b % 2 ? 190 + 5 * j : 90 + 4 * b, 0);
            m.control(ctl::BandKind(b)).SetQuiet(b == 0 ? 0 : (b == 8 ? 2 : 1), 0);
            m.control(ctl::BandSlope(b)).SetQuiet(b % 2, 0);
        }
        if (!IsOutputModix(modix)) continue;
        const int o = modix - kFirstOutputModix;
        m.control(ctl::Source).SetQuiet(0, 0);
        m.control(ctl::HPType).SetQuiet(o == 0 ? kButterworth48 : kLinkwitzRiley48, 0);
        m.control(ctl::LPType).SetQuiet(o == 5 ? kBessel24 : kButterworth48, 0);
        m.control(ctl::HPFreq).SetQuiet(10 + 50 * o, 0);
        m.control(ctl::LPFreq).SetQuiet(60 + 50 * o, 0);
    }
}

// Reports the allocations made while it lives (the timed loop) per
// iteration, as the counter "allocs".
class CountAllocations {
public:
    explicit CountAllocations(benchmark::State& state) : state_(state), before_(g_allocations.load()) {}
    ~CountAllocations() {
        state_.counters["allocs"] =
            benchmark::Counter(double(g_allocations.load() - before_), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    std::size_t before_;
};

// Paints the graph into an image of the paint box's size, once per iteration.
template <typename Graph>
void PaintLoop(benchmark::State& state, Painted<Graph>& graph) {
    QImage image(qsr::kGraphWidth, qsr::kGraphHeight, QImage::Format_RGB32);
    CountAllocations count(state);
    for (auto _ : state) {
        QPainter p(&image);
        graph.paintInto(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

struct Editor {
    QApplication& application = qsr::bench::App();  // before any widget
    qsr::Model model;
    qsr::Screens screens{model};
    QWidget window;
    Editor() {
        qsr::BuildScreens(screens);
        busyModel(model);
        model.ProcessChanges();
    }
};

void BM_XOverRepaint(benchmark::State& state) {
    Editor e;
    Painted<qsr::CrossoverGraph> graph;
    graph.setModel(&e.model);
    graph.setSelected(2);
    PaintLoop(state, graph);
}
BENCHMARK(BM_XOverRepaint)->Unit(benchmark::kMicrosecond);

void BM_EqRepaint(benchmark::State& state) {
    Editor e;
    Painted<qsr::EqGraph> graph;
    graph.setModel(&e.model);
    graph.setChannel(qsr::kFirstOutputModix + 2);
    graph.setSelectedBand(4);
    PaintLoop(state, graph);
}
BENCHMARK(BM_EqRepaint)->Unit(benchmark::kMicrosecond);

// The same with one measurement loaded (a point every 1/48 octave from 10 Hz
// to 24 kHz) and shown with the channel's EQ and crossover applied: the
// channel's response is worked out again on every paint.
void BM_EqRepaintWithOverlay(benchmark::State& state) {
    Editor e;
    qsr::MeasurementStore store;
    qsr::Measurement m;
    for (double f = 10.0; f <= 24000.0; f *= std::pow(2.0, 1.0 / 48)) m.points.push_back({f, -3.0 + std::sin(f / 300.0), 0.0});
    store.Add(qsr::kFirstOutputModix + 2, "bench", std::move(m));
    store.showApplied = true;
    Painted<qsr::EqGraph> graph;
    graph.setModel(&e.model);
    graph.setChannel(qsr::kFirstOutputModix + 2);
    graph.setSelectedBand(4);
    graph.setMeasurements(&store);
    PaintLoop(state, graph);
}
BENCHMARK(BM_EqRepaintWithOverlay)->Unit(benchmark::kMicrosecond);

// The page as the editor has it, shown for output 3, band 5 grabbed.
struct EqDragRig : Editor {
    qsr::EqPage* page = nullptr;
    Painted<qsr::EqGraph> graph;
    QImage image{qsr::kGraphWidth, qsr::kGraphHeight, QImage::Format_RGB32};
    EqDragRig() {
        page = new qsr::EqPage(&window, model, screens);
        page->SelectChannel(6);  // output 3
        page->SelectBand(4);
        model.ProcessChanges();
        page->EqDragging = true;
        graph.setModel(&model);
        graph.setChannel(qsr::kFirstOutputModix + 2);
        graph.setSelectedBand(4);
    }
};

// Pointer positions of a drag across the graph and back.
int DragColumn(int step) { return 40 + (step * 7) % 300; }
int DragRow(int step) { return 20 + (step * 5) % 140; }

// One drag step on the page: frequency and gain of the band through the
// page (texts, handle, model, send list), the change carried out, the
// graph painted.
void BM_EqDragStep(benchmark::State& state) {
    EqDragRig r;
    int step = 0;
    CountAllocations count(state);
    for (auto _ : state) {
        r.page->ApplyFrequency(qsr::ColumnFrequencyIndex(DragColumn(step)));
        r.page->ApplyGain(qsr::RowGainIndex(DragRow(step)));
        r.model.ProcessChanges();
        r.model.DiscardSends();
        QPainter p(&r.image);
        r.graph.paintInto(p);
        p.end();
        benchmark::DoNotOptimize(r.image.constBits());
        ++step;
    }
}
BENCHMARK(BM_EqDragStep)->Unit(benchmark::kMicrosecond);

// The arithmetic of one drag step alone: the model takes the values, the
// changed band's curve is computed again and the rows summed. Allocates
// nothing.
void BM_EqDragCurves(benchmark::State& state) {
    qsr::Model model;
    busyModel(model);
    qsr::ResponseCache cache;
    qsr::GraphRows rows{};
    cache.EqRows(model.output(2), rows);
    qsr::ModuleControl& freq = *model.control(qsr::kFirstOutputModix + 2, qsr::ctl::BandFreq(4));
    qsr::ModuleControl& gain = *model.control(qsr::kFirstOutputModix + 2, qsr::ctl::BandGain(4));
    int step = 0;
    CountAllocations count(state);
    for (auto _ : state) {
        freq.SetFromView(qsr::ColumnFrequencyIndex(DragColumn(step)));
        gain.SetFromView(qsr::RowGainIndex(DragRow(step)));
        model.ProcessChanges();
        cache.EqRows(model.output(2), rows);
        benchmark::DoNotOptimize(rows);
        ++step;
    }
}
BENCHMARK(BM_EqDragCurves)->Unit(benchmark::kMicrosecond);

}  // namespace

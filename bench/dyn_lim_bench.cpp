// Repaints of the Dyn 1, Dyn 2 and Limiter pages on the GUI thread, with a
// busy channel shown. BM_Dyn1Repaint, BM_Dyn2Repaint and BM_LimiterRepaint
// repaint the whole page as the screen gets it when the page is exposed:
// graph, handle, meters, boxes and labels, into an image the size of the
// page. BM_Dyn1GraphPaint paints the Dyn 1 graph box alone (what an edit or a
// device change repaints), BM_Dyn1HandleMove one move of its handle.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>

#include <memory>

#include "bench_support.h"
#include "model/model.h"
#include "model/screens.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/dyn2_page.h"
#include "ui/pages/limiter_page.h"
#include "ui/strips.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"

namespace {

// Output 2 (channel 5) with a dynamic EQ cut at work and limiters on.
struct Editor {
    QApplication& application = qsr::bench::App();  // before any widget
    qsr::Model model;
    qsr::Screens screens{model};
    QWidget window;
    qsr::ChannelStrips* strips = nullptr;

    Editor() {
        using namespace qsr;
        BuildScreens(screens);
        strips = new ChannelStrips(&window, model, screens);
        for (int j = 0; j < kOutputCount; ++j) {
            Module& out = model.output(j);
            out.control(ctl::Source).SetQuiet(j % 4, 0);
            out.control(ctl::DynEqOn).SetQuiet(1, 0);
            out.control(ctl::DynGain).SetQuiet(90 + 10 * j, 0);
            out.control(ctl::DynFreq).SetQuiet(100 + 20 * j, 0);
            out.control(ctl::DynQ).SetQuiet(15 + j, 0);
            out.control(ctl::DynThres).SetQuiet(300 + 20 * j, 0);
            out.control(ctl::Ratio).SetQuiet(j + 5, 0);
            out.control(ctl::LimOn).SetQuiet(1, 0);
            out.control(ctl::LimThres).SetQuiet(60 + 20 * j, 0);
        }
    }
    void show(int screen) {
        model.ProcessChanges();
        strips->PageShown(screen);
        strips->onSelectorClicked(5);
        model.ProcessChanges();
    }
};

// Renders the widget (a page or one graph) into an image of its size, once
// per iteration.
void RenderLoop(benchmark::State& state, QWidget* widget) {
    QImage image(widget->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Dyn1Repaint(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::Dyn1Page(&e.window, e.model, e.screens, e.strips);
    page->resize(page->minimumSize());
    e.show(qsr::SCREEN_DYN1);
    RenderLoop(state, page);
}
BENCHMARK(BM_Dyn1Repaint)->Unit(benchmark::kMicrosecond);

void BM_Dyn2Repaint(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::Dyn2Page(&e.window, e.model, e.screens, e.strips);
    page->resize(page->minimumSize());
    e.show(qsr::SCREEN_DYN2);
    page->SetMeters(20, 5, 0);
    RenderLoop(state, page);
}
BENCHMARK(BM_Dyn2Repaint)->Unit(benchmark::kMicrosecond);

void BM_LimiterRepaint(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::LimiterPage(&e.window, e.model, e.screens, e.strips);
    page->resize(page->minimumSize());
    e.show(qsr::SCREEN_LIMITER);
    page->SetMeters(30, 9);
    RenderLoop(state, page);
}
BENCHMARK(BM_LimiterRepaint)->Unit(benchmark::kMicrosecond);

// The same page in the platform style without the editor's cached panels:
// the reference for BM_LimiterRepaint.
void BM_LimiterRepaintPlainStyle(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::LimiterPage(&e.window, e.model, e.screens, e.strips);
    page->resize(page->minimumSize());
    e.show(qsr::SCREEN_LIMITER);
    page->SetMeters(30, 9);
    const auto* editorStyle = qobject_cast<QProxyStyle*>(QApplication::style());
    const std::unique_ptr<QStyle> plain(
        QStyleFactory::create(editorStyle ? editorStyle->baseStyle()->name() : QApplication::style()->name()));
    page->setStyle(plain.get());
    for (QWidget* w : page->findChildren<QWidget*>()) w->setStyle(plain.get());
    RenderLoop(state, page);
    for (QWidget* w : page->findChildren<QWidget*>()) w->setStyle(nullptr);
    page->setStyle(nullptr);
}
BENCHMARK(BM_LimiterRepaintPlainStyle)->Unit(benchmark::kMicrosecond);

void BM_Dyn1GraphPaint(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::Dyn1Page(&e.window, e.model, e.screens, e.strips);
    e.show(qsr::SCREEN_DYN1);
    RenderLoop(state, page->Chart);
}
BENCHMARK(BM_Dyn1GraphPaint)->Unit(benchmark::kMicrosecond);

// One move of the dragged Dyn 1 handle: frequency and gain to the model, the
// changed curve computed and the graph repainted.
void BM_Dyn1HandleMove(benchmark::State& state) {
    Editor e;
    auto* page = new qsr::Dyn1Page(&e.window, e.model, e.screens, e.strips);
    e.show(qsr::SCREEN_DYN1);
    QImage image(page->Chart->size(), QImage::Format_RGB32);
    const QPoint o = page->GraphOrigin();
    int step = 0;
    for (auto _ : state) {
        const int x = 40 + (step * 7) % 300;
        const int y = 30 + (step * 5) % 120;
        ++step;
        page->DragTo(o.x() + x, o.y() + y);
        page->Chart->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Dyn1HandleMove)->Unit(benchmark::kMicrosecond);

}  // namespace

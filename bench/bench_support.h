#pragma once
// What the benchmarks of widgets and graphs share: the program's one
// QApplication (in the editor's style) and a graph whose paint a benchmark
// can call.

#include <QApplication>
#include <QPainter>

#include <memory>

#include "widgets/cached_panel_style.h"

namespace qsr::bench {

// The application: created on first use, offscreen unless a platform was
// chosen.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "qsr-bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto app = std::make_unique<QApplication>(argc, argv);
        // The editor's style (src/ui/main.cpp).
        QApplication::setStyle(new CachedPanelStyle);
        return app;
    }();
    return *instance;
}

// A graph widget whose paint goes into any painter (an image of the paint
// box's size, in the benchmarks).
template <typename Graph>
class Painted : public Graph {
public:
    void paintInto(QPainter& p) {
        p.setFont(this->numberFont());
        this->paintGraph(p);
    }
};

}  // namespace qsr::bench

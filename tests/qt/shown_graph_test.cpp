// The graph of the page shown follows every change of the settings that
// changes a curve, whichever way the change came: a recall (also after its
// question), a paste, an undo, a loaded set, values from the unit.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "editors/response.h"
#include "editors/transfer_curves.h"
#include "model/model.h"
#include "ui/channel_clipboard.h"
#include "ui/display_page.h"
#include "ui/edit_history.h"
#include "ui/pages/dyn2_page.h"
#include "ui/pages/limiter_page.h"
#include "ui/main_window.h"
#include "widgets/response_graph.h"
#include "widgets/transfer_graph.h"

#include "editor_rig.h"
#include "page_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    Editor() {
        form->show();
        form->pageTabs->setCurrentIndex(PAGE_DISPLAY);
        settle();
    }
    ~Editor() { form->hide(); }
    // The event loop after an event: the main tick, the repaints.
    void settle() {
        QCoreApplication::processEvents();
        tick();
        QCoreApplication::processEvents();
    }
    ChartDisplay* chart() { return form->DisplayContent->Chart; }
    // True when the last painted curves are those of the model's settings.
    bool chartCurrent() {
        ResponseCache fresh;
        DisplayGraphRows rows{};
        fresh.DisplayRows(*model, rows);
        return rows.rows == chart()->lastRows().rows;
    }
    // Output o's (0..5) crossover somewhere else, as the user would set it.
    void editCrossover(int o, int hp) { model->control(kFirstOutputModix + o, ctl::HPFreq)->SetFromView(hp); }
};

}  // namespace

class ShownGraphTest : public QObject {
    Q_OBJECT
private slots:
    void displayGraphFollowsBulkChanges_data();
    void displayGraphFollowsBulkChanges();
    void transferGraphsFollowARecall_data();
    void transferGraphsFollowARecall();
};

void ShownGraphTest::displayGraphFollowsBulkChanges_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("recall") << "recall";
    QTest::newRow("recall after its question") << "recall asked";
    QTest::newRow("three recalls in a row") << "recalls";
    QTest::newRow("paste") << "paste";
    QTest::newRow("undo") << "undo";
    QTest::newRow("load set") << "load";
    QTest::newRow("unit values during an edit") << "unit";
}

void ShownGraphTest::displayGraphFollowsBulkChanges() {
    QFETCH(QString, path);
    Editor e;
    // Presets 10 and 11 with output 2's crossover and EQ elsewhere.
    e.editCrossover(1, 120);
    e.model->control(6, ctl::EqOn)->SetFromView(1);
    e.model->control(6, ctl::BandGain(0))->SetFromView(250);
    e.settle();
    e.app->banks->StorePreset(kBankInternal, 9);
    e.editCrossover(1, 200);
    e.settle();
    e.app->banks->StorePreset(kBankInternal, 10);
    e.editCrossover(1, 40);
    e.model->control(6, ctl::BandGain(0))->SetFromView(150);
    e.settle();
    QVERIFY(e.chartCurrent());

    if (path == "recall") {
        e.model->SetEdited(e.model->EditedFromFile = false);
        e.form->onRecallInternalPreset(9);
    } else if (path == "recall asked") {
        e.prompter.whileAsking = [&](const std::string&) { e.settle(); };
        e.prompter.answers = {Button::Yes};
        e.form->onRecallInternalPreset(9);
    } else if (path == "recalls") {
        for (int n : {9, 10, 9}) {
            e.prompter.whileAsking = [&](const std::string&) { e.settle(); };
            e.form->onRecallInternalPreset(n);
            e.settle();
            QVERIFY2(e.chartCurrent(), qPrintable(QString("after recalling %1").arg(n + 1)));
        }
    } else if (path == "paste") {
        QVERIFY(e.form->Clipboard->copy(kFirstOutputModix, CopyGroup::Crossover));
        QVERIFY(e.form->Clipboard->paste({kFirstOutputModix + 1}).ok);
    } else if (path == "undo") {
        e.editCrossover(1, 250);
        e.settle();
        e.form->History->undo();
    } else if (path == "load") {
        QTemporaryDir dir;
        const std::string file = dir.filePath("set.xpc").toStdString();
        e.editCrossover(1, 260);
        e.settle();
        e.files.answers = {file};
        e.form->onSaveSetAsTriggered();
        e.editCrossover(1, 30);
        e.settle();
        e.files.answers = {file};
        e.form->onLoadSetTriggered();
    } else if (path == "unit") {
        // The user moves output 1's gain; before the tick the unit's new
        // crossover of output 2 comes in.
        e.model->control(5, ctl::Gain)->SetFromView(120);
        e.model->control(6, ctl::HPFreq)->SetFromDevice(222);
    }
    e.settle();
    QVERIFY(e.chartCurrent());
}

static bool SameCurve(const TransferCurve& a, const TransferCurve& b) {
    if (a.hasGrey != b.hasGrey || a.count != b.count) return false;
    for (size_t i = 0; i < a.grey.size(); ++i)
        if (a.grey[i].x != b.grey[i].x || a.grey[i].y != b.grey[i].y) return false;
    for (int i = 0; i < a.count; ++i)
        if (a.points[size_t(i)].x != b.points[size_t(i)].x || a.points[size_t(i)].y != b.points[size_t(i)].y) return false;
    return true;
}

void ShownGraphTest::transferGraphsFollowARecall_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("Dyn 2") << int(PAGE_DYN2);
    QTest::newRow("Limiter") << int(PAGE_LIMITER);
}

// The dynamics and limiter graphs show the recalled channel's curve in the
// colour of its source.
void ShownGraphTest::transferGraphsFollowARecall() {
    QFETCH(int, page);
    Editor e;
    // Preset 12: input A's dynamic EQ and output 1's limiter and source elsewhere.
    auto set = [&](int modix, int mcix, int v) { e.model->control(modix, mcix)->SetFromView(v); };
    set(1, ctl::DynGain, 210);
    set(1, ctl::DynThres, 300);
    set(1, ctl::Ratio, 6);
    set(5, ctl::LimThres, 20);
    set(5, ctl::Source, 2);
    e.settle();
    e.app->banks->StorePreset(kBankInternal, 11);
    set(1, ctl::DynGain, 150);
    set(1, ctl::DynThres, 500);
    set(5, ctl::LimThres, 60);
    set(5, ctl::Source, 0);
    e.settle();
    e.form->pageTabs->setCurrentIndex(page);
    e.settle();
    e.model->SetEdited(e.model->EditedFromFile = false);
    e.form->onRecallInternalPreset(11);
    e.settle();
    if (page == PAGE_DYN2) {
        const Module& a = *e.model->module(1);
        TransferGraph* g = e.form->Dyn2Content->Dyn2Graph;
        QVERIFY(SameCurve(g->curve(), DynamicsTransferCurve(a.value(ctl::DynGain), a.value(ctl::DynThres),
                                                            a.value(ctl::Ratio))));
    } else {
        TransferGraph* g = e.form->LimiterContent->LimGraph;
        QVERIFY(SameCurve(g->curve(), LimiterTransferCurve(e.model->value(5, ctl::LimThres))));
        QCOMPARE(g->colour(), SourceColour(2));
    }
}

QTEST_MAIN(ShownGraphTest)
#include "shown_graph_test.moc"

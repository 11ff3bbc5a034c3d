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
#include "model/model.h"
#include "ui/channel_clipboard.h"
#include "ui/display_page.h"
#include "ui/edit_history.h"
#include "ui/main_window.h"
#include "widgets/response_graph.h"

#include "editor_rig.h"
#include "page_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    Editor() {
        form->show();
        form->PageControl1->setCurrentIndex(PAGE_DISPLAY);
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
        e.model->EditedFlag = e.model->EditedFromFile = false;
        e.form->RecallIntP(9);
    } else if (path == "recall asked") {
        e.prompter.whileAsking = [&](const std::string&) { e.settle(); };
        e.prompter.answers = {Button::Yes};
        e.form->RecallIntP(9);
    } else if (path == "recalls") {
        for (int n : {9, 10, 9}) {
            e.prompter.whileAsking = [&](const std::string&) { e.settle(); };
            e.form->RecallIntP(n);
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
        e.form->SaveSetAsExecute();
        e.editCrossover(1, 30);
        e.settle();
        e.files.answers = {file};
        e.form->LoadSetExecute();
    } else if (path == "unit") {
        // The user moves output 1's gain; before the tick the unit's new
        // crossover of output 2 comes in.
        e.model->control(5, ctl::Gain)->SetFromView(120);
        e.model->control(6, ctl::HPFreq)->SetFromDevice(222);
    }
    e.settle();
    QVERIFY(e.chartCurrent());
}

QTEST_MAIN(ShownGraphTest)
#include "shown_graph_test.moc"

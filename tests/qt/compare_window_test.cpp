// File > Compare With File…, Compare With Preset… and Compare With Unit…:
// the differences listed by channel and group, "Use This Value" for a row and
// for a whole channel as one undo step each, a file that cannot be read told,
// not shown, and the linked unit's settings compared without being taken.

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/scales.h"
#include "sync/transfer.h"
#include "ui/dialogs/compare_window.h"
#include "ui/edit_history.h"
#include "ui/main_window.h"
#include "bus_rig.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    void settle() {
        QCoreApplication::processEvents();
        form->onMainTick();
        QCoreApplication::processEvents();
    }
    EditHistory& history() { return *form->History; }
    CompareWindow* compareWithFile(const QString& path) {
        files.answers.push_back(path.toStdString());
        auto* action = form->findChild<QAction*>("CompareWithFile");
        if (!action) return nullptr;
        action->trigger();
        const auto windows = form->findChildren<CompareWindow*>();
        return windows.isEmpty() ? nullptr : windows.last();
    }
};

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// A set file: the start-up settings with output 1's gain and EQ and output
// 3's source changed.
QString WriteSet(const QTemporaryDir& dir) {
    Model m;
    Banks banks(m);
    m.control(kFirstOutputModix, ctl::Gain)->SetValue(100, REASON_USER);
    m.control(kFirstOutputModix, ctl::EqOn)->SetValue(1, REASON_USER);
    m.control(kFirstOutputModix, ctl::BandGain(0))->SetValue(200, REASON_USER);
    m.control(kFirstOutputModix + 2, ctl::Source)->SetValue(2, REASON_USER);
    m.ProcessChanges();
    const QString path = dir.filePath("other.xpc");
    if (SaveSetFile(banks, path.toStdString()) != kErrNone) return {};
    return path;
}

}  // namespace

class CompareWindowTest : public QObject {
    Q_OBJECT
private slots:
    void listsDifferencesByChannelAndGroup();
    void useValueForRowAndChannelAreOneUndoStepEach();
    void listFollowsUndoRedoAndLaterEdits();
    void unreadableFileIsTold();
    void presetOfTheEditorsBank();
    void linkedUnitComparedWithoutTakingItsSettings();
};

void CompareWindowTest::listsDifferencesByChannelAndGroup() {
    QTemporaryDir dir;
    Editor e;
    const QString path = WriteSet(dir);
    QVERIFY(!path.isEmpty());
    CompareWindow* w = e.compareWithFile(path);
    QVERIFY(w);
    QVERIFY(!w->differences().equal());
    QTreeWidget* tree = w->tree();
    QTreeWidgetItem* out1 = FindItem(tree, "Output 1");
    QVERIFY(out1);
    QVERIFY(FindItem(tree, "Output 3"));
    QTreeWidgetItem* gain = FindItem(tree, "Gain");
    QVERIFY(gain);
    QCOMPARE(gain->parent()->text(0), QString("Level and delay"));
    QCOMPARE(gain->text(1), QString("0 dB"));
    QCOMPARE(gain->text(2), QString("-5 dB"));
    // Output 1 sounds different (its gain, in the pass band partly made up
    // by the EQ's boost; far out in the crossover's skirts, below the graph's
    // floor, differences do not count), and so does output 3 (another source
    // with the same flat settings does not: the inputs are alike).
    QVERIFY(w->differences().outputs[0].maxDb > 3.5);
    QVERIFY(w->differences().outputs[0].maxDb < 4.9);
    w->close();
}

void CompareWindowTest::useValueForRowAndChannelAreOneUndoStepEach() {
    QTemporaryDir dir;
    Editor e;
    const QString path = WriteSet(dir);
    CompareWindow* w = e.compareWithFile(path);
    QVERIFY(w);
    const int before = e.history().stack()->index();

    // One row: output 3's source.
    QTreeWidgetItem* source = FindItem(w->tree(), "Source");
    QVERIFY(source);
    w->tree()->setCurrentItem(source);
    QVERIFY(w->useSelected());
    e.settle();
    QCOMPARE(e.model->value(kFirstOutputModix + 2, ctl::Source), 2);
    QCOMPARE(e.history().stack()->index(), before + 1);
    QVERIFY(!FindItem(w->tree(), "Output 3"));

    // A whole channel: output 1's gain and EQ at once, one step.
    QTreeWidgetItem* out1 = FindItem(w->tree(), "Output 1");
    QVERIFY(out1);
    w->tree()->setCurrentItem(out1);
    QVERIFY(w->useSelected());
    e.settle();
    QCOMPARE(e.history().stack()->index(), before + 2);
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::Gain), 100);
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::BandGain(0)), 200);
    QVERIFY(w->differences().equal());

    // Undo takes the channel back in one go.
    e.history().undo();
    e.settle();
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::Gain), int(GainScale::kZero));
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::BandGain(0)), int(ctl::GainZero));
    QCOMPARE(e.model->value(kFirstOutputModix + 2, ctl::Source), 2);
    w->refresh();
    QVERIFY(FindItem(w->tree(), "Output 1"));
    w->close();
}

// The list is the differences of now: after "Use This Value" (a click), an
// undo, a redo or an edit made elsewhere it lists what differs then, without
// being asked to; the row chosen stays chosen while it is listed.
void CompareWindowTest::listFollowsUndoRedoAndLaterEdits() {
    QTemporaryDir dir;
    Editor e;
    const QString path = WriteSet(dir);
    CompareWindow* w = e.compareWithFile(path);
    QVERIFY(w);
    auto* use = w->findChild<QPushButton*>("UseThisValue");
    QVERIFY(use);
    const size_t differing = w->differences().differences.size();

    w->tree()->setCurrentItem(FindItem(w->tree(), "Source"));
    QTest::mouseClick(use, Qt::LeftButton);
    e.settle();
    QVERIFY(!FindItem(w->tree(), "Output 3"));
    QCOMPARE(w->differences().differences.size(), differing - 1);
    QVERIFY(!w->tree()->currentItem());  // the row is gone: nothing to use again
    QVERIFY(!use->isEnabled());

    e.history().undoAction()->trigger();
    e.settle();
    QVERIFY(FindItem(w->tree(), "Output 3"));
    QCOMPARE(w->differences().differences.size(), differing);
    e.history().redoAction()->trigger();
    e.settle();
    QVERIFY(!FindItem(w->tree(), "Output 3"));

    // An edit on a page: output 2's gain now differs too; the row chosen in
    // output 1 stays chosen.
    QTreeWidgetItem* gain = FindItem(w->tree(), "Gain");
    QVERIFY(gain);
    w->tree()->setCurrentItem(gain);
    e.model->control(kFirstOutputModix + 1, ctl::Gain)->SetFromView(100);
    e.settle();
    QVERIFY(FindItem(w->tree(), "Output 2"));
    QCOMPARE(w->differences().differences.size(), differing);
    QVERIFY(w->tree()->currentItem());
    QCOMPARE(w->tree()->currentItem()->text(0), QString("Gain"));
    QCOMPARE(w->tree()->currentItem()->parent()->parent()->text(0), QString("Output 1"));
    QVERIFY(use->isEnabled());
    // Taken back by an undo: gone again.
    e.history().undoAction()->trigger();
    e.settle();
    QVERIFY(!FindItem(w->tree(), "Output 2"));
    w->close();
}

void CompareWindowTest::unreadableFileIsTold() {
    QTemporaryDir dir;
    Editor e;
    const QString path = dir.filePath("junk.xpc");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("XPCR this is no set");
    f.close();
    const int asked = int(e.prompter.asked.size());
    QVERIFY(!e.compareWithFile(path));
    QCOMPARE(int(e.prompter.asked.size()), asked + 1);
}

void CompareWindowTest::presetOfTheEditorsBank() {
    Editor e;
    auto* menu = e.form->findChild<CompareMenu*>();
    QVERIFY(menu);
    // Internal preset 1 of the factory bank is another configuration.
    CompareWindow* w = menu->compareWithPreset(kBankInternal, 0);
    QVERIFY(w);
    QVERIFY(!w->differences().equal());
    QCOMPARE(w->differences().differences.front().channel, std::string("Setup"));
    QVERIFY(!menu->compareWithPreset(kBankCard, 59));  // empty: told, no window
    w->close();
}

void CompareWindowTest::linkedUnitComparedWithoutTakingItsSettings() {
    BusRig r(BusUnits({0}));
    CompareMenu* menu = r.form()->Compare;
    QVERIFY(menu);
    QAction* item = r.form()->findChild<QAction*>("CompareWithUnit");
    QVERIFY(item);
    QCOMPARE(item, menu->unitItem());
    emit r.form()->fileMenu->aboutToShow();
    QVERIFY(!item->isEnabled());  // stand-alone: nothing to compare with

    r.Link();
    QVERIFY(r.model().linkState() != 0);
    emit r.form()->fileMenu->aboutToShow();
    QVERIFY(item->isEnabled());

    // The unit's front panel changed output 1's gain and output 3's source
    // (nothing reported to the editor).
    Model& unit = r.unit().model();
    unit.control(kFirstOutputModix, ctl::Gain)->SetValue(100, REASON_MODEL);
    unit.control(kFirstOutputModix + 2, ctl::Source)->SetValue(2, REASON_MODEL);
    unit.ProcessChanges();
    const int editorGain = r.model().value(kFirstOutputModix, ctl::Gain);
    QVERIFY(editorGain != 100);
    const int editorSource = r.model().value(kFirstOutputModix + 2, ctl::Source);
    QVERIFY(editorSource != 2);

    item->trigger();
    r.Settle();
    QCoreApplication::processEvents();
    const auto windows = r.form()->findChildren<CompareWindow*>();
    QCOMPARE(windows.size(), qsizetype(1));
    CompareWindow* w = windows.first();
    QVERIFY(w->windowTitle().contains("UNIT 1"));
    // Listed, and the editor's settings are still its own.
    QTreeWidgetItem* gain = FindItem(w->tree(), "Gain");
    QVERIFY(gain);
    QCOMPARE(gain->text(2), QString("-5 dB"));
    QVERIFY(FindItem(w->tree(), "Output 3"));
    QVERIFY(w->differences().differences.size() > 1);
    QVERIFY2(w->summary().startsWith(QStringLiteral("%1 parameters differ.").arg(w->differences().differences.size())),
             qPrintable(w->summary()));
    QCOMPARE(r.model().value(kFirstOutputModix, ctl::Gain), editorGain);
    QCOMPARE(r.model().value(kFirstOutputModix + 2, ctl::Source), editorSource);

    // Using the unit's values of output 1 makes the editor equal, and the
    // edit goes to the unit as every linked edit does.
    const size_t paramsBefore = r.line->Sent(wire::SYS_EX_PARAMS).size();
    w->tree()->setCurrentItem(FindItem(w->tree(), "Output 1"));
    QVERIFY(w->useSelected());
    for (int i = 0; i < 20; ++i) {
        r.advance(50);
        QCoreApplication::processEvents();
    }
    QCOMPARE(r.model().value(kFirstOutputModix, ctl::Gain), 100);
    QVERIFY(r.line->Sent(wire::SYS_EX_PARAMS).size() > paramsBefore);
    QCOMPARE(unit.value(kFirstOutputModix, ctl::Gain), 100);
    QVERIFY(!FindItem(w->tree(), "Output 1"));
    QVERIFY(FindItem(w->tree(), "Output 3"));
    QVERIFY2(w->summary().startsWith(QStringLiteral("1 parameter differs.")), qPrintable(w->summary()));

    // Edits that reach the unit while the window is open: its side shows
    // what the unit is known to hold, also after an undo. Output 2's gain
    // edited and undone lists nothing; output 3's source set to the unit's
    // value leaves nothing of output 3. An edit counts as the unit's once the
    // unit's settings are read back (when edits have settled): settle waits
    // for that.
    auto settle = [&] {
        for (int i = 0; i < 80; ++i) {
            r.advance(50);
            QCoreApplication::processEvents();
        }
    };
    EditHistory& history = *r.form()->History;
    const int out2 = r.model().value(kFirstOutputModix + 1, ctl::Gain);
    r.model().edits().Set(*r.model().control(kFirstOutputModix + 1, ctl::Gain), out2 - 40, EditOrigin::Page);
    r.model().ProcessChanges();
    history.commit();
    settle();
    QCOMPARE(unit.value(kFirstOutputModix + 1, ctl::Gain), out2 - 40);
    QVERIFY(!FindItem(w->tree(), "Output 2"));
    history.undo();
    settle();
    QCOMPARE(unit.value(kFirstOutputModix + 1, ctl::Gain), out2);
    QVERIFY(!FindItem(w->tree(), "Output 2"));
    r.model().edits().Set(*r.model().control(kFirstOutputModix + 2, ctl::Source), 2, EditOrigin::Page);
    r.model().ProcessChanges();
    settle();
    QCOMPARE(unit.value(kFirstOutputModix + 2, ctl::Source), 2);
    QVERIFY2(w->differences().equal(), qPrintable(w->tree()->topLevelItem(0) ? w->tree()->topLevelItem(0)->text(0) : QString()));
    w->close();
}

QTEST_MAIN(CompareWindowTest)
#include "compare_window_test.moc"

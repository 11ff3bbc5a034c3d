// The mouse wheel over value boxes, graph handles and delay markers: one step
// per notch, ten with Ctrl or Shift, within the range; a turn of the wheel is
// one undo step.

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

#include "editor_rig.h"
#include "model/model.h"
#include "model/screens.h"
#include "ui/edit_history.h"
#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "widgets/page_graphs.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    Editor() {
        form->show();
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        form->onMainTick();
        QCoreApplication::processEvents();
    }
    void showPage(int page) {
        form->pageTabs->setCurrentIndex(page);
        settle();
    }
    // A wheel event on the widget named `name` (the event goes on to its
    // parents as the toolkit sends it).
    bool wheel(const QString& name, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* w = form->findChild<QWidget*>(name);
        if (!w) return false;
        QPointF at(w->width() / 2.0, w->height() / 2.0);
        // A delay marker leaves the wheel to its ruler. The toolkit passes a
        // real wheel event on to the parent, but not a sent one: it is sent
        // where the toolkit would take it.
        if (qobject_cast<QLabel*>(w)) {
            at = w->mapToParent(at);
            w = w->parentWidget();
        }
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(w, &e);
        settle();
        return true;
    }
    int value(int modix, int mcix) { return model->value(modix, mcix); }
    int steps() { return form->History->stack()->index(); }
};

}  // namespace

class WheelTest : public QObject {
    Q_OBJECT
private slots:
    void stepsTheValueUnderThePointer_data();
    void stepsTheValueUnderThePointer();
    void disabledBoxIsLeftAlone();
    void aTurnIsOneUndoStep();
};

void WheelTest::stepsTheValueUnderThePointer_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("modix");
    QTest::addColumn<int>("mcix");
    QTest::addColumn<int>("start");  // set before the wheel turns (-1: the default)
    QTest::addColumn<int>("delta");  // eighths of a degree, 120 a notch
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("change");
    const int out1 = kFirstOutputModix, inA = kInputAModix;
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // Value boxes.
    QTest::newRow("gain box up") << int(PAGE_ROUTING) << "OutEdit1" << out1 << ctl::Gain << -1 << 120 << none << 1;
    QTest::newRow("gain box down two") << int(PAGE_ROUTING) << "OutEdit1" << out1 << ctl::Gain << -1 << -240 << none << -2;
    QTest::newRow("gain box ctrl") << int(PAGE_ROUTING) << "InEditA" << inA << ctl::Gain << -1 << 120 << ctrl << 10;
    QTest::newRow("gain box shift down") << int(PAGE_ROUTING) << "InEditA" << inA << ctl::Gain << -1 << -120 << shift << -10;
    QTest::newRow("gain box at the top") << int(PAGE_ROUTING) << "OutEdit1" << out1 << ctl::Gain << 295 << 120 << ctrl << 5;
    QTest::newRow("half a notch") << int(PAGE_ROUTING) << "OutEdit1" << out1 << ctl::Gain << -1 << 60 << none << 0;
    QTest::newRow("crossover box") << int(PAGE_XOVER) << "LPFreqEdit" << out1 << ctl::LPFreq << -1 << 120 << none << 1;
    QTest::newRow("delay box at 0") << int(PAGE_LONGDELAY) << "DelayA" << inA << ctl::Delay << -1 << -120 << none << 0;
    QTest::newRow("short delay box") << int(PAGE_SHORTDELAY) << "SDelay1" << out1 << ctl::ShortDelay << -1 << 360 << none << 3;
    // Graph handles: the crossover handle moves its frequency, the EQ handle its Q.
    QTest::newRow("crossover handle") << int(PAGE_XOVER) << "ImgX2" << out1 << ctl::LPFreq << -1 << -120 << none << -1;
    QTest::newRow("crossover handle ctrl") << int(PAGE_XOVER) << "ImgX1" << out1 << ctl::HPFreq << -1 << 120 << ctrl << 10;
    QTest::newRow("eq handle ctrl") << int(PAGE_EQ) << "ImgBand1" << inA << ctl::BandQ(0) << -1 << 120 << ctrl << 10;
    // Delay markers.
    QTest::newRow("input delay marker") << int(PAGE_LONGDELAY) << "ImgRed1" << inA << ctl::Delay << -1 << 240 << none << 2;
    QTest::newRow("input delay marker shift") << int(PAGE_LONGDELAY) << "ImgRed1" << inA << ctl::Delay << 5 << -120 << shift << -5;
    QTest::newRow("short delay marker") << int(PAGE_SHORTDELAY) << "ImgRedS1" << out1 << ctl::ShortDelay << -1 << 120 << ctrl << 10;
}

void WheelTest::stepsTheValueUnderThePointer() {
    QFETCH(int, page);
    QFETCH(QString, widget);
    QFETCH(int, modix);
    QFETCH(int, mcix);
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, mods);
    QFETCH(int, change);
    Editor ed;
    if (start >= 0) {
        ed.model->control(modix, mcix)->SetFromDevice(start);  // as a change made on the unit
        ed.settle();
    }
    ed.showPage(page);
    const int before = ed.value(modix, mcix);
    const int stepsBefore = ed.steps();
    QVERIFY2(ed.wheel(widget, delta, Qt::KeyboardModifiers(mods)), qPrintable(widget));
    QCOMPARE(ed.value(modix, mcix) - before, change);
    // A value that moved is one step in the Edit menu.
    QCOMPARE(ed.steps() - stepsBefore, change != 0 ? 1 : 0);
}

void WheelTest::disabledBoxIsLeftAlone() {
    Editor ed;
    ed.showPage(PAGE_LONGDELAY);  // the inputs shown: the output boxes are disabled
    auto* box = ed.form->findChild<QLineEdit*>(QStringLiteral("LDelay1"));
    QVERIFY(box && !box->isEnabled());
    ed.wheel(QStringLiteral("LDelay1"), 120);
    QCOMPARE(ed.value(kFirstOutputModix, ctl::Delay), 0);
    QCOMPARE(ed.steps(), 0);
}

// Notches turned in one go are one step; a pause starts the next one. Undo
// takes a whole turn back.
void WheelTest::aTurnIsOneUndoStep() {
    Editor ed;
    ed.showPage(PAGE_ROUTING);
    const int start = ed.value(kFirstOutputModix, ctl::Gain);
    for (int i = 0; i < 4; ++i) {
        ed.wheel(QStringLiteral("OutEdit1"), 120);
        ed.timers.advance(150);  // notches a little apart, each processed by the main tick
    }
    QCOMPARE(ed.value(kFirstOutputModix, ctl::Gain), start + 4);
    QCOMPARE(ed.steps(), 1);
    ed.timers.advance(EditHistory::kWheelGestureGapMs + 100);
    ed.wheel(QStringLiteral("OutEdit1"), -120);
    ed.timers.advance(150);
    QCOMPARE(ed.steps(), 2);
    // Another control right after the turn is a step of its own.
    ed.wheel(QStringLiteral("InEditA"), 120);
    ed.timers.advance(150);
    QCOMPARE(ed.steps(), 3);

    ed.form->History->undo();
    ed.form->History->undo();
    ed.settle();
    QCOMPARE(ed.value(kFirstOutputModix, ctl::Gain), start + 4);
    ed.form->History->undo();
    ed.settle();
    QCOMPARE(ed.value(kFirstOutputModix, ctl::Gain), start);
    QCOMPARE(ed.form->findChild<QLineEdit*>(QStringLiteral("OutEdit1"))->text(), QStringLiteral("0 dB"));
}

QTEST_MAIN(WheelTest)
#include "wheel_test.moc"

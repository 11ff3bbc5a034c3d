// Bindings and the editing pattern: check boxes and lists refreshed from the
// model without echo, value editors with typed text, spins and refreshes,
// and drag tracking.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "model/model.h"
#include "model/screens.h"
#include "ui/bindings.h"
#include "ui/editing.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture {
    Model model;
    Screens screens{model};
    QWidget window;
    QStringList errors;
    Fixture() {
        BuildScreens(screens);
        model.ProcessChanges();
        model.SetLinkState(LINK_LINKED);
        SetEditErrorDisplay([this](const QString& m) { errors << m; });
    }
    ~Fixture() { SetEditErrorDisplay({}); }
    void drainSend() {
        model.DiscardSends();
    }
    static void focus(QWidget* w, bool in) { SendFocus(w, in); }
    static void type(QLineEdit* e, const QString& text) { TypeInto(e, text); }
};

}  // namespace

class BindingsTest : public QObject {
    Q_OBJECT
private slots:
    void checkBoxFromModelDoesNotEcho();
    void listFromModelDoesNotEcho();
    void phaseEditor_data();
    void phaseEditor();
    void spinsStopAtTheEnds();
    void spinsReplaceABadText();
    void refreshShowsModelValueWithoutSending();
    void sumGainShowsModelAfterCommit();
    void dragTrackerReportsParentPositions();
};

// Setting a check box from the model does not send the value back; the click
// handler sees ViewUpdating and the user's click does not.
void BindingsTest::checkBoxFromModelDoesNotEcho() {
    Fixture f;
    auto* box = new QCheckBox(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_LIMITER, "LimitOn3");
    QList<bool> guardSeen;
    BindCheckBox(b, box, [&](bool) { guardSeen << ViewUpdating; });
    QCOMPARE(BindingOf(box), &b);

    f.model.control(7, ctl::LimOn)->SetFromDevice(1);
    f.model.ProcessChanges();
    QVERIFY(box->isChecked());
    QCOMPARE(guardSeen, QList<bool>{true});
    QCOMPARE(f.model.SendCount(), 0);
    QVERIFY(!ViewUpdating);

    box->click();
    QCOMPARE(f.model.value(7, ctl::LimOn), 0);
    QCOMPARE(guardSeen, (QList<bool>{true, false}));
    QCOMPARE(f.model.SendCount(), 1);
}

// A list takes the model's index only when it differs and reports whether it
// changed; the refresh hands nothing back.
void BindingsTest::listFromModelDoesNotEcho() {
    Fixture f;
    auto* list = new QComboBox(&f.window);
    list->addItems({"A", "B", "C", "Sum"});
    ControlBinding& b = *f.screens.Find(SCREEN_ROUTING, "Routing2");
    QList<bool> refreshed;
    int changes = 0;
    BindList(b, list, [&](int) { ++changes; }, [&](bool changed) { refreshed << changed; });

    f.model.control(6, ctl::Source)->SetFromDevice(3);
    f.model.ProcessChanges();
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(changes, 1);
    QCOMPARE(refreshed, QList<bool>{true});
    QCOMPARE(f.model.SendCount(), 0);

    b.Update(3);  // the same value again: nothing moves
    QCOMPARE(changes, 1);
    QCOMPARE(refreshed, (QList<bool>{true, false}));

    list->setCurrentIndex(1);  // the user's choice
    QCOMPARE(f.model.value(6, ctl::Source), 1);
    QCOMPARE(f.model.SendCount(), 1);
}

void BindingsTest::phaseEditor_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("error");
    QTest::newRow("12 degrees") << QString("12 °") << 2 << QString("10 °") << false;
    QTest::newRow("negative") << QString("-5 °") << 0 << QString("0 °") << false;
    QTest::newRow("above range") << QString("190") << 36 << QString("180 °") << false;
    QTest::newRow("not a number") << QString("ten") << 0 << QString("0 °") << true;
}

// The phase boxes: units cut off, integer division, clamping; an unreadable
// text is reported and the box shows the phase in effect, the model unchanged.
void BindingsTest::phaseEditor() {
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(bool, error);
    Fixture f;
    auto* edit = new QLineEdit(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_SHORTDELAY, "Phase1");
    ValueEditor ed(edit, &b, ControlEditorRules(f.model, 5, ctl::Phase));
    b.Update(b.Value());
    QCOMPARE(edit->text(), QString("0 °"));
    f.type(edit, typed);
    QCOMPARE(f.model.value(5, ctl::Phase), value);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(f.errors.size(), error ? 1 : 0);
    QCOMPARE(f.model.SendCount(), value != 0 ? 1 : 0);
}

// The spin arrows at 0 or at the top leave value, text and model untouched.
void BindingsTest::spinsStopAtTheEnds() {
    Fixture f;
    auto* edit = new QLineEdit(&f.window);
    auto* spin = new SpinButtons(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_SHORTDELAY, "Phase4");
    ValueEditor ed(edit, &b, ControlEditorRules(f.model, 8, ctl::Phase));
    ed.attachSpin(spin);
    b.Update(0);
    spin->down()->click();
    QCOMPARE(ed.working(), 0);
    QCOMPARE(f.model.SendCount(), 0);
    spin->up()->click();
    QCOMPARE(f.model.value(8, ctl::Phase), 1);
    QCOMPARE(edit->text(), QString("5 °"));

    f.model.control(8, ctl::Phase)->SetFromDevice(36);
    f.model.ProcessChanges();
    f.drainSend();
    QCOMPARE(edit->text(), QString("180 °"));
    QVERIFY(!ed.stepUp());
    QCOMPARE(f.model.value(8, ctl::Phase), 36);
    QCOMPARE(edit->text(), QString("180 °"));
    QCOMPARE(f.model.SendCount(), 0);
}

// The spins start from the working value, not from the text: they work while
// the box holds an unreadable text and replace it.
void BindingsTest::spinsReplaceABadText() {
    Fixture f;
    auto* edit = new QLineEdit(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_SHORTDELAY, "Phase2");
    ValueEditor ed(edit, &b, ControlEditorRules(f.model, 6, ctl::Phase));
    b.Update(4);
    f.type(edit, "abc");
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(ed.stepDown());
    QCOMPARE(edit->text(), QString("15 °"));
    QCOMPARE(f.model.value(6, ctl::Phase), 3);
}

// A refresh from the model rewrites the text and the working value and sends
// nothing; tabbing through afterwards sends nothing either.
void BindingsTest::refreshShowsModelValueWithoutSending() {
    Fixture f;
    auto* edit = new QLineEdit(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_SHORTDELAY, "SDelay1");
    int mode = kDelayMetric;
    ValueEditor ed(edit, &b, DelayEditorRules(true, [&] { return mode; }, [] { return DelayFactors::Fixed(); }));
    QList<int> markers;
    ed.afterRefresh = [&](int v) { markers << v; };
    f.model.control(5, ctl::ShortDelay)->SetFromDevice(1000);
    f.model.ProcessChanges();
    QCOMPARE(edit->text(), QString("2000 mm"));
    QCOMPARE(ed.working(), 1000);
    QCOMPARE(markers, QList<int>{1000});
    Fixture::focus(edit, true);
    Fixture::focus(edit, false);
    QCOMPARE(f.model.SendCount(), 0);
    QVERIFY(!f.model.edited());

    // In the metric mode 3.3 mm is step 1 (truncated) and shows 2 mm.
    f.type(edit, "3.3 mm");
    QCOMPARE(f.model.value(5, ctl::ShortDelay), 1);
    QCOMPARE(edit->text(), QString("2 mm"));
    mode = kDelayTime;
    ed.redisplay();
    QCOMPARE(edit->text(), QString("0.01 ms"));
}

// The sum gains round, step the control itself and show the model's value.
void BindingsTest::sumGainShowsModelAfterCommit() {
    Fixture f;
    auto* edit = new QLineEdit(&f.window);
    auto* spin = new SpinButtons(&f.window);
    ControlBinding& b = *f.screens.Find(SCREEN_UTILITY, "SumBGain");
    ValueEditor ed(edit, &b, ControlEditorRules(f.model, 0, setupctl::SumBGain));
    ed.attachSpin(spin);
    f.type(edit, "3,04 dB");
    QCOMPARE(f.model.value(0, setupctl::SumBGain), 180);
    QCOMPARE(edit->text(), QString("3 dB"));
    f.model.control(0, setupctl::SumBGain)->SetValue(100, REASON_MODEL);  // no refresh yet
    spin->up()->click();
    QCOMPARE(f.model.value(0, setupctl::SumBGain), 101);
    QCOMPARE(edit->text(), QString("-4.9 dB"));
}

void BindingsTest::dragTrackerReportsParentPositions() {
    QWidget parent;
    parent.resize(300, 100);
    auto* handle = new QLabel(&parent);
    handle->setGeometry(50, 20, 22, 22);
    DragTracker t(handle);
    QList<QPoint> moves;
    t.onMove = [&](int x, int y) { moves << QPoint(x, y); };
    QTest::mouseMove(handle, QPoint(5, 5));  // not dragging: ignored
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));
    QVERIFY(t.dragging());
    QMouseEvent move(QEvent::MouseMove, QPointF(15, 3), handle->mapToGlobal(QPointF(15, 3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(15, 3));
    QVERIFY(!t.dragging());
    QCOMPARE(moves, QList<QPoint>{QPoint(65, 23)});
    QCOMPARE(DragTracker::RulerPosition(65), 54);
    QCOMPARE(DragTracker::RulerPosition(4), 0);
}

QTEST_MAIN(BindingsTest)
#include "bindings_test.moc"

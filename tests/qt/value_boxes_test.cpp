// Every value box of the editor answers a text it cannot read the same way:
// the box shows the value in effect again, nothing changes or is sent, and
// where the box's rule has an error message it is shown once (leaving the
// box afterwards, or coming back, shows it no more).

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include "model/model.h"
#include "ui/editing.h"
#include "ui/main_window.h"

#include "editor_rig.h"
#include "page_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    QStringList errors;
    Editor() { SetEditErrorDisplay([this](const QString& m) { errors << m; }); }
    ~Editor() { SetEditErrorDisplay({}); }
    std::vector<int> values() const {
        std::vector<int> v;
        for (auto& m : model->modules)
            for (int i = 0; i < m->count; ++i) v.push_back(m->controls[i].value);
        return v;
    }
};

void Key(QWidget* w, QEvent::Type type, int key) {
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void TypeAndEnter(QLineEdit* box, const QString& text) {
    SendFocus(box, true, Qt::MouseFocusReason);
    box->setText(text);
    Key(box, QEvent::KeyPress, Qt::Key_Return);
    Key(box, QEvent::KeyRelease, Qt::Key_Return);
}

}  // namespace

class ValueBoxesTest : public QObject {
    Q_OBJECT
private slots:
    void unreadableTextShowsTheValueInEffect_data();
    void unreadableTextShowsTheValueInEffect();
};

void ValueBoxesTest::unreadableTextShowsTheValueInEffect_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("message");
    const struct {
        const char* box;
        int page;
        bool message;
    } boxes[] = {
        {"OutEdit2", PAGE_DISPLAY, true},      {"InEditA", PAGE_ROUTING, true},
        {"SumAGain", PAGE_UTILITY, true},      {"TempEdit", PAGE_UTILITY, true},
        {"HPFreqEdit", PAGE_XOVER, false},     {"LPFreqEdit", PAGE_XOVER, false},
        {"EqGain", PAGE_EQ, false},            {"EqFreq", PAGE_EQ, false},
        {"EqQ", PAGE_EQ, false},               {"DynGain", PAGE_DYN1, false},
        {"DynFreq", PAGE_DYN1, false},         {"DynQ", PAGE_DYN1, false},
        {"DynThresDB", PAGE_DYN2, false},      {"AtckEdit", PAGE_DYN2, false},
        {"RelEdit", PAGE_DYN2, false},         {"ThresDB1", PAGE_LIMITER, false},
        {"LimRel1", PAGE_LIMITER, false},      {"DelayA", PAGE_LONGDELAY, true},
        {"SDelay1", PAGE_SHORTDELAY, true},    {"Phase1", PAGE_SHORTDELAY, true},
    };
    for (const auto& b : boxes)
        for (const char* typed : {"abc", "2k"})
            QTest::newRow(qPrintable(QString("%1 %2").arg(b.box, typed))) << b.box << b.page << typed << b.message;
}

void ValueBoxesTest::unreadableTextShowsTheValueInEffect() {
    QFETCH(QString, box);
    QFETCH(int, page);
    QFETCH(QString, typed);
    QFETCH(bool, message);
    Editor e;
    e.form->pageTabs->setCurrentIndex(page);
    e.tick();
    QLineEdit* edit = e.form->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    const QString shown = edit->text();
    QVERIFY(!shown.isEmpty());
    const std::vector<int> before = e.values();

    TypeAndEnter(edit, typed);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(e.errors.size(), message ? 1 : 0);
    if (message) QVERIFY2(e.errors[0].contains(typed), qPrintable(e.errors[0]));
    // Leaving the box (a click into another one) and coming back: no second message.
    SendFocus(edit, false, Qt::MouseFocusReason);
    SendFocus(edit, true, Qt::MouseFocusReason);
    SendFocus(edit, false, Qt::MouseFocusReason);
    e.tick();
    QCOMPARE(edit->text(), shown);
    QCOMPARE(e.errors.size(), message ? 1 : 0);
    QVERIFY(e.values() == before);
    QVERIFY(!e.model->HasSend());
}

QTEST_MAIN(ValueBoxesTest)
#include "value_boxes_test.moc"

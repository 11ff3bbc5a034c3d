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

#include "control/control_service.h"
#include "core/fake_control_host.h"
#include "model/control_text.h"
#include "model/model.h"
#include "tools/param_edits.h"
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
    void everyDoorReadsATypedTextAlike_data();
    void everyDoorReadsATypedTextAlike();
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
        for (const char* typed : {"abc", "2x"})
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

// A text typed into the editor's box, sent as a remote set and given to
// `qsr-tool set` is read by one reader: the same step, or the same refusal.
void ValueBoxesTest::everyDoorReadsATypedTextAlike_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("modix");
    QTest::addColumn<int>("mcix");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");  // the step; -1: refused
    const int out1 = kFirstOutputModix;
    const struct {
        const char* box;
        int page, modix, mcix;
        const char* path;
        const char* typed;
        int expected;
    } rows[] = {
        // The graphs' axis writes "2.5k": a user types what the axis says.
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "2.5k", 223},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "4k", 245},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "3 k", 231},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "2,5k", 223},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "2.5 kHz", 223},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "100 Hz", 74},
        {"HPFreqEdit", PAGE_XOVER, out1, ctl::HPFreq, "out/1/hp/freq", "fast", -1},
        {"OutEdit1", PAGE_DISPLAY, out1, ctl::Gain, "out/1/gain", "-3,5", 115},
        {"OutEdit1", PAGE_DISPLAY, out1, ctl::Gain, "out/1/gain", "-3.5 dB", 115},
        {"OutEdit1", PAGE_DISPLAY, out1, ctl::Gain, "out/1/gain", "loud", -1},
        // A temperature in the other unit than the one shown counts as typed.
        {"TempEdit", PAGE_UTILITY, kSetupModix, setupctl::Temp, "setup/temperature", "25 °C", 45},
        {"TempEdit", PAGE_UTILITY, kSetupModix, setupctl::Temp, "setup/temperature", "77 °F", 45},
        {"TempEdit", PAGE_UTILITY, kSetupModix, setupctl::Temp, "setup/temperature", "warm", -1},
        // A delay typed in another unit than the one shown.
        {"SDelay1", PAGE_SHORTDELAY, out1, ctl::ShortDelay, "out/1/short_delay", "340 mm", -2},
        {"SDelay1", PAGE_SHORTDELAY, out1, ctl::ShortDelay, "out/1/short_delay", "5 m", -1},
        {"Phase1", PAGE_SHORTDELAY, out1, ctl::Phase, "out/1/phase", "90", -2},
        {"Phase1", PAGE_SHORTDELAY, out1, ctl::Phase, "out/1/phase", "half", -1},
    };
    for (const auto& r : rows)
        QTest::newRow(qPrintable(QString("%1 %2").arg(r.box, r.typed)))
            << r.box << r.page << r.modix << r.mcix << r.path << r.typed << r.expected;
}

void ValueBoxesTest::everyDoorReadsATypedTextAlike() {
    QFETCH(QString, box);
    QFETCH(int, page);
    QFETCH(int, modix);
    QFETCH(int, mcix);
    QFETCH(QString, path);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    const std::string text = typed.toStdString();

    // The command line.
    Model cli;
    cli.ProcessChanges();
    std::string report, error;
    std::vector<std::string> notes;
    const bool cliRead = tool::ApplyParamEdits(cli, {{modix, mcix, text}}, report, notes, error);
    const int cliValue = cli.control(modix, mcix)->value;

    // The remote control.
    control::FakeHost host;
    host.m.SetLinkState(LINK_LINKED);
    host.m.ProcessChanges();
    control::ControlService service(host);
    control::Command set;
    set.kind = control::CommandKind::Set;
    set.path = path.toStdString();
    set.text = text;
    const control::Reply reply = service.Execute(set);
    const int remoteValue = host.m.control(modix, mcix)->value;

    // The editor's box.
    Editor e;
    e.form->pageTabs->setCurrentIndex(page);
    e.tick();
    QLineEdit* edit = e.form->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    TypeAndEnter(edit, typed);
    e.tick();
    const int boxValue = e.model->control(modix, mcix)->value;

    // -2: the step is whatever the one reader makes of it (all three doors agree on it).
    if (expected == -2) expected = *ParseControlText(cli, modix, mcix, text, nullptr);
    if (expected < 0) {
        // One message, whichever door refused the text.
        std::string why;
        QVERIFY(!ParseControlText(cli, modix, mcix, text, &why));
        QVERIFY2(!cliRead, report.c_str());
        QVERIFY2(error.find(why) != std::string::npos, error.c_str());
        QVERIFY(!reply.ok);
        QVERIFY2(reply.error.find(why) != std::string::npos, reply.error.c_str());
        // The crossover's frequency boxes put the value back without a word;
        // the others say why.
        if (box != "HPFreqEdit") {
            QCOMPARE(e.errors.size(), 1);
            QCOMPARE(e.errors[0], QString::fromStdString(why));
        }
        QCOMPARE(boxValue, cliValue);
        return;
    }
    QVERIFY2(cliRead, error.c_str());
    QVERIFY2(reply.ok, reply.error.c_str());
    QCOMPARE(cliValue, expected);
    QCOMPARE(remoteValue, expected);
    QCOMPARE(boxValue, expected);
    QVERIFY(e.errors.isEmpty());
}

QTEST_MAIN(ValueBoxesTest)
#include "value_boxes_test.moc"

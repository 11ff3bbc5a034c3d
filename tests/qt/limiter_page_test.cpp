// Limiter page: the six rows, the selected output, the limiter graph and
// which output's meters the status request asks for.

#include <QApplication>
#include <QFocusEvent>
#include <QtTest>

#include "editors/transfer_curves.h"
#include "link/incoming.h"
#include "model/model.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/pages/limiter_page.h"
#include "ui/strips.h"
#include "widgets/response_graph.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture : PageRig {
    LimiterPage* page = nullptr;

    Fixture() {
        page = new LimiterPage(&window, model, screens, strips);
        page->setSelectors(&selectors);
        model.ProcessChanges();
        window.show();
        strips->PageShown(SCREEN_LIMITER);
        model.ProcessChanges();
    }
    int value(int output, int mcix) const { return model.value(kFirstOutputModix + output, mcix); }
    void fromDevice(int output, int mcix, int v) {
        model.control(kFirstOutputModix + output, mcix)->SetFromDevice(v);
        model.ProcessChanges();
    }
    static void type(QLineEdit* e, const QString& text) { TypeInto(e, text, Qt::MouseFocusReason); }
    bool pressed(int output) const { return strips->Selector(4 + output)->isChecked(); }
};

}  // namespace

class LimiterPageTest : public QObject {
    Q_OBJECT
private slots:
    void rowsShowTheModel();
    void entries_data();
    void entries();
    void editingARowSelectsItsOutput_data();
    void editingARowSelectsItsOutput();
    void switchSelectsAndPointsTheMeters();
    void graphFollowsTheSelectedOutputOnly();
    void hiddenPageRequestsNothing();
};

void LimiterPageTest::rowsShowTheModel() {
    Fixture f;
    for (int o = 0; o < 6; ++o) f.fromDevice(o, ctl::LimThres, 10 * o);
    f.fromDevice(4, ctl::LimRelease, 251);
    f.fromDevice(2, ctl::LimOn, 1);
    for (int o = 0; o < 6; ++o) {
        QCOMPARE(f.page->ThresDB[o]->text(), QString::fromStdString(LimThresholdScale::ToText(10 * o)));
        QCOMPARE(f.page->LimThresIndex[o], 10 * o);
        QCOMPARE(f.page->LimitOn[o]->isChecked(), o == 2);
    }
    QCOMPARE(f.page->LimRel[4]->text(), QString("4000 ms"));
    // A switch set by the device does not change the selected output.
    QCOMPARE(f.page->CurrentOutput(), 0);
    QVERIFY(f.pressed(0));
}

void LimiterPageTest::entries_data() {
    QTest::addColumn<bool>("threshold");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");  // -1: unchanged
    QTest::addColumn<QString>("shown");
    QTest::newRow("threshold below range") << true << "-30 dB" << 0 << "-24 dB";
    QTest::newRow("threshold above range") << true << "+1 dB" << 240 << "0 dB";
    QTest::newRow("threshold truncates") << true << "-3,05" << 210 << "-3 dB";
    QTest::newRow("threshold unreadable") << true << "hot" << -1 << "0 dB";
    QTest::newRow("release above range") << false << "9000 ms" << 251 << "4000 ms";
    QTest::newRow("release below range") << false << "1" << 0 << "20 ms";
    QTest::newRow("release unreadable") << false << "slow" << -1 << "";
}

// Entries of the selected output's row: clamped, canonical text, no error
// for an unreadable number; the spins stop at the ends.
void LimiterPageTest::entries() {
    QFETCH(bool, threshold);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    Fixture f;
    const int mcix = threshold ? ctl::LimThres : ctl::LimRelease;
    QLineEdit* e = threshold ? f.page->ThresDB[0] : f.page->LimRel[0];
    ValueEditor* ed = threshold ? f.page->ThresEditors[0] : f.page->ReleaseEditors[0];
    const int before = f.value(0, mcix);
    const QString beforeText = e->text();
    Fixture::type(e, typed);
    f.model.ProcessChanges();
    QCOMPARE(f.value(0, mcix), value < 0 ? before : value);
    QCOMPARE(e->text(), shown.isEmpty() ? beforeText : shown);
    QVERIFY(f.errors.isEmpty());
    const int top = threshold ? 240 : 251;
    f.fromDevice(0, mcix, top);
    QVERIFY(!ed->stepUp());
    QCOMPARE(f.value(0, mcix), top);
    f.fromDevice(0, mcix, 0);
    QVERIFY(!ed->stepDown());
    QVERIFY(ed->stepUp());
    QCOMPARE(f.value(0, mcix), 1);
}

void LimiterPageTest::editingARowSelectsItsOutput_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("limiterOn");
    for (const char* how : {"threshold", "release", "threshold spin", "unreadable threshold"}) {
        QTest::newRow(qPrintable(QString(how) + ", limiter on")) << QString(how) << true;
        QTest::newRow(qPrintable(QString(how) + ", limiter off")) << QString(how) << false;
    }
}

// Editing output 4's row while output 1 is selected selects output 4 as its
// button does, and points the meters at it when its limiter is on.
void LimiterPageTest::editingARowSelectsItsOutput() {
    QFETCH(QString, how);
    QFETCH(bool, limiterOn);
    Fixture f;
    f.fromDevice(3, ctl::LimOn, limiterOn ? 1 : 0);
    f.fromDevice(0, ctl::LimOn, 1);
    f.page->onShown();
    QCOMPARE(f.selectors.limOutput, 0);
    if (how == "threshold") Fixture::type(f.page->ThresDB[3], "-6");
    if (how == "release") Fixture::type(f.page->LimRel[3], "100");
    if (how == "threshold spin") f.page->ThresEditors[3]->stepDown();
    if (how == "unreadable threshold") Fixture::type(f.page->ThresDB[3], "x");
    QCOMPARE(f.page->CurrentOutput(), 3);
    QVERIFY(f.pressed(3));
    QVERIFY(!f.pressed(0));
    QVERIFY(f.page->RowMarked(3));
    QVERIFY(!f.page->RowMarked(0));
    f.model.ProcessChanges();
    QCOMPARE(f.model.SelectedModule, kFirstOutputModix + 3);
    QCOMPARE(f.selectors.limOutput, limiterOn ? 3 : -1);
    QCOMPARE(f.page->LimMeterChannel(), f.selectors.limOutput);
    if (how == "threshold") QCOMPARE(f.value(3, ctl::LimThres), 180);
}

// Ticking a limiter selects its output; switching off the selected output's
// limiter stops its meters (-1) and the meters fall to 0 at the next status.
void LimiterPageTest::switchSelectsAndPointsTheMeters() {
    Fixture f;
    QCOMPARE(f.selectors.limOutput, -1);  // output 1's limiter is off
    f.page->LimitOn[2]->setChecked(true);
    QCOMPARE(f.value(2, ctl::LimOn), 1);
    QCOMPARE(f.page->CurrentOutput(), 2);
    QVERIFY(f.pressed(2));
    QCOMPARE(f.selectors.limOutput, 2);

    struct Sink : StatusSink {
        LimiterPage* page;
        void setLimMeters(int a, int b) override { page->SetMeters(a, b); }
    } sink;
    sink.page = f.page;
    DeviceStatus state;
    uint8_t s[16] = {};
    s[11] = 30;
    s[12] = 9;
    ApplyStatus(f.model, state, sink, f.selectors, s, 16);
    QCOMPARE(f.page->LimVu1->Progress(), 30);
    QCOMPARE(f.page->LimVu2->Progress(), 9);

    // Switched off from the device: the page stays on output 3, no meters.
    f.fromDevice(2, ctl::LimOn, 0);
    QVERIFY(!f.page->LimitOn[2]->isChecked());
    QCOMPARE(f.selectors.limOutput, -1);
    ApplyStatus(f.model, state, sink, f.selectors, s, 16);
    QCOMPARE(f.page->LimVu1->Progress(), 0);
    QCOMPARE(f.page->LimVu2->Progress(), 0);

    // Switched on from the device for another output: no output change.
    f.fromDevice(5, ctl::LimOn, 1);
    QCOMPARE(f.page->CurrentOutput(), 2);
    QCOMPARE(f.selectors.limOutput, -1);
    // Ticking the selected output's own box points the meters at it.
    f.page->LimitOn[2]->setChecked(true);
    QCOMPARE(f.selectors.limOutput, 2);
}

void LimiterPageTest::graphFollowsTheSelectedOutputOnly() {
    Fixture f;
    auto flatRow = [&f] { return f.page->LimGraph->curve().points[f.page->LimGraph->curve().count - 1].y; };
    QCOMPARE(f.page->LimGraph->curve().count, 2);  // 0 dB: the plain diagonal
    f.fromDevice(0, ctl::LimThres, 0);
    QCOMPARE(f.page->LimGraph->curve().points[1], (TransferPoint{59, 120}));
    QVERIFY(f.page->LimGraph->curve().hasGrey);
    // Another output's threshold from the device leaves the graph alone.
    f.fromDevice(4, ctl::LimThres, 200);
    QCOMPARE(flatRow(), 120);
    // Selecting that output shows its curve, in its source's colour.
    f.strips->onSelectorClicked(4 + 4);
    QCOMPARE(f.page->CurrentOutput(), 4);
    QCOMPARE(flatRow(), 20);
    QCOMPARE(f.page->LimGraph->colour(), SourceColour(f.value(4, ctl::Source)));
    Fixture::type(f.page->ThresDB[4], "-24");
    QCOMPARE(flatRow(), 120);
}

// While the Limiter page is hidden the request asks for no limiter meters,
// whatever the switches do; showing it again asks for the selected output.
void LimiterPageTest::hiddenPageRequestsNothing() {
    Fixture f;
    f.fromDevice(0, ctl::LimOn, 1);
    QCOMPARE(f.selectors.limOutput, 0);
    f.page->hide();
    QCOMPARE(f.selectors.limOutput, -2);
    QCOMPARE(f.page->LimVu1->Progress(), 0);
    f.fromDevice(0, ctl::LimOn, 0);
    f.fromDevice(0, ctl::LimOn, 1);
    QCOMPARE(f.selectors.limOutput, -2);
    f.page->show();
    f.page->onShown();
    QCOMPARE(f.selectors.limOutput, 0);
}

QTEST_MAIN(LimiterPageTest)
#include "limiter_page_test.moc"

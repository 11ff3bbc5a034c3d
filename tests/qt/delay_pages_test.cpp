// Long Delay and Short Delay pages: texts in every delay display mode,
// typed delays, phase, markers and their drags, and the input/output group.

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QtTest>

#include "model/model.h"
#include "model/page_rules.h"
#include "model/scales.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/pages/delay_ruler.h"
#include "ui/pages/long_delay_page.h"
#include "ui/pages/short_delay_page.h"
#include "ui/strips.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture : PageRig {
    LongDelayPage* longPage = nullptr;
    ShortDelayPage* shortPage = nullptr;
    int mode = kDelayTime;
    Fixture() {
        // The lambda captures `this` and reads `mode` on each call, so a test may change `f.mode`
        // after construction and the pages pick up the new display mode when they next draw.
        auto m = [this] { return mode; };
        longPage = new LongDelayPage(&window, model, screens, strips, m);
        shortPage = new ShortDelayPage(&window, model, screens, strips, m);
        // Applies the changes queued while the pages were being built, so each test starts from a
        // settled model.
        model.ProcessChanges();
    }
    void set(int modix, int mcix, int v) {
        // REASON_MODEL marks the change as coming from the model rather than from an editor, and
        // settle() lets the pages and strips react before the test looks at them.
        model.control(modix, mcix)->SetValue(v, REASON_MODEL);
        settle();
    }
    // Shows the Long Delay page with the output group, as clicking Out1 does.
    void showLongOutputs() {
        // onShown() alone leaves the input group active; selector 4 switches the ruler and editors
        // to the outputs, whose editors are otherwise disabled.
        longPage->onShown();
        strips->onSelectorClicked(4);
        settle();
    }
};

// Drags a marker by `dx` pixels with the left button.
void Drag(QWidget* marker, int toX) {
    // Presses at (11, 11), which the ruler treats as the marker's middle, so the grab offset is 11
    // pixels on each axis.
    const QPoint grab(11, 11);
    QMouseEvent press(QEvent::MouseButtonPress, grab, marker->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(marker, &press);
    // The pointer at ruler position toX + 11 (its middle), in the marker's own coordinates.
    const QPoint to(toX + 11 - marker->x(), 11);
    // The move carries no changing button but has the left button held, which is what a drag looks
    // like to the marker.
    QMouseEvent move(QEvent::MouseMove, to, marker->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(marker, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, marker->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(marker, &release);
}

// The one marker of a ruler row that shows: its colour, or -1.
int ShownColour(DelayRuler* r, int row) {
    // Starts at -1 for no visible marker; the first visible colour replaces it, and a second
    // visible one turns it into -2, which no colour index can match.
    int shown = -1;
    for (int c = 0; c < 4; ++c)
        if (!r->Marker(row, c)->isHidden()) shown = shown < 0 ? c : -2;
    return shown;
}

}  // namespace

// Each slot ending in _data fills a table, and Qt runs the slot of the same name once per row,
// with QFETCH reading that row's columns.
class DelayPagesTest : public QObject {
    Q_OBJECT
private slots:
    void delayTexts_data();
    void delayTexts();
    void typedDelays_data();
    void typedDelays();
    void phase_data();
    void phase();
    void groupSwitching();
    void markerDrags_data();
    void markerDrags();
    void markerColoursFollowSources();
    void textsFollowTemperatureWhenRedrawn();
};

void DelayPagesTest::delayTexts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("correction");
    QTest::addColumn<int>("temp");     // control value, °C + 20
    QTest::addColumn<int>("longValue");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<int>("shortValue");
    QTest::addColumn<QString>("shortText");
    // Mode 0 is time, 1 metric and 2 imperial. Uncorrected, long value 4000 reads 582.24 ms and
    // short value 2000 reads 11.64 ms; these are the top ends that the clamp rows of typedDelays
    // reach.
    QTest::newRow("time, no correction") << 0 << false << 60 << 4000 << "582.24 ms" << 2000 << "11.64 ms";
    QTest::newRow("metric") << 1 << false << 40 << 4000 << "200.00 m" << 2000 << "4000 mm";
    QTest::newRow("imperial") << 2 << false << 40 << 4000 << "656.20 ft" << 2000 << "157.48 inch";
    QTest::newRow("time, corrected at 40 °C") << 0 << true << 60 << 1000 << "140.65 ms" << 1 << "0.01 ms";
    // Temperature 40 is 20 °C, and there the correction gives the same text as no correction.
    QTest::newRow("time, corrected at 20 °C") << 0 << true << 40 << 4000 << "582.24 ms" << 2000 << "11.64 ms";
    QTest::newRow("metric ignores the correction") << 1 << true << 60 << 20 << "1.00 m" << 3 << "6 mm";
    QTest::newRow("imperial, corrected") << 2 << true << 0 << 100 << "16.40 ft" << 100 << "7.87 inch";
}

void DelayPagesTest::delayTexts() {
    QFETCH(int, mode);
    QFETCH(bool, correction);
    QFETCH(int, temp);
    QFETCH(int, longValue);
    QFETCH(QString, longText);
    QFETCH(int, shortValue);
    QFETCH(QString, shortText);
    Fixture f;
    f.mode = mode;
    f.set(0, setupctl::TempCorr, correction ? 1 : 0);
    f.set(0, setupctl::Temp, temp);
    // Input C and output 4 get the same long value, so one expected text covers both the input and
    // the output editors.
    f.set(kInputAModix + 2, ctl::Delay, longValue);       // input C
    f.set(kFirstOutputModix + 3, ctl::Delay, longValue);  // output 4
    f.set(kFirstOutputModix + 4, ctl::ShortDelay, shortValue);
    // The values are set before the pages are shown because the editors' texts are filled in when
    // a page is shown.
    f.longPage->onShown();
    f.shortPage->onShown();
    QCOMPARE(f.longPage->DelayEdits[2]->text(), longText);
    QCOMPARE(f.longPage->LDelayEdits[3]->text(), longText);
    QCOMPARE(f.shortPage->SDelayEdits[4]->text(), shortText);
}

void DelayPagesTest::typedDelays_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("isShort");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    // Metric short delays go in 2 mm steps and typed text truncates: 3.3 mm / 2 = 1.65 becomes
    // step 1, shown as 2 mm.
    QTest::newRow("3.3 mm truncates") << 1 << true << "3.3 mm" << 1 << "2 mm";
    QTest::newRow("1 mm is step 0") << 1 << true << "1 mm" << 0 << "0 mm";
    QTest::newRow("short ms with comma") << 0 << true << "0,02 ms" << 3 << "0.02 ms";
    QTest::newRow("short clamps") << 2 << true << "1000 inch" << 2000 << "157.48 inch";
    // Long delays round instead: 0.07 m / 0.05 m = 1.4 becomes step 1. For 1 ms at about 0.1456 ms
    // per step, 6.87 rounds to 7, which reads 1.02 ms.
    QTest::newRow("long metres round") << 1 << false << "0.07 m" << 1 << "0.05 m";
    QTest::newRow("long ms round") << 0 << false << "1 ms" << 7 << "1.02 ms";
    QTest::newRow("long feet clamp") << 2 << false << "9999 ft" << 4000 << "656.20 ft";
    QTest::newRow("long negative") << 0 << false << "-5" << 0 << "0.00 ms";
}

void DelayPagesTest::typedDelays() {
    QFETCH(int, mode);
    QFETCH(bool, isShort);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    Fixture f;
    f.mode = mode;
    // Starting both delays of output 2 at 700 means that each expected value shows a change the
    // typed text made.
    f.set(kFirstOutputModix + 1, ctl::ShortDelay, 700);
    f.set(kFirstOutputModix + 1, ctl::Delay, 700);
    // The outputs group must be active, or LDelayEdits would be disabled and could not take typed
    // text.
    f.showLongOutputs();
    f.shortPage->onShown();
    QLineEdit* e = isShort ? f.shortPage->SDelayEdits[1] : f.longPage->LDelayEdits[1];
    TypeInto(e, typed);
    QCOMPARE(f.model.value(kFirstOutputModix + 1, isShort ? ctl::ShortDelay : ctl::Delay), value);
    QCOMPARE(e->text(), shown);
    // The marker sits where the value says.
    DelayRuler* r = isShort ? f.shortPage->Ruler : f.longPage->Ruler;
    // Output markers are colour 0 because every output is fed by input A in the fixture, as
    // groupSwitching checks.
    QCOMPARE(r->Marker(1, 0)->x(), MarkerLeft(value, isShort ? kShortRulerScale : kLongRulerScale));
}

void DelayPagesTest::phase_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    // Phase goes in 5 ° steps: 9 reads 45 °. Entry truncates, so 12 becomes step 2, and it clamps
    // to 36 steps (180 °).
    QTest::newRow("190 clamps") << "190 °" << 36 << "180 °";
    QTest::newRow("12 truncates") << "12 °" << 2 << "10 °";
    QTest::newRow("-5 gives 0") << "-5" << 0 << "0 °";
}

void DelayPagesTest::phase() {
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    Fixture f;
    // Output 6 starts at a known phase, so the first compare checks the text drawn by onShown
    // before any typing.
    f.set(kFirstOutputModix + 5, ctl::Phase, 9);
    f.shortPage->onShown();
    QCOMPARE(f.shortPage->PhaseEdits[5]->text(), QString("45 °"));
    TypeInto(f.shortPage->PhaseEdits[5], typed);
    QCOMPARE(f.model.value(kFirstOutputModix + 5, ctl::Phase), value);
    QCOMPARE(f.shortPage->PhaseEdits[5]->text(), shown);
    // Polarity box and spins.
    f.shortPage->InvPol[5]->click();
    QCOMPARE(f.model.value(kFirstOutputModix + 5, ctl::Polarity), 1);
    f.shortPage->PhaseSpins[5]->up()->click();
    // The spin's up button adds one step to the typed result but cannot pass 36, so the 190 ° row
    // stays at 36.
    QCOMPARE(f.model.value(kFirstOutputModix + 5, ctl::Phase), std::min(value + 1, 36));
}

void DelayPagesTest::groupSwitching() {
    Fixture f;
    f.set(kInputAModix + 1, ctl::Delay, 2000);      // input B
    f.set(kFirstOutputModix + 4, ctl::Delay, 4000);  // output 5
    f.longPage->onShown();
    // Inputs first: their editors enabled, the outputs' and "Stack Link" not;
    // input k's marker in its own colour on its own row.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(f.longPage->DelayEdits[i]->isEnabled());
        QVERIFY(f.longPage->cbInDelOn[i]->isEnabled());
        QCOMPARE(ShownColour(f.longPage->Ruler, i), i);
    }
    for (int o = 0; o < 6; ++o) QVERIFY(!f.longPage->LDelayEdits[o]->isEnabled());
    QVERIFY(!f.longPage->cbDelLinkOn->isEnabled());
    // The inputs group has only four rows of markers, so row 4 shows none.
    QCOMPARE(ShownColour(f.longPage->Ruler, 4), -1);
    // Input B's value of 2000 sits at MarkerLeft(2000, kLongRulerScale), which checks where the
    // marker is placed as well as which colour shows.
    QCOMPARE(f.longPage->Ruler->Marker(1, 1)->x(), MarkerLeft(2000, kLongRulerScale));

    // Clicking any output selector switches the whole page to the output group, not just output 3.
    f.strips->onSelectorClicked(6);  // Out3
    for (int i = 0; i < 4; ++i) QVERIFY(!f.longPage->DelayEdits[i]->isEnabled());
    for (int o = 0; o < 6; ++o) {
        QVERIFY(f.longPage->LDelayEdits[o]->isEnabled());
        QVERIFY(f.longPage->cbOutDelOn[o]->isEnabled());
        QCOMPARE(ShownColour(f.longPage->Ruler, o), 0);  // all fed by A
        QCOMPARE(f.longPage->Ruler->Marker(o, 0)->y(), f.longPage->Ruler->RowTop(o));
    }
    QVERIFY(f.longPage->cbDelLinkOn->isEnabled());
    // Output 5 holds 4000, the long maximum, so its marker sits at the ruler's end.
    QCOMPARE(f.longPage->Ruler->Marker(4, 0)->x(), kRulerEnd);
    QVERIFY(f.strips->Selector(9)->isChecked());
    QVERIFY(!f.strips->Selector(0)->isChecked());

    // Switches hand 1/0 to their controls.
    f.longPage->cbOutDelOn[2]->click();
    // Both switches start at 0 in a fresh fixture, so a single click is expected to store 1.
    f.longPage->cbDelLinkOn->click();
    QCOMPARE(f.model.value(kFirstOutputModix + 2, ctl::DelayOn), 1);
    QCOMPARE(f.model.value(kSetupModix, setupctl::DelayLink), 1);
}

void DelayPagesTest::markerDrags_data() {
    QTest::addColumn<bool>("isShort");
    QTest::addColumn<bool>("inputs");
    QTest::addColumn<int>("toX");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("left");
    // The ruler spans left positions 0 to 239. The final left is recomputed from the stored value,
    // so dragging to 120 gives 2008 and a left of 119 rather than 120; beyond either end the value
    // clamps to 0 or to the scale's maximum.
    QTest::newRow("long output, middle") << false << false << 120 << 2008 << 119;
    QTest::newRow("long output past the right end") << false << false << 400 << 4000 << 239;
    QTest::newRow("long output past the left end") << false << false << -50 << 0 << 0;
    QTest::newRow("long input to the end") << false << true << 239 << 4000 << 239;
    QTest::newRow("short past the right end") << true << false << 300 << 2000 << 239;
    // On the short scale the maximum is 2000, so x = 60 maps to about a quarter of it: 502, with a
    // left of 59.
    QTest::newRow("short middle") << true << false << 60 << 502 << 59;
}

void DelayPagesTest::markerDrags() {
    QFETCH(bool, isShort);
    QFETCH(bool, inputs);
    QFETCH(int, toX);
    QFETCH(int, value);
    QFETCH(int, left);
    Fixture f;
    // Input C and output 3 both start at 1000, so every drag moves the value away from a known
    // start.
    f.set(kInputAModix + 2, ctl::Delay, 1000);
    f.set(kFirstOutputModix + 2, ctl::Delay, 1000);
    f.set(kFirstOutputModix + 2, ctl::ShortDelay, 1000);
    DelayRuler* r = nullptr;
    if (isShort) {
        f.shortPage->onShown();
        r = f.shortPage->Ruler;
    } else if (inputs) {
        f.longPage->onShown();
        r = f.longPage->Ruler;
    } else {
        f.showLongOutputs();
        r = f.longPage->Ruler;
    }
    // Row 3 (tag 2): input C or output 3; both in the colour blue / red.
    QWidget* marker = r->Marker(2, inputs ? 2 : 0);
    QVERIFY(!marker->isHidden());
    Drag(marker, toX);
    const int modix = inputs ? kInputAModix + 2 : kFirstOutputModix + 2;
    QCOMPARE(f.model.value(modix, isShort ? ctl::ShortDelay : ctl::Delay), value);
    QCOMPARE(marker->x(), left);
    QLineEdit* e = isShort ? f.shortPage->SDelayEdits[2]
                           : (inputs ? f.longPage->DelayEdits[2] : f.longPage->LDelayEdits[2]);
    // The fixture keeps time mode and sets no temperature or correction, so the expected text
    // comes from the scale with fixed factors.
    const DelayFactors fixed = DelayFactors::Fixed();
    const std::string text = isShort ? ShortDelayScale::ToText(value, kDelayTime, fixed)
                                     : LongDelayScale::ToText(value, kDelayTime, fixed);
    QCOMPARE(e->text(), QString::fromStdString(text));
}

// An output routed to Sum wears green markers on both pages, also when the
// change came from the device while the page is shown.
void DelayPagesTest::markerColoursFollowSources() {
    Fixture f;
    f.shortPage->onShown();
    // SetFromDevice changes the source the way a device report would, rather than through an
    // editor.
    f.model.control(kFirstOutputModix + 2, ctl::Source)->SetFromDevice(3);
    f.settle();
    // The routing page redraws the colours; here the strips hold them.
    f.strips->SetOutputImage(2, 3);
    f.shortPage->DrawMarkers();
    QCOMPARE(ShownColour(f.shortPage->Ruler, 2), 3);
    // Output 1 keeps its source, so its marker stays in colour 0; this shows that only the changed
    // output was recoloured.
    QCOMPARE(ShownColour(f.shortPage->Ruler, 1), 0);
    f.showLongOutputs();
    // The long page reads the same strip image when it switches to outputs, so it shows colour 3
    // without any other step.
    QCOMPARE(ShownColour(f.longPage->Ruler, 2), 3);
}

// The delay texts are drawn with the temperature and correction of the
// moment: a redraw after a change shows the new factors, the values stay.
void DelayPagesTest::textsFollowTemperatureWhenRedrawn() {
    Fixture f;
    f.set(kFirstOutputModix, ctl::Delay, 4000);
    f.showLongOutputs();
    // Uncorrected, 4000 reads 582.24 ms.
    QCOMPARE(f.longPage->LDelayEdits[0]->text(), QString("582.24 ms"));
    f.model.control(0, setupctl::TempCorr)->SetFromDevice(1);
    f.model.control(0, setupctl::Temp)->SetFromDevice(60);
    f.settle();
    // The texts change only when the page is drawn again; settle() alone is not what refreshes
    // them here.
    f.longPage->onShown();
    // Temperature 60 is 40 °C. With the correction on, 4000 reads 562.59 ms, about four times the
    // 140.65 ms that delayTexts expects for 1000 at the same temperature.
    QCOMPARE(f.longPage->LDelayEdits[0]->text(), QString("562.59 ms"));
    QCOMPARE(f.model.value(kFirstOutputModix, ctl::Delay), 4000);
    // With the correction off the temperature does not matter.
    f.model.control(0, setupctl::TempCorr)->SetFromDevice(0);
    f.settle();
    f.longPage->onShown();
    QCOMPARE(f.longPage->LDelayEdits[0]->text(), QString("582.24 ms"));
}

// QTEST_MAIN creates the application object and runs every private slot. The .moc include after it
// is needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DelayPagesTest)
#include "delay_pages_test.moc"

// The level meter: zones, directions, peak hold, percentage text and the
// range rules of its properties, checked on the rendered pixels.
#include <QApplication>
#include <QtTest>

#include <climits>
#include <stdexcept>

#include "widgets/vu_meter.h"

using qsr::VuMeter;
using qsr::VuMeterRole;

namespace {

// One letter per colour: k black frame, b back colour, g/y/r the zone colours.
char colourLetter(const VuMeter& m, QRgb px) {
    const QColor c = QColor::fromRgb(px);
    if (c == QColor(0, 0, 0)) return 'k';
    if (c == m.BackColor()) return 'b';
    if (c == QColor(0, 128, 0)) return 'g';
    if (c == QColor(255, 255, 0)) return 'y';
    if (c == QColor(255, 0, 0)) return 'r';
    return '?';
}

// Run-length code of the colours along a column (vertical) or a row
// (horizontal) of the image, e.g. "k1 b28 g70 k1".
QString runs(const VuMeter& m, const QImage& img, bool alongColumn, int at) {
    QString out;
    const int n = alongColumn ? img.height() : img.width();
    char last = 0;
    int count = 0;
    for (int i = 0; i <= n; ++i) {
        const char c = i < n ? colourLetter(m, alongColumn ? img.pixel(at, i) : img.pixel(i, at)) : 0;
        if (c == last) {
            ++count;
            continue;
        }
        if (count > 0) out += QStringLiteral("%1%2 ").arg(QLatin1Char(last)).arg(count);
        last = c;
        count = 1;
    }
    return out.trimmed();
}

}  // namespace

class VuMeterTest : public QObject {
    Q_OBJECT

private slots:
    void verticalZones_data();
    void verticalZones();
    void horizontalZones_data();
    void horizontalZones();
    void emptyRangeShowsEmptyBar();
    void peakHoldCountsRepaints();
    void heldPeakFallsWhileValueStaysSilent();
    void limitErrorsLeaveValuesUnchanged();
    void limitsCarryProgressAndStepsNeverCross();
    void textIsDrawnInvertedOverTheBar();
};

void VuMeterTest::verticalZones_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("column");

    const int strip = int(VuMeterRole::StripInput);  // 8 x 100, max 7, 71/86
    // 5 is 71 %, not above Step1: green only.
    QTest::newRow("MeterA 0") << strip << false << 0 << "k1 b98 k1";
    QTest::newRow("MeterA 5") << strip << false << 5 << "k1 b28 g70 k1";
    QTest::newRow("MeterA 6 yellow tip") << strip << false << 6 << "k1 b14 y14 g70 k1";
    // A full bar is H - 1 = 98 pixels: exactly the inside of the frame.
    QTest::newRow("MeterA 7 red tip") << strip << false << 7 << "k1 r13 y15 g70 k1";
    QTest::newRow("MeterA 6 inverted") << strip << true << 6 << "k1 g70 y14 b14 k1";
    QTest::newRow("MeterA 7 inverted") << strip << true << 7 << "k1 g70 y15 r13 k1";
    // Outputs: 8 x 85, max 6; 5 of 6 is 83 %: a yellow tip.
    QTest::newRow("Meter1 5") << int(VuMeterRole::StripOutput) << false << 5 << "k1 b14 y10 g59 k1";
    // Dynamics gain meters: 8 x 90, max 17; DynVu3 grows downwards.
    QTest::newRow("DynVu2 8") << int(VuMeterRole::DynVu2) << false << 8 << "k1 b47 g41 k1";
    QTest::newRow("DynVu3 8") << int(VuMeterRole::DynVu3) << false << 8 << "k1 g41 b47 k1";
    // The limiter reduction meter is red throughout and grows downwards.
    QTest::newRow("LimVu2 10") << int(VuMeterRole::LimVu2) << false << 10 << "k1 r50 b128 k1";
}

void VuMeterTest::verticalZones() {
    QFETCH(int, role);
    QFETCH(bool, inverted);
    QFETCH(int, value);
    QFETCH(QString, column);

    std::unique_ptr<VuMeter> m(qsr::CreateVuMeter(VuMeterRole(role)));
    if (inverted) m->SetInvDirection(true);
    m->SetProgress(value);
    const QImage img = m->Paint();
    QCOMPARE(img.width(), 8);
    QCOMPARE(runs(*m, img, true, 4), column);
    // The frame column is black from top to bottom.
    QCOMPARE(runs(*m, img, true, 0), QStringLiteral("k%1").arg(img.height()));
}

void VuMeterTest::horizontalZones_data() {
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("row");
    // 100 x 8, range 0..100, steps 60/90: W = 99.
    QTest::newRow("full") << false << 100 << "k1 g58 y30 r10 k1";
    QTest::newRow("full inverted") << true << 100 << "k1 r10 y30 g58 k1";
    QTest::newRow("half") << false << 50 << "k1 g48 b50 k1";
    QTest::newRow("half inverted") << true << 50 << "k1 b50 g48 k1";
    QTest::newRow("zero") << false << 0 << "k1 b98 k1";
}

void VuMeterTest::horizontalZones() {
    QFETCH(bool, inverted);
    QFETCH(int, value);
    QFETCH(QString, row);

    VuMeter m;
    m.resize(100, 8);
    m.SetKind(VuMeter::gkHorizontalBar);
    m.SetShowPeak(false);
    m.SetInvDirection(inverted);
    m.SetProgress(value);
    QCOMPARE(runs(m, m.Paint(), false, 4), row);
}

void VuMeterTest::emptyRangeShowsEmptyBar() {
    std::unique_ptr<VuMeter> m(qsr::CreateVuMeter(VuMeterRole::StripInput));
    m->SetProgress(7);
    m->SetMinValue(7);  // MinValue = MaxValue
    QCOMPARE(m->PercentDone(), 0);
    QCOMPARE(runs(*m, m->Paint(), true, 4), QStringLiteral("k1 b98 k1"));

    // The percentage is exact even when the range spans the whole integer range.
    VuMeter wide;
    wide.SetMaxValue(INT_MAX);
    wide.SetMinValue(-INT_MAX);
    wide.SetProgress(0);
    QCOMPARE(wide.PercentDone(), 50);
    wide.SetProgress(INT_MAX);
    QCOMPARE(wide.PercentDone(), 100);

    // With Step2 = 100 the third zone can never show, even at full scale.
    std::unique_ptr<VuMeter> dyn(qsr::CreateVuMeter(VuMeterRole::DynVu2));
    dyn->SetForeColor2(QColor(255, 255, 0));
    dyn->SetForeColor3(QColor(255, 0, 0));
    dyn->SetProgress(17);
    QCOMPARE(runs(*dyn, dyn->Paint(), true, 4), QStringLiteral("k1 y35 g53 k1"));
}

void VuMeterTest::peakHoldCountsRepaints() {
    std::unique_ptr<VuMeter> m(qsr::CreateVuMeter(VuMeterRole::StripInput));
    QCOMPARE(m->PeakTimer(), 10);
    m->SetProgress(7);
    QCOMPARE(runs(*m, m->Paint(), true, 4), QStringLiteral("k1 r13 y15 g70 k1"));
    QCOMPARE(m->PeakValue(), 100);

    m->SetProgress(5);
    // The red peak line (two pixels at the top of the scale) stays for ten
    // repaints without a new maximum ...
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(runs(*m, m->Paint(), true, 4), QStringLiteral("k1 r2 b26 g70 k1"));
    }
    // ... and then drops to the current value, in the current value's zone.
    QCOMPARE(runs(*m, m->Paint(), true, 4), QStringLiteral("k1 b28 g70 k1"));
    QCOMPARE(m->PeakValue(), 71);

    // A new maximum restarts the hold at once.
    m->SetProgress(6);
    m->Paint();
    QCOMPARE(m->PeakValue(), 85);
    QCOMPARE(m->PeakCount(), 10);

    // Meters without a peak line still keep the hold state but draw no line.
    m->SetShowPeak(false);
    m->SetProgress(7);
    m->Paint();
    m->SetProgress(0);
    QCOMPARE(runs(*m, m->Paint(), true, 4), QStringLiteral("k1 b98 k1"));
}

void VuMeterTest::heldPeakFallsWhileValueStaysSilent() {
    // Fed like the status handler feeds it: the same value again and again.
    std::unique_ptr<VuMeter> m(qsr::CreateVuMeter(VuMeterRole::StripInput));
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m.get()));
    m->SetProgress(7);
    QCoreApplication::processEvents();
    QTRY_COMPARE(m->PeakValue(), 100);
    m->SetProgress(0);
    for (int i = 0; i < 15; ++i) {
        m->SetProgress(0);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(m->PeakValue(), 0);

    // Without a held peak an unchanged percentage causes no repaint: the
    // count of a fresh hold is left alone.
    m->SetProgress(7);
    QTRY_COMPARE(m->PeakValue(), 100);
    const int count = m->PeakCount();
    for (int i = 0; i < 5; ++i) {
        m->SetProgress(7);
        QCoreApplication::processEvents();
    }
    QCOMPARE(m->PeakCount(), count);
}

void VuMeterTest::limitErrorsLeaveValuesUnchanged() {
    struct Case {
        const char* name;
        bool setMin;
        int value;
        const char* message;
    };
    const Case cases[] = {
        {"min above max", true, 101, "Value must be between -2147483647 and 99"},
        {"max below min", false, -5, "Value must be between 1 and 2147483647"},
    };
    for (const Case& c : cases) {
        VuMeter m;
        m.SetProgress(40);
        try {
            c.setMin ? m.SetMinValue(c.value) : m.SetMaxValue(c.value);
            QFAIL(c.name);
        } catch (const std::out_of_range& e) {
            QCOMPARE(QString::fromStdString(e.what()), QString::fromLatin1(c.message));
        }
        QCOMPARE(m.MinValue(), 0);
        QCOMPARE(m.MaxValue(), 100);
        QCOMPARE(m.Progress(), 40);
        // The non-throwing form reports the same text.
        const std::string text = c.setMin ? m.TrySetMinValue(c.value) : m.TrySetMaxValue(c.value);
        QCOMPARE(QString::fromStdString(text), QString::fromLatin1(c.message));
        QCOMPARE(m.MinValue(), 0);
        QCOMPARE(m.MaxValue(), 100);
    }

    // Extreme limits are formatted without overflow.
    VuMeter top;
    top.SetMaxValue(INT_MAX);
    top.SetMinValue(INT_MAX);
    QCOMPARE(QString::fromStdString(top.TrySetMaxValue(5)),
             QStringLiteral("Value must be between 2147483648 and 2147483647"));

    // A maximum of 0 is ignored, without an error.
    VuMeter zero;
    zero.SetMinValue(-10);
    zero.SetMaxValue(0);
    QCOMPARE(zero.MaxValue(), 100);
}

void VuMeterTest::limitsCarryProgressAndStepsNeverCross() {
    VuMeter m;
    m.SetProgress(150);
    QCOMPARE(m.Progress(), 100);  // clamped to the range
    m.SetMaxValue(60);
    QCOMPARE(m.Progress(), 60);  // lowered with the maximum
    m.SetMinValue(-20);
    m.SetProgress(-50);
    QCOMPARE(m.Progress(), -20);
    m.SetMinValue(10);
    QCOMPARE(m.Progress(), 10);  // raised with the minimum
    m.AddProgress(25);
    QCOMPARE(m.Progress(), 35);
    m.AddProgress(INT_MAX);  // no overflow: clamped
    QCOMPARE(m.Progress(), 60);

    struct StepCase {
        int step1Before, step2Before;
        bool first;  // set Step1 (else Step2)
        int value;
        int step1After, step2After;
    };
    const StepCase steps[] = {
        {60, 90, true, 95, 60, 90},     // would cross Step2: ignored
        {60, 90, false, 50, 60, 90},    // would cross Step1: ignored
        {60, 90, true, -5, 0, 90},      // clamped to 0
        {60, 90, false, 0, 60, 0},      // 0 switches Step2 off
        {60, 0, true, 150, 100, 0},     // clamped to 100 with Step2 off
        {100, 0, false, 150, 100, 0},   // would equal Step1 of 100: ignored
        {60, 90, false, 200, 60, 100},  // clamped to 100
    };
    for (const StepCase& s : steps) {
        VuMeter v;
        v.SetStep2(0);
        v.SetStep1(s.step1Before);
        v.SetStep2(s.step2Before);
        s.first ? v.SetStep1(s.value) : v.SetStep2(s.value);
        QCOMPARE(v.Step1(), s.step1After);
        QCOMPARE(v.Step2(), s.step2After);
    }

    VuMeter t;
    t.SetPeakTimer(20000);
    QCOMPARE(t.PeakTimer(), 10000);
    t.SetPeakTimer(-1);
    QCOMPARE(t.PeakTimer(), 0);
}

void VuMeterTest::textIsDrawnInvertedOverTheBar() {
    VuMeter m;
    m.resize(120, 24);
    m.SetKind(VuMeter::gkHorizontalBar);
    m.SetShowPeak(false);
    m.SetProgress(100);  // the text "100%" lies over the green part
    const QImage plain = m.Paint();
    m.SetShowText(true);
    const QImage text = m.Paint();
    QCOMPARE(text.size(), plain.size());

    int changed = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y) & 0xFFFFFF;
            const QRgb after = text.pixel(x, y) & 0xFFFFFF;
            if (before == after) continue;
            ++changed;
            // Every text pixel is the exact inverse of the bar beneath it,
            // and the frame is never touched.
            QCOMPARE(after, before ^ 0xFFFFFFu);
            QVERIFY(x > 0 && y > 0 && x < plain.width() - 1 && y < plain.height() - 1);
        }
    }
    QVERIFY(changed > 10);
}

QTEST_MAIN(VuMeterTest)
#include "vu_meter_test.moc"

// Dyn 1 and Dyn 2 pages: the dynamic EQ band's editors, handle and graph,
// the level editors and transfer graph, and which channel's meters the
// status request asks for.

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QtTest>

#include "editors/response.h"
#include "editors/transfer_curves.h"
#include "link/incoming.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/dyn2_page.h"
#include "ui/strips.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture : PageRig {
    Dyn1Page* dyn1 = nullptr;
    Dyn2Page* dyn2 = nullptr;

    // Shows `screen` for channel `channel` (0..9: A, B, C, Sum, 1..6).
    explicit Fixture(int screen = SCREEN_DYN1, int channel = 5) {
        dyn1 = new Dyn1Page(&window, model, screens, strips);
        dyn2 = new Dyn2Page(&window, model, screens, strips);
        dyn2->setSelectors(&selectors);
        model.ProcessChanges();
        strips->PageShown(screen);
        strips->onSelectorClicked(channel);
        model.ProcessChanges();
    }
    int modix() const { return strips->selectedChannel + 1; }
    int value(int mcix) const { return model.value(modix(), mcix); }
    // A change made on the device, as it reaches the widgets.
    void fromDevice(int mcix, int v) {
        model.control(modix(), mcix)->SetFromDevice(v);
        model.ProcessChanges();
    }
    static void type(QLineEdit* e, const QString& text) { TypeInto(e, text, Qt::MouseFocusReason); }
};

// A left-button drag that starts on the middle of the Dyn 1 handle and goes
// through the given pointer positions (page coordinates), delivered through
// the shown window as the platform delivers them, so the handle keeps the
// mouse while it moves and wherever the pointer goes. Records the channel's
// frequency and gain after each move.
void DragHandle(QWidget& window, Dyn1Page* page, const std::vector<QPoint>& path,
                std::vector<std::pair<int, int>>* seen, Model& model, int modix) {
    QWindow* w = window.windowHandle();
    auto at = [&](QPoint pagePos) { return page->mapTo(&window, pagePos); };
    QTest::mousePress(w, Qt::LeftButton, {}, at(page->dynEqHandle->pos() + QPoint(5, 5)));
    for (QPoint p : path) {
        QTest::mouseMove(w, at(p));
        if (seen) seen->push_back({model.value(modix, ctl::DynFreq), model.value(modix, ctl::DynGain)});
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(path.empty() ? QPoint() : path.back()));
}

}  // namespace

class DynPagesTest : public QObject {
    Q_OBJECT
private slots:
    void dyn1Entries_data();
    void dyn1Entries();
    void dyn1SpinsStopAtTheEnds();
    void handleFollowsValuesAndDrags_data();
    void handleFollowsValuesAndDrags();
    void typeSwitchesQAndSlope();
    void followsTheSelectedChannel();
    void chartCurveIsCachedUntilTheBandChanges();
    void dyn2Entries_data();
    void dyn2Entries();
    void transferGraphFollowsTheModel();
    void meterChannelFollowsShowSelectionAndHide();
};

void DynPagesTest::dyn1Entries_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("mcix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");  // -1: unchanged
    QTest::addColumn<QString>("shown");
    QTest::newRow("gain rounded") << "DynGain" << ctl::DynGain << "3.04 dB" << 180 << "3 dB";
    QTest::newRow("gain comma") << "DynGain" << ctl::DynGain << "-4,5" << 105 << "-4.5 dB";
    QTest::newRow("gain below range") << "DynGain" << ctl::DynGain << "-20 dB" << 0 << "-15 dB";
    QTest::newRow("gain unreadable: text restored") << "DynGain" << ctl::DynGain << "loud" << -1 << "0 dB";
    QTest::newRow("frequency kHz") << "DynFreq" << ctl::DynFreq << "1 kHz" << 180 << "1 kHz";
    QTest::newRow("frequency above range") << "DynFreq" << ctl::DynFreq << "25 kHz" << 320 << "20 kHz";
    QTest::newRow("frequency below range") << "DynFreq" << ctl::DynFreq << "15" << 0 << "20 Hz";
    QTest::newRow("frequency as the axis writes it") << "DynFreq" << ctl::DynFreq << "2k" << 212 << "1.98 kHz";
    QTest::newRow("frequency unreadable: text restored") << "DynFreq" << ctl::DynFreq << "2x" << -1 << "1 kHz";
    QTest::newRow("Q nearest step") << "DynQ" << ctl::DynQ << "0.12" << 2 << "0.13";
    QTest::newRow("Q 5.2") << "DynQ" << ctl::DynQ << "5.2" << 34 << "5";
    QTest::newRow("Q unreadable: text restored") << "DynQ" << ctl::DynQ << "wide" << -1 << "1";
}

// Typed values reach the selected channel's controls, clamped, and the box
// shows the canonical text; unreadable numbers show no error.
void DynPagesTest::dyn1Entries() {
    QFETCH(QString, box);
    QFETCH(int, mcix);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    Fixture f;
    const int before = f.value(mcix);
    auto* e = f.dyn1->findChild<QLineEdit*>(box);
    QVERIFY(e);
    Fixture::type(e, typed);
    f.model.ProcessChanges();
    QCOMPARE(f.value(mcix), value < 0 ? before : value);
    QCOMPARE(e->text(), shown);
    QVERIFY(f.errors.isEmpty());
    // The other channels keep their values.
    QCOMPARE(f.model.value(1, mcix), before);
}

void DynPagesTest::dyn1SpinsStopAtTheEnds() {
    struct Case {
        const char* box;
        int mcix, top;
    };
    for (Case c : {Case{"DynGain", ctl::DynGain, 300}, Case{"DynFreq", ctl::DynFreq, 320}, Case{"DynQ", ctl::DynQ, 40}}) {
        Fixture f;
        ValueEditor* ed = c.mcix == ctl::DynGain ? f.dyn1->GainEditor
                          : c.mcix == ctl::DynFreq ? f.dyn1->FreqEditor
                                                   : f.dyn1->QEditor;
        f.fromDevice(c.mcix, c.top);
        QVERIFY2(!ed->stepUp(), c.box);
        QCOMPARE(f.value(c.mcix), c.top);
        QVERIFY(ed->stepDown());
        QCOMPARE(f.value(c.mcix), c.top - 1);
        f.fromDevice(c.mcix, 0);
        QVERIFY2(!ed->stepDown(), c.box);
        QCOMPARE(f.value(c.mcix), 0);
        QVERIFY(ed->stepUp());
        QCOMPARE(f.value(c.mcix), 1);
    }
}

void DynPagesTest::handleFollowsValuesAndDrags_data() {
    QTest::addColumn<QPoint>("pointer");  // relative to the graph's corner
    QTest::addColumn<int>("freq");
    QTest::addColumn<int>("gain");
    QTest::newRow("1 kHz, +12.1 dB") << QPoint(219, 16) << 180 << 271;
    QTest::newRow("zero row") << QPoint(0, 88) << 0 << 150;
    QTest::newRow("last column") << QPoint(389, 88) << 320 << 150;
    QTest::newRow("above and left of the graph") << QPoint(-30, -40) << 0 << 300;
    QTest::newRow("below and right of the graph") << QPoint(500, 300) << 320 << 0;
}

// Each drag step hands frequency and gain to the model; positions beyond
// the graph clamp; the handle sits where its values put it and is not drawn
// while dragged.
void DynPagesTest::handleFollowsValuesAndDrags() {
    QFETCH(QPoint, pointer);
    QFETCH(int, freq);
    QFETCH(int, gain);
    Fixture f;
    f.window.resize(720, 420);
    f.strips->move(0, 240);
    f.dyn2->hide();  // it lies over Dyn 1 in this window
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QPoint origin = f.dyn1->GraphOrigin();
    // A value from the device places the handle: 1 kHz is column 219,
    // +12 dB row 16; the handle's corner is 3 left and 5 above.
    f.fromDevice(ctl::DynFreq, 180);
    f.fromDevice(ctl::DynGain, 270);
    QCOMPARE(f.dyn1->dynEqHandle->pos(), origin + QPoint(216, 11));

    std::vector<std::pair<int, int>> seen;
    bool drawnWhileDragging = true;
    f.dyn1->Drag->onMove = [&, orig = f.dyn1->Drag->onMove](int x, int y) {
        drawnWhileDragging = drawnWhileDragging && f.dyn1->dynEqHandle->drawn();
        orig(x, y);
    };
    DragHandle(f.window, f.dyn1, {origin + QPoint(100, 100), origin + pointer}, &seen, f.model, f.modix());
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen.back(), std::make_pair(freq, gain));
    QVERIFY(!drawnWhileDragging);
    QVERIFY(f.dyn1->dynEqHandle->drawn());
    QVERIFY(!f.dyn1->Dragging);
    QCOMPARE(f.dyn1->dynEqHandle->pos(), f.dyn1->HandlePosition(freq, gain));
    QCOMPARE(f.dyn1->DynGain->text(), QString::fromStdString(EqGainText(gain)));
    QCOMPARE(f.dyn1->DynFreq->text(), QString::fromStdString(FrequencyText(freq)));
}

void DynPagesTest::typeSwitchesQAndSlope() {
    Fixture f;
    Dyn1Page* p = f.dyn1;
    p->DynKind->setCurrentIndex(0);  // low shelf
    QCOMPARE(f.value(ctl::DynKind), 0);
    QCOMPARE(p->lblDynQdB->text(), QString("Slope"));
    QVERIFY(!p->DynEqdB->isHidden());
    QVERIFY(p->DynQ->isHidden() && p->DynQSpin->isHidden());
    p->DynEqdB->setCurrentIndex(0);
    QCOMPARE(f.value(ctl::DynEqdB), 0);

    // From the device: parametric again shows the Q box.
    f.fromDevice(ctl::DynKind, 1);
    QCOMPARE(p->DynKind->currentIndex(), 1);
    QCOMPARE(p->lblDynQdB->text(), QString("Q"));
    QVERIFY(p->DynEqdB->isHidden());
    QVERIFY(!p->DynQ->isHidden());
    // The switch.
    p->cbDynEqOn->setChecked(true);
    QCOMPARE(f.value(ctl::DynEqOn), 1);
}

// Selecting another channel rebinds the page to it: its values show, and
// edits go to it.
void DynPagesTest::followsTheSelectedChannel() {
    Fixture f(SCREEN_DYN1, 5);
    f.fromDevice(ctl::DynGain, 200);
    QCOMPARE(f.dyn1->DynGain->text(), QString("5 dB"));
    f.strips->onSelectorClicked(1);  // input B
    f.model.ProcessChanges();
    QCOMPARE(f.modix(), 2);
    QCOMPARE(f.dyn1->Chart->channel(), 2);
    QCOMPARE(f.dyn1->DynGain->text(), QString("0 dB"));
    QCOMPARE(f.dyn1->dynEqHandle->pos(), f.dyn1->HandlePosition(f.value(ctl::DynFreq), 150));
    Fixture::type(f.dyn1->DynGain, "-3");
    QCOMPARE(f.model.value(2, ctl::DynGain), 120);
    QCOMPARE(f.model.value(6, ctl::DynGain), 200);
    // Back on Dyn 2 the same channel is shown.
    f.strips->PageShown(SCREEN_DYN2);
    QCOMPARE(f.dyn2->DynMeterChannel(), 1);
}

// The graph draws the band's response; a repaint without a change does not
// compute the curve again, a change of any band setting does.
void DynPagesTest::chartCurveIsCachedUntilTheBandChanges() {
    Fixture f;
    ChartDyn* chart = f.dyn1->Chart;
    f.fromDevice(ctl::DynKind, 1);
    f.fromDevice(ctl::DynFreq, 180);
    f.fromDevice(ctl::DynGain, 270);  // +12 dB at 1 kHz
    chart->renderImage();
    const int computed = chart->computations();
    const GraphRows first = chart->rows();
    // The peak: +12 dB is row 16, at the column of 1 kHz.
    QCOMPARE(*std::min_element(first.begin(), first.end()), 16);
    QCOMPARE(first[static_cast<size_t>(FrequencyIndexColumn(180))], 16);
    chart->renderImage();
    QCOMPARE(chart->computations(), computed);
    for (int mcix : {ctl::DynQ, ctl::DynGain, ctl::DynFreq, ctl::DynKind}) {
        f.fromDevice(mcix, f.value(mcix) > 5 ? f.value(mcix) - 5 : 0);
        const GraphRows before = chart->rows();
        chart->renderImage();
        QVERIFY2(chart->rows() != before, qPrintable(QString::number(mcix)));
    }
    // Gain 0 dB: the flat line.
    f.fromDevice(ctl::DynGain, 150);
    chart->renderImage();
    for (int r : chart->rows()) QCOMPARE(r, kGraphZeroRow);
}

void DynPagesTest::dyn2Entries_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("mcix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");  // -1: unchanged
    QTest::addColumn<QString>("shown");
    QTest::newRow("threshold below range") << "DynThresDB" << ctl::DynThres << "-75 dB" << 0 << "-60 dB";
    QTest::newRow("threshold above range") << "DynThresDB" << ctl::DynThres << "+3" << 600 << "0 dB";
    QTest::newRow("threshold truncates") << "DynThresDB" << ctl::DynThres << "-20.55 dB" << 395 << "-20.5 dB";
    QTest::newRow("threshold unreadable") << "DynThresDB" << ctl::DynThres << "low" << -1 << "";
    QTest::newRow("release above range") << "RelEdit" << ctl::Release << "4500 ms" << 251 << "4000 ms";
    QTest::newRow("release below range") << "RelEdit" << ctl::Release << "10" << 0 << "20 ms";
    QTest::newRow("attack nearest") << "AtckEdit" << ctl::Attack << "73 ms" << 71 << "72 ms";
    QTest::newRow("attack unreadable") << "AtckEdit" << ctl::Attack << "fast" << -1 << "";
}

// Dyn 2 entries: clamped to the scales; an unreadable number brings back the
// current value's text without an error.
void DynPagesTest::dyn2Entries() {
    QFETCH(QString, box);
    QFETCH(int, mcix);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    Fixture f(SCREEN_DYN2, 2);
    auto* e = f.dyn2->findChild<QLineEdit*>(box);
    QVERIFY(e);
    const int before = f.value(mcix);
    const QString beforeText = e->text();
    Fixture::type(e, typed);
    f.model.ProcessChanges();
    QCOMPARE(f.value(mcix), value < 0 ? before : value);
    QCOMPARE(e->text(), shown.isEmpty() ? beforeText : shown);
    QVERIFY(f.errors.isEmpty());
    // The spins stop at the ends of each scale.
    ValueEditor* ed = mcix == ctl::DynThres ? f.dyn2->ThresEditor
                      : mcix == ctl::Attack ? f.dyn2->AttackEditor
                                            : f.dyn2->ReleaseEditor;
    const int top = f.model.control(f.modix(), mcix)->max;
    f.fromDevice(mcix, top);
    QVERIFY(!ed->stepUp());
    f.fromDevice(mcix, 0);
    QVERIFY(!ed->stepDown());
    QVERIFY(ed->stepUp());
    QCOMPARE(f.value(mcix), 1);
}

// The transfer graph shows the curve of the channel's gain, threshold and
// ratio, after edits on the page and after changes from the device.
void DynPagesTest::transferGraphFollowsTheModel() {
    Fixture f(SCREEN_DYN2, 7);  // output 4
    auto expected = [&f] {
        return DynamicsTransferCurve(f.value(ctl::DynGain), f.value(ctl::DynThres), f.value(ctl::Ratio));
    };
    auto same = [](const TransferCurve& a, const TransferCurve& b) {
        return a.count == b.count && a.hasGrey == b.hasGrey &&
               std::equal(a.points.begin(), a.points.begin() + a.count, b.points.begin());
    };
    f.model.control(f.modix(), ctl::DynGain)->SetFromDevice(90);  // no binding on this page
    f.fromDevice(ctl::DynThres, 300);
    QVERIFY(same(f.dyn2->Dyn2Graph->curve(), expected()));
    QCOMPARE(f.dyn2->Dyn2Graph->curve().count, 4);
    f.dyn2->Ratio->setCurrentIndex(15);
    QCOMPARE(f.value(ctl::Ratio), 15);
    QCOMPARE(f.dyn2->DynRatioIndex, 15);
    QVERIFY(same(f.dyn2->Dyn2Graph->curve(), expected()));
    QCOMPARE(f.dyn2->Dyn2Graph->curve().points[1], (TransferPoint{119, 60}));
    Fixture::type(f.dyn2->DynThresDB, "-45");
    QCOMPARE(f.dyn2->DynThresIndex, 150);
    QVERIFY(same(f.dyn2->Dyn2Graph->curve(), expected()));
    f.fromDevice(ctl::Ratio, 3);
    QCOMPARE(f.dyn2->Ratio->currentIndex(), 3);
    QVERIFY(same(f.dyn2->Dyn2Graph->curve(), expected()));
    // The curve is drawn in the colour of the output's source.
    QCOMPARE(f.dyn2->Dyn2Graph->colour(), SourceColour(f.model.value(f.modix(), ctl::Source)));
}

// The status request asks for the dynamics meters of the channel shown on
// Dyn 2 and for none (-2) while the page is hidden; the meters follow the
// device only while shown.
void DynPagesTest::meterChannelFollowsShowSelectionAndHide() {
    Fixture f(SCREEN_DYN1, 5);
    f.window.show();
    QCOMPARE(f.dyn2->DynMeterChannel(), -2);
    QCOMPARE(f.selectors.dynChannel, -2);
    f.strips->PageShown(SCREEN_DYN2);
    QCOMPARE(f.selectors.dynChannel, 5);
    f.strips->onSelectorClicked(2);
    QCOMPARE(f.selectors.dynChannel, 2);

    struct Sink : StatusSink {
        Dyn2Page* page;
        void setDynMeters(int a, int b, int c) override { page->SetMeters(a, b, c); }
    } sink;
    sink.page = f.dyn2;
    DeviceStatus state;
    auto status = [&](int s9, int s10) {
        uint8_t s[16] = {};
        s[9] = static_cast<uint8_t>(s9);
        s[10] = static_cast<uint8_t>(s10);
        s[13] = 100;
        ApplyStatus(f.model, state, sink, f.selectors, s, 16);
        return std::array<int, 3>{f.dyn2->DynVu1->Progress(), f.dyn2->DynVu2->Progress(), f.dyn2->DynVu3->Progress()};
    };
    QCOMPARE(status(30, 17), (std::array<int, 3>{30, 0, 0}));
    QCOMPARE(status(12, 10), (std::array<int, 3>{12, 7, 0}));
    QCOMPARE(status(35, 20), (std::array<int, 3>{35, 0, 3}));
    QCOMPARE(status(40, 35), (std::array<int, 3>{35, 0, 17}));  // clamped to the meters' range

    // Hiding the page (another tab shown) stops the request and the meters.
    f.dyn2->hide();
    QCOMPARE(f.selectors.dynChannel, -2);
    QCOMPARE(f.dyn2->DynVu1->Progress(), 0);
    QCOMPARE(status(20, 5), (std::array<int, 3>{0, 0, 0}));
}

QTEST_MAIN(DynPagesTest)
#include "dyn_pages_test.moc"

// The main window's route between the device link and the Dyn 2 and Limiter
// pages: the page selectors in the status request, the status bytes on the
// dynamics and limiter meters, and device changes the pages do not bind.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QTabWidget>
#include <QtTest>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"
#include "model/ports.h"
#include "ui/main_window.h"
#include "editors/transfer_curves.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/dyn2_page.h"
#include "ui/pages/limiter_page.h"
#include "ui/pages/meter_panel.h"
#include "ui/strips.h"
#include "widgets/response_graph.h"
#include "widgets/transfer_graph.h"
#include "widgets/vu_meter.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    Editor() {
        form->show();
        form->onMainTick();
        app->session->port().setSelectedPort(1);
        app->session->port().OpenPort();
    }
    // Shows a tab, then clicks a selector button (0..9; -1: none).
    void show(int page, int selector = -1) {
        form->pageTabs->setCurrentIndex(page);
        if (selector >= 0) form->Strips->onSelectorClicked(selector);
        form->onMainTick();
    }
    // The two selector bytes of the next status request.
    std::pair<int, int> request() {
        app->session->vuTimer().stop();
        line.written.clear();
        app->session->RequestStatus();
        if (line.written.empty() || line.written.back().size() != 10) return {-100, -100};
        const std::vector<uint8_t>& m = line.written.back();
        return {m[7], m[8]};
    }
    void status(std::array<uint8_t, 16> s) {
        line.inject(wire::BuildStatus(0, s));
        app->session->PollReceive();
    }
};

}  // namespace

class PageMetersTest : public QObject {
    Q_OBJECT
private slots:
    void statusRequestSelectors_data();
    void statusRequestSelectors();
    void statusBytesReachThePageMeters();
    void graphsFollowUnboundChangesOnTheTick();
    void metersScalesAndCaptions();
};

void PageMetersTest::statusRequestSelectors_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("selector");
    QTest::addColumn<bool>("limiterOn");
    QTest::addColumn<int>("dynByte");
    QTest::addColumn<int>("limByte");
    // Bytes are the selectors + 2: hidden pages 0, a limiter that is off 1.
    QTest::newRow("Display") << int(PAGE_DISPLAY) << -1 << true << 0 << 0;
    QTest::newRow("Dyn 1 is not Dyn 2") << int(PAGE_DYN1) << 3 << true << 0 << 0;
    QTest::newRow("Dyn 2, input A") << int(PAGE_DYN2) << 0 << true << 2 << 0;
    QTest::newRow("Dyn 2, output 6") << int(PAGE_DYN2) << 9 << true << 11 << 0;
    QTest::newRow("Limiter, output 3 on") << int(PAGE_LIMITER) << 6 << true << 0 << 4;
    QTest::newRow("Limiter, output 3 off") << int(PAGE_LIMITER) << 6 << false << 0 << 1;
}

void PageMetersTest::statusRequestSelectors() {
    QFETCH(int, page);
    QFETCH(int, selector);
    QFETCH(bool, limiterOn);
    QFETCH(int, dynByte);
    QFETCH(int, limByte);
    Editor e;
    e.app->model->control(kFirstOutputModix + 2, ctl::LimOn)->SetFromDevice(limiterOn ? 1 : 0);
    e.show(page, selector);
    QCOMPARE(e.request(), std::make_pair(dynByte, limByte));
    // Leaving the page for the Display tab takes its selector back.
    e.show(PAGE_DISPLAY);
    QCOMPARE(e.request(), std::make_pair(0, 0));
}

void PageMetersTest::statusBytesReachThePageMeters() {
    Editor e;
    Dyn2Page* dyn = e.form->Dyn2Content;
    LimiterPage* lim = e.form->LimiterContent;
    QVERIFY(dyn && lim);
    e.show(PAGE_DYN2, 4);
    e.status({1, 2, 3, 4, 5, 6, 7, 0, 1, 25, 12, 30, 9, 50, 0, 0});
    QCOMPARE(dyn->DynVu1->Progress(), 25);
    QCOMPARE(dyn->DynVu2->Progress(), 5);
    QCOMPARE(dyn->DynVu3->Progress(), 0);
    QCOMPARE(lim->LimVu1->Progress(), 0);  // the limiter page is hidden
    QCOMPARE(e.form->Strips->Meter(2)->Progress(), 3);

    e.app->model->control(kFirstOutputModix + 1, ctl::LimOn)->SetFromDevice(1);
    e.show(PAGE_LIMITER, 5);
    e.status({0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 20, 30, 9, 50, 0, 0});
    QCOMPARE(lim->LimVu1->Progress(), 30);
    QCOMPARE(lim->LimVu2->Progress(), 9);
    QCOMPARE(dyn->DynVu1->Progress(), 0);
    QCOMPARE(dyn->DynVu3->Progress(), 0);

    e.show(PAGE_DISPLAY);
    e.status({0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 20, 30, 9, 50, 0, 0});
    QCOMPARE(lim->LimVu1->Progress(), 0);
    QCOMPARE(lim->LimVu2->Progress(), 0);
}

// The Dyn 2 graph depends on the dynamic EQ gain, which that page does not
// bind, and every graph on its channel's source: changes from the device
// reach the shown graph with the next main timer tick.
void PageMetersTest::graphsFollowUnboundChangesOnTheTick() {
    Editor e;
    Model& m = *e.app->model;
    const int modix = kFirstOutputModix + 2;
    e.show(PAGE_DYN2, 6);
    m.control(modix, ctl::DynThres)->SetFromDevice(300);
    e.form->onMainTick();
    QCOMPARE(e.form->Dyn2Content->Dyn2Graph->curve().count, 2);  // no gain yet: the diagonal
    m.control(modix, ctl::DynGain)->SetFromDevice(90);
    e.form->onMainTick();
    const TransferCurve expected = DynamicsTransferCurve(90, 300, m.value(modix, ctl::Ratio));
    QCOMPARE(e.form->Dyn2Content->Dyn2Graph->curve().count, expected.count);
    QCOMPARE(e.form->Dyn2Content->Dyn2Graph->curve().points[1], expected.points[1]);
    m.control(modix, ctl::Source)->SetFromDevice(2);
    e.form->onMainTick();
    QCOMPARE(e.form->Dyn2Content->Dyn2Graph->colour(), SourceColour(2));

    e.show(PAGE_LIMITER, 6);
    m.control(modix, ctl::Source)->SetFromDevice(3);
    e.form->onMainTick();
    QCOMPARE(e.form->LimiterContent->LimGraph->colour(), SourceColour(3));

    e.show(PAGE_DYN1, 6);
    m.control(modix, ctl::Source)->SetFromDevice(1);
    e.form->onMainTick();
    const QImage handle = e.form->Dyn1Content->dynEqHandle->grab().toImage();
    QCOMPARE(handle.pixelColor(5, 5), SourceColour(1));
}

// The meters as the pages place them: the input meter beside the gain
// meter(s), the two dynamics gain meters meeting at the centre line, and
// the scale texts and captions of meters and graphs.
void PageMetersTest::metersScalesAndCaptions() {
    Editor e;
    Dyn2Page* dyn = e.form->Dyn2Content;
    LimiterPage* lim = e.form->LimiterContent;
    for (VuMeter* m : {dyn->DynVu1, lim->LimVu1, lim->LimVu2}) QCOMPARE(m->size(), QSize(8, 180));
    QCOMPARE(dyn->DynVu2->size(), QSize(8, 90));
    QCOMPARE(dyn->DynVu3->size(), QSize(8, 90));
    QCOMPARE(dyn->DynVu3->y(), dyn->DynVu2->y() + 90);
    QCOMPARE(dyn->DynVu2->y(), dyn->DynVu1->y());
    QVERIFY(dyn->DynVu3->InvDirection() && !dyn->DynVu2->InvDirection() && lim->LimVu2->InvDirection());
    QVERIFY(dyn->DynVu2->x() > dyn->DynVu1->x());
    // The gain pair's scale is signed: cuts above the centre line, boosts below.
    // Tick marks are drawn beside the meters: no label carries a dash that
    // could read as a minus sign, and the minus signs are minus signs.
    QCOMPARE(dyn->DynVuPanel->texts(), QStringList({"0", "6", "12", "18", "24", "30", "36", "\u22129", "\u22126",
                                                     "\u22123", "0", "+3", "+6", "+9", "In  Gain"}));
    QCOMPARE(lim->LimVuPanel->texts(), QStringList({"0", "6", "12", "18", "24", "30", "36", "0", "\u22122", "\u22124",
                                                     "\u22126", "\u22128", "\u221210", "\u221212", "In  Gain"}));
    QCOMPARE(dyn->GraphFrame->labels(), QStringList({"-90", "-75", "-60", "-45", "-30", "-15", "0"}));
    QCOMPARE(lim->GraphFrame->labels(), QStringList({"-36", "-30", "-24", "-18", "-12", "-6", "0"}));
    QCOMPARE(dyn->Dyn2Graph->size(), QSize(180, 180));
    QCOMPARE(lim->LimGraph->size(), QSize(180, 180));
    QStringList ratios;
    for (int i = 0; i < dyn->Ratio->count(); ++i) ratios << dyn->Ratio->itemText(i);
    QCOMPARE(ratios, QStringList({"1.1 :1", "1.2 :1", "1.4 :1", "1.6 :1", "1.8 :1", "2.0 :1", "2.5 :1", "3.0 :1",
                                  "3.5 :1", "4 :1", "5 :1", "6 :1", "8 :1", "10 :1", "20 :1", "INF"}));
    // Every page fits the window as it is.
    for (QWidget* page : {static_cast<QWidget*>(e.form->Dyn1Content), static_cast<QWidget*>(dyn),
                          static_cast<QWidget*>(lim)}) {
        QVERIFY(page->minimumWidth() <= page->parentWidget()->width());
        QVERIFY(page->minimumHeight() <= page->parentWidget()->height());
    }
}

QTEST_MAIN(PageMetersTest)
#include "page_meters_test.moc"

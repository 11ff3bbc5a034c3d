// The Routing, Sum / Setup and delay pages inside the real main window: how
// they reach each other (units, temperature factors, source colours, jumps)
// and the settings they push to a connected device.

#include "model/banks.h"

#include <QAction>
#include <QTabWidget>
#include <QtTest>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/model.h"
#include "model/ports.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/delay_ruler.h"
#include "ui/pages/long_delay_page.h"
#include "ui/pages/routing_page.h"
#include "ui/pages/setup_page.h"
#include "ui/pages/short_delay_page.h"
#include "ui/strips.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    int pushes = 0;

    Editor() { form->sendCurrentSettings = [this] { ++pushes; }; }
    void show(int page) {
        form->pageTabs->setCurrentIndex(page);
        tick();
    }
    void fromDevice(int modix, int mcix, int v) { model->control(modix, mcix)->SetFromDevice(v); }
    QString outDelay(int o) const { return form->LongDelayContent->LDelayEdits[o]->text(); }
};

int ShownColour(DelayRuler* r, int row) {
    for (int c = 0; c < 4; ++c)
        if (!r->Marker(row, c)->isHidden()) return c;
    return -1;
}

}  // namespace

class DevicePagesWindowTest : public QObject {
    Q_OBJECT
private slots:
    void pagesAreHostedInTheirTabs();
    void shownDelayPageFollowsTemperatureAndUnit();
    void unitOnSetupPageWithTimeDisplay();
    void markersFollowSourcesFromTheDevice();
    void jumpButtonsSwitchTabs();
    void pushesToTheDeviceOnlyForTheUser();
    void startUpInputLinkWorks();
};

void DevicePagesWindowTest::pagesAreHostedInTheirTabs() {
    Editor e;
    QCOMPARE(e.form->pageTabs->currentIndex(), int(PAGE_ROUTING));
    QVERIFY(e.form->RoutingContent && e.form->Routing->isAncestorOf(e.form->RoutingContent));
    QVERIFY(e.form->SetupContent && e.form->Utility->isAncestorOf(e.form->SetupContent));
    QVERIFY(e.form->LongDelay->isAncestorOf(e.form->LongDelayContent));
    QVERIFY(e.form->ShortDelay->isAncestorOf(e.form->ShortDelayContent));
    QCOMPARE(e.form->SetupContent->stereoLinkDialog, e.app->stereoLinkDialog);
    QCOMPARE(e.form->SetupContent->outputStereoLinkDialog, e.app->outputStereoLinkDialog);
}

// A shown delay page takes a new temperature, correction or delay unit at
// once, whether it came from the user, a recall, a set or the device.
void DevicePagesWindowTest::shownDelayPageFollowsTemperatureAndUnit() {
    Editor e;
    e.model->control(kFirstOutputModix, ctl::Delay)->SetFromView(4000);
    e.show(PAGE_LONGDELAY);
    e.form->Strips->onSelectorClicked(4);
    e.tick();
    QCOMPARE(e.outDelay(0), QString("582.24 ms"));
    e.fromDevice(0, setupctl::TempCorr, 1);
    e.fromDevice(0, setupctl::Temp, 60);
    e.tick();
    QCOMPARE(e.outDelay(0), QString("562.59 ms"));
    // Distances in the unit of the setup page; the unit from the device redraws.
    e.form->delayInDistanceItem->trigger();
    QCOMPARE(e.form->DelayDisplayMode, 1);
    QCOMPARE(e.outDelay(0), QString("200.00 m"));
    e.fromDevice(0, setupctl::DelayUnit, 1);
    e.tick();
    QCOMPARE(e.form->DelayDisplayMode, 2);
    QCOMPARE(e.outDelay(0), QString("656.20 ft"));
    e.form->delayInTimeItem->trigger();
    QCOMPARE(e.outDelay(0), QString("562.59 ms"));
    // Back to the uncorrected factors, through a loaded snapshot of defaults.
    e.fromDevice(0, setupctl::TempCorr, 0);
    e.tick();
    QCOMPARE(e.outDelay(0), QString("582.24 ms"));
}

// Changing the unit to feet while the delays show time: the temperature
// turns to °F, the delays stay in ms.
void DevicePagesWindowTest::unitOnSetupPageWithTimeDisplay() {
    Editor e;
    e.model->control(kFirstOutputModix + 1, ctl::Delay)->SetFromView(100);
    e.show(PAGE_UTILITY);
    e.form->SetupContent->CbDelayUnit->setCurrentIndex(1);
    QCOMPARE(e.form->SetupContent->TempEdit->text(), QString("68 °F"));
    QCOMPARE(e.form->DelayDisplayMode, 0);
    e.show(PAGE_LONGDELAY);
    QCOMPARE(e.outDelay(1), QString("14.56 ms"));
}

void DevicePagesWindowTest::markersFollowSourcesFromTheDevice() {
    Editor e;
    e.show(PAGE_SHORTDELAY);
    QCOMPARE(ShownColour(e.form->ShortDelayContent->Ruler, 2), 0);
    e.fromDevice(kFirstOutputModix + 2, ctl::Source, 3);
    e.tick();
    QCOMPARE(ShownColour(e.form->ShortDelayContent->Ruler, 2), 3);
    QCOMPARE(e.form->Strips->OutputImage(2), 3);
    QCOMPARE(e.form->RoutingContent->RoutingLists[2]->currentText(), QString("Sum"));
}

void DevicePagesWindowTest::jumpButtonsSwitchTabs() {
    Editor e;
    e.form->RoutingContent->OutDynEq[1]->click();  // RDEq2
    e.tick();
    QCOMPARE(e.form->pageTabs->currentIndex(), int(PAGE_DYN1));
    QCOMPARE(e.model->SelectedModule, 6);
    QVERIFY(e.form->Strips->Selector(5)->isChecked());
    e.show(PAGE_ROUTING);
    e.form->RoutingContent->OutDelay[0]->click();  // outputs group
    e.tick();
    QCOMPARE(e.form->pageTabs->currentIndex(), int(PAGE_LONGDELAY));
    QVERIFY(e.form->LongDelayContent->LDelayEdits[0]->isEnabled());
    QVERIFY(!e.form->LongDelayContent->DelayEdits[0]->isEnabled());
}

// Power-on mute and the delay unit push the whole settings to a connected
// device when the user changes them; the same change from the device does not.
void DevicePagesWindowTest::pushesToTheDeviceOnlyForTheUser() {
    Editor e;
    e.show(PAGE_UTILITY);
    e.form->SetupContent->MuteOuts->click();
    QCOMPARE(e.pushes, 0);  // stand-alone: nothing to push to
    e.model->SetLinkState(LINK_LINKED);
    e.form->SetupContent->MuteOuts->click();
    e.form->SetupContent->CbDelayUnit->setCurrentIndex(1);
    QCOMPARE(e.pushes, 2);
    e.fromDevice(0, setupctl::MuteOuts, 1);
    e.fromDevice(0, setupctl::DelayUnit, 0);
    e.tick();
    QVERIFY(e.form->SetupContent->MuteOuts->isChecked());
    QCOMPARE(e.form->SetupContent->CbDelayUnit->currentIndex(), 0);
    QCOMPARE(e.pushes, 2);
}

// "In Stereo Link" reads A+B from the start, and A and B move together.
void DevicePagesWindowTest::startUpInputLinkWorks() {
    Editor e;
    QCOMPARE(e.form->SetupContent->InStereoLink->currentText(), QString("A+B"));
    e.form->Strips->Fader(0)->setValue(300 - 200);
    e.tick();
    QCOMPARE(e.model->value(2, ctl::Gain), 200);
    QCOMPARE(e.form->Strips->Fader(1)->value(), 100);
    QCOMPARE(e.model->value(3, ctl::Gain), 150);
    QVERIFY(!e.app->stereoLinkDialog->isVisible());
}

QTEST_MAIN(DevicePagesWindowTest)
#include "device_pages_window_test.moc"

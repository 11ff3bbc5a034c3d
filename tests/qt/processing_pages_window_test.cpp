// The X-Over and EQ pages inside the main window: hosted on their tabs, the
// window's "Add band" and "Delete" actions reach the EQ page, selectors pick
// the page's output or channel, and a module selected on another page is the
// one the EQ page edits next.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAction>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/model.h"
#include "model/ports.h"
#include "ui/main_window.h"
#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "ui/strips.h"
#include "widgets/page_graphs.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    void show(int page) {
        form->pageTabs->setCurrentIndex(page);
        tick();
    }
    void click(int channel) {
        form->Strips->Selector(channel)->click();
        tick();
    }
};

}  // namespace

class ProcessingPagesWindowTest : public QObject {
    Q_OBJECT
private slots:
    void pagesLiveOnTheirTabs();
    void windowActionsAddAndDeleteBands();
    void selectorsPickOutputAndChannel();
};

void ProcessingPagesWindowTest::pagesLiveOnTheirTabs() {
    Editor e;
    QVERIFY(e.form->XOverContent && e.form->EqContent);
    QVERIFY(e.form->XOver->isAncestorOf(e.form->XOverContent));
    QVERIFY(e.form->Eq->isAncestorOf(e.form->EqContent));
    QCOMPARE(e.form->EqContent->AddAction, e.form->Add);
    QCOMPARE(e.form->EqContent->DeleteAction, e.form->Delete);
    e.show(PAGE_XOVER);
    QCOMPARE(e.app->screens->active, int(SCREEN_XOVER));
    QVERIFY(!e.form->XOverContent->Handle(0)->isHidden());
    e.show(PAGE_EQ);
    QCOMPARE(e.app->screens->active, int(SCREEN_EQ));
    QVERIFY(!e.form->EqContent->ImgBand[0]->isHidden());
}

void ProcessingPagesWindowTest::windowActionsAddAndDeleteBands() {
    Editor e;
    e.show(PAGE_EQ);
    EqPage* page = e.form->EqContent;
    page->ApplyGain(190);
    e.form->onMainTick();
    e.form->Add->trigger();  // Insert
    e.form->onMainTick();
    QCOMPARE(e.model->value(1, ctl::LastBand), 1);
    QCOMPARE(page->CurrentBand, 1);
    e.form->Delete->trigger();  // Ctrl+Delete
    e.form->onMainTick();
    QCOMPARE(e.model->value(1, ctl::LastBand), 0);
    QCOMPARE(page->EqBandCount, 1);
    // On another page the actions do nothing to the EQ.
    page->ApplyGain(200);
    e.show(PAGE_DISPLAY);
    e.form->Add->trigger();
    e.form->onMainTick();
    QCOMPARE(e.model->value(1, ctl::LastBand), 0);
}

void ProcessingPagesWindowTest::selectorsPickOutputAndChannel() {
    Editor e;
    e.show(PAGE_XOVER);
    e.click(6);  // Out3
    QCOMPARE(e.form->XOverContent->CurrentOutput(), 2);
    QCOMPARE(e.model->SelectedModule, 7);
    QVERIFY(e.form->XOverContent->Handle(4)->opaque());
    // Output 5 chosen on the Long Delay page: the EQ page edits output 5.
    e.show(PAGE_LONGDELAY);
    e.click(8);
    QCOMPARE(e.model->SelectedModule, 9);
    e.show(PAGE_EQ);
    QCOMPARE(e.form->EqContent->Modix(), 9);
    QVERIFY(e.form->Strips->Selector(8)->isChecked());
    QCOMPARE(e.form->EqContent->ChartEq->channel(), 9);
    // And the X-Over page shows it too.
    e.show(PAGE_XOVER);
    QCOMPARE(e.form->XOverContent->CurrentOutput(), 4);
}

QTEST_MAIN(ProcessingPagesWindowTest)
#include "processing_pages_window_test.moc"

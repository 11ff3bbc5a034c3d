// Main window: how it is built, the File menu round trips through scripted
// file dialogs and a scripted prompter, and the main timer's edited mark and
// processing warning (ticks are driven directly).

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <map>
#include <optional>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/model.h"
#include "model/ports.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/error_popup.h"
#include "ui/dialogs/store_dialog.h"
#include "ui/dialogs/output_stereo_link_dialog.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/display_page.h"
#include "ui/remote_app.h"
#include "ui/measurement_menu.h"
#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "ui/strips.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    ScriptedFileDialogs& dialogs = files;
    ModuleControl& ctl(int modix, int mcix) { return *model->control(modix, mcix); }
    QString panel(int i) const { return form->StatusPanels[i]->text(); }
};

QAction* FindAction(QWidget* w, const char* name) { return w->findChild<QAction*>(QString::fromLatin1(name)); }

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void measurementsGoToThePagesChannel();
    void windowsAndPages();
    void mainMenu_data();
    void mainMenu();
    void fileMenuLayoutAndOptions();
    void escapeLeavesNoMenuTitleHighlighted();
    void presetMenusThreeColumns();
    void setRoundTripThroughMenu();
    void presetRoundTripThroughMenu();
    void badFilesAndCancelledDialogs_data();
    void badFilesAndCancelledDialogs();
    void editedMarkFollowsTheTick();
    void displayGraphFollowsChangesWhileShown();
    void processingFigureAndWarningOncePerExcursion();
    void processingWarningNotAfterAFailedTransfer();
    void dialogTimersBlockTheTick();
    void portOption();
    void exportReportThroughMenu();
};

void MainWindowTest::windowsAndPages() {
    Editor e;
    QCOMPARE(e.form->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
    // The eight windows exist, in their creation order, with their captions.
    const std::vector<QWidget*> others = e.app->SecondaryWindows();
    QCOMPARE(others.size(), size_t(7));
    QVERIFY(qobject_cast<ProgressDialog*>(others[0]));
    QVERIFY(qobject_cast<AboutDialog*>(others[1]));
    QVERIFY(qobject_cast<ConnectionWindow*>(others[2]));
    QVERIFY(qobject_cast<ErrorPopup*>(others[3]));
    QVERIFY(qobject_cast<StoreDialog*>(others[4]));
    QVERIFY(qobject_cast<StereoLinkDialog*>(others[5]));
    QVERIFY(qobject_cast<OutputStereoLinkDialog*>(others[6]));
    QCOMPARE(e.app->aboutDialog->ProductName->text(), QString("QSR4800 Remote"));
    QCOMPARE(e.app->aboutDialog->Version->text(), QString("Version 1.16"));
    // The About box tells where the communication log is written.
    e.app->aboutDialog->logPath = QStringLiteral("/home/user/.local/state/qsr4800-remote/test.txt");
    e.app->aboutDialog->show();
    QCOMPARE(e.app->aboutDialog->LogPlace->text(),
             QString("Communication log:\n/home/user/.local/state/qsr4800-remote/test.txt"));
    e.app->aboutDialog->hide();
    QCOMPARE(e.app->connectionWindow->windowTitle(), QString("QSR4800 Synchronizing"));

    // Ten pages in order, tabs at the bottom, Routing first.
    const QStringList tabs = {"Display", "Sum / Setup", "Routing", "X-Over", "EQ",
                              "Dyn 1",   "Dyn 2",       "Limiter", "Long Delay", "Short Delay"};
    const QStringList names = {"Display", "Utility", "Routing", "XOver", "Eq",
                               "Dyn1",    "Dyn2",    "Limiter", "LongDelay", "ShortDelay"};
    QTabWidget* pages = e.form->pageTabs;
    QCOMPARE(pages->count(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(pages->tabText(i), tabs[i]);
        QCOMPARE(pages->widget(i)->objectName(), names[i]);
    }
    QCOMPARE(pages->tabPosition(), QTabWidget::South);
    QCOMPARE(pages->currentIndex(), int(PAGE_ROUTING));
    QCOMPARE(e.form->ActiveScreen, int(SCREEN_ROUTING));

    // Showing a page activates its screen; the Display page's screen is 10.
    pages->setCurrentIndex(PAGE_DISPLAY);
    QCOMPARE(e.form->ActiveScreen, int(SCREEN_DISPLAY));
    QCOMPARE(e.app->screens->active, int(SCREEN_DISPLAY));
    pages->setCurrentIndex(PAGE_SHORTDELAY);
    QCOMPARE(e.app->screens->active, int(SCREEN_SHORTDELAY));

    // Fixed size, at least the design's client area; three status panels.
    QCOMPARE(e.form->minimumSize(), e.form->maximumSize());
    QVERIFY(e.form->width() >= 632);
    QVERIFY(e.form->height() - e.form->menuBar()->height() >= 420);
    // The lock panels are 80 pixels, or as wide as their texts need.
    QVERIFY(e.form->StatusPanels[1]->width() >= 80);
    QVERIFY(e.form->StatusPanels[2]->width() >= 80);
    QVERIFY(e.panel(1).isEmpty());
    QVERIFY(e.panel(2).isEmpty());
    // The strips live in the strip area, the selectors in the two toolbars.
    QVERIFY(e.form->Strips);
    QVERIFY(e.form->inputSelectorBar->findChild<QWidget*>("InA"));
    QVERIFY(e.form->outputSelectorBar->findChild<QWidget*>("Out6"));
}

void MainWindowTest::mainMenu_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    auto row = [](const char* name, const char* text, QKeySequence key) {
        QTest::newRow(name) << QString(name) << QString(text) << key;
    };
    row("Load", "Load Set", QKeySequence("Ctrl+O"));
    row("SaveSet", "Save Set", QKeySequence("Ctrl+W"));
    row("SaveSetAs", "Save Set As\u2026", QKeySequence("Ctrl+R"));
    row("LoadIntPresets", "Load Internal Presets", QKeySequence("Ctrl+L"));
    row("SavePreset", "Save Internal Presets", QKeySequence("Ctrl+S"));
    row("SavePreAs", "Save Internal Presets As\u2026", QKeySequence("Ctrl+A"));
    row("LoadCardPresets", "Load Card Presets", QKeySequence("Ctrl+Alt+L"));
    row("SaveCardPresets1", "Save Card Presets", QKeySequence("Ctrl+Alt+S"));
    row("SaveCardPresetsAs", "Save Card Presets As\u2026", QKeySequence("Ctrl+Alt+A"));
    row("Quit", "Quit", QKeySequence());
    row("Connection1", "&Connect", QKeySequence());
    row("SyncToQSR", "Quick Synchronize To QSR", QKeySequence());
    row("miDelayinT", "Delay in &time ( ms )", QKeySequence());
    row("miDelayinM", "Delay in &distance ( m / ft )", QKeySequence());
    row("Help", "Hints", QKeySequence("F1"));
    row("About1", "&About", QKeySequence());
    row("Add", "Add band", QKeySequence("Ins"));
    row("Delete", "Delete", QKeySequence("Ctrl+Del"));
    row("SyncToPc", "SyncToPc", QKeySequence());
}

void MainWindowTest::mainMenu() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    Editor e;
    QAction* a = FindAction(e.form, name.toLatin1().constData());
    QVERIFY2(a, qPrintable(name));
    QCOMPARE(a->text(), text);
    QCOMPARE(a->shortcut(), shortcut);
}

void MainWindowTest::fileMenuLayoutAndOptions() {
    Editor e;
    // Top level: File | Edit | Store to.. | Recall nr.. | Connect | Quick Synchronize | Options |
    // Measurement | Help,
    // with inert "|" separators.
    QStringList top;
    for (QAction* a : e.form->menuBar()->actions()) {
        top << a->text();
        if (a->text() == "|") QVERIFY(!a->isEnabled());
    }
    QCOMPARE(top, QStringList({"&File", "|", "&Edit", "|", "&Store to..", "|", "&Recall nr..", "|", "&Connect", "|",
                               "Quick Synchronize To QSR", "|", "&Options", "|", "&Measurement", "|", "&Help"}));
    // Every entry fits on the bar of the fixed-width window (none behind the
    // overflow arrow).
    e.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.form));
    QMenuBar* bar = e.form->menuBar();
    for (QAction* a : bar->actions()) {
        const QRect g = bar->actionGeometry(a);
        QVERIFY2(g.isValid() && g.right() < bar->width(), qPrintable(a->text()));
    }
    e.form->hide();
    QVERIFY(!e.form->SyncToQSR->isEnabled());

    // File submenu with its separators.
    QStringList items;
    for (QAction* a : e.form->fileMenu->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items, QStringList({"Load Set", "Save Set", "Save Set As\u2026", "-", "Load Internal Presets",
                                 "Save Internal Presets", "Save Internal Presets As\u2026", "-",
                                 "Load Card Presets", "Save Card Presets", "Save Card Presets As\u2026", "-",
                                 "Export Report\u2026", "Open Kept Settings\u2026", "-", "Compare With File\u2026",
                                 "Compare With Preset\u2026", "Compare With Unit\u2026",
                                 "Compare With Your Overruled Edits\u2026", "-", "Quit"}));

    // Delay unit options: time at start; distance follows the unit list.
    QVERIFY(e.form->delayInTimeItem->isChecked());
    QCOMPARE(e.form->DelayDisplayMode, 0);
    e.form->delayInDistanceItem->trigger();
    QCOMPARE(e.form->DelayDisplayMode, 1);
    QVERIFY(e.form->delayInDistanceItem->isChecked() && !e.form->delayInTimeItem->isChecked());
    e.ctl(0, setupctl::DelayUnit).SetValue(1, REASON_USER);
    e.form->delayInDistanceItem->trigger();
    QCOMPARE(e.form->DelayDisplayMode, 2);
    e.form->delayInTimeItem->trigger();
    QCOMPARE(e.form->DelayDisplayMode, 0);

    // Stand-alone: the quick synchronisation and SyncToPc do nothing.
    int sent = 0;
    e.form->sendCurrentSettings = [&] { ++sent; };
    e.form->SyncToPc->trigger();
    QCOMPARE(sent, 0);
    // Linked but the device locked: the lock box, nothing sent.
    e.model->SetLinkState(LINK_LINKED);
    e.model->DeviceLock = LOCK_GLOBAL;
    e.app->session->current().name = "STAGE LEFT";
    e.form->onSyncToPcTriggered();
    QCOMPARE(sent, 0);
    QCOMPARE(e.prompter.asked.size(), size_t(1));
    QCOMPARE(e.prompter.asked[0].text, std::string("STAGE LEFT\n\nis locked !"));
    e.model->DeviceLock = 0;
    e.form->onSyncToPcTriggered();
    QCOMPARE(sent, 1);
    e.model->SetLinkState(0);
}

// A menu of the bar closed with Escape lets go of its title, however it was
// opened: nothing stays highlighted, and the keys go back where they were.
void MainWindowTest::escapeLeavesNoMenuTitleHighlighted() {
    Editor e;
    e.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.form));
    e.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.form));
    QMenuBar* bar = e.form->menuBar();
    const struct {
        QMenu* menu;
        Qt::Key mnemonic;
    } menus[] = {{e.form->fileMenu, Qt::Key_F}, {e.form->optionsMenu, Qt::Key_O}, {e.form->helpMenu, Qt::Key_H}};
    for (const auto& m : menus)
        for (const bool byKey : {false, true}) {
            const QString what = m.menu->title() + (byKey ? " by its key" : " by a click");
            if (byKey) {
                QTest::keyClick(e.form, m.mnemonic, Qt::AltModifier);
            } else {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(m.menu->menuAction()).center());
            }
            QTRY_VERIFY2(m.menu->isVisible(), qPrintable(what));
            QCOMPARE(bar->activeAction(), m.menu->menuAction());
            QTest::keyClick(m.menu, Qt::Key_Escape);
            QTRY_VERIFY2(!m.menu->isVisible(), qPrintable(what));
            if (QAction* still = bar->activeAction()) QFAIL(qPrintable(what + ": still highlighted: " + still->text()));
            QVERIFY2(!bar->hasFocus(), qPrintable(what));
        }
}

void MainWindowTest::presetMenusThreeColumns() {
    Editor e;
    for (int m = 0; m < 4; ++m) {
        QMenu* menu = e.form->PresetMenus[m];
        QVERIFY(menu);
        for (int n = 0; n < kPresetCount; ++n) QCOMPARE(e.form->PresetItem(PresetMenu(m), n)->data().toInt(), n);
        // One grid of three columns of twenty.
        QWidget* grid = e.form->PresetGridWidget(PresetMenu(m));
        const QSize size = grid->sizeHint();
        QVERIFY(size.width() > 0 && size.height() > 0);
        QVERIFY2(size.height() / 20 < size.width() / 3, "rows are lower than the columns are wide");
    }
    QCOMPARE(e.form->PresetMenus[STORE_INT]->title(), QString("Store To &Internal Presets"));
    QCOMPARE(e.form->PresetMenus[RECALL_CARD]->title(), QString("Recall From &Card Presets"));
    // The factory bank fills the Internal menus; Store and Recall items agree.
    QAction* s1 = e.form->PresetItem(STORE_INT, 0);
    QAction* r1 = e.form->PresetItem(RECALL_INT, 0);
    QVERIFY(s1->isChecked());
    QCOMPARE(s1->text(), r1->text());
    QVERIFY(s1->text().startsWith("1 : "));
    // Locked factory presets carry the lock image; empty Card slots only their number.
    QVERIFY(!e.form->PresetItem(RECALL_INT, 59)->icon().isNull());
    QCOMPARE(e.form->PresetItem(RECALL_CARD, 21)->text(), QString("22"));
    QVERIFY(!e.form->PresetItem(RECALL_CARD, 21)->isChecked());
    // A click on an item reports its menu and tag.
    QSignalSpy clicked(e.form, &MainWindow::presetItemClicked);
    e.form->PresetItem(RECALL_CARD, 41)->trigger();
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][0].toInt(), int(RECALL_CARD));
    QCOMPARE(clicked[0][1].toInt(), 41);

    // Clicking in the open menu: column 2, row 2 is preset 22 (tag 21), and
    // the menus close.
    e.form->show();
    QMenu* menu = e.form->PresetMenus[STORE_CARD];
    menu->popup(e.form->mapToGlobal(QPoint(10, 10)));
    QWidget* grid = e.form->PresetGridWidget(STORE_CARD);
    QTRY_VERIFY(grid->isVisible());
    const QSize cell(grid->width() / 3, grid->height() / 20);
    QTest::mouseMove(grid, QPoint(cell.width() + cell.width() / 2, cell.height() + cell.height() / 2));
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(cell.width() + cell.width() / 2, cell.height() + cell.height() / 2));
    QCOMPARE(clicked.size(), 2);
    QCOMPARE(clicked[1][0].toInt(), int(STORE_CARD));
    QCOMPARE(clicked[1][1].toInt(), 21);
    QVERIFY(!menu->isVisible());
    e.form->hide();
}

void MainWindowTest::setRoundTripThroughMenu() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string first = dir.filePath("live.xpc").toStdString();
    const std::string second = dir.filePath("other.xpc").toStdString();
    Editor e;

    // A changed value goes into a saved set.
    e.ctl(7, ctl::Gain).SetFromView(201);
    e.form->onMainTick();
    e.dialogs.answers = {first};
    e.form->saveSetAsItem->trigger();
    QCOMPARE(e.dialogs.asked, QStringList({"save:Save Set As\u2026"}));
    QVERIFY(QFile::exists(QString::fromStdString(first)));

    // "Save Set" after "Save Set As\u2026" writes to the same file without asking.
    e.ctl(7, ctl::Gain).SetFromView(180);
    e.form->onMainTick();
    e.form->saveSetItem->trigger();
    QCOMPARE(e.dialogs.asked.size(), 1);
    // "Save Set As\u2026" always asks.
    e.dialogs.answers = {second};
    e.form->saveSetAsItem->trigger();
    QCOMPARE(e.dialogs.asked.size(), 2);

    // Loading the first file brings the saved value back.
    e.ctl(7, ctl::Gain).SetFromView(20);
    e.form->onMainTick();
    e.dialogs.answers = {first};
    e.form->LoadSet->trigger();
    e.form->onMainTick();
    QCOMPARE(e.dialogs.asked.last(), QString("open:Load Set\u2026"));
    QCOMPARE(e.ctl(7, ctl::Gain).value, 180);
    QCOMPARE(e.form->Strips->Fader(6)->value(), 300 - 180);
    QVERIFY(e.prompter.asked.empty());
}

void MainWindowTest::presetRoundTripThroughMenu() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("bank.qsr").toStdString();
    Editor e;

    // Store the current settings into Card preset 5 and save the Card bank.
    e.ctl(1, ctl::Gain).SetFromView(222);
    e.form->onMainTick();
    e.app->banks->StorePreset(kBankCard, 4);
    e.app->banks->SetPresetName(kBankCard, 4, "club");
    e.dialogs.answers = {path};
    e.form->saveCardPresetsItem->trigger();
    QCOMPARE(e.dialogs.asked, QStringList({"save:Save Card Preset As\u2026"}));

    // A fresh editor loads the file into its Internal bank; the menus follow.
    Editor f;
    QVERIFY(f.form->PresetItem(RECALL_INT, 4)->text() != QString("5 : CLUB    "));
    f.dialogs.answers = {path};
    f.form->loadInternalPresetsItem->trigger();
    QCOMPARE(f.dialogs.asked, QStringList({"open:Load Internal Preset\u2026"}));
    QVERIFY(f.prompter.asked.empty());
    QCOMPARE(f.form->PresetItem(RECALL_INT, 4)->text(), QString("5 : CLUB    "));
    QCOMPARE(f.form->PresetItem(STORE_INT, 4)->text(), QString("5 : CLUB    "));
    QVERIFY(f.form->PresetItem(RECALL_INT, 4)->isChecked());
    QVERIFY(f.app->banks->RecallPreset(kBankInternal, 4));
    f.form->onMainTick();
    QCOMPARE(f.ctl(1, ctl::Gain).value, 222);

    // Save Internal Presets As.. always asks; Load Card Presets fills the Card menus.
    const std::string internal = dir.filePath("internal.qsr").toStdString();
    f.dialogs.answers = {internal};
    f.form->saveInternalPresetsAsItem->trigger();
    QCOMPARE(f.dialogs.asked.last(), QString("save:Save Internal Preset As\u2026"));
    QVERIFY(QFile::exists(QString::fromStdString(internal)));
    f.dialogs.answers = {path};
    f.form->loadCardPresetsItem->trigger();
    QCOMPARE(f.dialogs.asked.last(), QString("open:Load Card Preset\u2026"));
    QCOMPARE(f.form->PresetItem(RECALL_CARD, 4)->text(), QString("5 : CLUB    "));
}

void MainWindowTest::badFilesAndCancelledDialogs_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("error");  // empty: nothing reported
    QTest::newRow("noise") << "noise.xpc" << QByteArray("this is not a set file at all") << false
                           << "File has Illegal data";
    QTest::newRow("truncated") << "short.xpc" << QByteArray("XPCR\x01\x00", 6) << false
                               << "File has Illegal data";
    QTest::newRow("empty file") << "empty.xpc" << QByteArray() << false << "";
    QTest::newRow("preset file for a set") << "bank.qsr" << QByteArray("whatever") << false << "";
    QTest::newRow("cancelled") << "unused.xpc" << QByteArray() << true << "";
}

void MainWindowTest::badFilesAndCancelledDialogs() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, cancel);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    Editor e;
    e.ctl(6, ctl::Gain).SetFromView(77);
    e.form->onMainTick();
    if (!cancel) e.dialogs.answers = {path.toStdString()};
    e.form->LoadSet->trigger();
    e.form->onMainTick();
    // The settings are untouched whatever happened.
    QCOMPARE(e.ctl(6, ctl::Gain).value, 77);
    if (error.isEmpty()) {
        if (content.isEmpty() && !cancel) {
            // An empty file is reported as nothing loaded, never as success.
            QCOMPARE(e.prompter.asked.size(), size_t(1));
        } else {
            QVERIFY(e.prompter.asked.empty());
        }
    } else {
        QCOMPARE(e.prompter.asked.size(), size_t(1));
        const std::string text = e.prompter.asked[0].text;
        QVERIFY2(text.find(path.toStdString()) == 0, text.c_str());
        QVERIFY2(text.find(error.toStdString()) != std::string::npos, text.c_str());
        QCOMPARE(e.prompter.asked[0].buttons, std::vector<Button>({Button::Abort}));
    }
    // The error code is cleared at the end in every case.
    QCOMPARE(e.form->FileRecord(MainWindow::JOB_LOAD_SET)->error, 0);
}

void MainWindowTest::editedMarkFollowsTheTick() {
    Editor e;
    e.model->SetEdited(false);
    e.form->RefreshMainWindow();
    QVERIFY(!e.form->EditedShown);
    QVERIFY(e.form->DisplayContent->Ledited->isHidden());
    // The first tick ran at 150 ms and switched to 120 ms.
    QCOMPARE(e.form->mainTimer->interval(), 120);

    // An edit marks the settings; the next tick shows "Edited !".
    e.ctl(2, ctl::Mute).SetFromView(1);
    QVERIFY(!e.form->EditedShown);
    e.form->onMainTick();
    QVERIFY(e.form->EditedShown);
    QCOMPARE(e.form->DisplayContent->Ledited->text(), QString("Edited !"));
    QVERIFY(!e.form->DisplayContent->Ledited->isHidden());

    // Work the tick does on behalf of the model (a configuration change from
    // the device) does not mark the settings as edited by itself.
    e.model->SetEdited(false);
    e.form->RefreshMainWindow();
    e.ctl(5, ctl::Gain).SetFromDevice(100);
    e.form->onMainTick();
    QVERIFY(!e.model->edited());
    QVERIFY(!e.form->EditedShown);

    // The timer drives the ticks: 120 ms later the next edit shows up.
    e.ctl(3, ctl::Gain).SetFromView(10);
    e.timers.advance(120);
    QVERIFY(e.form->EditedShown);
}

// The Display graph is redrawn by the tick that carries out a change while
// it is the page shown (a recall, a loaded set, a change from the device).
void MainWindowTest::displayGraphFollowsChangesWhileShown() {
    Editor e;
    e.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.form));
    e.form->pageTabs->setCurrentIndex(PAGE_DISPLAY);
    ChartDisplay* chart = e.form->DisplayContent->Chart;
    // The default band-pass around 1 kHz: 57 Hz (column 60) is far below.
    QTRY_COMPARE(chart->lastRows().rows[0][60], 178);

    // Output 1's pass band widened from the device to 20 Hz .. 20 kHz: within
    // a row of 0 dB there.
    e.ctl(5, ctl::HPFreq).SetFromDevice(0);
    e.ctl(5, ctl::LPFreq).SetFromDevice(320);
    e.form->onMainTick();
    QTRY_VERIFY(chart->lastRows().rows[0][60] <= 89);
    e.form->hide();
}

void MainWindowTest::processingFigureAndWarningOncePerExcursion() {
    Editor e;
    auto warnings = [&] {
        int n = 0;
        for (const auto& a : e.prompter.asked)
            if (a.text == "Reaching Maximum Processing Power\n\nThis can cause problems in the QSR") ++n;
        return n;
    };
    // Everything flat and every crossover filter off: T = 0, L = 4, 52 % free.
    for (int o = 5; o <= 10; ++o) {
        e.ctl(o, ctl::HPType).SetValue(0, REASON_USER);
        e.ctl(o, ctl::LPType).SetValue(0, REASON_USER);
    }
    e.form->onMainTick();
    QCOMPARE(e.form->ProcessingFigure, 4);
    QCOMPARE(e.panel(0), QString("Free EQ Processing : 52 %"));

    // EQ bands in use per module 1..10; n bands cost 1.8 + 0.7 * (n - 1).
    auto load = [&](std::vector<int> bandsPerModule) {
        bandsPerModule.resize(10, 0);
        for (int m = 1; m <= 10; ++m) {
            const int n = bandsPerModule[static_cast<size_t>(m - 1)];
            e.ctl(m, ctl::EqOn).SetValue(n > 0 ? 1 : 0, REASON_USER);
            for (int b = 0; b < 9; ++b) e.ctl(m, ctl::BandGain(b)).SetValue(b < n ? 160 : 150, REASON_USER);
        }
        e.form->onMainTick();
        return e.form->ProcessingFigure;
    };
    const std::vector<int> at56 = {9, 9, 9, 9, 9, 9, 9};        // 51.8 -> 56
    const std::vector<int> at57 = {9, 9, 9, 9, 9, 9, 6, 3};     // 52.9 -> 57
    const std::vector<int> at63 = {9, 9, 9, 9, 9, 9, 9, 9};     // 59.2 -> 63

    QCOMPARE(load(at56), 56);
    QCOMPARE(warnings(), 0);
    QCOMPARE(load(at63), 63);  // over the limit: one warning; the panel goes negative
    QCOMPARE(e.panel(0), QString("Free EQ Processing : -7 %"));
    QCOMPARE(warnings(), 1);
    QVERIFY(e.form->mainTimer->isActive());  // running again after the box
    QCOMPARE(load(at57), 57);  // exactly 57: the mark stays
    QCOMPARE(load(at63), 63);
    QCOMPARE(warnings(), 1);
    QCOMPARE(load(at56), 56);  // below 57: the excursion is over
    QCOMPARE(load(at57), 57);
    QCOMPARE(warnings(), 1);
    QCOMPARE(load(at63), 63);  // a new excursion warns again
    QCOMPARE(warnings(), 2);

    // While linked the device's own figure fills the panel; back in
    // stand-alone mode the estimate is shown again even though it is unchanged.
    e.form->show();
    e.model->SetLinkState(LINK_LINKED);
    e.form->onMainTick();
    e.form->StatusPanels[0]->setText("Free EQ Processing : 30 %");
    e.model->SetLinkState(0);
    e.app->session->vuTimer().stop();
    e.form->onMainTick();
    QCOMPARE(e.panel(0), QString("Free EQ Processing : -7 %"));
    e.form->hide();
}

// The connection dialog is open with the unit's settings in the editor (more
// than the estimate allows), and a pull runs into the unit's silence: the
// ticks after "No response" show the estimate but give no load warning, which
// answers edits only.
void MainWindowTest::processingWarningNotAfterAFailedTransfer() {
    Editor e;
    const std::string warning = "Reaching Maximum Processing Power\n\nThis can cause problems in the QSR";
    auto asked = [&](const std::string& text) {
        return std::count_if(e.prompter.asked.begin(), e.prompter.asked.end(),
                             [&](const auto& a) { return a.text.find(text) != std::string::npos; });
    };
    e.form->show();
    e.model->SetLinkState(LINK_LINKED);
    LinkSession& s = *e.app->session;
    s.port().setSelectedPort(1);
    s.current() = DeviceRecord{105, 0, "DEV0069M00C01", "UNIT 1          "};
    e.app->engine->setMedium(1);  // the unit answered on this port
    // Every EQ band of eight channels in use and no crossover filter, as the
    // unit reported them.
    for (int o = 5; o <= 10; ++o) {
        e.ctl(o, ctl::HPType).SetFromDevice(0);
        e.ctl(o, ctl::LPType).SetFromDevice(0);
    }
    for (int m = 1; m <= 8; ++m) {
        e.ctl(m, ctl::EqOn).SetFromDevice(1);
        for (int b = 0; b < 9; ++b) e.ctl(m, ctl::BandGain(b)).SetFromDevice(160);
    }
    e.tick();
    QCOMPARE(e.form->ComputeProcessingFigure(), 63);
    s.vuTimer().stop();
    e.tick();
    // The connection dialog opens (the main window hides, the link is off)
    // and the unit falls silent during a pull.
    e.app->engine->DialogOpened();
    e.form->hide();
    s.vuTimer().stop();
    QCOMPARE(e.app->engine->StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
    e.timers.advance(SyncEngine::kTransferTimeoutMs + 1000);
    QCOMPARE(asked("No response from UNIT 1 !!"), 1L);
    QCOMPARE(e.form->ProcessingFigure, 63);
    QCOMPARE(asked(warning), 0L);

    // An edit made stand-alone that takes the figure over the limit still warns.
    e.form->show();
    e.ctl(8, ctl::EqOn).SetValue(0, REASON_USER);
    e.tick();
    QVERIFY(e.form->ProcessingFigure < 57);
    e.ctl(8, ctl::EqOn).SetValue(1, REASON_USER);
    e.tick();
    QCOMPARE(asked(warning), 1L);
    e.form->hide();
}

void MainWindowTest::dialogTimersBlockTheTick() {
    Editor e;
    e.ctl(4, ctl::Gain).SetFromDevice(99);
    // A status answer is outstanding: the tick leaves everything alone.
    e.app->session->vuTimer().start(4000);
    e.form->onMainTick();
    QVERIFY(e.model->HasChanges());
    e.app->session->vuTimer().stop();
    e.form->onMainTick();
    QVERIFY(!e.model->HasChanges());
    QCOMPARE(e.form->Strips->Fader(3)->value(), 300 - 99);
    QCOMPARE(e.form->Strips->GainEdit(3)->text(), QString("-5.1 dB"));
}

void MainWindowTest::portOption() {
    // --port takes COM numbers 1..16 or a device path, which gets a stable number.
    std::map<int, std::string> ports = {{1, "/dev/ttyUSB0"}};
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"COM3", 3},           {"com 16", 16},        {"COM17", 0},        {"COM0", 0},
        {"/dev/ttyUSB0", 1},   {"/dev/pts/7", 2},     {"/dev/ttyACM0", 3}, {"/dev/pts/7", 2},
    };
    for (const auto& c : cases) QCOMPARE(RemoteApp::PortNumberOf(c.text, ports), c.number);
    QCOMPARE(ports.size(), size_t(3));
}

void MainWindowTest::exportReportThroughMenu() {
    Editor e;
    QTemporaryDir dir;
    // The chosen name gets ".pdf"; the PDF is written, nothing is asked.
    e.form->chooseReportFile = [&] { return dir.filePath("record"); };
    e.form->exportReportItem->trigger();
    QFile pdf(dir.filePath("record.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QVERIFY(e.prompter.asked.empty());
    // A place that cannot be written: one error with the reason.
    e.form->chooseReportFile = [&] { return dir.filePath("missing/record.pdf"); };
    e.form->exportReportItem->trigger();
    QCOMPARE(e.prompter.asked.size(), size_t(1));
    QCOMPARE(e.prompter.asked[0].severity, Severity::Error);
    QVERIFY(QString::fromStdString(e.prompter.asked[0].text).startsWith("Cannot write " + dir.filePath("missing")));
    // Cancelled: nothing happens.
    e.form->chooseReportFile = [] { return QString(); };
    e.form->exportReportItem->trigger();
    QCOMPARE(e.prompter.asked.size(), size_t(1));
}

// Measurement > Load Measurement… adds to the channel of the page shown:
// the X-Over page's output there, the EQ page's channel elsewhere; the
// menu names it.
void MainWindowTest::measurementsGoToThePagesChannel() {
    Editor e;
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("20 -3\n20000 -3\n");
    f.close();
    MeasurementMenu& m = *e.form->Measurements;
    m.chooseFile = [&] { return path; };
    struct Case {
        int page;
        int eqChannel;  // 0..9
        int output;     // 0..5
        int modix;      // where the measurement goes
        const char* name;
    };
    const Case cases[] = {
        {PAGE_EQ, 2, 0, 3, "Channel: Input C"},
        {PAGE_XOVER, 2, 3, kFirstOutputModix + 3, "Channel: Output 4"},
        {PAGE_DISPLAY, 5, 3, kFirstOutputModix + 1, "Channel: Output 2"},
    };
    for (const Case& c : cases) {
        e.form->Strips->selectedChannel = c.eqChannel;
        e.form->Strips->currentOutput = c.output;
        e.form->pageTabs->setCurrentIndex(c.page);
        emit m.Menu->aboutToShow();
        QCOMPARE(m.ChannelItem->text(), QString(c.name));
        const size_t before = m.store().Of(c.modix).size();
        m.LoadMeasurement->trigger();
        QCOMPARE(m.store().Of(c.modix).size(), before + 1);
    }
    QVERIFY(e.prompter.asked.empty());
    QCOMPARE(e.form->XOverContent->XOGraph->measurements(), &m.store());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

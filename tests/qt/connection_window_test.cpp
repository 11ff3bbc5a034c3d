// The connection dialog and the progress dialog, with the whole editor built
// around them and virtual units at the other end of an in-memory line. Time
// is simulated: nothing happens between two advance() calls.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>
#include <QAction>
#include <QtTest>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "files/config.h"
#include "files/ini.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/qt/serial_port_qt.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"
#include "model/ports.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/connection_window.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/edit_history.h"
#include "ui/remote_app.h"
#include "ui/strips.h"
#include "widgets/vu_meter.h"
#include "core/acting_prompter.h"
#include "bus_rig.h"
#include "ui/status_messages.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

using Rig = BusRig;
emu::BusSetup Units(std::initializer_list<int> numbers) { return BusUnits(numbers); }

}  // namespace

class ConnectionDialogTest : public QObject {
    Q_OBJECT
private slots:
    void widgetsTextsAndHints();
    void initialStates();
    void progressDialogLooks_data();
    void progressDialogLooks();
    void progressPercentagesAndCancel();
    void searchFillsTheListAndTheDeviceBoxes();
    void renameAndRenumberReachTheUnit();
    void noUnitAbortLeavesVirtualAndNeverLinks();
    void portOptionPreselectsAndUnopenablePortSaysSo();
    void missingPortEmptiesTheDeviceList();
    void closingLinksOrReleases_data();
    void closingLinksOrReleases();
    void configurationWrittenOnCloseAndReadOnOpen();
    void wholeRunFromTheDialogThenLinked();
    void bytesAreParsedWhenTheyArrive();
    void cancelInTheMiddleOfARun();
    void firmwareUpdateCannotBeCancelled();
    void quickSynchronizeBothWaysWhileLinked();
    void connectWaitsForATransfer();
    void historyFollowsTheUnitAndItsSettings();
    void linkedRecallAfterItsQuestionIsOneStep();
    void lostUnitIsShownThenRelinked();
};

void ConnectionDialogTest::widgetsTextsAndHints() {
    ConnectionWindow d;
    QCOMPARE(d.windowTitle(), QString("QSR4800 Synchronizing"));
    const struct {
        QWidget* w;
        const char* name;
        const char* text;
        const char* hint;
    } cases[] = {
        {d.portBox, "CommPortBox", nullptr, "Select Communications Port to use"},
        {d.searchButton, "ReSearch", "Search QSR4800's", "Search the Port for QSR4800's"},
        {d.deviceList, "FoundView", nullptr, "Select the QSR4800 to control"},
        {d.modelEdit, "ModelBox", nullptr, "The Software Version"},
        {d.nameEdit, "NameBox", nullptr, "You can rename it"},
        {d.deviceNumberBox, "ChanEdit", nullptr, "Show or Set"},
        {d.toUnitRadio, "DirPCToXover", "PC -> QSR4800", "Download from PC to QSR"},
        {d.toPcRadio, "DirXoverToPc", "QSR4800 -> PC", "Upload from QSR to PC"},
        {d.currentSettingsCheck, "DataSyncOne", "Current Set", "Current Parameters"},
        {d.internalPresetsCheck, "SyncInternPresets", "Internal Presets", "Internal Preset 1..60"},
        {d.cardPresetsCheck, "SyncCardPresets", "Card Presets", "Presets 1-60 from Card"},
        {d.syncNowButton, "SyncNow", "&Synchronize", "Send selected data in selected direction"},
        {d.staySyncCheck, "StayInSync", "Stay Synchronized", "when closing this window"},
        {d.closeButton, "CloseButt", "&Return", "Close this window"},
        {d.firmwareUpdateButton, "ButUpdate", "Software &Update Service", "For updating the QSR software"},
    };
    for (const auto& c : cases) {
        QVERIFY2(c.w, c.name);
        QCOMPARE(c.w->objectName(), QString(c.name));
        QCOMPARE(c.w->toolTip(), QString(c.hint));
        if (c.text) QCOMPARE(static_cast<QAbstractButton*>(c.w)->text(), QString(c.text));
        // Every control sits inside the dialog, not beside it.
        QVERIFY2(d.isAncestorOf(c.w), c.name);
    }
    // Group captions.
    QStringList groups;
    for (QGroupBox* g : d.findChildren<QGroupBox*>()) groups << g->title();
    for (const char* g : {"Communications Port:", "Recognized Devices : ", "Device Information : ", "Synchronizing :",
                          "Direction", "Data :"})
        QVERIFY2(groups.contains(QString(g)), g);
    // Labels of the device boxes.
    QStringList labels;
    for (QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
    for (const char* l : {"Version :", "Name :", "Device ID :"}) QVERIFY2(labels.contains(QString(l)), l);
    // The device list: one column "Name".
    QCOMPARE(d.deviceList->columnCount(), 1);
    QCOMPARE(d.deviceList->headerItem()->text(0), QString("Name"));
    QCOMPARE(d.deviceList->iconSize(), QSize(32, 32));
    // Device numbers 1..16 on screen.
    QCOMPARE(d.deviceNumberBox->count(), 16);
    QCOMPARE(d.deviceNumberBox->itemText(0), QString("1"));
    QCOMPARE(d.deviceNumberBox->itemText(15), QString("16"));
    QCOMPARE(d.nameEdit->maxLength(), 47);
    QVERIFY(d.modelEdit->isReadOnly());
    QVERIFY(d.width() >= 504 && d.height() >= 417);
}

void ConnectionDialogTest::initialStates() {
    ConnectionWindow d;
    QVERIFY(d.toPcRadio->isChecked());
    QVERIFY(!d.toUnitRadio->isChecked());
    QVERIFY(d.currentSettingsCheck->isChecked());
    QVERIFY(d.internalPresetsCheck->isChecked());
    QVERIFY(d.cardPresetsCheck->isChecked());
    QVERIFY(!d.syncNowButton->isEnabled());
    QVERIFY(d.staySyncCheck->isChecked());
    QVERIFY(!d.staySyncCheck->isEnabled());
    QVERIFY(!d.firmwareUpdateButton->isEnabled());
    QVERIFY(d.closeButton->isEnabled());
    QCOMPARE(d.StatusPanel->text(), QString("No Port Selected"));
    QCOMPARE(d.CheckedDataSets(), 7);
    d.cardPresetsCheck->setChecked(false);
    QCOMPARE(d.CheckedDataSets(), 6);
    d.internalPresetsCheck->setChecked(false);
    QCOMPARE(d.CheckedDataSets(), 4);
}

void ConnectionDialogTest::progressDialogLooks_data() {
    QTest::addColumn<int>("use");  // 0 search, 1 transfer, 2 firmware update
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("wait");
    QTest::newRow("search: only Please wait..") << 0 << false << false << true;
    QTest::newRow("transfer: bar, percentage, Cancel") << 1 << true << true << false;
    QTest::newRow("firmware: bar, no Cancel") << 2 << false << true << true;
}

void ConnectionDialogTest::progressDialogLooks() {
    QFETCH(int, use);
    QFETCH(bool, cancel);
    QFETCH(bool, bar);
    QFETCH(bool, wait);
    ProgressDialog p;
    int cancels = 0;
    p.onCancel = [&] { ++cancels; };
    // The same dialog serves one use after another: each show decides anew.
    for (int previous : {0, 1, 2}) {
        if (previous == 0) p.ShowSearch("Scanning Port COM 3 for QSRs");
        if (previous == 1) p.ShowTransfer("Synchronizing Card Presets", true);
        if (previous == 2) p.ShowTransfer("Updating Software..", false);
        p.hide();
        if (use == 0) p.ShowSearch("Scanning Port COM 3 for QSRs");
        if (use == 1) p.ShowTransfer("Synchronizing Card Presets", true);
        if (use == 2) p.ShowTransfer("Updating Software..", false);
        QVERIFY(p.isVisible());
        QCOMPARE(p.cancelButton->isVisible(), cancel);
        QCOMPARE(p.progressBar->isVisible(), bar);
        QCOMPARE(p.percentLabel->isVisible(), bar);
        QCOMPARE(p.waitLabel->isVisible(), wait);
        QCOMPARE(p.waitLabel->text(), QString("Please wait.."));
        // Closing the window by hand cancels only what can be cancelled.
        p.close();
        QTest::keyClick(&p, Qt::Key_Escape);
        p.hide();
    }
    QCOMPARE(cancels, 0);  // close() from code and Escape while hidden cancel nothing
    if (use == 1) {
        p.ShowTransfer("Synchronizing Card Presets", true);
        QTest::keyClick(&p, Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QVERIFY(!p.isVisible());
    } else {
        use == 0 ? p.ShowSearch("x") : p.ShowTransfer("Updating Software..", false);
        QTest::keyClick(&p, Qt::Key_Escape);
        QCOMPARE(cancels, 0);
        QVERIFY(p.isVisible());
        p.hide();
    }
}

void ConnectionDialogTest::progressPercentagesAndCancel() {
    ProgressDialog p;
    int cancels = 0;
    p.onCancel = [&] { ++cancels; };
    p.ShowTransfer("Synchronizing Internal Presets", true);
    QCOMPARE(p.windowTitle(), QString("Synchronizing Internal Presets"));
    const struct {
        int count, block;
        const char* label;
    } steps[] = {{3, 0, "34%"}, {3, 1, "67%"}, {3, 2, "100%"}, {1, 0, "100%"}, {9, 0, "12%"}};
    for (const auto& s : steps) {
        p.SetProgress(s.count, s.block);
        QCOMPARE(p.progressBar->maximum(), s.count);
        QCOMPARE(p.progressBar->value(), s.block + 1);
        QCOMPARE(p.percentLabel->text(), QString(s.label));
    }
    QTest::mouseClick(p.cancelButton, Qt::LeftButton);
    QCOMPARE(cancels, 1);
    QVERIFY(!p.isVisible());
}

void ConnectionDialogTest::searchFillsTheListAndTheDeviceBoxes() {
    emu::BusSetup setup = Units({3, 0});
    setup.units[0].name = "ALPHA";
    setup.units[1].name = "beta";
    Rig r(setup);
    r.form()->show();
    r.form()->onConnectTriggered();
    QVERIFY(r.dialog()->isVisible());
    // The main window steps aside while the dialog is open.
    QVERIFY(!r.form()->isVisible());
    // --port COM3 is listed, selected and searched at once.
    QCOMPARE(r.dialog()->portBox->count(), 1);
    QCOMPARE(r.dialog()->portBox->currentText(), QString("COM 3"));
    QVERIFY(r.dialog()->busy());
    QVERIFY(!r.dialog()->closeButton->isEnabled());
    QVERIFY(!r.dialog()->searchButton->isEnabled());
    QVERIFY(r.progress()->isVisible());
    QCOMPARE(r.progress()->windowTitle(), QString("Scanning Port COM 3 for QSRs"));
    QVERIFY(!r.progress()->cancelButton->isVisible());
    QCOMPARE(r.line->Sent(wire::SYS_EX_SEARCH).size(), size_t(1));

    r.advance(2000);
    QVERIFY(!r.progress()->isVisible());
    QVERIFY(!r.dialog()->busy());
    QTreeWidget* list = r.dialog()->deviceList;
    QCOMPARE(list->topLevelItemCount(), 2);
    // Sorted by name, case ignored; names are the unit's 16 bytes, blanks and all.
    QCOMPARE(list->topLevelItem(0)->text(0).trimmed(), QString("ALPHA"));
    QCOMPARE(list->topLevelItem(1)->text(0).trimmed(), QString("beta"));
    // Nothing chosen before: the first entry is.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().front(), list->topLevelItem(0));
    QCOMPARE(r.dialog()->modelEdit->text(), QString("V 1.05"));
    QCOMPARE(r.dialog()->nameEdit->text().trimmed(), QString("ALPHA"));
    QCOMPARE(r.dialog()->deviceNumberBox->currentText(), QString("4"));
    for (QWidget* w : {static_cast<QWidget*>(r.dialog()->syncNowButton), static_cast<QWidget*>(r.dialog()->firmwareUpdateButton),
                       static_cast<QWidget*>(r.dialog()->nameEdit), static_cast<QWidget*>(r.dialog()->deviceNumberBox),
                       static_cast<QWidget*>(r.dialog()->staySyncCheck), static_cast<QWidget*>(r.dialog()->closeButton)})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // The log shows in the status bar.
    QCOMPARE(r.status().trimmed(), QString("Connected to ALPHA"));

    // Picking the other unit makes it the one addressed.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(QString::fromStdString(r.app->session->current().name).trimmed(), QString("beta"));
    QCOMPARE(r.app->session->current().deviceNumber, 0);
    QCOMPARE(r.dialog()->deviceNumberBox->currentText(), QString("1"));
    QCOMPARE(r.status().trimmed(), QString("Connected to beta"));
    // Showing the number sent nothing to the unit.
    QVERIFY(r.line->Sent(wire::SYS_EX_SET_DEVICE_NR).empty());

    // A new search on the same port remembers the choice.
    QTest::mouseClick(r.dialog()->searchButton, Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 0);
    r.advance(2000);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->selectedItems().front()->text(0).trimmed(), QString("beta"));
}

void ConnectionDialogTest::renameAndRenumberReachTheUnit() {
    Rig r(Units({2}));
    r.Connect();
    QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
    // Renumbering: device 2 (shown 3) becomes 5 (shown 6).
    r.dialog()->deviceNumberBox->setCurrentIndex(5);
    r.dialog()->onDeviceNumberChanged();
    const auto renumber = r.line->Sent(wire::SYS_EX_SET_DEVICE_NR);
    QCOMPARE(renumber.size(), size_t(1));
    QCOMPARE(renumber[0], (std::vector<uint8_t>{0xF0, 0x00, 0x20, 0x32, 0x02, 0x0E, 0x22, 0x05, 0xF7}));
    QCOMPARE(r.unit().deviceNr(), 5);
    QCOMPARE(r.app->session->current().deviceNumber, 5);

    // Renaming: Enter leaves the box; 20 characters become 16.
    QLineEdit* box = r.dialog()->nameEdit;
    r.dialog()->show();
    box->setFocus();
    r.dialog()->onNameEditEntered();
    box->setText("ABCDEFGHIJKLMNOPQRST");
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->text(), QString("ABCDEFGHIJKLMNOP"));
    QCOMPARE(r.dialog()->deviceList->topLevelItem(0)->text(0), QString("ABCDEFGHIJKLMNOP"));
    QCOMPARE(r.line->Sent(wire::SYS_EX_SET_NAME).size(), size_t(1));
    QCOMPARE(r.unit().name(), std::string("ABCDEFGHIJKLMNOP"));
    // Leaving the box again without a change tells the unit nothing more;
    // Escape puts back what the box held on entering.
    r.dialog()->onNameEditFinished();
    QCOMPARE(r.line->Sent(wire::SYS_EX_SET_NAME).size(), size_t(1));
    r.dialog()->onNameEditEntered();
    box->setText("OOPS");
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(box->text(), QString("ABCDEFGHIJKLMNOP"));
    QVERIFY(r.dialog()->isVisible());  // Escape in the box does not close the dialog
}

void ConnectionDialogTest::noUnitAbortLeavesVirtualAndNeverLinks() {
    Rig r(Units({}));
    r.prompter.answers = {Button::Abort};
    r.Connect();
    QCOMPARE(r.prompter.asked.size(), size_t(1));
    QCOMPARE(r.prompter.asked[0].text, std::string("Could not connect to QSR4800.\nCheck connection."));
    QTreeWidget* list = r.dialog()->deviceList;
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("Virtual"));
    QCOMPARE(r.dialog()->modelEdit->text(), QString("V 0.00"));
    for (QWidget* w : {static_cast<QWidget*>(r.dialog()->syncNowButton), static_cast<QWidget*>(r.dialog()->firmwareUpdateButton),
                       static_cast<QWidget*>(r.dialog()->nameEdit), static_cast<QWidget*>(r.dialog()->deviceNumberBox)})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // "Stay Synchronized" is checked, but the stand-alone entry is no unit.
    QVERIFY(r.dialog()->staySyncCheck->isChecked());
    r.dialog()->closeButton->click();
    QVERIFY(!r.dialog()->isVisible());
    QVERIFY(r.form()->isVisible());
    QCOMPARE(r.model().linkState(), 0);
    QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
    QVERIFY(!r.form()->SyncToQSR->isEnabled());
    QVERIFY(r.line->Sent(wire::SYS_EX_LINK_MODE).empty());
    QVERIFY(!r.line->isOpen());
    QVERIFY(r.config().find("Device=DEV0") != std::string::npos);
    // The log no longer writes into the closed dialog's status bar.
    const QString shown = r.status();
    r.log.Log("after closing");
    QCOMPARE(r.status(), shown);
}

void ConnectionDialogTest::portOptionPreselectsAndUnopenablePortSaysSo() {
    // A port that does not exist: the dialog says so and searches nothing.
    {
        Rig r(Units({0}), "COM5");
        QCOMPARE(r.app->portNumber, 5);
        r.Connect();
        QCOMPARE(r.dialog()->portBox->currentIndex(), -1);
        QVERIFY(r.status().startsWith("Cannot open COM 5 (COM5)"));
        QVERIFY(r.line->Sent(wire::SYS_EX_SEARCH).empty());
        QVERIFY(r.prompter.asked.empty());
        // The listed port still works.
        r.dialog()->portBox->setCurrentIndex(0);
        r.dialog()->onPortChanged();
        r.advance(2000);
        QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
    }
    // A port that is listed but will not open now.
    {
        Rig r(Units({0}), "COM3");
        r.form()->show();
        r.line->openable = true;
        r.form()->onConnectTriggered();  // lists and searches COM 3
        r.advance(2000);
        r.line->openable = false;
        r.dialog()->onSearchClicked();
        QVERIFY(r.status().startsWith("Cannot open COM 3"));
        QVERIFY(!r.dialog()->busy());
        QVERIFY(r.dialog()->closeButton->isEnabled());
    }
    // Without --port and without a configured port the first port is
    // chosen and searched at once.
    {
        Rig r(Units({0}), "");
        r.Connect();
        QCOMPARE(r.dialog()->portBox->currentText(), QString("COM 3"));
        QVERIFY(!r.line->Sent(wire::SYS_EX_SEARCH).empty());
        QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
        QVERIFY(!r.status().startsWith(QStringLiteral("Looking for COM ports")));
    }
    // A serial port's device is shown beside its number.
    {
        Rig r(Units({0}), "");
        ConnectionParts parts = r.dialog()->parts();
        parts.scanPorts = [] { return std::vector<PortInfo>{{3, "/dev/ttyUSB0", ""}}; };
        r.dialog()->setParts(parts);
        r.Connect();
        QCOMPARE(r.dialog()->portBox->currentText(), QString("COM 3 (/dev/ttyUSB0)"));
        QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
    }
}

void ConnectionDialogTest::missingPortEmptiesTheDeviceList() {
    Rig r(Units({0}));
    r.Connect();
    QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
    QVERIFY(r.dialog()->syncNowButton->isEnabled());
    r.dialog()->staySyncCheck->setChecked(false);
    r.dialog()->closeButton->click();
    // The adapter of the configured COM 3 is gone when the window opens again.
    r.line->available = {5};
    r.Connect();
    QCOMPARE(r.dialog()->portBox->currentIndex(), -1);
    QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 0);
    QVERIFY(r.dialog()->nameEdit->text().isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(r.dialog()->syncNowButton), static_cast<QWidget*>(r.dialog()->firmwareUpdateButton)})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    r.dialog()->staySyncCheck->setChecked(true);
    r.dialog()->closeButton->click();
    QCOMPARE(r.model().linkState(), 0);
    QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
}

void ConnectionDialogTest::closingLinksOrReleases_data() {
    QTest::addColumn<bool>("stay");
    QTest::newRow("Stay Synchronized") << true;
    QTest::newRow("not staying") << false;
}

void ConnectionDialogTest::closingLinksOrReleases() {
    QFETCH(bool, stay);
    Rig r(Units({0}));
    r.unit();  // the unit starts out of link mode
    for (int round = 0; round < 2; ++round) {
        r.Connect();
        QCOMPARE(r.model().linkState(), 0);  // nothing is sent while the dialog is open
        r.dialog()->staySyncCheck->setChecked(stay);
        r.dialog()->closeButton->click();
        r.Settle();
        QVERIFY(r.form()->isVisible());
        if (stay) {
            QCOMPARE(r.model().linkState(), int(LINK_LINKED));
            QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Connected To UNIT 1"));
            QVERIFY(r.form()->SyncToQSR->isEnabled());
            QVERIFY(r.unit().linked());
            QVERIFY(r.line->isOpen());
            QVERIFY(r.form()->runDeviceSync);
        } else {
            QCOMPARE(r.model().linkState(), 0);
            QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
            QVERIFY(!r.form()->SyncToQSR->isEnabled());
            QVERIFY(!r.unit().linked());
            QVERIFY(!r.line->isOpen());
            QVERIFY(!r.form()->runDeviceSync);
        }
    }
    // Linking is said to the unit on every close that links (it may have been
    // restarted meanwhile); a unit never linked is never released.
    const auto modes = r.line->Sent(wire::SYS_EX_LINK_MODE);
    QCOMPARE(modes.size(), size_t(stay ? 2 : 0));
    if (stay) {
        // Now leave without staying: the unit is released and the port closed.
        r.Connect();
        r.dialog()->staySyncCheck->setChecked(false);
        r.dialog()->closeButton->click();
        QCOMPARE(r.line->Sent(wire::SYS_EX_LINK_MODE).size(), size_t(3));
        QVERIFY(!r.unit().linked());
        QVERIFY(!r.line->isOpen());
        QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
    }
}

void ConnectionDialogTest::configurationWrittenOnCloseAndReadOnOpen() {
    Rig r(Units({0}));
    r.Connect();
    r.dialog()->toUnitRadio->setChecked(true);
    r.dialog()->cardPresetsCheck->setChecked(false);
    r.dialog()->staySyncCheck->setChecked(false);
    r.dialog()->closeButton->click();
    IniFile ini;
    QVERIFY(ini.Load(r.dir.filePath("qsr-remote.ini").toStdString()));
    QCOMPARE(ini.ReadInteger("Communication", "Medium", -1), 1);
    QCOMPARE(ini.ReadInteger("Communication", "ComPort", -1), 3);
    QCOMPARE(ini.ReadInteger("Remote", "Direction", -1), 0);
    QCOMPARE(ini.ReadInteger("Remote", "SyncCardPresets", -1), 0);
    QCOMPARE(ini.ReadInteger("Remote", "InSync", -1), 0);
    QCOMPARE(ini.ReadInteger("Remote", "DataSet", -1), 1);
    QCOMPARE(ini.ReadString("Last", "Device", ""), std::string("DEV0069M00C03"));
    QCOMPARE(QString::fromStdString(ini.ReadString("DEV0069M00C03", "Name", "")).trimmed(), QString("UNIT 1"));
    QCOMPARE(ini.ReadInteger("DEV0069M00C03", "Model", -1), 105);

    // The dialog's boxes are put back from the file when it opens again.
    r.dialog()->toPcRadio->setChecked(true);
    r.dialog()->cardPresetsCheck->setChecked(true);
    r.dialog()->staySyncCheck->setChecked(true);
    r.Connect();
    QVERIFY(r.dialog()->toUnitRadio->isChecked());
    QVERIFY(!r.dialog()->cardPresetsCheck->isChecked());
    QVERIFY(!r.dialog()->staySyncCheck->isChecked());
    QCOMPARE(r.dialog()->portBox->currentText(), QString("COM 3"));
    QCOMPARE(r.dialog()->deviceList->topLevelItemCount(), 1);
    r.dialog()->closeButton->click();
}

void ConnectionDialogTest::wholeRunFromTheDialogThenLinked() {
    Rig r(Units({0}));
    // The unit's settings differ from the editor's.
    emu::VirtualDevice& unit = r.unit();
    unit.model().control(5, ctl::Gain)->SetFromDevice(123);
    r.Connect();
    // QSR4800 -> PC, current settings and internal presets.
    r.dialog()->cardPresetsCheck->setChecked(false);
    QTest::mouseClick(r.dialog()->syncNowButton, Qt::LeftButton);
    QVERIFY(r.dialog()->busy());
    QVERIFY(!r.dialog()->closeButton->isEnabled());
    for (int i = 0; i < 400 && r.dialog()->busy(); ++i) r.advance(50);
    QVERIFY(!r.dialog()->busy());
    QVERIFY(r.prompter.asked.empty());
    r.advance(200);
    QCOMPARE(r.model().value(5, ctl::Gain), 123);

    // Return with "Stay Synchronized": linked.
    r.dialog()->closeButton->click();
    QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Connected To UNIT 1"));
    QVERIFY(r.form()->bankExchangedWithUnit(kBankInternal));
    QVERIFY(!r.form()->bankExchangedWithUnit(kBankCard));
    // A fader edit reaches the unit.
    r.form()->Strips->Fader(4)->setValue(300 - 77);
    for (int i = 0; i < 20; ++i) r.advance(60);
    QCOMPARE(unit.model().value(5, ctl::Gain), 77);
    // The meters follow the unit's status, and knobs turned on the unit show
    // in the editor, which ends up equal to the unit.
    unit.setWiggle(700, r.timers.nowMs());
    std::vector<int> before;
    for (int m = 0; m < 11; ++m)
        for (int c = 1; c < r.model().modules[m]->count; ++c) before.push_back(unit.model().value(m, c));
    std::set<int> levels;
    for (int i = 0; i < 40; ++i) {
        r.advance(60);
        levels.insert(r.form()->Strips->Meter(0)->Progress());
    }
    QVERIFY(levels.size() > 1);
    int turned = 0;
    size_t k = 0;
    for (int m = 0; m < 11; ++m)
        for (int c = 1; c < r.model().modules[m]->count; ++c, ++k) {
            if (unit.model().value(m, c) != before[k]) ++turned;
            QCOMPARE(r.model().value(m, c), unit.model().value(m, c));
        }
    QVERIFY(turned > 0);
    QVERIFY(!r.line->Sent(wire::SYS_EX_STATUS_REQUEST).empty());
}

void ConnectionDialogTest::bytesAreParsedWhenTheyArrive() {
    // A real terminal: a unit's identity reply is taken in as soon as it
    // arrives, without waiting for the receive timer (simulated time stands still).
    int master = -1, slave = -1;
    char name[256] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(slave, TCSANOW, &tio);
    std::map<int, std::string> ports = {{1, name}};
    SerialPortQt serial(ports);
    SimTimerPort timers;
    ScriptedPrompter prompter;
    CommLog log{std::string()};
    log.setKeepLines(true);
    QTemporaryDir dir;
    RemoteServices s;
    s.prompter = &prompter;
    s.timers = &timers;
    s.transport = &serial;
    s.log = &log;
    s.configPath = dir.filePath("x.ini").toStdString();
    RemoteOptions o;
    o.port = "COM1";
    RemoteApp app(o, s);
    app.mainWindow->show();
    app.mainWindow->onConnectTriggered();
    QVERIFY(serial.isOpen());
    // The search went out.
    std::vector<uint8_t> out;
    auto drain = [&] {
        uint8_t buf[64];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
        return out.size();
    };
    QTRY_COMPARE(drain(), size_t(8));
    QCOMPARE(out, wire::BuildSearch());
    const wire::Bytes reply = wire::BuildIdentity(0, 1, 5, "FAST");
    QCOMPARE(::write(master, reply.data(), reply.size()), ssize_t(reply.size()));
    QTRY_COMPARE(app.connectionWindow->deviceList->topLevelItemCount(), 1);
    QCOMPARE(app.connectionWindow->deviceList->topLevelItem(0)->text(0).trimmed(), QString("FAST"));
    app.connectionWindow->hide();
    app.mainWindow->hide();
    serial.close();
    ::close(slave);
    ::close(master);
}

void ConnectionDialogTest::cancelInTheMiddleOfARun() {
    Rig r(Units({0}));
    r.Connect();
    // The editor's bank differs from the unit's (both start with the factory
    // bank) in one name.
    const std::string unitName = r.app->banks->PresetName(kBankInternal, 0);
    r.app->banks->SetPresetName(kBankInternal, 0, "MINE");
    // QSR4800 -> PC, the internal presets only: a bank of several blocks.
    r.dialog()->currentSettingsCheck->setChecked(false);
    r.dialog()->cardPresetsCheck->setChecked(false);
    r.dialog()->onSyncNowClicked();
    r.advance(300);
    QVERIFY(r.progress()->isVisible());
    QCOMPARE(r.progress()->windowTitle(), QString("Synchronizing Internal Presets"));
    QVERIFY(r.progress()->cancelButton->isVisible());
    QVERIFY(r.progress()->progressBar->isVisible());
    QVERIFY(r.progress()->percentLabel->text().endsWith('%'));
    QVERIFY(r.dialog()->busy());
    QTest::mouseClick(r.progress()->cancelButton, Qt::LeftButton);
    QVERIFY(!r.progress()->isVisible());
    QVERIFY(!r.dialog()->busy());
    QVERIFY(r.dialog()->closeButton->isEnabled());
    QVERIFY(r.dialog()->syncNowButton->isEnabled());
    // Nothing more happens: no late question, the editor's bank untouched.
    const size_t requests = r.line->Sent(wire::SYS_EX_BLOCK_REQUEST).size();
    r.advance(12000);
    QVERIFY(r.prompter.asked.empty());
    QCOMPARE(r.line->Sent(wire::SYS_EX_BLOCK_REQUEST).size(), requests);
    QCOMPARE(r.app->banks->PresetName(kBankInternal, 0), std::string("MINE    "));
    // The dialog can be left, and a new run works.
    r.dialog()->onSyncNowClicked();
    QVERIFY(r.RunToEnd());
    QVERIFY(r.prompter.asked.empty());
    QCOMPARE(r.app->banks->PresetName(kBankInternal, 0), unitName);
    r.dialog()->closeButton->click();
    QVERIFY(!r.dialog()->isVisible());
}

void ConnectionDialogTest::firmwareUpdateCannotBeCancelled() {
    Rig r(Units({0}));
    const QString file = r.dir.filePath("update.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray image(12000, '\0');
        for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7);
        f.write(image);
    }
    r.Link();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    r.prompter.asked.clear();  // the question on linking
    r.Connect();
    r.files.answers = {file.toStdString()};
    r.prompter.answers = {Button::Ok, Button::Ok};
    QTest::mouseClick(r.dialog()->firmwareUpdateButton, Qt::LeftButton);
    QCOMPARE(r.prompter.asked.size(), size_t(1));
    QCOMPARE(r.prompter.asked[0].text, std::string("This will overwrite the QSR4800\nwith a new program"));
    r.advance(300);
    QVERIFY(r.progress()->isVisible());
    QCOMPARE(r.progress()->windowTitle(), QString("Updating Software.."));
    QVERIFY(!r.progress()->cancelButton->isVisible());
    QVERIFY(r.progress()->progressBar->isVisible());
    // Neither Escape nor the close box stops it.
    QTest::keyClick(r.progress(), Qt::Key_Escape);
    QVERIFY(r.progress()->isVisible());
    QVERIFY(r.RunToEnd());
    QCOMPARE(r.prompter.asked.back().text, std::string("Please Restart the QSR4800"));
    QVERIFY(!r.progress()->isVisible());
    QCOMPARE(r.model().linkState(), 0);
    QVERIFY(r.line->Sent(wire::SYS_EX_BLOCK).size() >= 2);
    // Left without staying: stand-alone, and no runs for the store dialog.
    r.dialog()->staySyncCheck->setChecked(false);
    r.dialog()->closeButton->click();
    QCOMPARE(r.form()->windowTitle(), QString("QSR4800 Remote: Stand Alone Mode"));
    QVERIFY(!r.form()->runDeviceSync);
}

void ConnectionDialogTest::quickSynchronizeBothWaysWhileLinked() {
    Rig r(Units({0}));
    // Not linked: Quick Synchronize is grey and does nothing.
    QVERIFY(!r.form()->SyncToQSR->isEnabled());
    r.form()->onQuickSyncTriggered();
    QVERIFY(r.line->written.empty());
    r.Link();
    r.prompter.asked.clear();  // the question on linking
    QVERIFY(r.form()->SyncToQSR->isEnabled());
    r.advance(500);
    // The unit's settings change without telling the editor.
    emu::VirtualDevice& unit = r.unit();
    unit.model().control(6, ctl::Gain)->SetFromDevice(42);
    QVERIFY(r.model().value(6, ctl::Gain) != 42);
    r.form()->SyncToQSR->trigger();
    for (int i = 0; i < 40; ++i) r.advance(60);
    QCOMPARE(r.model().value(6, ctl::Gain), 42);
    // And the other way: the unit takes the editor's settings.
    unit.model().control(6, ctl::Gain)->SetFromDevice(99);
    r.form()->SyncToPc->trigger();
    for (int i = 0; i < 40; ++i) r.advance(60);
    QCOMPARE(unit.model().value(6, ctl::Gain), 42);
    QVERIFY(r.prompter.asked.empty());
    // A locked unit: the editor says so and sends nothing.
    unit.setLock(emu::LockMode::Global);
    for (int i = 0; i < 10; ++i) r.advance(60);
    QVERIFY(r.model().DeviceLock != 0);
    const size_t blocks = r.line->Sent(wire::SYS_EX_BLOCK).size();
    r.form()->SyncToPc->trigger();
    for (int i = 0; i < 40; ++i) r.advance(60);
    QCOMPARE(r.prompter.asked.size(), size_t(1));
    QVERIFY(QString::fromStdString(r.prompter.asked[0].text).endsWith("\n\nis locked !"));
    QCOMPARE(r.line->Sent(wire::SYS_EX_BLOCK).size(), blocks);
}

void ConnectionDialogTest::connectWaitsForATransfer() {
    Rig r(Units({0}));
    r.Link();
    r.advance(500);
    // Sending the current settings takes two blocks; Connect in between waits.
    r.unit().model().control(5, ctl::Gain)->SetFromDevice(50);
    QVERIFY(r.model().value(5, ctl::Gain) != 50);
    r.form()->SyncToPc->trigger();
    QVERIFY(r.app->engine->active());
    r.form()->onConnectTriggered();
    QVERIFY(!r.dialog()->isVisible());
    QVERIFY(r.form()->isVisible());
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    for (int i = 0; i < 100 && r.app->engine->active(); ++i) r.advance(50);
    QVERIFY(!r.app->engine->active());
    // The whole data set went out before the dialog took the line.
    QCOMPARE(r.unit().model().value(5, ctl::Gain), r.model().value(5, ctl::Gain));
    QTRY_VERIFY(r.dialog()->isVisible());
    QVERIFY(!r.form()->isVisible());
    QCOMPARE(r.model().linkState(), 0);
}

// The undo history lives as long as the editor's settings do: looking into
// the connection dialog and closing it keeps it; settings pulled from the
// unit start a fresh one (and say so); another unit linked by taking its
// settings adds that step above the earlier ones.
void ConnectionDialogTest::historyFollowsTheUnitAndItsSettings() {
    emu::BusSetup setup = Units({0, 1});
    Rig r(setup);
    EditHistory& history = *r.form()->History;
    auto edit = [&](int value) {
        r.model().control(6, ctl::Gain)->SetFromView(value);
        QCoreApplication::processEvents();
        r.advance(300);
        QCoreApplication::processEvents();
    };
    r.Link();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    // The unit's settings differed from the editor's: taking them is a step.
    QCOMPARE(history.stack()->index(), 1);
    QVERIFY(history.undoAction()->text().contains(QStringLiteral("Take UNIT 1's settings")));
    edit(120);
    QCOMPARE(history.stack()->index(), 2);
    // Connection dialog opened and closed on the same unit, still linked.
    r.Link();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    QCOMPARE(history.stack()->index(), 2);
    // Quick Synchronize from the unit replaces the settings.
    r.form()->SyncToQSR->trigger();
    for (int i = 0; i < 40; ++i) r.advance(60);
    QVERIFY(!r.dialog()->busy());
    QCOMPARE(history.stack()->index(), 0);
    QVERIFY(!history.undoAction()->isEnabled());
    QVERIFY2(r.form()->statusMessages->message().contains(QStringLiteral("can no longer be undone")),
             qPrintable(r.form()->statusMessages->message()));
    // Sending the editor's settings to the unit keeps the history.
    edit(125);
    r.form()->SyncToPc->trigger();
    for (int i = 0; i < 40; ++i) r.advance(60);
    QCOMPARE(history.stack()->index(), 1);
    // Another unit chosen in the dialog and linked: a fresh history.
    const std::string first = r.app->session->current().name;
    r.Connect();
    QTreeWidget* list = r.dialog()->deviceList;
    QCOMPARE(list->topLevelItemCount(), 2);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() != first) list->setCurrentItem(list->topLevelItem(i));
    QVERIFY(r.app->session->current().name != first);
    r.dialog()->staySyncCheck->setChecked(true);
    r.dialog()->closeButton->click();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    for (int i = 0; i < 40; ++i) r.advance(60);
    // Taking the other unit's settings is one more step; the earlier one stays.
    QCOMPARE(history.stack()->index(), 2);
    QVERIFY(history.undoAction()->text().contains(QStringLiteral("Take")));
}

// Linked: a gain typed into output 2's box, then a recall that asks first
// (the question's event loop runs ticks and the click on Yes). The recall is
// one step, and its undo gives the unit back the settings from before it.
void ConnectionDialogTest::linkedRecallAfterItsQuestionIsOneStep() {
    Rig r;
    EditHistory& history = *r.form()->History;
    auto settle = [&] {
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::processEvents();
            r.advance(60);
        }
        QCoreApplication::processEvents();
    };
    // Preset 37 holds output 2 at +3 dB.
    r.model().control(6, ctl::Gain)->SetValue(180, REASON_MODEL);
    r.model().ProcessChanges();
    r.app->banks->StorePreset(kBankInternal, 36);
    r.model().control(6, ctl::Gain)->SetValue(150, REASON_MODEL);
    r.model().ProcessChanges();
    r.Link();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    settle();
    QLineEdit* box = r.form()->findChild<QLineEdit*>("OutEdit2");
    QVERIFY(box);
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(box, &in);
    box->setText("-5");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    settle();
    QCOMPARE(r.model().value(6, ctl::Gain), 100);
    QCOMPARE(r.unit().model().value(6, ctl::Gain), 100);
    QCOMPARE(history.undoAction()->text(), QString("Undo Output 2 Gain"));

    int asked = 0;
    r.prompter.whileAsking = [&](const std::string& text) {
        if (text.find("without storing current preset ?") != std::string::npos) ++asked;
        settle();
    };
    r.prompter.answers = {Button::Yes};
    r.form()->onRecallInternalPreset(36);
    settle();
    QCOMPARE(asked, 1);
    QCOMPARE(r.model().value(6, ctl::Gain), 180);
    QCOMPARE(r.unit().model().value(6, ctl::Gain), 180);
    QCOMPARE(history.undoAction()->text(), QString("Undo Recall internal preset 37"));
    history.undoAction()->trigger();
    settle();
    QCOMPARE(r.model().value(6, ctl::Gain), 100);
    QCOMPARE(r.unit().model().value(6, ctl::Gain), 100);
    QCOMPARE(history.undoAction()->text(), QString("Undo Output 2 Gain"));
}

// A unit that falls silent while linked: after a few unanswered status
// requests the caption says so, the meters drop to nothing and grey, one
// message stands in the status bar; no question is asked. When it answers
// again the editor relinks by itself.
void ConnectionDialogTest::lostUnitIsShownThenRelinked() {
    Rig r;
    r.Link();
    r.advance(1000);
    r.prompter.asked.clear();  // the question on linking
    const QString linked = QStringLiteral("QSR4800 Remote: Connected To UNIT 1");
    QCOMPARE(r.form()->windowTitle(), linked);
    const QList<VuMeter*> meters = r.form()->findChildren<VuMeter*>();
    QVERIFY(meters.size() >= 9);
    for (VuMeter* m : meters) m->SetProgress(m->MaxValue());  // levels as last reported

    r.unit().faults().silent = true;
    r.advance(LinkRecovery::kMissesForLoss * LinkSession::kVuIntervalMs + 1000);
    QCOMPARE(r.form()->windowTitle(), linked + QString::fromUtf8(" \u2013 No Response"));
    const QString lost = QStringLiteral("No response from UNIT 1: edits are kept and sent when it answers again");
    QCOMPARE(r.form()->StatusPanels[0]->text(), lost);
    for (VuMeter* m : meters) {
        QVERIFY(!m->isEnabled());
        QCOMPARE(m->Progress(), m->MinValue());
    }
    r.advance(20000);
    QVERIFY(r.prompter.asked.empty());
    QCOMPARE(std::count(r.log.lines().begin(), r.log.lines().end(), lost.toStdString()), 1L);

    // An edit made meanwhile is kept, and reaches the unit after the relink.
    r.model().control(3, ctl::Gain)->SetFromView(170);
    r.advance(1000);
    QVERIFY(r.unit().model().value(3, ctl::Gain) != 170);

    r.unit().faults().silent = false;
    r.advance(8000);
    QCOMPARE(r.form()->windowTitle(), linked);
    for (VuMeter* m : meters) QVERIFY(m->isEnabled());
    QVERIFY2(r.form()->StatusPanels[0]->text().startsWith("UNIT 1 answers again: linked"),
             qPrintable(r.form()->StatusPanels[0]->text()));
    QCOMPARE(r.unit().model().value(3, ctl::Gain), 170);
    QVERIFY(r.prompter.asked.empty());
    // The processing figure comes back to the status bar after a while.
    r.advance(std::max(LinkRecovery::kMessageHoldMs, StatusMessages::kHoldMs) + 1000);
    QVERIFY2(r.form()->StatusPanels[0]->text().startsWith("Free EQ Processing : "),
             qPrintable(r.form()->StatusPanels[0]->text()));
}

QTEST_MAIN(ConnectionDialogTest)
#include "connection_window_test.moc"

// Preset store and recall as the user works them in the editor: the Store and
// Recall menu items with their questions, the store dialog (name rules, lock,
// Clear Preset, keeping the unit synchronised) and the device error dialog
// with its texts and its 4-second timer (simulated time).

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/model.h"
#include "model/ports.h"
#include "model/presets.h"
#include "sync/transfer.h"
#include "ui/dialogs/error_popup.h"
#include "ui/dialogs/store_dialog.h"
#include "ui/display_page.h"
#include "ui/main_window.h"
#include "editor_rig.h"

using namespace qsr;

namespace {

// The whole editor on simulated time, a scripted prompter and a memory line.
// The factory bank fills Internal 1..24 (unlocked) and 37..60 (locked).
struct Editor : EditorRig {
    Banks* banks = nullptr;
    StoreDialog* store = nullptr;
    ErrorPopup* popup = nullptr;
    int sends = 0, requests = 0;
    std::vector<int> syncRuns;

    Editor() {
        banks = app->banks.get();
        store = app->storeDialog;
        popup = app->errorPopup;
        form->sendCurrentSettings = [this] { ++sends; };
        form->requestCurrentSettings = [this] { ++requests; };
        form->onMainTick();
        model->SetEdited(false);
    }
    ~Editor() { model->SetLinkState(0); }
    // A linked unit; its copy of the banks exchanged with the editor or not.
    void Link(bool exchanged) {
        model->SetLinkState(LINK_LINKED);
        form->runDeviceSync = [this](int bits) { syncRuns.push_back(bits); };
        form->bankExchangedWithUnit = [exchanged](int) { return exchanged; };
    }
    void Edit(int modix, int value) {
        model->control(modix, ctl::Gain)->SetFromView(value);
        form->onMainTick();
    }
    QAction* item(PresetMenu m, int n) const { return form->PresetItem(m, n); }
    std::vector<std::string> asked() const {
        std::vector<std::string> t;
        for (const auto& a : prompter.asked) t.push_back(a.text);
        return t;
    }
    // Both items of a preset show the same caption, tick and image.
    void expectItems(int bank, int n, const QString& caption, bool ticked, bool lockImage) const {
        const PresetMenu menus[2][2] = {{STORE_INT, RECALL_INT}, {STORE_CARD, RECALL_CARD}};
        for (PresetMenu m : menus[bank]) {
            QCOMPARE(item(m, n)->text(), caption);
            QCOMPARE(item(m, n)->isChecked(), ticked);
            QCOMPARE(!item(m, n)->icon().isNull(), lockImage);
        }
    }
};

}  // namespace

class PresetDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void storeItemQuestions_data();
    void storeItemQuestions();
    void storeWithNameAndLock();
    void storeRefusesABlankName();
    void nameBoxKeys();
    void clearPreset();
    void keepUnitSynchronized_data();
    void keepUnitSynchronized();
    void recallItems_data();
    void recallItems();
    void errorDialogTextsAndTimer();
    void errorDialogFromTheUnitAndRefusedEdits();
};

void PresetDialogsTest::storeItemQuestions_data() {
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");  // empty: none
    QTest::addColumn<bool>("shown");
    QTest::newRow("empty Internal") << int(STORE_INT) << 30 << true << "" << true;
    QTest::newRow("used, Yes") << int(STORE_INT) << 4 << true << "Preset nr 5 is not empty, Overwrite?" << true;
    QTest::newRow("used, No") << int(STORE_INT) << 4 << false << "Preset nr 5 is not empty, Overwrite?" << false;
    QTest::newRow("locked Internal, Yes") << int(STORE_INT) << 40 << true
                                          << "Preset 41 is locked,\n\n Overwrite lock?" << true;
    QTest::newRow("locked Internal, No") << int(STORE_INT) << 40 << false
                                         << "Preset 41 is locked,\n\n Overwrite lock?" << false;
    QTest::newRow("empty Card") << int(STORE_CARD) << 59 << true << "" << true;
}

// A Store item fills the dialog with the bank, number and name, asks about a
// used or locked preset, and shows the dialog only when it may go on.
void PresetDialogsTest::storeItemQuestions() {
    QFETCH(int, menu);
    QFETCH(int, n);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(bool, shown);
    Editor e;
    e.prompter.answers = {yes ? Button::Yes : Button::No};
    e.item(PresetMenu(menu), n)->trigger();
    if (question.isEmpty()) {
        QVERIFY(e.prompter.asked.empty());
    } else {
        QCOMPARE(e.asked(), std::vector<std::string>({question.toStdString()}));
        QCOMPARE(e.prompter.asked[0].buttons, std::vector<Button>({Button::Yes, Button::No}));
    }
    QCOMPARE(e.store->isVisible(), shown);
    const int bank = menu == STORE_CARD ? kBankCard : kBankInternal;
    // The click does not toggle the tick: it still tells whether the preset is used.
    QCOMPARE(e.item(PresetMenu(menu), n)->isChecked(), !e.banks->slot(bank, n).empty);
    if (!shown) return;
    QCOMPARE(e.store->windowTitle(), QString("Store Set As\u2026"));
    QCOMPARE(e.store->bankLabel->text(), bank == kBankCard ? QString("Card") : QString("Intern"));
    QCOMPARE(e.store->presetNumberLabel->text(), QString::number(n + 1));
    QCOMPARE(e.store->Bank(), bank);
    QCOMPARE(e.store->Preset(), n);
    // The name without its trailing blanks; the lock unticked; nothing to
    // synchronise with in stand-alone mode.
    QCOMPARE(e.store->PresetName->text(),
             QString::fromLatin1(e.banks->PresetName(bank, n).c_str()).trimmed());
    QVERIFY(!e.store->lockCheck->isChecked());
    QVERIFY(!e.store->syncAlsoCheck->isEnabled());
    QCOMPARE(e.store->syncAlsoCheck->text(), QString("Keep QSR synchronized"));
    e.store->cancelButton->click();
    QVERIFY(!e.store->isVisible());
    QVERIFY(e.banks->slot(bank, n).empty == (question.isEmpty()));
}

void PresetDialogsTest::storeWithNameAndLock() {
    Editor e;
    e.Edit(6, 77);
    QVERIFY(e.form->EditedShown);
    e.item(STORE_CARD, 2)->trigger();
    QVERIFY(e.store->isVisible());
    e.store->lockCheck->setChecked(true);
    e.store->PresetName->setText("sub");
    e.store->okButton->click();
    QVERIFY(!e.store->isVisible());
    QVERIFY(e.prompter.asked.empty());
    // Padded to eight characters in both menus, ticked, with the lock image.
    e.expectItems(kBankCard, 2, "3 : SUB     ", true, true);
    QCOMPARE(e.banks->slot(kBankCard, 2).image.words[0], e.banks->currentImage.words[0]);
    // The Display page shows the new current preset, no longer edited.
    DisplayPage* d = e.form->DisplayContent;
    QCOMPARE(d->bankLabel->text(), QString("Card"));
    QCOMPARE(d->presetNumberLabel->text(), QString("3"));
    QCOMPARE(d->presetNameLabel->text(), QString("SUB     "));
    QVERIFY(!d->PLockimg->isHidden());
    QVERIFY(!e.form->EditedShown);

    // Storing over it asks for the lock first; a second store opens the
    // dialog anew while it is open, with the stored name and the lock unticked.
    e.prompter.answers = {Button::Yes};
    e.item(STORE_CARD, 2)->trigger();
    QCOMPARE(e.asked(), std::vector<std::string>({"Preset 3 is locked, Overwrite lock?"}));
    QCOMPARE(e.store->PresetName->text(), QString("SUB"));
    e.store->lockCheck->setChecked(true);
    e.item(STORE_INT, 30)->trigger();
    QVERIFY(e.store->isVisible());
    QCOMPARE(e.store->presetNumberLabel->text(), QString("31"));
    QCOMPARE(e.store->bankLabel->text(), QString("Intern"));
    QVERIFY(!e.store->lockCheck->isChecked());
    QCOMPARE(e.store->PresetName->text(), QString(""));
    e.store->PresetName->setText("Main Hang L");
    // While it is open, a Store item whose question is answered No leaves
    // the dialog on the preset it was opened for.
    e.prompter.answers = {Button::No};
    e.item(STORE_INT, 0)->trigger();
    QVERIFY(e.store->isVisible());
    QCOMPARE(e.store->presetNumberLabel->text(), QString("31"));
    QCOMPARE(e.store->PresetName->text(), QString("Main Hang L"));
    e.store->okButton->click();
    e.expectItems(kBankInternal, 30, "31 : MAIN HAN", true, false);
    e.expectItems(kBankCard, 2, "3 : SUB     ", true, true);
    e.expectItems(kBankInternal, 0, "1 : MONO 2W ", true, false);
}

void PresetDialogsTest::storeRefusesABlankName() {
    Editor e;
    e.item(STORE_CARD, 9)->trigger();
    for (const char* typed : {"", "    "}) {
        e.prompter.asked.clear();
        e.store->PresetName->setText(typed);
        e.store->okButton->click();
        QCOMPARE(e.asked(), std::vector<std::string>({"Please enter a Preset Name !"}));
        QCOMPARE(e.prompter.asked[0].buttons, std::vector<Button>({Button::Ok}));
        // The dialog stays open with an empty name box; nothing is stored.
        QVERIFY(e.store->isVisible());
        QCOMPARE(e.store->PresetName->text(), QString(""));
        QVERIFY(e.banks->slot(kBankCard, 9).empty);
        e.expectItems(kBankCard, 9, "10", false, false);
    }
    e.store->cancelButton->click();
}

// Escape puts back the name the box had and leaves the dialog open. While
// the typed name is longer than a preset name can be, a hint says so with
// the name that will be stored; Enter presses OK.
void PresetDialogsTest::nameBoxKeys() {
    Editor e;
    e.prompter.answers = {Button::Yes};
    e.item(STORE_INT, 0)->trigger();
    e.store->activateWindow();
    QLineEdit* name = e.store->PresetName;
    QLabel* hint = e.store->nameHint;
    QVERIFY(hint);
    name->setFocus();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(name, &focusIn);
    QVERIFY(!hint->isVisible());
    name->setText("oops");
    QTest::keyClick(name, Qt::Key_Escape);
    QVERIFY(e.store->isVisible());
    QCOMPARE(name->text(), QString("MONO 2W"));  // what the box held when it got the focus

    name->selectAll();
    QTest::keyClicks(name, "frontfil");
    QVERIFY(!hint->isVisible());  // eight fit
    QTest::keyClicks(name, "l show");
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QString("Names have at most 8 characters: \"FRONTFIL\""));
    QVERIFY2(hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->contentsRect().width(),
             qPrintable(QString("%1 px").arg(hint->contentsRect().width())));
    name->setText("front   ");  // blanks at the end are dropped: nothing is cut
    QVERIFY(!hint->isVisible());
    name->setText("frontfill show");
    QVERIFY(hint->isVisible());

    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(!e.store->isVisible());
    QCOMPARE(e.banks->PresetName(kBankInternal, 0), std::string("FRONTFIL"));
}

void PresetDialogsTest::clearPreset() {
    Editor e;
    QVERIFY(e.item(RECALL_INT, 40)->isChecked());
    e.prompter.answers = {Button::Yes};
    e.item(STORE_INT, 40)->trigger();
    QVERIFY(e.store->isVisible());
    e.store->clearButton->click();
    QVERIFY(!e.store->isVisible());
    e.expectItems(kBankInternal, 40, "41", false, false);
    QVERIFY(e.banks->slot(kBankInternal, 40).empty);
    QVERIFY(!e.banks->IsLocked(kBankInternal, 40));
    // Recalling it now finds it empty.
    e.prompter.asked.clear();
    e.item(RECALL_INT, 40)->trigger();
    QCOMPARE(e.asked(), std::vector<std::string>({"Empty Preset! Nothing to Recall"}));
}

void PresetDialogsTest::keepUnitSynchronized_data() {
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("exchanged");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("goOn");  // answer to the overwrite warning
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<int>("bits");  // 0: nothing sent
    QTest::newRow("stand-alone") << false << false << true << true << false << false << 0;
    QTest::newRow("linked, not kept") << true << true << false << true << false << false << 0;
    QTest::newRow("exchanged bank") << true << true << true << true << false << false << 6;
    QTest::newRow("foreign bank, OK") << true << false << true << true << false << true << 6;
    QTest::newRow("foreign bank, Cancel") << true << false << true << false << false << true << 0;
    QTest::newRow("clear, exchanged") << true << true << true << true << true << false << 6;
    QTest::newRow("clear, foreign, Cancel") << true << false << true << false << true << true << 0;
}

// After a store or a clear the whole Internal bank (2) and the current
// settings (4) go to a linked unit; a bank the unit never exchanged with the
// editor since the link was made is sent only after a warning.
void PresetDialogsTest::keepUnitSynchronized() {
    QFETCH(bool, linked);
    QFETCH(bool, exchanged);
    QFETCH(bool, keep);
    QFETCH(bool, goOn);
    QFETCH(bool, clear);
    QFETCH(bool, warned);
    QFETCH(int, bits);
    Editor e;
    if (linked) e.Link(exchanged);
    e.item(STORE_INT, 30)->trigger();
    QCOMPARE(e.store->syncAlsoCheck->isEnabled(), linked);
    QVERIFY(e.store->syncAlsoCheck->isChecked());
    e.store->syncAlsoCheck->setChecked(keep);
    e.prompter.answers = {goOn ? Button::Ok : Button::Cancel};
    e.store->PresetName->setText("DELAY");
    (clear ? e.store->clearButton : e.store->okButton)->click();
    QCOMPARE(e.asked(), warned ? std::vector<std::string>({"QSR-presets will be overwritten!"})
                               : std::vector<std::string>());
    QCOMPARE(e.syncRuns, bits ? std::vector<int>({bits}) : std::vector<int>());
    // The editor's bank changed whatever the answer.
    QCOMPARE(e.banks->slot(kBankInternal, 30).empty, clear);
    QCOMPARE(e.sends, 0);
}

void PresetDialogsTest::recallItems_data() {
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("unitLocked");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");  // empty: none
    QTest::addColumn<bool>("recalled");
    QTest::newRow("empty Card") << int(RECALL_CARD) << 3 << false << false << true
                                << "Empty Preset! Nothing to Recall" << false;
    QTest::newRow("empty Internal") << int(RECALL_INT) << 30 << true << false << true
                                    << "Empty Preset! Nothing to Recall" << false;
    QTest::newRow("not edited") << int(RECALL_INT) << 1 << false << false << false << "" << true;
    QTest::newRow("edited, Yes") << int(RECALL_INT) << 1 << true << false << true
                                 << "Recall Internal Preset : 2 : %1\nwithout storing current preset ?" << true;
    QTest::newRow("edited, No") << int(RECALL_INT) << 1 << true << false << false
                                << "Recall Internal Preset : 2 : %1\nwithout storing current preset ?" << false;
    QTest::newRow("unit locked") << int(RECALL_INT) << 1 << true << true << true << "" << false;
}

// Recall items: the refusals, the question about edited settings, and the
// new settings sent to the linked unit exactly once.
void PresetDialogsTest::recallItems() {
    QFETCH(int, menu);
    QFETCH(int, n);
    QFETCH(bool, edited);
    QFETCH(bool, unitLocked);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(bool, recalled);
    Editor e;
    e.Link(true);
    e.form->pageTabs->setCurrentIndex(PAGE_DISPLAY);
    const int bank = menu == RECALL_CARD ? kBankCard : kBankInternal;
    if (edited) e.Edit(5, 3);
    const int before = e.model->value(5, ctl::Gain);
    if (unitLocked) e.model->DeviceLock = LOCK_GLOBAL;
    e.sends = 0;
    e.prompter.answers = {yes ? Button::Yes : Button::No};
    e.item(PresetMenu(menu), n)->trigger();
    e.form->onMainTick();
    const QString name = QString::fromLatin1(e.banks->PresetName(bank, n).c_str());
    QCOMPARE(e.asked(), question.isEmpty() ? std::vector<std::string>()
                                           : std::vector<std::string>({question.arg(name).toStdString()}));
    QCOMPARE(e.popup->isVisible(), unitLocked);
    if (unitLocked) {
        QCOMPARE(e.popup->ErrorWhat->text(), QString("Cannot change Parameter"));
        QCOMPARE(e.popup->ErrorWhy->text(), QString("Parameter is locked"));
    }
    QCOMPARE(e.sends, recalled ? 1 : 0);
    QCOMPARE(e.item(PresetMenu(menu), n)->isChecked(), !e.banks->slot(bank, n).empty);
    QCOMPARE(e.banks->current.number, recalled ? n : 0);
    if (recalled) {
        QVERIFY(e.banks->currentImage == e.banks->slot(bank, n).image);
        QCOMPARE(e.form->DisplayContent->presetNumberLabel->text(), QString::number(n + 1));
        QCOMPARE(e.form->DisplayContent->presetNameLabel->text(), name);
        QVERIFY(!e.form->EditedShown);
    } else {
        QCOMPARE(e.model->value(5, ctl::Gain), before);
        QCOMPARE(e.form->EditedShown, edited);
    }
    e.model->DeviceLock = 0;
}

void PresetDialogsTest::errorDialogTextsAndTimer() {
    Editor e;
    ErrorPopup* p = e.popup;
    QCOMPARE(p->windowTitle(), QString("!! ERROR !!"));
    QVERIFY(p->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!p->autoCloseTimer->isActive());  // disabled until shown
    e.app->session->current().name = "FOH RACK";

    const struct {
        int reason, operation;
        const char* what;
        const char* why;
        int requests;  // the editor takes over the unit's settings
    } cases[] = {
        {9, 0, "Cannot Recall", "Preset is Locked", 0},
        {7, 3, "Unkown Error", "Card Error", 0},
        {13, 1, "Cannot change Parameter", "Not enough EQ-bands available", 1},
    };
    for (const auto& c : cases) {
        e.requests = 0;
        e.model->SetLinkState(LINK_LINKED);
        p->Report(c.reason, c.operation);
        QVERIFY(p->isVisible());
        QCOMPARE(p->Name->text(), QString("FOH RACK"));
        QCOMPARE(p->ErrorWhat->text(), QString(c.what));
        QVERIFY(!p->ErrorWhat->isHidden());
        QCOMPARE(p->ErrorWhy->text(), QString(c.why));
        QCOMPARE(e.requests, c.requests);
        // Closes itself after 4 seconds, and its timer stops.
        e.timers.advance(3999);
        QVERIFY(p->isVisible());
        e.timers.advance(1);
        QVERIFY(!p->isVisible());
        QVERIFY(!p->autoCloseTimer->isActive());
        e.model->SetLinkState(0);
    }

    // A second report while it shows replaces the texts and restarts the time.
    p->Report(9, 0);
    e.timers.advance(3000);
    p->Report(10, 1);
    QCOMPARE(p->ErrorWhy->text(), QString("Destination Preset is Locked"));
    e.timers.advance(3000);
    QVERIFY(p->isVisible());
    e.timers.advance(1000);
    QVERIFY(!p->isVisible());
    // Closed by hand: the timer stops with it.
    p->Report(3, 4);
    p->close();
    QVERIFY(!p->autoCloseTimer->isActive());
}

// The unit's error reports and edits refused while it is locked reach the dialog.
void PresetDialogsTest::errorDialogFromTheUnitAndRefusedEdits() {
    Editor e;
    emit e.form->deviceReportedError(11, 2);
    QVERIFY(e.popup->isVisible());
    QCOMPARE(e.popup->ErrorWhat->text(), QString("Cannot Copy"));
    QCOMPARE(e.popup->ErrorWhy->text(), QString("Destination Preset(s) is Locked"));
    e.popup->close();

    e.model->SetLinkState(LINK_LINKED);
    e.model->DeviceLock = LOCK_PAGE;
    e.model->control(5, ctl::Gain)->SetFromView(10);
    QVERIFY(e.popup->isVisible());
    QCOMPARE(e.popup->ErrorWhat->text(), QString("Cannot change Parameter"));
    QCOMPARE(e.popup->ErrorWhy->text(), QString("Parameter is locked"));
    e.model->DeviceLock = 0;
}

QTEST_MAIN(PresetDialogsTest)
#include "preset_dialogs_test.moc"

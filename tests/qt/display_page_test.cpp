// Display page: preset information and the input name boxes.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QApplication>
#include <QFocusEvent>
#include <QtTest>

#include "model/model.h"
#include "model/screens.h"
#include "ui/display_page.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "widgets/response_graph.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture : PageRig {
    DisplayPage* page = nullptr;
    int syncs = 0;
    Fixture() {
        page = new DisplayPage(&window, model, screens, banks, strips);
        page->syncToPc = [this] { ++syncs; };
        model.ProcessChanges();
        model.SetEdited(false);
        page->onShown();
    }
    static void focus(QWidget* w, bool in) { SendFocus(w, in, Qt::MouseFocusReason); }
};

}  // namespace

class DisplayPageTest : public QObject {
    Q_OBJECT
private slots:
    void showActivatesScreenAndReleasesSelectors();
    void presetInformation();
    void nameEditing_data();
    void nameEditing();
    void nameKeys();
};

void DisplayPageTest::showActivatesScreenAndReleasesSelectors() {
    Fixture f;
    QCOMPARE(f.screens.active, int(SCREEN_DISPLAY));
    for (int k = 0; k < 10; ++k) {
        QVERIFY(!f.strips->Selector(k)->isEnabled());
        QVERIFY(!f.strips->Selector(k)->isChecked());
    }
    QCOMPARE(f.page->Chart->model(), &f.model);
    QCOMPARE(f.page->NameEdits[0]->text(), QString("INPUT A "));
    QCOMPARE(f.page->NameEdits[0]->focusPolicy(), Qt::ClickFocus);
}

void DisplayPageTest::presetInformation() {
    Fixture f;
    QCOMPARE(f.page->bankLabel->text(), QString("Internal"));
    QCOMPARE(f.page->presetNumberLabel->text(), QString("1"));
    QCOMPARE(f.page->presetNameLabel->text(), QString("DEFAULT "));
    QVERIFY(f.page->PLockimg->isHidden());
    QVERIFY(f.page->Ledited->isHidden());

    f.banks.current.bank = kBankCard;
    f.banks.current.number = 41;
    f.banks.current.name = MakeNameField("BASS 2  ");
    f.banks.current.locked = true;
    f.model.control(0, setupctl::OpMode)->SetValue(2, REASON_MODEL);
    f.model.ProcessChanges();
    f.page->RefreshPresetInfo();
    QCOMPARE(f.page->bankLabel->text(), QString("Card"));
    QCOMPARE(f.page->presetNumberLabel->text(), QString("42"));
    QCOMPARE(f.page->presetNameLabel->text(), QString("BASS 2  "));
    QVERIFY(!f.page->PLockimg->isHidden());
    QCOMPARE(f.page->stCurConfig->text(), QString("LL MM HH"));
    f.model.SetEdited(true);
    f.page->RefreshPresetInfo();
    QVERIFY(!f.page->Ledited->isHidden());
}

void DisplayPageTest::nameEditing_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("changed");
    QTest::newRow("14 lower-case letters") << 0 << "loudspeakerabc" << "LOUDSPEA" << true;
    QTest::newRow("short") << 3 << "sub" << "SUB" << true;
    QTest::newRow("unchanged") << 1 << "INPUT B " << "INPUT B " << false;
    QTest::newRow("empty") << 2 << "" << "" << true;
    QTest::newRow("not ascii") << 2 << QString::fromUtf8("bühne") << "B?HNE" << true;
}

// Renaming an input stores and shows its first 8 characters in upper case,
// marks the settings edited and pushes them to a connected device; an
// unchanged name does none of that.
void DisplayPageTest::nameEditing() {
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, changed);
    Fixture f;
    QLineEdit* e = f.page->NameEdits[static_cast<size_t>(box)];
    Fixture::focus(e, true);
    e->setText(typed);
    Fixture::focus(e, false);
    QCOMPARE(e->text(), stored);
    // The bank keeps names blank-padded to 8 characters.
    QCOMPARE(QString::fromStdString(f.banks.InputName(box)), stored.leftJustified(8, ' '));
    QCOMPARE(f.syncs, changed ? 1 : 0);
    QCOMPARE(f.model.edited(), changed);
    QCOMPARE(f.page->Ledited->isHidden(), !changed);
}

// Enter commits and selects the text; Escape brings back the text of focus
// time; Delete without a selection removes the character after the caret.
void DisplayPageTest::nameKeys() {
    Fixture f;
    QLineEdit* e = f.page->NameEdits[1];
    Fixture::focus(e, true);
    e->setText("drums");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->text(), QString("DRUMS"));
    QCOMPARE(e->selectedText(), QString("DRUMS"));
    QCOMPARE(QString::fromStdString(f.banks.InputName(1)), QString("DRUMS   "));
    QCOMPARE(f.syncs, 1);
    Fixture::focus(e, false);  // leaving after Enter: the same name, nothing again
    QCOMPARE(f.syncs, 1);
    Fixture::focus(e, true);

    e->setText("xyz");
    QTest::keyClick(e, Qt::Key_Escape);
    QCOMPARE(e->text(), QString("DRUMS"));

    e->setText("ABCD");
    e->setCursorPosition(1);
    QTest::keyClick(e, Qt::Key_Delete);
    QCOMPARE(e->text(), QString("ACD"));
    e->setSelection(0, 2);
    QTest::keyClick(e, Qt::Key_Delete);
    QCOMPARE(e->text(), QString("D"));
}

QTEST_MAIN(DisplayPageTest)
#include "display_page_test.moc"

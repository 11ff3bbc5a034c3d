// Sum / Setup page and the two stereo-link warnings against a real model.

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QtTest>

#include "model/model.h"
#include "model/ports.h"
#include "model/screens.h"
#include "ui/bindings.h"
#include "ui/dialogs/output_stereo_link_dialog.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/editing.h"
#include "ui/pages/setup_page.h"
#include "ui/strips.h"

#include "page_rig.h"

using namespace qsr;

namespace {

// Tests the Sum / Setup page against a real model: a Fixture builds the page on a PageRig with a
// scripted prompter, hooks that record device errors and both stereo-link warning dialogs
// attached, then runs the model's change processing around onShown and clears the edited flag, so
// each test starts from the model's defaults. Each test then acts either as the user (choosing
// list entries, clicking, typing) or as the device or model (SetFromDevice, SetValue with
// REASON_MODEL), calls settle, and checks the setup values, the widgets, the dialogs' visibility,
// the prompter's questions and the send count.
struct ErrorHooks : ModelHooks {
    std::vector<int> errors;
    void onDeviceError(int code) override { errors.push_back(code); }
};

// Each test builds its own Fixture, so no state carries over between tests or between the two
// passes of sumImages.
struct Fixture : PageRig {
    ScriptedPrompter prompter;
    ErrorHooks hooks;
    SetupPage* page = nullptr;
    StereoLinkDialog* inForm = nullptr;
    OutputStereoLinkDialog* outForm = nullptr;
    int syncs = 0;
    Fixture() {
        // The hooks go in before the page exists, so any device error raised while the page is
        // built or shown is recorded in errors.
        model.hooks = &hooks;
        page = new SetupPage(&window, model, screens, prompter, strips);
        inForm = new StereoLinkDialog(&window);
        outForm = new OutputStereoLinkDialog(&window);
        page->AttachLinkForms(inForm, outForm);
        // Replaces the page's push to the device with a counter; settingsPushedOnlyByTheUser
        // checks that only user changes raise it.
        page->syncToPc = [this] { ++syncs; };
        // Changes are processed before and after onShown so the widgets reflect the model;
        // SetEdited(false) comes last so start-up work does not count as an edit.
        model.ProcessChanges();
        page->onShown();
        model.ProcessChanges();
        model.SetEdited(false);
    }
    // The hooks member is destroyed before the PageRig base that holds the model, so the model
    // must not keep pointing at it.
    ~Fixture() { model.hooks = nullptr; }
    int setup(int mcix) const { return model.value(kSetupModix, mcix); }
    // The user picks an entry of a list.
    static void choose(QComboBox* list, int index) { list->setCurrentIndex(index); }
    // Discarding the queued sends after linking makes SendCount afterwards count only what the
    // tested action sends; configurationChange expects 0 when nothing is applied.
    void linkAndDrain() {
        model.SetLinkState(LINK_LINKED);
        model.DiscardSends();
    }
};


}  // namespace

class SetupPageTest : public QObject {
    Q_OBJECT
private slots:
    void startsFromTheModel();
    void sumImages_data();
    void sumImages();
    void configurationChange_data();
    void configurationChange();
    void outStereoLink_data();
    void outStereoLink();
    void inStereoLink_data();
    void inStereoLink();
    void inStereoLinkDialogFollowsANewChoice();
    void settingsPushedOnlyByTheUser();
    void temperatureAndDelayUnit();
    void sumGains();
};

// Defaults as the model starts: the utility screen is active, the configuration is "LMH LMH"
// (index 1), the input link is "A+B" (index 1), and no warning is open.
void SetupPageTest::startsFromTheModel() {
    Fixture f;
    QCOMPARE(f.screens.active, int(SCREEN_UTILITY));
    QCOMPARE(f.page->OpMode->currentText(), QString("LMH LMH"));
    QCOMPARE(f.page->InStereoLink->currentText(), QString("A+B"));
    QVERIFY(!f.page->StereoLink->isChecked());
    QCOMPARE(f.page->TempEdit->text(), QString("20 °C"));
    QCOMPARE(f.page->SumGains[1]->text(), QString("0 dB"));
    QCOMPARE(f.page->CbDelayUnit->itemText(1), QString("ft / inch / °F"));
    QVERIFY(!f.page->SumPoint->isEnabled());
    // All ten strip selectors are disabled while this page is shown.
    for (int k = 0; k < 10; ++k) QVERIFY(!f.strips->Selector(k)->isEnabled());
    QVERIFY(!f.inForm->isVisible());
    QVERIFY(!f.outForm->isVisible());
}

void SetupPageTest::sumImages_data() {
    QTest::addColumn<int>("summer");
    QTest::addColumn<QString>("shown");  // of A, B, C
    // The summer value indexes the seven combinations; the string has one place each for A, B and
    // C, '-' where that image is hidden.
    QTest::newRow("Off") << 0 << "---";
    QTest::newRow("A") << 1 << "A--";
    QTest::newRow("B") << 2 << "-B-";
    QTest::newRow("C") << 3 << "--C";
    QTest::newRow("A+B") << 4 << "AB-";
    QTest::newRow("A+C") << 5 << "A-C";
    QTest::newRow("B+C") << 6 << "-BC";
}

// By the user and from the model alike.
void SetupPageTest::sumImages() {
    QFETCH(int, summer);
    QFETCH(QString, shown);
    // The same expectations must hold whether the value comes from the user's choice or from the
    // device.
    for (bool fromModel : {false, true}) {
        Fixture f;
        if (fromModel) {
            f.model.control(0, setupctl::Summer)->SetFromDevice(summer);
            f.settle();
        } else {
            Fixture::choose(f.page->Summer, summer);
        }
        QCOMPARE(f.setup(setupctl::Summer), summer);
        QString got;
        // For summer 5 the images of A and C are visible and B's is hidden, giving "A-C".
        for (int i = 0; i < 3; ++i) got += f.page->ImgSumR[i]->isHidden() ? QChar('-') : QChar("ABC"[i]);
        QCOMPARE(got, shown);
    }
}

void SetupPageTest::configurationChange_data() {
    QTest::addColumn<int>("answer");   // Button
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("applied");
    QTest::newRow("Yes") << int(Button::Yes) << false << true;
    QTest::newRow("No") << int(Button::No) << false << false;
    QTest::newRow("locked") << int(Button::Yes) << true << false;
}

// Choosing "LL MM HH" asks before resetting; only Yes on an unlocked device applies it.
void SetupPageTest::configurationChange() {
    QFETCH(int, answer);
    QFETCH(bool, locked);
    QFETCH(bool, applied);
    Fixture f;
    // Output 2's gain is moved off the value a reset gives it (150), so it shows whether the reset
    // ran.
    f.model.control(6, ctl::Gain)->SetValue(77, REASON_MODEL);  // output 2, lost on a reset
    f.settle();
    f.linkAndDrain();
    // With a global lock the choice is refused without a question, and the hook records
    // kErrorLocked.
    f.model.DeviceLock = locked ? LOCK_GLOBAL : 0;
    f.prompter.answers = {Button(answer)};
    Fixture::choose(f.page->OpMode, 2);  // "LL MM HH"
    if (locked) {
        QVERIFY(f.prompter.asked.empty());
        QCOMPARE(f.hooks.errors, std::vector<int>{kErrorLocked});
    } else {
        QCOMPARE(f.prompter.asked.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.prompter.asked[0].text),
                 QString("Reset to LL MM HH?\n\nAll output-settings will be lost!!!"));
        QCOMPARE(f.prompter.asked[0].buttons, (std::vector<Button>{Button::Yes, Button::No}));
    }
    f.settle();
    // Index 1 is the starting "LMH LMH"; an unapplied choice leaves both the model and the list on
    // it.
    QCOMPARE(f.setup(setupctl::OpMode), applied ? 2 : 1);
    QCOMPARE(f.page->OpMode->currentIndex(), applied ? 2 : 1);
    QCOMPARE(f.model.value(6, ctl::Gain), applied ? 150 : 77);
    if (applied) {
        QCOMPARE(f.model.OutputMode, 2);
        QCOMPARE(f.model.value(6, ctl::Source), 1);  // "LL MM HH": output 2 is B
        QCOMPARE(f.model.value(6, ctl::Mute), 1);
        // The page follows the new configuration's links through its bindings.
        QVERIFY(f.page->StereoLink->isChecked());
        QCOMPARE(f.page->InStereoLink->currentText(), QString("A+B"));
        QVERIFY(f.model.SendCount() > 0);
    } else {
        QCOMPARE(f.model.SendCount(), 0);
    }
    QVERIFY(!f.outForm->isVisible());
    QVERIFY(!f.inForm->isVisible());
}

void SetupPageTest::outStereoLink_data() {
    QTest::addColumn<int>("configuration");
    QTest::addColumn<QString>("how");  // OK, Cancel, close
    QTest::addColumn<QString>("lost");
    QTest::addColumn<bool>("linked");
    // Configuration 0 (mono) has no output link to offer; lost is the expected text of the label
    // naming the outputs whose settings go.
    QTest::newRow("mono") << 0 << "" << "" << false;
    QTest::newRow("LMH OK") << 1 << "OK" << "  456" << true;
    QTest::newRow("LL MM HH OK") << 2 << "OK" << "2 4 6" << true;
    QTest::newRow("LH LH LH cancel") << 3 << "Cancel" << "3456" << false;
    QTest::newRow("LMH close box") << 1 << "close" << "  456" << false;
}

void SetupPageTest::outStereoLink() {
    QFETCH(int, configuration);
    QFETCH(QString, how);
    QFETCH(QString, lost);
    QFETCH(bool, linked);
    Fixture f;
    // Setting the configuration through the model and applying it ticks the link, so the test
    // unticks it to start from unlinked.
    f.model.control(0, setupctl::OpMode)->SetValue(configuration, REASON_MODEL);
    f.model.ApplyOutputMode();
    f.settle();
    f.page->StereoLink->setChecked(false);  // the configuration ticked it
    f.settle();
    QCOMPARE(f.setup(setupctl::StereoLink), 0);
    // The gain on control 5 is copied to the partner only if the link is really made.
    f.model.control(5, ctl::Gain)->SetValue(60, REASON_MODEL);
    f.settle();

    f.page->StereoLink->click();
    // In mono a click neither ticks the box nor opens the warning.
    if (configuration == 0) {
        QVERIFY(!f.page->StereoLink->isChecked());
        QVERIFY(!f.outForm->isVisible());
        QCOMPARE(f.setup(setupctl::StereoLink), 0);
        return;
    }
    QVERIFY(f.outForm->isVisible());
    QCOMPARE(f.outForm->lostNamesLabel->text(), lost);
    QCOMPARE(f.outForm->lostBeforeLabel->text(), QString("All Settings of Output "));
    QCOMPARE(f.outForm->lostAfterLabel->text(), QString("Will Get Lost !"));
    // OK, Cancel and the close box are the three ways to leave the warning; only OK links.
    if (how == "OK") f.outForm->okButton->click();
    else if (how == "Cancel") f.outForm->cancelButton->click();
    else f.outForm->close();
    f.settle();
    QVERIFY(!f.outForm->isVisible());  // and it did not open itself again
    QCOMPARE(f.page->StereoLink->isChecked(), linked);
    QCOMPARE(f.setup(setupctl::StereoLink), linked ? 1 : 0);
    // Output 1's partner: 4 in "LMH LMH", 2 in "LL MM HH", 3 in "LH LH LH".
    const int partner = configuration == 1 ? 8 : (configuration == 2 ? 6 : 7);
    QCOMPARE(f.model.value(partner, ctl::Gain) == 60, linked);
}

void SetupPageTest::inStereoLink_data() {
    QTest::addColumn<int>("choice");
    // inDialog lets the warning's own list override the page's choice; result is the link value
    // expected afterwards, 1 ("A+B") when the change is abandoned.
    QTest::addColumn<int>("inDialog");  // -1: keep the page's choice
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lost");
    QTest::addColumn<int>("result");
    QTest::newRow("A+B+C OK") << 2 << -1 << "OK" << "B+C" << 2;
    QTest::newRow("A+B+C+Sum OK") << 3 << -1 << "OK" << "B+C+SUM" << 3;
    QTest::newRow("A+B+C then OFF, OK") << 2 << 0 << "OK" << "" << 0;
    QTest::newRow("Off cancel") << 0 << -1 << "Cancel" << "" << 1;
    QTest::newRow("A+B+C close box") << 2 << -1 << "close" << "B+C" << 1;
}

void SetupPageTest::inStereoLink() {
    QFETCH(int, choice);
    QFETCH(int, inDialog);
    QFETCH(QString, how);
    QFETCH(QString, lost);
    QFETCH(int, result);
    Fixture f;
    // With the default "A+B" link, A's gain is copied to B at once, while C keeps its own value.
    f.model.control(1, ctl::Gain)->SetFromView(210);  // A, master of every link
    f.model.control(3, ctl::Gain)->SetFromView(90);   // C
    f.settle();
    QCOMPARE(f.model.value(2, ctl::Gain), 210);  // B follows A from the start

    Fixture::choose(f.page->InStereoLink, choice);
    QVERIFY(f.inForm->isVisible());
    QCOMPARE(f.inForm->linkChoiceBox->currentIndex(), choice);
    if (inDialog >= 0) f.inForm->linkChoiceBox->setCurrentIndex(inDialog);
    QCOMPARE(f.inForm->lostNamesLabel->text(), lost);
    // Opening the warning changes nothing; the model still holds 1 until OK.
    QCOMPARE(f.setup(setupctl::InStereoLink), 1);  // nothing applied before OK
    if (how == "OK") f.inForm->okButton->click();
    else if (how == "Cancel") f.inForm->cancelButton->click();
    else f.inForm->close();
    f.settle();
    QVERIFY(!f.inForm->isVisible());
    QCOMPARE(f.setup(setupctl::InStereoLink), result);
    QCOMPARE(f.page->InStereoLink->currentIndex(), result);
    // C takes A's gain only in the choices that link C (2 and up).
    QCOMPARE(f.model.value(3, ctl::Gain), result >= 2 ? 210 : 90);
    // Linked channels move together, unlinked ones alone.
    f.model.control(1, ctl::Gain)->SetFromView(120);
    f.settle();
    // Moving A afterwards shows which channels are linked: B follows for any result from 1 up.
    QCOMPARE(f.model.value(2, ctl::Gain) == 120, result >= 1);
}

// Modeless: a further change on the page while the warning is open shows
// the new choice in it.
void SetupPageTest::inStereoLinkDialogFollowsANewChoice() {
    // The warning is modeless, so the page list can still change while it is open.
    Fixture f;
    Fixture::choose(f.page->InStereoLink, 2);
    QCOMPARE(f.inForm->lostNamesLabel->text(), QString("B+C"));
    Fixture::choose(f.page->InStereoLink, 3);
    QVERIFY(f.inForm->isVisible());
    QCOMPARE(f.inForm->linkChoiceBox->currentText(), QString("A+B+C+SUM"));
    QCOMPARE(f.inForm->lostNamesLabel->text(), QString("B+C+SUM"));
    // A change from the device while it is open does not reopen anything.
    f.inForm->cancelButton->click();
    // After Cancel, a device change to Off reaches the page list without opening the warning
    // again.
    f.model.control(0, setupctl::InStereoLink)->SetFromDevice(0);
    f.settle();
    QCOMPARE(f.page->InStereoLink->currentIndex(), 0);
    QVERIFY(!f.inForm->isVisible());
}

// Power-on mute and the delay unit push the settings to the device when the
// user changes them, never when the model does.
void SetupPageTest::settingsPushedOnlyByTheUser() {
    // Each user change raises syncToPc once; the device changes at the end leave the count at 2.
    Fixture f;
    f.page->MuteOuts->click();
    QCOMPARE(f.setup(setupctl::MuteOuts), 1);
    QCOMPARE(f.syncs, 1);
    Fixture::choose(f.page->CbDelayUnit, 1);
    QCOMPARE(f.setup(setupctl::DelayUnit), 1);
    QCOMPARE(f.syncs, 2);
    f.model.control(0, setupctl::MuteOuts)->SetFromDevice(0);
    f.model.control(0, setupctl::DelayUnit)->SetFromDevice(0);
    f.settle();
    QVERIFY(!f.page->MuteOuts->isChecked());
    QCOMPARE(f.page->CbDelayUnit->currentIndex(), 0);
    QCOMPARE(f.syncs, 2);
}

// The stored temperature is degrees Celsius plus 20: 30 °C is 50, 51 is 31 °C, shown as 88 °F, and
// 32 °F is 0 °C, stored as 20.
void SetupPageTest::temperatureAndDelayUnit() {
    Fixture f;
    QSignalSpy factors(f.page, &SetupPage::delayFactorsChanged);
    QSignalSpy unit(f.page, &SetupPage::delayUnitChanged);
    TypeInto(f.page->TempEdit, "30 °C");
    QCOMPARE(f.setup(setupctl::Temp), 50);
    QCOMPARE(f.page->TempEdit->text(), QString("30 °C"));
    QVERIFY(factors.count() >= 1);
    // The unit turns the text to Fahrenheit, the value stays.
    Fixture::choose(f.page->CbDelayUnit, 1);
    QCOMPARE(unit.count(), 1);
    QCOMPARE(unit.at(0).at(0).toInt(), 1);
    QCOMPARE(f.page->TempEdit->text(), QString("86 °F"));
    QCOMPARE(f.setup(setupctl::Temp), 50);
    f.page->TempSpin->up()->click();
    QCOMPARE(f.setup(setupctl::Temp), 51);
    QCOMPARE(f.page->TempEdit->text(), QString("88 °F"));
    // Typing reads the unit shown; the box has no entry-text check.
    TypeInto(f.page->TempEdit, "32 °F");
    QCOMPARE(f.setup(setupctl::Temp), 20);
    QCOMPARE(f.page->TempEdit->text(), QString("32 °F"));
    // Correction and temperature from a recall or the device announce new factors too.
    factors.clear();
    f.model.control(0, setupctl::TempCorr)->SetFromDevice(1);
    f.model.control(0, setupctl::Temp)->SetFromDevice(60);
    f.settle();
    QVERIFY(f.page->cbTempCorr->isChecked());
    QCOMPARE(f.page->TempEdit->text(), QString("104 °F"));
    QVERIFY(factors.count() >= 2);
    // A unit change from the device reaches the delay pages as well.
    unit.clear();
    // Back to metric from the device: 60 is 40 °C, and delayUnitChanged fires once.
    f.model.control(0, setupctl::DelayUnit)->SetFromDevice(0);
    f.settle();
    QCOMPARE(unit.count(), 1);
    QCOMPARE(f.page->TempEdit->text(), QString("40 °C"));
}

void SetupPageTest::sumGains() {
    Fixture f;
    // Rounded, shown from the model after the commit; the spins step the control.
    TypeInto(f.page->SumGains[0], "2,46 dB");
    QCOMPARE(f.setup(setupctl::SumAGain), 175);
    QCOMPARE(f.page->SumGains[0]->text(), QString("2.5 dB"));
    // One step down from the default 150 gives 149, shown as "-0.1 dB".
    f.page->SumGainSpins[2]->down()->click();
    QCOMPARE(f.setup(setupctl::SumCGain), 149);
    QCOMPARE(f.page->SumGains[2]->text(), QString("-0.1 dB"));
    // Tabbing through without typing edits nothing.
    f.model.SetEdited(false);
    // Focus arriving and leaving by Tab, with no typing in between, must not commit the text or
    // mark the model edited.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(f.page->SumGains[1], &in);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(f.page->SumGains[1], &out);
    QVERIFY(!f.model.edited());
}

// QTEST_MAIN creates the application object and runs every private slot of SetupPageTest in order.
QTEST_MAIN(SetupPageTest)
#include "setup_page_test.moc"

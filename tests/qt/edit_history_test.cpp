// Undo and redo in the editor: steps made through the widgets, their names
// in the Edit menu, a drag as one step, unit-side changes and locked edits as
// no step, and a fresh history after a load.

#include "model/banks.h"

#include <QAction>
#include <QMouseEvent>
#include <QSlider>
#include <QUndoStack>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/model.h"
#include "model/ports.h"
#include "model/screens.h"
#include "ui/bindings.h"
#include "ui/channel_clipboard.h"
#include "ui/dialogs/eq_import_dialog.h"
#include "ui/edit_history.h"
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include "editors/eq_fit.h"
#include "ui/main_window.h"
#include "editor_rig.h"
#include "page_rig.h"

using namespace qsr;

namespace {

struct Editor : EditorRig {
    Editor() { settle(); }
    // Lets the history close the open step, as the event loop does after an event.
    void settle() {
        QCoreApplication::processEvents();
        form->onMainTick();
        QCoreApplication::processEvents();
    }
    QSlider* fader(int channel) { return form->findChild<QSlider*>(QString::fromLatin1(FaderName(channel))); }
    EditHistory& history() { return *form->History; }
    int steps() { return history().stack()->index(); }
    QString undoText() { return history().undoAction()->text(); }
    void mouse(QWidget* w, QEvent::Type type) {
        QMouseEvent ev(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    void key(QWidget* w, QEvent::Type type, int key, bool autoRepeat = false) {
        QKeyEvent ev(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(w, &ev);
    }
};

}  // namespace

class EditHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void sequencesUndoAndRedo_data();
    void sequencesUndoAndRedo();
    void ctrlZRightAfterEnterInABox_data();
    void ctrlZRightAfterEnterInABox();
    void ctrlZAfterARefusedTextLeavesOtherStepsAlone();
    void dragIsOneStep();
    void heldKeyIsOneStepAndModifiersHoldNone();
    void unitChangesAndLockedEditsAreNoStep();
    void loadStartsFreshHistory();
    void pasteIntoLinkedChannelsIsOneStep();
    void recallAndConfigurationAreOneStep();
    void recallIsOneStepWhateverTheQuestions_data();
    void recallIsOneStepWhateverTheQuestions();
    void eqImportAcceptCancelAndRefusal_data();
    void eqImportAcceptCancelAndRefusal();
    void eqExportReadsBack();
};

void EditHistoryTest::sequencesUndoAndRedo_data() {
    // Edits given as (modix, mcix, value) through the widget path; the step
    // name is that of the first edit of the sequence.
    QTest::addColumn<QList<QList<int>>>("edits");
    QTest::addColumn<QString>("firstUndo");
    QTest::newRow("EQ gain, then fader") << QList<QList<int>>{{7, ctl::BandGain(1), 170}, {5, ctl::Gain, 100}}
                                         << QString("Undo Output 1 Gain");
    QTest::newRow("crossover, delay, limiter")
        << QList<QList<int>>{{6, ctl::HPFreq, 30}, {1, ctl::Delay, 200}, {9, ctl::LimThres, 3}}
        << QString("Undo Output 5 ");
    QTest::newRow("same control twice, two steps")
        << QList<QList<int>>{{8, ctl::Gain, 120}, {8, ctl::Gain, 110}} << QString("Undo Output 4 Gain");
}

void EditHistoryTest::sequencesUndoAndRedo() {
    QFETCH(QList<QList<int>>, edits);
    QFETCH(QString, firstUndo);
    Editor e;
    std::vector<std::vector<int>> seen;  // each control's value before each edit
    for (const auto& ed : edits) {
        seen.push_back({e.model->value(ed[0], ed[1])});
        e.model->control(ed[0], ed[1])->SetFromView(ed[2]);
        e.settle();
    }
    QCOMPARE(e.steps(), int(edits.size()));
    // Closing the steps leaves the main tick its work: the edited mark shows.
    QVERIFY(e.form->EditedShown);
    QVERIFY2(e.undoText().startsWith(firstUndo), qPrintable(e.undoText()));
    // Undo all, newest first: each control gets back what it had.
    for (int i = int(edits.size()) - 1; i >= 0; --i) {
        e.history().undoAction()->trigger();
        e.settle();
        QCOMPARE(e.model->value(edits[i][0], edits[i][1]), seen[size_t(i)][0]);
    }
    QVERIFY(!e.history().undoAction()->isEnabled());
    for (const auto& ed : edits) {
        e.history().redoAction()->trigger();
        e.settle();
        QCOMPARE(e.model->value(ed[0], ed[1]), ed[2]);
    }
    QCOMPARE(e.steps(), int(edits.size()));
}

// A value typed into a box and entered with Enter leaves the focus in the
// box; Ctrl+Z pressed there is the Edit menu's Undo (and Ctrl+Y its Redo),
// not the box's own text undo. While a text is being typed, Ctrl+Z still
// undoes the typing in the box and leaves the settings alone.
void EditHistoryTest::ctrlZRightAfterEnterInABox_data() {
    QTest::addColumn<int>("page");  // -1: the channel strips
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("modix");
    QTest::addColumn<int>("mcix");
    QTest::addColumn<QString>("typed");
    QTest::newRow("strip gain, output 1") << -1 << QString::fromLatin1(GainEditName(4)) << kFirstOutputModix
                                          << int(ctl::Gain) << QString("-7");
    QTest::newRow("limiter threshold, output 2") << int(PAGE_LIMITER) << QString("ThresDB2") << kFirstOutputModix + 1
                                                 << int(ctl::LimThres) << QString("-10");
}

void EditHistoryTest::ctrlZRightAfterEnterInABox() {
    QFETCH(int, page);
    QFETCH(QString, box);
    QFETCH(int, modix);
    QFETCH(int, mcix);
    QFETCH(QString, typed);
    Editor e;
    e.form->show();
    e.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.form));
    if (page >= 0) e.form->pageTabs->setCurrentIndex(page);
    e.settle();
    auto* edit = e.form->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    QVERIFY(edit->isVisible());
    const int before = e.model->value(modix, mcix);
    const QString shownBefore = edit->text();

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    e.settle();
    const int entered = e.model->value(modix, mcix);
    QVERIFY(entered != before);
    QVERIFY(edit->hasFocus());

    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    QCOMPARE(e.model->value(modix, mcix), before);
    QCOMPARE(edit->text(), shownBefore);
    QVERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    e.settle();
    QCOMPARE(e.model->value(modix, mcix), entered);

    // Typing, not yet entered: the box takes the key for its text.
    const QString shown = edit->text();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, "5");
    QCOMPARE(edit->text(), shown + "5");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    QCOMPARE(edit->text(), shown);
    QCOMPARE(e.model->value(modix, mcix), entered);
    e.form->hide();
}

// A text a box cannot read is refused with a message, and the box shows the
// value in effect again. Ctrl+Z pressed there next (after the message, back
// in the box) brings the refused text back for correcting: it does not undo
// the edit made before in another box.
void EditHistoryTest::ctrlZAfterARefusedTextLeavesOtherStepsAlone() {
    Editor e;
    QStringList refused;
    SetEditErrorDisplay([&](const QString& m) { refused << m; });
    e.form->show();
    e.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.form));
    e.settle();
    auto* first = e.form->findChild<QLineEdit*>(QString::fromLatin1(GainEditName(4)));
    auto* second = e.form->findChild<QLineEdit*>(QString::fromLatin1(GainEditName(5)));
    QVERIFY(first && second);
    auto enter = [&](QLineEdit* box, const QString& text) {
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        e.settle();
    };
    const int out1 = e.model->value(kFirstOutputModix, ctl::Gain);
    const int out2 = e.model->value(kFirstOutputModix + 1, ctl::Gain);
    enter(first, "-7");
    const int entered = e.model->value(kFirstOutputModix, ctl::Gain);
    QVERIFY(entered != out1);
    QCOMPARE(e.steps(), 1);
    const QString shown = second->text();
    enter(second, "abc");
    QCOMPARE(refused.size(), 1);
    QCOMPARE(second->text(), shown);
    // The message box took the focus and gave it back.
    SendFocus(second, false, Qt::ActiveWindowFocusReason);
    SendFocus(second, true, Qt::ActiveWindowFocusReason);

    QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::Gain), entered);
    QCOMPARE(e.model->value(kFirstOutputModix + 1, ctl::Gain), out2);
    QCOMPARE(e.steps(), 1);
    QCOMPARE(second->text(), QString("abc"));
    // Corrected and entered, it is a step; Ctrl+Z is the Edit menu's again.
    second->selectAll();
    QTest::keyClicks(second, "-3");
    QTest::keyClick(second, Qt::Key_Return);
    e.settle();
    QCOMPARE(e.steps(), 2);
    QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    QCOMPARE(e.model->value(kFirstOutputModix + 1, ctl::Gain), out2);
    QCOMPARE(e.model->value(kFirstOutputModix, ctl::Gain), entered);
    SetEditErrorDisplay({});
    e.form->hide();
}

void EditHistoryTest::dragIsOneStep() {
    Editor e;
    QSlider* f = e.fader(5);  // output 2
    QVERIFY(f);
    const int start = e.model->value(6, ctl::Gain);
    // Two drags of the same fader, each with several moves: two steps.
    for (int drag = 0; drag < 2; ++drag) {
        e.mouse(f, QEvent::MouseButtonPress);
        for (int v : {140, 130, 120}) {
            f->setValue(FaderPosition(v - 20 * drag));
            e.settle();
        }
        e.mouse(f, QEvent::MouseButtonRelease);
        e.settle();
        QCOMPARE(e.steps(), drag + 1);
    }
    QCOMPARE(e.model->value(6, ctl::Gain), 100);
    e.history().undo();
    QCOMPARE(e.model->value(6, ctl::Gain), 120);
    e.history().undo();
    QCOMPARE(e.model->value(6, ctl::Gain), start);
    QCOMPARE(f->value(), FaderPosition(start));
}

void EditHistoryTest::heldKeyIsOneStepAndModifiersHoldNone() {
    Editor e;
    QSlider* f = e.fader(6);  // output 3
    QVERIFY(f);
    const int start = e.model->value(7, ctl::Gain);
    // Up pressed and held: the first press and its repeats, each worked out
    // by a tick of its own, make one step; letting go ends it.
    e.key(f, QEvent::KeyPress, Qt::Key_Up);
    e.settle();
    for (int i = 0; i < 4; ++i) {
        e.key(f, QEvent::KeyPress, Qt::Key_Up, true);
        e.settle();
    }
    e.key(f, QEvent::KeyRelease, Qt::Key_Up);
    e.settle();
    const int held = e.model->value(7, ctl::Gain);
    QVERIFY(held != start);
    QCOMPARE(e.steps(), 1);
    // A second press of the key is a step of its own.
    e.key(f, QEvent::KeyPress, Qt::Key_Up);
    e.key(f, QEvent::KeyRelease, Qt::Key_Up);
    e.settle();
    QCOMPARE(e.steps(), 2);
    // Shift held over two separate drags of the fader: two steps, not one.
    e.key(f, QEvent::KeyPress, Qt::Key_Shift);
    for (int v : {150, 160}) {
        e.mouse(f, QEvent::MouseButtonPress);
        f->setValue(FaderPosition(v));
        e.settle();
        e.mouse(f, QEvent::MouseButtonRelease);
        e.settle();
    }
    e.key(f, QEvent::KeyRelease, Qt::Key_Shift);
    e.settle();
    QCOMPARE(e.steps(), 4);
    e.history().undo();
    QCOMPARE(e.model->value(7, ctl::Gain), 150);
    e.history().undo();
    e.history().undo();
    QCOMPARE(e.model->value(7, ctl::Gain), held);
    e.history().undo();
    QCOMPARE(e.model->value(7, ctl::Gain), start);
}

void EditHistoryTest::unitChangesAndLockedEditsAreNoStep() {
    Editor e;
    e.model->control(5, ctl::Gain)->SetFromView(111);
    e.settle();
    QCOMPARE(e.steps(), 1);
    // From the unit: no step, and an undo keeps the unit's value of another control.
    e.model->control(6, ctl::Gain)->SetFromDevice(90);
    e.settle();
    QCOMPARE(e.steps(), 1);
    // A unit's value arriving after an edit but before the tick that closes
    // its step stays out of that step.
    QVERIFY(!e.model->module(8)->IsPartner(9));
    e.model->control(8, ctl::Gain)->SetFromView(70);
    e.model->control(9, ctl::Gain)->SetFromDevice(95);
    e.settle();
    QCOMPARE(e.steps(), 2);
    e.history().undo();
    QCOMPARE(e.model->value(8, ctl::Gain), ctl::GainZero);
    QCOMPARE(e.model->value(9, ctl::Gain), 95);
    // Locked: refused, no step; undo refused too.
    e.model->DeviceLock = LOCK_GLOBAL;
    e.model->control(7, ctl::Gain)->SetFromView(60);
    e.settle();
    QCOMPARE(e.steps(), 1);
    e.history().undo();
    QCOMPARE(e.model->value(5, ctl::Gain), 111);
    e.model->DeviceLock = 0;
    e.history().undo();
    QCOMPARE(e.model->value(5, ctl::Gain), ctl::GainZero);
    QCOMPARE(e.model->value(6, ctl::Gain), 90);
}

void EditHistoryTest::loadStartsFreshHistory() {
    Editor e;
    e.model->control(5, ctl::Gain)->SetFromView(111);
    e.settle();
    QCOMPARE(e.steps(), 1);
    // A named command is one step.
    e.history().run("Paste", [&] {
        e.model->control(6, ctl::Gain)->SetFromView(90);
        e.model->control(7, ctl::Mute)->Toggle();
    });
    QCOMPARE(e.steps(), 2);
    QCOMPARE(e.undoText(), QString("Undo Paste"));
    // Saving keeps the history; loading a set through the File menu starts
    // a fresh one, and a cancelled load keeps it.
    QTemporaryDir dir;
    const std::string path = dir.filePath("set.xpc").toStdString();
    e.files.answers = {path};
    e.form->onSaveSetAsTriggered();
    QVERIFY(QFile::exists(QString::fromStdString(path)));
    QCOMPARE(e.steps(), 2);
    e.form->onLoadSetTriggered();  // cancelled
    QCOMPARE(e.steps(), 2);
    e.files.answers = {path};
    e.form->onLoadSetTriggered();
    e.settle();
    QVERIFY(!e.history().undoAction()->isEnabled());
    QCOMPARE(e.history().undoAction()->text(), QString("Undo"));
    QCOMPARE(e.model->value(5, ctl::Gain), 111);
}

void EditHistoryTest::pasteIntoLinkedChannelsIsOneStep() {
    Editor e;
    // Output 1's EQ, copied and pasted to outputs 2 and 3; in configuration 1
    // outputs 2 and 3 are linked to 5 and 6, which follow.
    e.model->setup().control(setupctl::OpMode).SetValue(1, REASON_MODEL);
    e.model->ApplyOutputMode();
    e.settle();
    e.history().clear();
    e.model->control(5, ctl::LastBand)->SetFromView(2);
    e.model->control(5, ctl::BandGain(2))->SetFromView(175);
    e.settle();
    const int before = e.steps();
    QVERIFY(e.form->Clipboard->copy(5, CopyGroup::EqBands));
    const std::vector<int> targets = e.form->Clipboard->pasteTargets();
    QCOMPARE(targets, (std::vector<int>{5, 6, 7, 8, 9, 10}));
    const int partner2 = e.model->module(6)->linkA, partner3 = e.model->module(7)->linkA;
    QVERIFY(partner2 > 0 && partner3 > 0);
    const CopyResult r = e.form->Clipboard->paste({6, 7});
    QVERIFY2(r.ok, r.error.c_str());
    e.settle();
    QCOMPARE(e.steps(), before + 1);
    QVERIFY2(e.undoText().startsWith("Undo Paste EQ bands to Output 2, Output 3"), qPrintable(e.undoText()));
    for (int m : {6, 7, partner2, partner3}) QCOMPARE(e.model->value(m, ctl::BandGain(2)), 175);
    e.history().undo();
    for (int m : {6, 7, partner2, partner3}) QCOMPARE(e.model->value(m, ctl::BandGain(2)), ctl::GainZero);
    QCOMPARE(e.model->value(5, ctl::BandGain(2)), 175);
    // An input's settings do not go onto outputs: refused, no step.
    QVERIFY(e.form->Clipboard->copy(1, CopyGroup::GainMute));
    QVERIFY(!e.form->Clipboard->paste({6}).ok);
    QCOMPARE(e.steps(), before);
    // The selector's context menu offers the copy groups of its channel.
    QMenu menu;
    e.form->Clipboard->fillChannelMenu(&menu, 5);
    QStringList texts;
    for (QAction* a : menu.actions()) texts << a->text();
    QVERIFY(texts.contains("Copy Crossover"));
    QVERIFY(texts.contains("Paste to all outputs"));
}

void EditHistoryTest::recallAndConfigurationAreOneStep() {
    Editor e;
    // Recall: preset 5 holds output 2 at 120 and band 1 of input A at 170.
    e.model->control(6, ctl::Gain)->SetFromView(120);
    e.model->control(1, ctl::BandGain(0))->SetFromView(170);
    e.settle();
    e.app->banks->StorePreset(kBankInternal, 4);
    e.history().clear();
    e.model->control(6, ctl::Gain)->SetFromView(140);
    e.model->control(1, ctl::BandGain(0))->SetFromView(160);
    e.settle();
    QCOMPARE(e.steps(), 1);
    e.form->onRecallInternalPreset(4);
    e.settle();
    QCOMPARE(e.model->value(6, ctl::Gain), 120);
    QCOMPARE(e.steps(), 2);
    QVERIFY2(e.undoText().startsWith("Undo Recall"), qPrintable(e.undoText()));
    e.history().undo();
    QCOMPARE(e.model->value(6, ctl::Gain), 140);
    QCOMPARE(e.model->value(1, ctl::BandGain(0)), 160);

    // Configuration change through the Sum / Setup page's list (the question
    // answered Yes): one step; its undo gives back every output's settings.
    std::vector<int> gains, bands;
    for (int o = 0; o < kOutputCount; ++o) {
        e.model->control(5 + o, ctl::BandGain(3))->SetValue(155 + o, REASON_MODEL);
        e.model->control(5 + o, ctl::Gain)->SetValue(110 + o, REASON_MODEL);
    }
    e.settle();
    e.history().clear();
    for (int o = 0; o < kOutputCount; ++o) {
        gains.push_back(e.model->value(5 + o, ctl::Gain));
        bands.push_back(e.model->value(5 + o, ctl::BandGain(3)));
    }
    const int mode = e.model->OutputMode;
    QComboBox* list = e.form->findChild<QComboBox*>("OpMode");
    QVERIFY(list);
    list->setCurrentIndex(mode == 3 ? 2 : 3);
    e.settle();
    QVERIFY(e.model->OutputMode != mode);
    QCOMPARE(e.steps(), 1);
    e.history().undo();
    QCOMPARE(e.model->OutputMode, mode);
    QCOMPARE(list->currentIndex(), mode);
    for (int o = 0; o < kOutputCount; ++o) {
        QCOMPARE(e.model->value(5 + o, ctl::Gain), gains[size_t(o)]);
        QCOMPARE(e.model->value(5 + o, ctl::BandGain(3)), bands[size_t(o)]);
    }
    e.history().redo();
    QVERIFY(e.model->OutputMode != mode);
}

void EditHistoryTest::recallIsOneStepWhateverTheQuestions_data() {
    QTest::addColumn<bool>("typed");  // a gain typed before the recall: the question comes
    QTest::addColumn<bool>("yes");
    QTest::newRow("no question") << false << true;
    QTest::newRow("question, Yes") << true << true;
    QTest::newRow("question, No") << true << false;
}

void EditHistoryTest::recallIsOneStepWhateverTheQuestions() {
    QFETCH(bool, typed);
    QFETCH(bool, yes);
    Editor e;
    // Preset 37: output 2 at 120, band 1 of input A at 170.
    e.model->control(6, ctl::Gain)->SetFromView(120);
    e.model->control(1, ctl::BandGain(0))->SetFromView(170);
    e.settle();
    e.app->banks->StorePreset(kBankInternal, 36);
    // Other settings, not edited by the user.
    e.model->control(6, ctl::Gain)->SetValue(140, REASON_MODEL);
    e.model->control(1, ctl::BandGain(0))->SetValue(150, REASON_MODEL);
    e.settle();
    e.model->SetEdited(e.model->EditedFromFile = false);
    e.history().clear();
    if (typed) {
        QLineEdit* box = e.form->findChild<QLineEdit*>("OutEdit2");
        QVERIFY(box);
        TypeInto(box, "-5");
        e.settle();
        QCOMPARE(e.model->value(6, ctl::Gain), 100);
        QCOMPARE(e.undoText(), QString("Undo Output 2 Gain"));
    }
    const int stepsBefore = e.steps();
    // While the question is open the event loop runs on: ticks, and the
    // click on its button.
    int asked = 0;
    e.prompter.whileAsking = [&](const std::string&) {
        ++asked;
        e.settle();
        e.mouse(e.form->StatusPanels[0], QEvent::MouseButtonPress);
        e.mouse(e.form->StatusPanels[0], QEvent::MouseButtonRelease);
        e.settle();
    };
    e.prompter.answers = {yes ? Button::Yes : Button::No};
    e.form->onRecallInternalPreset(36);
    e.settle();
    QCOMPARE(asked, typed ? 1 : 0);
    if (!yes) {
        QCOMPARE(e.model->value(6, ctl::Gain), 100);
        QCOMPARE(e.steps(), stepsBefore);
        return;
    }
    QCOMPARE(e.model->value(6, ctl::Gain), 120);
    QCOMPARE(e.model->value(1, ctl::BandGain(0)), 170);
    QCOMPARE(e.steps(), stepsBefore + 1);
    QCOMPARE(e.undoText(), QString("Undo Recall internal preset 37"));
    // Undo brings back the settings from before the recall, not an older step.
    e.history().undo();
    e.settle();
    QCOMPARE(e.model->value(6, ctl::Gain), typed ? 100 : 140);
    QCOMPARE(e.model->value(1, ctl::BandGain(0)), 150);
    QCOMPARE(e.steps(), stepsBefore);
    e.history().redo();
    e.settle();
    QCOMPARE(e.model->value(6, ctl::Gain), 120);
}

void EditHistoryTest::eqImportAcceptCancelAndRefusal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("changed");
    const QString good = "Filter Settings file\nFilter 1: ON PK Fc 100 Hz Gain -3,0 dB Q 1.41\n"
                         "Filter 2: ON HS Fc 8000 Hz Gain 2.0 dB\n";
    QString tooMany;
    for (int i = 1; i <= 10; ++i) tooMany += QString("Filter %1: ON PK Fc %2 Hz Gain 1.0 dB Q 1.0\n").arg(i).arg(100 * i);
    QTest::newRow("accepted") << good << true << true;
    QTest::newRow("cancelled") << good << false << false;
    QTest::newRow("too many filters") << tooMany << true << false;
    QTest::newRow("unknown line") << QString("Filter 1: ON XYZ Fc 100 Hz\n") << true << false;
}

void EditHistoryTest::eqImportAcceptCancelAndRefusal() {
    QFETCH(QString, text);
    QFETCH(bool, accept);
    QFETCH(bool, changed);
    Editor e;
    QTemporaryDir dir;
    const QString path = dir.filePath("eq.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    const int modix = 7;
    std::vector<int> before;
    for (int k = 0; k < ctl::BandCount; ++k) before.push_back(e.model->value(modix, ctl::BandGain(k)));
    const int steps = e.steps();
    bool shown = false, fitOk = false;
    QString report;
    qsizetype buttons = 0;
    QString error;
    const bool applied = ImportEqFile(e.form, *e.model, e.history(), modix, path, &error, [&](EqImportDialog& d) {
        shown = true;
        report = d.Report->toPlainText();
        buttons = d.Buttons->buttons().size();
        fitOk = d.fit().ok;
        return accept;
    });
    QVERIFY(shown);
    // The dialog shows the report; a refused text offers only Close.
    QVERIFY(!report.isEmpty());
    QCOMPARE(buttons, fitOk ? qsizetype(2) : qsizetype(1));
    QCOMPARE(applied, changed);
    std::vector<int> after;
    for (int k = 0; k < ctl::BandCount; ++k) after.push_back(e.model->value(modix, ctl::BandGain(k)));
    QCOMPARE(after != before, changed);
    QCOMPARE(e.steps(), steps + (changed ? 1 : 0));
    if (changed) {
        e.history().undo();
        after.clear();
        for (int k = 0; k < ctl::BandCount; ++k) after.push_back(e.model->value(modix, ctl::BandGain(k)));
        QCOMPARE(after, before);
    }
}

void EditHistoryTest::eqExportReadsBack() {
    Editor e;
    e.model->control(6, ctl::LastBand)->SetFromView(1);
    e.model->control(6, ctl::BandGain(0))->SetFromView(120);
    e.model->control(6, ctl::BandGain(1))->SetFromView(180);
    e.settle();
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QCOMPARE(ExportEqFile(*e.model, 6, path), QString());
    QString error;
    QVERIFY(ImportEqFile(e.form, *e.model, e.history(), 9, path, &error, [](EqImportDialog&) { return true; }));
    for (int k = 0; k < 2; ++k)
        for (int mcix : {ctl::BandFreq(k), ctl::BandGain(k), ctl::BandQ(k), ctl::BandKind(k)})
            QCOMPARE(e.model->value(9, mcix), e.model->value(6, mcix));
    // A folder that does not exist: a message, nothing written.
    QVERIFY(!ExportEqFile(*e.model, 6, dir.filePath("no/such/dir/x.txt")).isEmpty());
}

QTEST_MAIN(EditHistoryTest)
#include "edit_history_test.moc"

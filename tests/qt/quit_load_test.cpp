// Quitting, loading a set while linked, the meters after the connection
// window, and the copy of the work that survives a crash.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>
#include <cstdlib>
#include <cstring>

#include "bus_rig.h"
#include "editor_rig.h"
#include "files/chunks.h"
#include "files/qt/work_store.h"
#include "files/work_keeper.h"
#include "link/wire.h"
#include "model/edit_gateway.h"
#include "sync/transfer.h"
#include "ui/edit_history.h"
#include "ui/status_messages.h"
#include "ui/window_size.h"
#include "widgets/vu_meter.h"

namespace qsr {

namespace {

constexpr int kOut2 = kFirstOutputModix + 1;

// A person's edit of a value, as a page's box makes it.
void Edit(Model& model, int modix, int mcix, int value) {
    model.edits().Set(*model.control(modix, mcix), value, EditOrigin::Page);
    model.ProcessChanges();
}

// A set file with output 2's gain at `gain`, else the start-up settings.
QString WriteSet(const QTemporaryDir& dir, const char* name, int gain) {
    Model m;
    Banks banks(m);
    m.control(kOut2, ctl::Gain)->SetValue(gain, REASON_USER);
    m.ProcessChanges();
    const QString path = dir.filePath(QString::fromLatin1(name));
    return SaveSetFile(banks, path.toStdString()) == kErrNone ? path : QString();
}

// The editor on a memory line keeping its copy in `stateDir`.
struct KeepingEditor {
    SimTimerPort timers;
    ActingPrompter prompter;
    ScriptedFileDialogs files;
    MemoryTransport line;
    CommLog log{std::string()};
    std::unique_ptr<RemoteApp> app;

    explicit KeepingEditor(const QString& stateDir, std::vector<Button> answers = {}) {
        prompter.answers = std::move(answers);
        RemoteServices s;
        s.prompter = &prompter;
        s.fileDialogs = &files;
        s.timers = &timers;
        s.transport = &line;
        s.log = &log;
        s.stateDir = stateDir.toStdString();
        s.keptFolder = (stateDir + QStringLiteral("/kept")).toStdString();
        s.stateLockWaitMs = 0;
        app = std::make_unique<RemoteApp>(RemoteOptions{}, s);
        app->mainWindow->onMainTick();
    }
    Model& model() { return *app->model; }
    Banks& banks() { return *app->banks; }
};

const char* const kRestoreQuestion = "Restore the settings from the last session that did not end cleanly?";

int Asked(const ScriptedPrompter& p, const std::string& text) {
    int n = 0;
    for (const auto& a : p.asked) n += a.text == text;
    return n;
}

// The child run: an editor that prepares work, keeps its copy and dies
// without ending (no destructor runs, the marker stays).
int CrashingSession(const QString& stateDir) {
    KeepingEditor ed(stateDir);
    Edit(ed.model(), kOut2, ctl::Gain, 60);
    ed.banks().StorePreset(kBankInternal, 5);
    ed.banks().SetPresetName(kBankInternal, 5, "PREPARED");
    ed.app->mainWindow->onMainTick();
    ed.timers.advance(WorkKeeper::kSettleMs + 2 * WorkKeeper::kLookMs);
    std::_Exit(3);
}

}  // namespace

class QuitLoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void quitAsksAboutUnsavedWork_data();
    void quitAsksAboutUnsavedWork();
    void quitWhileLinkedReleasesTheUnit();
    void loadSetWhileLinkedAsksAndIsOneUndoStep_data();
    void loadSetWhileLinkedAsksAndIsOneUndoStep();
    void metersGreyInStandAloneAfterTheConnectionWindow();
    void crashedSessionIsOfferedBack_data();
    void crashedSessionIsOfferedBack();
    void cleanEndOrAnotherEditorOffersNothing();
};

// Settings or banks changed since they were last saved: Save saves each
// changed part (and quits only when every one was written), Discard quits,
// Cancel stays. Nothing changed, or saved already: no question.
void QuitLoadTest::quitAsksAboutUnsavedWork_data() {
    QTest::addColumn<int>("change");        // WorkPart bits changed before quitting
    QTest::addColumn<bool>("savedFirst");   // Save Set (and the presets) before quitting
    QTest::addColumn<int>("answer");        // Button at the question
    QTest::addColumn<int>("fileAnswers");   // save dialogs answered with a path
    QTest::addColumn<bool>("quits");
    QTest::addColumn<QString>("question");  // "" none asked
    const QString settings = "The settings have changed since they were last saved.\n\nSave before quitting?";
    const QString both =
        "The settings and the internal presets have changed since they were last saved.\n\nSave before quitting?";
    QTest::newRow("nothing changed") << 0 << false << int(Button::None) << 0 << true << QString();
    QTest::newRow("saved already") << int(kWorkSettings) << true << int(Button::None) << 0 << true << QString();
    QTest::newRow("cancel") << int(kWorkSettings) << false << int(Button::Cancel) << 0 << false << settings;
    QTest::newRow("discard") << int(kWorkSettings) << false << int(Button::Discard) << 0 << true << settings;
    QTest::newRow("save") << int(kWorkSettings) << false << int(Button::Save) << 1 << true << settings;
    QTest::newRow("save cancelled") << int(kWorkSettings) << false << int(Button::Save) << 0 << false << settings;
    QTest::newRow("save both") << int(kWorkSettings | kWorkInternal) << false << int(Button::Save) << 2 << true << both;
    QTest::newRow("save one of two") << int(kWorkSettings | kWorkInternal) << false << int(Button::Save) << 1 << false
                                     << both;
}

void QuitLoadTest::quitAsksAboutUnsavedWork() {
    QFETCH(int, change);
    QFETCH(bool, savedFirst);
    QFETCH(int, answer);
    QFETCH(int, fileAnswers);
    QFETCH(bool, quits);
    QFETCH(QString, question);
    QTemporaryDir dir;
    EditorRig r;
    r.form->show();
    if (change & kWorkSettings) Edit(*r.model, kOut2, ctl::Gain, 60);
    if (change & kWorkInternal) r.app->banks->SetPresetName(kBankInternal, 0, "CHANGED");
    r.tick();
    const QString setPath = dir.filePath("work.xpc"), bankPath = dir.filePath("work.qsr");
    if (savedFirst) {
        r.files.answers = {setPath.toStdString()};
        r.form->onSaveSetTriggered();
        QVERIFY(QFile::exists(setPath));
        QFile::remove(setPath);
    }
    r.prompter.answers = {Button(answer)};
    r.files.answers.clear();
    const std::string paths[] = {setPath.toStdString(), bankPath.toStdString()};
    for (int i = 0; i < fileAnswers; ++i) r.files.answers.push_back(paths[i]);

    QCOMPARE(r.form->close(), quits);
    QCOMPARE(r.form->isVisible(), !quits);
    if (question.isEmpty()) {
        QVERIFY(r.prompter.asked.empty());
    } else {
        QCOMPARE(r.prompter.asked.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(r.prompter.asked[0].text), question);
        QVERIFY((r.prompter.asked[0].buttons == std::vector<Button>{Button::Save, Button::Discard, Button::Cancel}));
    }
    // What Save wrote holds the work.
    const bool saved = answer == int(Button::Save) && fileAnswers > 0;
    QCOMPARE(QFile::exists(setPath), saved);
    if (saved) {
        Model m;
        Banks b(m);
        QCOMPARE(LoadSetFile(b, setPath.toStdString()), kErrNone);
        QCOMPARE(m.value(kOut2, ctl::Gain), 60);
    }
    QCOMPARE(QFile::exists(bankPath), saved && fileAnswers == 2);
    if (!quits) QVERIFY(r.form->UnsavedParts() != 0);
}

// Quitting while linked says 00 00 to the unit, as closing the connection
// window without "Stay Synchronized" does; a quit cancelled says nothing.
void QuitLoadTest::quitWhileLinkedReleasesTheUnit() {
    BusRig r;
    r.Link();
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    const wire::Bytes release = wire::BuildLinkMode(0, wire::kLinkModeOff);
    auto releases = [&] { return std::count(r.line->written.begin(), r.line->written.end(), release); };
    QCOMPARE(releases(), 0L);
    // The settings taken from the unit on linking are no unsaved work.
    r.advance(5000);
    QCOMPARE(r.form()->UnsavedParts(), 0);

    Edit(r.model(), kOut2, ctl::Gain, 60);
    r.advance(1000);
    r.prompter.answers = {Button::Cancel};
    QVERIFY(!r.form()->close());
    QCOMPARE(releases(), 0L);
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));

    // An edit made just before quitting, still waiting for its send tick,
    // reaches the unit before it is released.
    Edit(r.model(), kOut2, ctl::Gain, 70);
    r.prompter.answers = {Button::Discard};
    QVERIFY(r.form()->close());
    QCOMPARE(releases(), 1L);
    QVERIFY(r.line->written.back() == release);
    QCOMPARE(r.unit().model().value(kOut2, ctl::Gain), 70);
    QCOMPARE(r.model().linkState(), 0);
    QVERIFY(!r.line->isOpen());
}

// Load Set while linked names the file and the unit first; Yes loads and
// sends it as one undo step whose undo gives the unit its settings back,
// No changes nothing here or there.
void QuitLoadTest::loadSetWhileLinkedAsksAndIsOneUndoStep_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void QuitLoadTest::loadSetWhileLinkedAsksAndIsOneUndoStep() {
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString path = WriteSet(dir, "show.xpc", 40);
    QVERIFY(!path.isEmpty());
    BusRig r;
    EditHistory& history = *r.form()->History;
    auto settle = [&] {
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::processEvents();
            r.advance(60);
        }
        r.Settle();
        QCoreApplication::processEvents();
    };
    r.Link();
    settle();
    Edit(r.model(), kOut2, ctl::Gain, 150);
    settle();
    QCOMPARE(r.unit().model().value(kOut2, ctl::Gain), 150);
    const QString undoBefore = history.undoAction()->text();

    r.files.answers = {path.toStdString()};
    r.prompter.answers = {yes ? Button::Yes : Button::No};
    r.form()->onLoadSetTriggered();
    settle();
    QCOMPARE(Asked(r.prompter, "Load show.xpc and send it to UNIT 1?"), 1);
    QVERIFY((r.prompter.asked.back().buttons == std::vector<Button>{Button::Yes, Button::No}));
    const int now = yes ? 40 : 150;
    QCOMPARE(r.model().value(kOut2, ctl::Gain), now);
    QCOMPARE(r.unit().model().value(kOut2, ctl::Gain), now);
    if (!yes) {
        QCOMPARE(history.undoAction()->text(), undoBefore);
        return;
    }
    QCOMPARE(history.undoAction()->text(), QString("Undo Load show.xpc"));
    history.undoAction()->trigger();
    settle();
    QCOMPARE(r.model().value(kOut2, ctl::Gain), 150);
    QCOMPARE(r.unit().model().value(kOut2, ctl::Gain), 150);
}

// Closed in Stand Alone mode, the connection window leaves no frozen levels:
// the meters drop to nothing and grey; linked again, they come alive.
void QuitLoadTest::metersGreyInStandAloneAfterTheConnectionWindow() {
    BusRig r;
    r.Link();
    r.advance(1000);
    const QList<VuMeter*> meters = r.form()->findChildren<VuMeter*>();
    QVERIFY(meters.size() >= 9);
    for (VuMeter* m : meters) m->SetProgress(m->MaxValue());  // levels as last reported

    r.Connect();
    r.dialog()->staySyncCheck->setChecked(false);
    r.dialog()->closeButton->click();
    r.advance(4000);
    QCOMPARE(r.model().linkState(), 0);
    for (VuMeter* m : meters) {
        QVERIFY(!m->isEnabled());
        QCOMPARE(m->Progress(), m->MinValue());
    }

    r.Link();
    r.advance(1000);
    QCOMPARE(r.model().linkState(), int(LINK_LINKED));
    for (VuMeter* m : meters) QVERIFY(m->isEnabled());
}

// An editor that died with prepared work: the next start offers it back;
// Yes brings the settings and the banks back (still unsaved), No moves them
// to the folder of kept settings and says where.
void QuitLoadTest::crashedSessionIsOfferedBack_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void QuitLoadTest::crashedSessionIsOfferedBack() {
    QFETCH(bool, yes);
    QTemporaryDir dir;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crashing-session"), dir.path()});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 3);
    QVERIFY(QFile::exists(dir.filePath("last-session.xpc")));
    QVERIFY(QFile::exists(dir.filePath("session.lock")));

    EditorRig fresh;  // what a start without a copy has
    {
        KeepingEditor ed(dir.path(), {yes ? Button::Yes : Button::No});
        QCOMPARE(ed.prompter.asked.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(ed.prompter.asked[0].text), QString(kRestoreQuestion));
        QCOMPARE(ed.model().value(kOut2, ctl::Gain), yes ? 60 : fresh.model->value(kOut2, ctl::Gain));
        QCOMPARE(QString::fromStdString(ed.banks().PresetName(kBankInternal, 5)),
                 yes ? QString("PREPARED") : QString::fromStdString(fresh.app->banks->PresetName(kBankInternal, 5)));
        QCOMPARE(QFile::exists(dir.filePath("last-session.xpc")), yes);
        const QStringList kept = QDir(dir.filePath("kept")).entryList(QDir::Files, QDir::Name);
        if (yes) {
            QVERIFY(kept.isEmpty());
        } else {
            // The settings and the internal bank as they were, beside each other.
            QCOMPARE(kept.size(), 3);
            const QString set = QDir(dir.filePath("kept")).filePath(kept.filter(".xpc").value(0));
            QVERIFY2(set.endsWith(" last session.xpc"), qPrintable(set));
            Model m;
            Banks b(m);
            QCOMPARE(LoadSetFile(b, set.toStdString()), kErrNone);
            QCOMPARE(m.value(kOut2, ctl::Gain), 60);
            const QString bank = QDir(dir.filePath("kept")).filePath(kept.filter("internal.qsr").value(0));
            QCOMPARE(LoadPresetFile(b, kBankInternal, bank.toStdString()), kErrNone);
            QCOMPARE(QString::fromStdString(b.PresetName(kBankInternal, 5)), QString("PREPARED"));
            const QString said = ed.app->mainWindow->statusMessages->message();
            QVERIFY2(said.contains(set), qPrintable(said));
        }
        // Restored work is not saved work.
        QCOMPARE(ed.app->mainWindow->UnsavedParts(), yes ? int(kWorkSettings | kWorkInternal) : 0);
        // Nor does a restart for another window size end the session (and
        // drop its copy) while restored work is unsaved.
        auto* size = ed.app->mainWindow->findChild<WindowSizeMenu*>();
        QVERIFY(size);
        size->RememberStartState();  // as the start does once it is done
        QCOMPARE(size->NothingToLose(), !yes);
    }
    // That session ended cleanly: nothing is offered next time.
    QVERIFY(!QFile::exists(dir.filePath("session.lock")));
    KeepingEditor next(dir.path());
    QVERIFY(next.prompter.asked.empty());
}

// A clean end leaves nothing to offer; a second editor on the same folder
// neither offers nor overwrites the first one's copy.
void QuitLoadTest::cleanEndOrAnotherEditorOffersNothing() {
    QTemporaryDir dir;
    {
        KeepingEditor first(dir.path());
        Edit(first.model(), kOut2, ctl::Gain, 70);
        first.timers.advance(WorkKeeper::kSettleMs + 2 * WorkKeeper::kLookMs);
        QVERIFY(QFile::exists(dir.filePath("last-session.xpc")));

        KeepingEditor second(dir.path());
        QVERIFY(second.prompter.asked.empty());
        QVERIFY(!second.app->workKeeper);
        Edit(second.model(), kOut2, ctl::Gain, 20);
        second.timers.advance(10000);
        Model m;
        Banks b(m);
        QCOMPARE(LoadSetFile(b, dir.filePath("last-session.xpc").toStdString()), kErrNone);
        QCOMPARE(m.value(kOut2, ctl::Gain), 70);
    }
    QVERIFY(!QFile::exists(dir.filePath("last-session.xpc")));
    KeepingEditor again(dir.path());
    QVERIFY(again.prompter.asked.empty());
}

}  // namespace qsr

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--crashing-session") == 0)
        return qsr::CrashingSession(QString::fromLocal8Bit(argv[2]));
    qsr::QuitLoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "quit_load_test.moc"

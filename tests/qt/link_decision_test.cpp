// Linking when the editor's settings and the unit's differ: the editor asks
// which settings the link starts from, counts the differences, and keeps
// the settings it replaces (a file, and for a take an undo step). Equal
// settings link without a question.

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include "bus_rig.h"
#include "files/chunks.h"
#include "sync/link_recovery.h"
#include "model/edit_gateway.h"
#include "ui/dialogs/compare_window.h"
#include "ui/edit_history.h"
#include "link/wire.h"
#include "sync/transfer.h"
#include "widgets/vu_meter.h"

using namespace qsr;

namespace {

// Inputs C and Sum stand alone: each edit below changes one parameter.
struct Edit {
    int modix, mcix, editor, unit;
};
const Edit kEdits[] = {
    {3, ctl::Gain, 180, 100},
    {4, ctl::Gain, 170, 110},
    {3, ctl::Delay, 90, 20},
};

const ScriptedPrompter::Asked* LinkQuestion(const ScriptedPrompter& p) {
    for (const auto& a : p.asked)
        if (a.text.find("Which settings should the link start from?") != std::string::npos) return &a;
    return nullptr;
}

// The values of a set file kept in the folder.
std::unique_ptr<Model> ReadKept(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    auto m = std::make_unique<Model>();
    Banks b(*m);
    if (ParseChunkBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), kKindSet, kTargetNoSync, b) != kErrNone)
        return nullptr;
    return m;
}

// The editor starts from the unit's settings (as if taken from it earlier,
// but not known to be its own now).
void TakeUnitsValues(BusRig& rig) {
    Model& editor = rig.model();
    const Model& unit = rig.unit().model();
    for (auto& m : editor.modules)
        for (int mcix = 1; mcix < m->count; ++mcix) {
            ModuleControl& c = m->control(mcix);
            if ((c.flags & (CF_STORE | CF_EDIT)) == (CF_STORE | CF_EDIT) && c.max != 0)
                c.SetValue(unit.value(m->modix, mcix), REASON_MODEL);
        }
    editor.ProcessChanges();
}

}  // namespace

class LinkDecisionTest : public QObject {
    Q_OBJECT
private slots:
    void equalSettingsLinkWithoutAQuestion() {
        BusRig rig;
        TakeUnitsValues(rig);
        rig.Link();
        QVERIFY(rig.model().IsLinked());
        QVERIFY(LinkQuestion(rig.prompter) == nullptr);
        QVERIFY(rig.app->lastKeptFile().empty());
    }

    // The user may think for a while: the unit is not taken for lost
    // meanwhile (the question waits inside the receive pass).
    void aLongQuestionDoesNotLoseTheUnit() {
        BusRig rig;
        rig.form()->show();
        TakeUnitsValues(rig);
        rig.model().edits().Set(*rig.model().control(3, ctl::Gain), 180, EditOrigin::Page);
        rig.model().ProcessChanges();
        rig.prompter.whileAsking = [&](const std::string& text) {
            if (text.find("Which settings") != std::string::npos) rig.advance(30000);
        };
        rig.Link();
        rig.advance(5000);
        QVERIFY(LinkQuestion(rig.prompter));
        QCOMPARE(rig.app->recovery->state(), LinkRecovery::State::Linked);
        for (const std::string& line : rig.log.lines())
            QVERIFY2(line.find("No response") == std::string::npos, line.c_str());
    }

    // While the question is open no status answers come: the meters grey
    // rather than freeze at their last levels. Cancelled, the editor stands
    // alone and they stay grey; linked, the unit's levels bring them back.
    void metersGreyWhileTheyAreNotFed_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("take the unit's") << int(Button::Yes);
        QTest::newRow("cancel") << int(Button::Cancel);
    }
    void metersGreyWhileTheyAreNotFed() {
        QFETCH(int, answer);
        BusRig rig;
        rig.form()->show();
        // Linked with the same settings: the meters show the unit's levels.
        TakeUnitsValues(rig);
        rig.Link();
        rig.advance(1000);
        const QList<VuMeter*> meters = rig.form()->findChildren<VuMeter*>();
        QVERIFY(meters.size() >= 9);
        for (VuMeter* m : meters) QVERIFY(m->isEnabled());
        int greyWhileAsking = -1;
        rig.prompter.whileAsking = [&](const std::string& text) {
            if (text.find("Which settings") == std::string::npos) return;
            for (VuMeter* m : meters) m->SetProgress(m->MaxValue());  // the last levels reported
            rig.advance(3000);
            greyWhileAsking = 0;
            for (VuMeter* m : meters) greyWhileAsking += !m->isEnabled() && m->Progress() == m->MinValue();
        };
        // Stand-alone for an edit, then linked again: the settings differ.
        rig.Connect();
        rig.dialog()->staySyncCheck->setChecked(false);
        rig.dialog()->closeButton->click();
        rig.advance(1000);
        rig.model().edits().Set(*rig.model().control(4, ctl::Gain), 170, EditOrigin::Page);
        rig.model().ProcessChanges();
        rig.prompter.answers = {static_cast<Button>(answer)};
        rig.Link();
        rig.Settle();
        QVERIFY(LinkQuestion(rig.prompter));
        QCOMPARE(greyWhileAsking, int(meters.size()));
        rig.advance(4000);
        const bool linked = answer != int(Button::Cancel);
        QCOMPARE(rig.model().IsLinked(), linked);
        for (VuMeter* m : meters) QCOMPARE(m->isEnabled(), linked);
    }

    // "Compare…" in the question: the window stands beside the question
    // (its buttons stay in sight), lists as many differences as the question
    // counts, and "Use This Value" changes and sends nothing while the link
    // is undecided.
    void compareFromTheQuestionWaitsForTheDecision() {
        BusRig rig;
        rig.form()->show();
        TakeUnitsValues(rig);
        for (const Edit& e : kEdits) {
            rig.model().edits().Set(*rig.model().control(e.modix, e.mcix), e.editor, EditOrigin::Page);
            rig.unit().model().control(e.modix, e.mcix)->value = e.unit;
        }
        rig.model().ProcessChanges();
        QPointer<CompareWindow> window;
        QRect questionFrame;
        size_t paramsSent = 0;
        rig.prompter.whileAsking = [&](const std::string& text) {
            if (text.find("Which settings") == std::string::npos) return;
            // The question's box, as the prompter shows it: modal, at the left.
            QDialog box(rig.form());
            box.setModal(true);
            box.setGeometry(20, 40, 320, 160);
            box.show();
            questionFrame = box.frameGeometry();
            // The unit's settings as the question has them.
            Model unitCopy;
            for (auto& m : unitCopy.modules)
                for (int mcix = 1; mcix < m->count; ++mcix)
                    m->control(mcix).value = rig.unit().model().value(m->modix, mcix);
            Banks unitBanks(unitCopy);
            TransferRecord rec;
            rec.kind = kKindSet;
            BuildChunk(rec, unitBanks);
            SyncEngine::LinkQuestion q;
            q.unitName = "UNIT 1";
            q.unitSet.assign(rec.data(), rec.data() + rec.length);
            rig.app->engine->compareLinkSettings(q);
            window = rig.form()->findChild<CompareWindow*>();
            QVERIFY(window);
            QVERIFY(window->isVisible());
            QVERIFY2(!window->frameGeometry().intersects(questionFrame),
                     qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())));
            QCOMPARE(int(window->differences().differences.size()), int(std::size(kEdits)));
            window->tree()->setCurrentItem(window->tree()->topLevelItem(0));
            QVERIFY(!window->useButton()->isEnabled());
            paramsSent = rig.line->Sent(wire::SYS_EX_PARAMS).size();
            QVERIFY(!window->useSelected());
            rig.advance(500);
            QCOMPARE(rig.line->Sent(wire::SYS_EX_PARAMS).size(), paramsSent);
            for (const Edit& e : kEdits) QCOMPARE(rig.model().value(e.modix, e.mcix), e.editor);
            box.hide();
        };
        rig.prompter.answers = {Button::Yes};
        rig.Link();
        rig.Settle();
        const ScriptedPrompter::Asked* q = LinkQuestion(rig.prompter);
        QVERIFY(q);
        QVERIFY2(q->text.find("differ in 3 parameters") != std::string::npos, q->text.c_str());
        // The window belonged to the question's box and went with it.
        QVERIFY(!window);
    }

    // Take, Send and Cancel: whatever is chosen, the settings that are
    // replaced are kept.
    void theUserDecidesAndWhatIsReplacedIsKept_data() {
        QTest::addColumn<int>("answer");  // Yes: take, No: send, Cancel: stand alone
        QTest::newRow("take the unit's") << int(Button::Yes);
        QTest::newRow("send the editor's") << int(Button::No);
        QTest::newRow("cancel") << int(Button::Cancel);
    }
    void theUserDecidesAndWhatIsReplacedIsKept() {
        QFETCH(int, answer);
        BusRig rig;
        rig.form()->show();
        TakeUnitsValues(rig);
        // Work prepared stand-alone; the unit has settings of its own.
        EditHistory& history = *rig.form()->History;
        const int before = rig.model().value(kEdits[0].modix, kEdits[0].mcix);
        for (const Edit& e : kEdits) {
            rig.model().edits().Set(*rig.model().control(e.modix, e.mcix), e.editor, EditOrigin::Page);
            rig.unit().model().control(e.modix, e.mcix)->value = e.unit;
        }
        rig.model().ProcessChanges();
        history.commit();
        QCOMPARE(history.stack()->index(), 1);
        const QString editStep = history.undoAction()->text();
        rig.prompter.answers = {static_cast<Button>(answer)};
        rig.Link();
        rig.Settle();

        const ScriptedPrompter::Asked* q = LinkQuestion(rig.prompter);
        QVERIFY(q);
        QVERIFY2(q->text.find("differ in 3 parameters") != std::string::npos, q->text.c_str());
        const bool take = answer == int(Button::Yes), send = answer == int(Button::No);
        for (const Edit& e : kEdits) {
            const int expected = take ? e.unit : e.editor;
            QCOMPARE(rig.model().value(e.modix, e.mcix), expected);
            QCOMPARE(rig.unit().model().value(e.modix, e.mcix), send ? e.editor : e.unit);
        }
        QCOMPARE(rig.model().IsLinked(), answer != int(Button::Cancel));

        // The replaced settings: the editor's on a take, the unit's on a send.
        // The edits made before linking can still be undone: the link
        // started from them (send, cancel), or taking the unit's settings is
        // one more step above them.
        QCOMPARE(history.stack()->index(), take ? 2 : 1);
        if (!take) QCOMPARE(history.undoAction()->text(), editStep);
        if (answer == int(Button::Cancel)) {
            QVERIFY(rig.app->lastKeptFile().empty());
            history.undo();
            QCOMPARE(rig.model().value(kEdits[0].modix, kEdits[0].mcix), before);
            return;
        }
        const QString kept = QString::fromStdString(rig.app->lastKeptFile());
        QVERIFY2(kept.startsWith(rig.dir.filePath("kept")), qPrintable(kept));
        std::unique_ptr<Model> copy = ReadKept(kept);
        QVERIFY(copy);
        for (const Edit& e : kEdits) QCOMPARE(copy->value(e.modix, e.mcix), take ? e.editor : e.unit);

        if (take) {
            // One undo step gives the editor's settings back, and sends them.
            QVERIFY(rig.form()->History->undoAction()->isEnabled());
            QVERIFY(rig.form()->History->undoAction()->text().contains(QStringLiteral("Take")));
            rig.form()->History->undo();
            rig.advance(2000);
            for (const Edit& e : kEdits) {
                QCOMPARE(rig.model().value(e.modix, e.mcix), e.editor);
                QCOMPARE(rig.unit().model().value(e.modix, e.mcix), e.editor);
            }
            QCOMPARE(history.undoAction()->text(), editStep);
        }
        // The earlier edit undone while linked: the unit follows.
        history.undo();
        rig.advance(2000);
        QCOMPARE(rig.model().value(kEdits[0].modix, kEdits[0].mcix), before);
        QCOMPARE(rig.unit().model().value(kEdits[0].modix, kEdits[0].mcix), before);
    }
};

QTEST_MAIN(LinkDecisionTest)
#include "link_decision_test.moc"

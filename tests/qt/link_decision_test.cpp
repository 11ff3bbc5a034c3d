// Linking when the editor's settings and the unit's differ: the editor asks
// which settings the link starts from, counts the differences, and keeps
// the settings it replaces (a file, and for a take an undo step). Equal
// settings link without a question.

#include <QAction>
#include <QDir>
#include <QtTest>

#include "bus_rig.h"
#include "files/chunks.h"
#include "sync/link_recovery.h"
#include "model/edit_gateway.h"
#include "ui/edit_history.h"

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
        for (const Edit& e : kEdits) {
            rig.model().edits().Set(*rig.model().control(e.modix, e.mcix), e.editor, EditOrigin::Page);
            rig.unit().model().control(e.modix, e.mcix)->value = e.unit;
        }
        rig.model().ProcessChanges();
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
        if (answer == int(Button::Cancel)) {
            QVERIFY(rig.app->lastKeptFile().empty());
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
        }
    }
};

QTEST_MAIN(LinkDecisionTest)
#include "link_decision_test.moc"

// The connection window's "Bus :" group with three virtual units on an
// in-memory line: the units listed as the search found them, one click
// chooses a unit, Back Up All writes every unit's folder and fleet.json
// (the editor's own settings untouched), Restore All brings them back to the
// units and reports a locked unit while the others go on.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "link/session.h"
#include "model/model.h"
#include "sync/fleet.h"
#include "sync/fleet_run.h"
#include "sync/sync_engine.h"
#include "ui/dialogs/fleet_panel.h"
#include "bus_rig.h"

using namespace qsr;

namespace {

struct Fleet : BusRig {
    Fleet() : BusRig(BusUnits({0, 1, 2})) {}
    FleetPanel* panel() const { return dialog()->fleetPanel; }
    // Until the fleet run is over (bounded).
    bool RunFleet() {
        for (int t = 0; t < 600000 && panel()->running(); t += 50) advance(50);
        return !panel()->running();
    }
    QByteArray Read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool ReportHas(const QString& text) const {
        for (const QString& line : panel()->report())
            if (line.contains(text)) return true;
        return false;
    }
};

}  // namespace

class FleetPanelTest : public QObject {
    Q_OBJECT
private slots:
    void unitsListedAndOneClickChoosesOne();
    void backUpAllThenRestoreAllWithALockedUnit();
    void unitsWithoutCardAreToldInTheSummaryOnly();
    void backupSummaryCountsOnlyRealFailures_data();
    void backupSummaryCountsOnlyRealFailures();
};

// The summary's first line counts the units that failed; a unit without a
// card gave all it has.
void FleetPanelTest::backupSummaryCountsOnlyRealFailures_data() {
    QTest::addColumn<QStringList>("failures");  // per unit, "" for none
    QTest::addColumn<QString>("head");
    const QString noCard = QStringLiteral("card presets: ") + QString::fromLatin1(kNoCardText);
    QTest::newRow("all well") << QStringList{"", ""} << QString("All 2 units were backed up to \"/b\".");
    QTest::newRow("one without card") << QStringList{noCard, ""} << QString("All 2 units were backed up to \"/b\".");
    QTest::newRow("one failed") << QStringList{noCard, "current settings: Timeout"}
                                << QString("1 of 2 units backed up to \"/b\"; 1 failed.");
    QTest::newRow("a single unit") << QStringList{""} << QString("The unit was backed up to \"/b\".");
}

void FleetPanelTest::backupSummaryCountsOnlyRealFailures() {
    QFETCH(QStringList, failures);
    QFETCH(QString, head);
    FleetManifest m;
    for (int i = 0; i < failures.size(); ++i) {
        FleetUnitRecord r;
        r.deviceId = i + 1;
        r.name = "U" + std::to_string(i + 1);
        r.files = {kFleetInternalFile};
        if (!failures[i].isEmpty()) r.failed.push_back(failures[i].toStdString());
        m.units.push_back(r);
    }
    const QStringList lines = FleetPanel::BackupSummary(m, "/b", {}).split('\n');
    QCOMPARE(lines.value(0), head);
    QCOMPARE(lines.size(), int(failures.size()) + 1);
    QVERIFY2(lines.value(1).startsWith("Unit 1 \"U1\": internal presets"), qPrintable(lines.value(1)));
}

void FleetPanelTest::unitsListedAndOneClickChoosesOne() {
    Fleet r;
    QVERIFY(!r.panel()->backUpAllButton->isEnabled());  // nothing found yet
    r.Connect();
    QTreeWidget* list = r.panel()->unitList;
    QCOMPARE(list->topLevelItemCount(), 3);
    const QStringList header = {"ID", "Name", "Version", "Key"};
    for (int c = 0; c < 4; ++c) QCOMPARE(list->headerItem()->text(c), header[c]);
    QTreeWidgetItem* second = list->topLevelItem(1);
    QCOMPARE(second->text(0), QString("2"));
    QCOMPARE(second->text(1), QString("UNIT 2"));
    QCOMPARE(second->text(2), QString("V 1.05"));
    QVERIFY(second->text(3).startsWith("DEV"));
    QVERIFY(r.panel()->backUpAllButton->isEnabled());
    QVERIFY(r.panel()->restoreAllButton->isEnabled());

    r.panel()->onUnitClicked(second);
    r.advance(2000);
    QCOMPARE(r.app->session->current().deviceNumber, 1);
    QCOMPARE(r.dialog()->nameEdit->text(), QString("UNIT 2"));
}

void FleetPanelTest::backUpAllThenRestoreAllWithALockedUnit() {
    QTemporaryDir dir;
    Fleet r;
    r.Connect();
    // Every unit's settings differ from the editor's, and from each other.
    for (size_t i = 0; i < 3; ++i)
        r.unit(i).model().control(kFirstOutputModix, ctl::Gain)->SetValue(int(40 + 10 * i), REASON_MODEL);
    const int editorGain = r.model().value(kFirstOutputModix, ctl::Gain);
    const int selectedBefore = r.app->session->discovery().selectedIndex();

    // ---- Back Up All ----
    const QString backup = dir.filePath("bus");
    r.files.answers.push_back(backup.toStdString());
    r.panel()->backUpAllButton->click();
    QVERIFY(r.files.asked.last().startsWith("folder:"));
    QVERIFY(r.panel()->running());
    QVERIFY(r.dialog()->busy());
    QVERIFY(!r.dialog()->AddNetPort->isEnabled());
    QVERIFY(r.RunFleet());
    QVERIFY(r.dialog()->AddNetPort->isEnabled());
    QVERIFY(!r.dialog()->busy());
    for (const char* folder : {"01-UNIT_1", "02-UNIT_2", "03-UNIT_3"}) {
        QVERIFY2(QFile::exists(backup + "/" + folder + "/internal.qsr"), folder);
        QVERIFY2(QFile::exists(backup + "/" + folder + "/current.xpc"), folder);
    }
    // The settings byte for byte as the unit sent them; the editor keeps its own.
    const std::vector<uint8_t> unit2 = r.unit(1).dataSetStore()->image(wire::kKindSet, false);
    const QByteArray file2 = r.Read(backup + "/02-UNIT_2/current.xpc");
    QCOMPARE(file2, QByteArray(reinterpret_cast<const char*>(unit2.data()), qsizetype(unit2.size())));
    QCOMPARE(r.model().value(kFirstOutputModix, ctl::Gain), editorGain);
    QCOMPARE(r.app->session->discovery().selectedIndex(), selectedBefore);
    // The record.
    const QByteArray json = r.Read(backup + "/fleet.json");
    FleetManifest manifest;
    std::string why;
    QVERIFY2(ParseFleetManifest(json.toStdString(), manifest, &why), why.c_str());
    QCOMPARE(manifest.units.size(), size_t(3));
    QCOMPARE(manifest.units[2].folder, std::string("03-UNIT_3"));
    QCOMPARE(manifest.units[2].name, std::string("UNIT 3"));
    QVERIFY(r.ReportHas("unit 2 (UNIT 2): 02-UNIT_2/"));
    QVERIFY(r.ReportHas("unit 2: card presets: No Card Presets Found"));
    QVERIFY(r.ReportHas("fleet.json: 3 unit(s), 3 failed"));
    QCOMPARE(r.prompter.asked.back().title, std::string("Back Up All"));

    // ---- Restore All: unit 2 changed meanwhile, unit 3 locked ----
    r.unit(1).model().control(kFirstOutputModix, ctl::Gain)->SetValue(90, REASON_MODEL);
    r.unit(2).model().control(kFirstOutputModix, ctl::Gain)->SetValue(95, REASON_MODEL);
    r.unit(2).setLock(emu::LockMode::Global);
    r.files.answers.push_back(backup.toStdString());
    r.panel()->restoreAllButton->click();
    QVERIFY(r.RunFleet());
    QCOMPARE(r.unit(0).model().value(kFirstOutputModix, ctl::Gain), 40);
    QCOMPARE(r.unit(1).model().value(kFirstOutputModix, ctl::Gain), 50);
    QCOMPARE(r.unit(2).model().value(kFirstOutputModix, ctl::Gain), 95);  // refused
    QVERIFY(r.ReportHas("unit 1 (UNIT 1): 01-UNIT_1/"));
    QVERIFY(r.ReportHas("unit 3 (UNIT 3) is locked: refused"));
    QCOMPARE(r.prompter.asked.back().title, std::string("Restore All"));
    // The units have no card presets: the backup has none to send.
    QVERIFY(QString::fromStdString(r.prompter.asked.back().text)
                .contains("unit 2 (UNIT 2): 02-UNIT_2/ internal.qsr current.xpc: sent"));
    QCOMPARE(r.model().value(kFirstOutputModix, ctl::Gain), editorGain);
    QVERIFY(!r.dialog()->busy());
    // The unit chosen before is asked for its lock again: not unit 3's.
    r.advance(500);
    QCOMPARE(r.model().DeviceLock, 0);
}

// Three units without a card: Back Up All goes from the first to the last
// without a question and names them in its summary, the one box at the end.
// A Synchronize of one unit still says "No Card Presets Found".
void FleetPanelTest::unitsWithoutCardAreToldInTheSummaryOnly() {
    QTemporaryDir dir;
    Fleet r;
    r.Connect();
    r.prompter.asked.clear();
    r.files.answers.push_back(dir.filePath("bus").toStdString());
    r.panel()->backUpAllButton->click();
    QVERIFY(r.RunFleet());
    QCOMPARE(r.prompter.asked.size(), size_t(1));
    QCOMPARE(r.prompter.asked[0].title, std::string("Back Up All"));
    // In words; a missing card is no failure of the unit.
    const QString summary = QString::fromStdString(r.prompter.asked[0].text);
    QCOMPARE(summary, QStringLiteral("All 3 units were backed up to \"%1\".\n"
                                     "Unit 1 \"UNIT 1\": current settings, internal presets (no card in the unit).\n"
                                     "Unit 2 \"UNIT 2\": current settings, internal presets (no card in the unit).\n"
                                     "Unit 3 \"UNIT 3\": current settings, internal presets (no card in the unit).")
                          .arg(dir.filePath("bus")));
    QVERIFY(r.prompter.asked[0].severity == Severity::Information);
    // The command line's lines stay in the report (and the log).
    QVERIFY(r.ReportHas("no card presets: unit(s) 1 (UNIT 1), 2 (UNIT 2), 3 (UNIT 3)"));

    r.prompter.asked.clear();
    r.dialog()->toPcRadio->setChecked(true);
    r.dialog()->cardPresetsCheck->setChecked(true);
    r.dialog()->internalPresetsCheck->setChecked(false);
    r.dialog()->currentSettingsCheck->setChecked(false);
    QVERIFY(r.dialog()->syncNowButton->isEnabled());
    r.dialog()->syncNowButton->click();
    QVERIFY(r.RunToEnd());
    QCOMPARE(r.prompter.asked.size(), size_t(1));
    QCOMPARE(r.prompter.asked[0].text, std::string(kNoCardText));
}

QTEST_MAIN(FleetPanelTest)
#include "fleet_panel_test.moc"

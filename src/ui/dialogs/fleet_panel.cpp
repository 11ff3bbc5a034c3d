/*
 * Lists the units that discovery found and runs a backup or restore over all of them through a
 * FleetRun built in setParts. For a run, Begin makes this panel the sync engine's view in place of
 * the connection window. The engine's per-transfer progress calls then arrive here and are folded
 * into one overall bar, while image and end-of-run events pass on to the window. FleetRun's
 * callbacks feed the unit counter, the report and problem lists, and the session log. Its onDone
 * callback calls OnDone, which gives the view back, hides the progress dialog, re-enables the
 * buttons and shows a summary through the prompter.
 */
#include "ui/dialogs/fleet_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "link/comm_log.h"
#include "link/discovery.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/ports.h"
#include "sync/fleet.h"
#include "sync/fleet_run.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"
#include "ui/dialogs/progress_dialog.h"

namespace qsr {

namespace {

// These titles are the progress caption and also the key: OnDone compares title_ with the Back Up
// title to choose the word summary.
constexpr const char* kBackUpTitle = "Back Up All";
constexpr const char* kRestoreTitle = "Restore All";

}  // namespace

FleetPanel::FleetPanel(QWidget* parent) : QGroupBox(QStringLiteral("Bus : "), parent) {
    setObjectName("FleetGroup");
    unitList = new QTreeWidget(this);
    unitList->setObjectName("FleetList");
    unitList->setToolTip(QStringLiteral("Every QSR4800 on the bus; click one to control it"));
    unitList->setColumnCount(4);
    unitList->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Version"),
                               QStringLiteral("Key")});
    // Widths for ID, Name and Version; the Key column takes the rest.
    unitList->header()->resizeSection(0, 32);
    unitList->header()->resizeSection(1, 150);
    unitList->header()->resizeSection(2, 60);
    unitList->setRootIsDecorated(false);
    unitList->setSelectionMode(QAbstractItemView::SingleSelection);
    unitList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    unitList->setFixedHeight(92);
    backUpAllButton = new QPushButton(QStringLiteral("Back Up All\u2026"), this);
    backUpAllButton->setObjectName("BackUpAll");
    backUpAllButton->setToolTip(QStringLiteral("Every unit's presets and settings into one folder"));
    restoreAllButton = new QPushButton(QStringLiteral("Restore All\u2026"), this);
    restoreAllButton->setObjectName("RestoreAll");
    restoreAllButton->setToolTip(QStringLiteral("A folder of Back Up All back to its units"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(backUpAllButton);
    buttons->addWidget(restoreAllButton);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(unitList, 1);
    row->addLayout(buttons);
    connect(backUpAllButton, &QPushButton::clicked, this, [this] { onBackUpAllClicked(); });
    connect(restoreAllButton, &QPushButton::clicked, this, [this] { onRestoreAllClicked(); });
    connect(unitList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { onUnitClicked(item); });
    // With run_ still null, the first call disables both buttons until setParts supplies a
    // complete set of parts.
    UpdateButtons();
}

FleetPanel::~FleetPanel() {
    // If the panel is destroyed during a run while it is the engine's view, the window's view is
    // given back, so the engine is not left calling this panel.
    if (run_ && run_->active() && parts_.engine) parts_.engine->setView(windowView_);
}

void FleetPanel::setParts(const FleetPanelParts& parts) {
    // The old cancel connection is dropped so that a cancel reaches only the run created below.
    disconnect(cancelConnection_);  // safe when the dialog is gone already
    parts_ = parts;
    // Any earlier run is discarded. A FleetRun needs all four of session, engine, model and
    // timers; if any is missing run_ stays null, and UpdateButtons keeps both buttons disabled.
    run_.reset();
    if (parts_.session && parts_.engine && parts_.model && parts_.timers) {
        run_ = std::make_unique<FleetRun>(*parts_.session, *parts_.engine, *parts_.model, *parts_.timers);
        run_->onUnit = [this](size_t index, size_t count, const std::string& text) {
            unitIndex_ = index;
            // A count of 0 is stored as 1, so ShowOverall never divides by zero.
            unitCount_ = count ? count : 1;
            unitText_ = QString::fromLocal8Bit(text.c_str());
            ShowOverall(0);
        };
        run_->onLine = [this](const std::string& text, bool error) {
            report_ << QString::fromLocal8Bit(text.c_str());
            // Error lines beginning with "unit " belong to one unit's record; only the others go
            // to problems_, which BackupSummary appends as run-wide problems.
            if (error && text.rfind("unit ", 0) != 0) problems_ << QString::fromLocal8Bit(text.c_str());
            // Every line also reaches the communication log, with error lines prefixed "Error: ".
            if (parts_.session) parts_.session->log().LogText(error ? "Error: " + text : text);
        };
        run_->onDone = [this](bool allOk) { OnDone(allOk); };
    }
    if (parts_.progress)
        cancelConnection_ = connect(parts_.progress, &ProgressDialog::cancelRequested, this, [this] {
            if (run_) run_->Stop();
        });
    // Refills the list from the new session's discovery and updates the buttons.
    listChanged();
}

bool FleetPanel::running() const { return run_ && run_->active(); }

void FleetPanel::listChanged() {
    unitList->clear();
    if (parts_.session) {
        // Each unit is listed with its discovery entry number stored in UserRole, so a click
        // passes the entry to chooseUnit rather than the row.
        for (const FleetUnit& u : FleetUnitsFound(parts_.session->discovery())) {
            auto* item = new QTreeWidgetItem(
                unitList, {QString::number(u.id()), QString::fromLocal8Bit(u.name().c_str()),
                           QString::fromStdString(wire::VersionText(u.record.id)),
                           QString::fromStdString(u.record.dev)});
            item->setData(0, Qt::UserRole, u.entry);
        }
    }
    UpdateButtons();
}

void FleetPanel::setWindowBusy(bool busy) {
    busy_ = busy;
    UpdateButtons();
}

void FleetPanel::UpdateButtons() {
    // Both buttons need a run object, a window that is not busy, no run under way and at least one
    // listed unit.
    const bool can = run_ && !busy_ && !running() && unitList->topLevelItemCount() > 0;
    backUpAllButton->setEnabled(can);
    restoreAllButton->setEnabled(can);
}

void FleetPanel::onUnitClicked(QTreeWidgetItem* item) {
    // Clicks are ignored while the window is busy or a run is going, so the chosen unit cannot
    // change in the middle of a run.
    if (!item || busy_ || running() || !chooseUnit) return;
    chooseUnit(item->data(0, Qt::UserRole).toInt());
}

void FleetPanel::onBackUpAllClicked() {
    if (!parts_.fileDialogs) return;
    // A cancelled folder dialog gives no value, and no run starts.
    const auto dir = parts_.fileDialogs->ChooseFolder("Back Up All Units To\xE2\x80\xA6");
    if (dir) backUpAll(*dir);
}

void FleetPanel::onRestoreAllClicked() {
    if (!parts_.fileDialogs) return;
    const auto dir = parts_.fileDialogs->ChooseFolder("Restore All Units From\xE2\x80\xA6");
    if (dir) restoreAll(*dir);
}

bool FleetPanel::Begin(const char* title) {
    title_ = QString::fromLatin1(title);
    report_.clear();
    problems_.clear();
    unitIndex_ = 0;
    unitCount_ = 1;
    unitText_.clear();
    // The engine's current view is saved so that OnDone, or the destructor, can give it back.
    windowView_ = parts_.engine->view();
    // The connection window stays busy from the first unit to the last.
    if (windowView_) windowView_->setBusy(true);
    parts_.engine->setView(this);
    return true;
}

bool FleetPanel::backUpAll(const std::string& dir) {
    if (!run_ || running()) return false;
    Begin(kBackUpTitle);
    folder_ = QString::fromLocal8Bit(dir.c_str());
    // The port name goes into the backup's record; it is empty when no portName callback was
    // supplied.
    const std::string port = parts_.portName ? parts_.portName() : std::string();
    // A run that does not start still goes through OnDone, which gives back the view, ends the
    // window's busy state and shows the report.
    if (!run_->StartBackup(dir, port)) {
        OnDone(false);
        return false;
    }
    return true;
}

bool FleetPanel::restoreAll(const std::string& dir) {
    if (!run_ || running()) return false;
    Begin(kRestoreTitle);
    if (!run_->StartRestore(dir, false)) {
        OnDone(false);
        return false;
    }
    return true;
}

void FleetPanel::OnDone(bool allOk) {
    // The view is only given back while this panel still holds it.
    if (parts_.engine && parts_.engine->view() == this) parts_.engine->setView(windowView_);
    if (parts_.progress) parts_.progress->hide();
    if (windowView_) windowView_->setBusy(false);
    windowView_ = nullptr;
    UpdateButtons();
    if (!parts_.prompter) return;
    std::string text;
    bool failed = !allOk;
    // The word summary is used only for a backup whose record lists at least one unit; a restore,
    // or a backup with no units, shows the report lines instead.
    if (title_ == QLatin1String(kBackUpTitle) && run_ && !run_->manifest().units.empty()) {
        // In words; the command line's lines stay in the log.
        text = BackupSummary(run_->manifest(), folder_, problems_).toStdString();
        failed = !problems_.isEmpty();
        for (const FleetUnitRecord& r : run_->manifest().units)
            for (const std::string& f : r.failed) failed = failed || f.find(kNoCardText) == std::string::npos;
    } else {
        for (const QString& line : report_) text += line.toLocal8Bit().toStdString() + "\n";
        // Removes the newline after the last line.
        if (!text.empty()) text.pop_back();
    }
    // Failure shows as a warning, success as information, both with only an OK button.
    parts_.prompter->ask(failed ? Severity::Warning : Severity::Information, title_.toStdString(), text, {Button::Ok});
}

// Builds one line per unit from its record, then puts a heading in front and appends the run's
// problems. Three units with one failed give "2 of 3 units backed up to "<folder>"; 1 failed.". A
// single unit with no failures gives "The unit was backed up…", and two such units give "All 2
// units were backed up…".
QString FleetPanel::BackupSummary(const FleetManifest& manifest, const QString& folder, const QStringList& problems) {
    const struct {
        const char* file;
        const char* words;
    } kinds[] = {{kFleetCurrentFile, "current settings"},
                 {kFleetInternalFile, "internal presets"},
                 {kFleetCardFile, "card presets"}};
    int failedUnits = 0;
    QStringList lines;
    for (const FleetUnitRecord& r : manifest.units) {
        QStringList got;
        for (const auto& k : kinds)
            if (std::find(r.files.begin(), r.files.end(), k.file) != r.files.end()) got << QString::fromLatin1(k.words);
        bool noCard = false;
        QStringList failures;
        for (const std::string& f : r.failed) {
            // A missing card is noted on the line but does not count the unit as failed.
            if (f.find(kNoCardText) != std::string::npos)
                noCard = true;
            else
                failures << QString::fromLocal8Bit(f.c_str());
        }
        QString line = QStringLiteral("Unit %1 \"%2\": ").arg(r.deviceId).arg(QString::fromLocal8Bit(r.name.c_str()));
        line += got.isEmpty() ? QStringLiteral("nothing saved") : got.join(QStringLiteral(", "));
        if (noCard) line += QStringLiteral(" (no card in the unit)");
        if (!failures.isEmpty()) {
            ++failedUnits;
            line += QStringLiteral("; failed: ") + failures.join(QStringLiteral("; "));
        }
        lines << line + QLatin1Char('.');
    }
    const int count = static_cast<int>(manifest.units.size());
    const QString units = count == 1 ? QStringLiteral("1 unit") : QStringLiteral("%1 units").arg(count);
    QString head;
    if (failedUnits == 0)
        head = (count == 1 ? QStringLiteral("The unit was") : QStringLiteral("All %1 were").arg(units)) +
               QStringLiteral(" backed up to \"%1\".").arg(folder);
    else
        head = QStringLiteral("%1 of %2 backed up to \"%3\"; %4 failed.")
                   .arg(count - failedUnits)
                   .arg(units)
                   .arg(folder)
                   .arg(failedUnits);
    lines.prepend(head);
    // The run-wide problems come after all the unit lines.
    for (const QString& p : problems) lines << p;
    return lines.join(QLatin1Char('\n'));
}

void FleetPanel::ShowOverall(int percent) {
    if (!parts_.progress) return;
    // One bar for the whole run: three data sets a unit.
    int dataSet = 0;
    if (parts_.engine) {
        // The upload phase is used when it is set; otherwise the download phase.
        const int phase = parts_.engine->uploadPhase() ? parts_.engine->uploadPhase() : parts_.engine->downloadPhase();
        // Current settings are the third share of a unit's 300, internal presets the second, and
        // any other phase the first.
        dataSet = phase == kDataSetCurrent ? 2 : phase == kDataSetInternal ? 1 : 0;
    }
    // Each unit is worth 300 points across its three data sets. With unit index 1 of 3, data set 1
    // and 50 percent: (300 + 150) / 9 = 50 percent overall.
    const int overall =
        static_cast<int>((unitIndex_ * 300 + static_cast<size_t>(dataSet * 100 + percent)) / (3 * unitCount_));
    parts_.progress->ShowTransfer(title_ + QStringLiteral(": ") + unitText_, true);
    // The block value is one below the overall figure but never below 0, and the percent is capped
    // at 100.
    parts_.progress->SetProgress(100, std::max(0, overall - 1), std::min(overall, 100));
}

// ---- SyncView while a fleet run goes on ----

// Each unit's run: the window stays busy between them.
void FleetPanel::setBusy(bool) {}

// Only the cursor is passed on to the connection window; its busy state stays set for the whole
// run.
void FleetPanel::setBusyCursor(bool on) {
    if (windowView_) windowView_->setBusyCursor(on);
}

// Each new transfer starts its data set's share at 0.
void FleetPanel::showProgress(const std::string&, bool, bool) { ShowOverall(0); }

// The engine's percent within the current data set is turned into the overall figure.
void FleetPanel::updateProgress(int, int, int percent) { ShowOverall(percent); }

// The progress dialog stays up between units; OnDone hides it at the end.
void FleetPanel::closeProgress() {}

// Received images still reach the connection window, so the data each unit sends is handled as in
// a single sync.
void FleetPanel::imageReceived(int dataSet, const std::vector<uint8_t>& image) {
    if (windowView_) windowView_->imageReceived(dataSet, image);
}

void FleetPanel::runEnded(const SyncResult& result) {
    if (windowView_) windowView_->runEnded(result);
}

}  // namespace qsr

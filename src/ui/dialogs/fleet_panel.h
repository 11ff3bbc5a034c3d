#pragma once
// The connection window's "Bus :" group: every unit the search found with
// what the search tells of it (device ID, name, version, key), and "Back Up
// All…" / "Restore All…", which serve every unit in turn as `qsr-tool fleet
// backup|restore` does (the same folder layout, fleet.json, checks and
// messages; FleetRun in the core does the work). A click on a unit chooses it
// as a click in the device list does.
//
// While a fleet run goes on the panel is the engine's view: the connection
// window stays busy from the first unit to the last, and one progress dialog
// shows the unit under way and the share of the whole run.

#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "sync/sync_engine.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qsr {

struct FleetManifest;

class FileDialogs;
class FleetRun;
class LinkSession;
class Model;
class ProgressDialog;
class Prompter;
class TimerPort;

struct FleetPanelParts {
    LinkSession* session = nullptr;
    SyncEngine* engine = nullptr;
    Model* model = nullptr;
    TimerPort* timers = nullptr;
    Prompter* prompter = nullptr;
    FileDialogs* fileDialogs = nullptr;
    ProgressDialog* progress = nullptr;
    // The port's name for fleet.json ("COM3", "/dev/ttyUSB0").
    std::function<std::string()> portName;
};

class FleetPanel : public QGroupBox, private SyncView {
    Q_OBJECT
public:
    explicit FleetPanel(QWidget* parent = nullptr);
    ~FleetPanel() override;

    void setParts(const FleetPanelParts& parts);

    QTreeWidget* unitList = nullptr;      // ID, Name, Version, Key
    QPushButton* backUpAllButton = nullptr;
    QPushButton* restoreAllButton = nullptr;

    // Chooses the discovery entry as the device list's click does (set by
    // the connection window).
    std::function<void(int entry)> chooseUnit;

    // The search's list changed: the units are listed again.
    void listChanged();
    // The connection window is busy (a search, a run): the buttons wait.
    void setWindowBusy(bool busy);

    void onBackUpAllClicked();
    void onRestoreAllClicked();
    void onUnitClicked(QTreeWidgetItem* item);

    // A fleet backup into / restore from this folder (what the buttons do
    // after the folder dialog). False when nothing was started (told).
    bool backUpAll(const std::string& dir);
    bool restoreAll(const std::string& dir);
    bool running() const;
    // The lines of the last run, as the command line prints them (and the
    // communication log keeps them).
    const QStringList& report() const { return report_; }
    // Back Up All's summary in words, from the run's record: what each unit
    // gave, a unit without a card not counted as failed. `problems`: the
    // run's own errors (cancelled, the record not written).
    static QString BackupSummary(const FleetManifest& manifest, const QString& folder, const QStringList& problems);

private:
    // SyncView while a fleet run goes on.
    void setBusy(bool busy) override;
    void setBusyCursor(bool on) override;
    void showProgress(const std::string& caption, bool cancelOffered, bool barShown) override;
    void updateProgress(int count, int block, int percent) override;
    void closeProgress() override;
    void imageReceived(int dataSet, const std::vector<uint8_t>& image) override;
    void runEnded(const SyncResult& result) override;

    bool Begin(const char* title);
    void OnDone(bool allOk);
    void UpdateButtons();
    void ShowOverall(int percent);

    FleetPanelParts parts_;
    std::unique_ptr<FleetRun> run_;
    QMetaObject::Connection cancelConnection_;
    SyncView* windowView_ = nullptr;  // the connection window, the engine's view otherwise
    QStringList report_;
    QStringList problems_;  // error lines of the run that are no unit's
    QString folder_;        // where the backup goes
    QString title_;
    QString unitText_;
    size_t unitIndex_ = 0;
    size_t unitCount_ = 1;
    bool busy_ = false;
};

}  // namespace qsr

#pragma once
// The per-unit work of a fleet backup and restore, shared by `qsr-tool fleet`
// and the connection window's "Back Up All…" / "Restore All…": the units a
// search found, what one unit's backup writes, the check of a backup folder
// before anything is sent, and FleetRun, which serves every unit in turn
// through the editor's SyncEngine. FleetRun is driven by the engine's run
// ends and the session's TimerPort, so it runs the same with simulated time.
//
// A backup pulls every data set aside (SyncEngine::RunRequest::aside): the
// editor's own settings and banks stay as they are.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/sender.h"
#include "model/ports.h"
#include "sync/fleet.h"
#include "sync/sync_engine.h"

namespace qsr {

class Discovery;
class LinkSession;
class Model;

// A unit of the bus as the search found it.
struct FleetUnit {
    int entry = 0;  // index in the discovery list
    DeviceRecord record;
    int id() const { return record.deviceNumber + 1; }
    std::string name() const { return TrimUnitName(record.name); }
};

// The units that answered the search, by device ID. Two units answering with
// the same number cannot be told apart on the bus: both are left out, and
// their ID goes to *twice.
std::vector<FleetUnit> FleetUnitsFound(const Discovery& discovery, std::vector<int>* twice = nullptr);
// "device ID 3 answers more than once (two units with the same number?): left out"
std::string FleetTwiceText(int id);

// The record of a unit before its backup: number, name, version, key, folder.
FleetUnitRecord FleetRecordOf(const FleetUnit& unit);
// The date of a record, ISO 8601 in UTC.
std::string FleetNowIso();

// Writes the data sets of one unit's backup run into dir/<record.folder>/
// (card.qsr, internal.qsr, current.xpc): each that arrived, byte for byte.
// A data set that did not arrive is listed in record.failed, and a file of an
// earlier backup in its place is kept aside as *.previous (never restored).
void WriteFleetUnitBackup(const std::string& dir, const std::map<int, std::vector<uint8_t>>& images,
                          const SyncResult& result, bool runOk, FleetUnitRecord& record);
// "unit 3 (FOH): 03-FOH/ card.qsr internal.qsr current.xpc"
std::string FleetBackupLine(const FleetUnitRecord& record);
// The units of a backup that had no card presets, for its summary:
// "no card presets: unit(s) 1 (FOH), 3 (DELAY)"; "" when every unit had.
std::string FleetNoCardLine(const FleetManifest& manifest);
// Writes dir/fleet.json. With `only` (a backup of some units), the units of
// an earlier record that were not backed up now are kept (added to
// `manifest`, in the order of their numbers). False with *error.
bool WriteFleetRecord(const std::string& dir, FleetManifest& manifest, const std::set<int>& only, std::string* error);

// One folder of a fleet backup that may go back to its unit.
struct FleetRestorePlan {
    int id = 0;
    std::string folder;
    std::string expectedName;  // from fleet.json
    bool nameKnown = false;
    SyncEngine::RunRequest request = SyncEngine::StoreDialogRun(0);
    std::vector<std::string> files;
    // The name the unit must have: the record's, else the folder's own
    // (the unit's when its name makes this folder name).
    std::string ExpectedName(bool found, const std::string& unitName) const;
};
// Checks every folder and file of a fleet backup before anything is sent
// (only the units of `only` when it is not empty). With a fleet.json its
// folders and files are the ones taken. False with *error on the first fault.
bool PlanFleetRestore(const std::string& dir, const std::set<int>& only, std::map<int, FleetRestorePlan>& plans,
                      std::string* error);

// Every unit in turn through the engine. One at a time; the engine's
// onRunEnded is chained while it runs and given back at the end.
class FleetRun {
public:
    FleetRun(LinkSession& session, SyncEngine& engine, Model& model, TimerPort& timers);
    ~FleetRun();
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // A unit's turn begins: index (0-based) of count, "Unit 2 of 3 (2 FOH)".
    std::function<void(size_t index, size_t count, const std::string& text)> onUnit;
    // A report line (error: a failure or refusal), as the command line prints it.
    std::function<void(const std::string& text, bool error)> onLine;
    // The run is over; allOk when every unit went through.
    std::function<void(bool allOk)> onDone;

    // Backs up every unit the last search found into dir; `port` goes into
    // the record. False (after a line) when nothing was started.
    bool StartBackup(const std::string& dir, const std::string& port);
    // Restores a fleet backup: every file is checked first; a unit whose name
    // differs from the backup's is refused unless `force`, a locked unit
    // always; units that do not answer are reported. False (after a line)
    // when nothing was started.
    bool StartRestore(const std::string& dir, bool force);

    // The progress dialog's Cancel: the transfer under way is cancelled by
    // the engine; no unit after it is begun.
    void Stop() { if (active_) stopped_ = true; }
    bool active() const { return active_; }
    // The record written by the last backup.
    const FleetManifest& manifest() const { return manifest_; }

private:
    enum class Kind { Backup, Restore };
    void Begin(Kind kind);
    void NextUnit();
    void BackUpUnit();
    void RestoreUnit();
    void StatusArrived();
    void OnRunEnded(const SyncResult& result);
    void Finish();
    void Line(const std::string& text, bool error);
    void Later(std::function<void()> step);

    LinkSession& session_;
    SyncEngine& engine_;
    Model& model_;
    TimerPort& timers_;
    std::unique_ptr<Timer> stepTimer_;
    std::unique_ptr<Timer> statusTimer_;
    std::function<void()> step_;
    std::function<void(const SyncResult&)> chained_;
    bool active_ = false;
    bool stopped_ = false;  // Cancel: the units after this one are left
    bool allOk_ = true;
    Kind kind_ = Kind::Backup;
    std::string dir_;
    bool force_ = false;
    std::vector<FleetUnit> units_;
    size_t index_ = 0;
    int selectedBefore_ = -1;
    int lockBefore_ = 0;
    int64_t statusAskedMs_ = 0;
    // backup
    FleetManifest manifest_;
    FleetUnitRecord record_;
    std::map<int, std::vector<uint8_t>> images_;
    // restore
    std::map<int, FleetRestorePlan> plans_;
    std::vector<int> planIds_;
    const FleetUnit* unit_ = nullptr;
    std::string unitName_;
};

}  // namespace qsr

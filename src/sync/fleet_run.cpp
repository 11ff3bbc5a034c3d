/*
 * Runs a backup or a restore across every unit on the bus, one unit at a time, through the shared
 * SyncEngine. The free functions do the parts that need no device: listing the units found by
 * discovery, writing one unit's files and the fleet.json record, and planning a restore by
 * checking every folder and file before anything is sent. FleetRun drives the run: Begin wraps the
 * engine's onRunEnded so each finished transfer reaches OnRunEnded, which records the unit and
 * schedules NextUnit through a timer. A restore first selects the unit and asks for its status so
 * the lock is known, and DecideRestore then decides whether to send. Finish puts back the engine
 * handler, the selected unit and, after a restore, the lock status.
 */
#include "sync/fleet_run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "files/chunks.h"
#include "files/ini.h"
#include "link/discovery.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"

namespace qsr {

namespace fs = std::filesystem;

namespace {

// Messages go into single-line report lines and manifest entries, so newlines become blanks.
std::string OneLine(std::string s) {
    for (char& ch : s)
        if (ch == '\n') ch = ' ';
    return s;
}

struct DataSetFile {
    int bit;
    const char* file;
    const char* what;
    int kind;
    int target;
};
// The three data sets, in the order they are backed up and restored, with the chunk kind and
// target ParseChunkBytes uses to check a file; the card entry comes first, which NoCardEntry
// relies on.
constexpr DataSetFile kFiles[] = {
    {kDataSetCard, kFleetCardFile, "card presets", kKindPresetBank, kTargetDisk},
    {kDataSetInternal, kFleetInternalFile, "internal presets", kKindPresetBank, kTargetNoSync},
    {kDataSetCurrent, kFleetCurrentFile, "current settings", kKindSet, kTargetNoSync},
};

// What a unit's record lists for a card bank that was not there.
std::string NoCardEntry() { return std::string(kFiles[0].what) + ": " + kNoCardText; }

}  // namespace

// ---------------------------------------------------------------------------
// pieces
// ---------------------------------------------------------------------------

std::vector<FleetUnit> FleetUnitsFound(const Discovery& discovery, std::vector<int>* twice) {
    // Keyed by device ID so duplicates can be found and the result comes out in ascending ID
    // order.
    std::map<int, std::vector<FleetUnit>> byId;
    const auto& entries = discovery.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const DeviceRecord& r = entries[i].record;
        // deviceNumber 0..15 is device ID 1..16; entries with id 0 or any other number are
        // skipped.
        if (r.id == 0 || r.deviceNumber < 0 || r.deviceNumber > 15) continue;  // the stand-alone entry
        // Each unit keeps its discovery index so it can be selected later.
        byId[r.deviceNumber + 1].push_back(FleetUnit{static_cast<int>(i), r});
    }
    std::vector<FleetUnit> out;
    for (auto& [id, list] : byId) {
        // An ID answered by more than one entry is left out of the run entirely and only reported
        // through twice.
        if (list.size() == 1)
            out.push_back(list.front());
        else if (twice)
            twice->push_back(id);
    }
    return out;
}

std::string FleetTwiceText(int id) {
    return "device ID " + std::to_string(id) + " answers more than once (two units with the same number?): left out";
}

FleetUnitRecord FleetRecordOf(const FleetUnit& unit) {
    FleetUnitRecord r;
    // files and failed stay empty here; WriteFleetUnitBackup fills them.
    r.deviceId = unit.id();
    r.name = unit.name();
    r.version = wire::VersionText(unit.record.id);
    r.key = unit.record.dev;
    r.folder = FleetFolderName(unit.id(), unit.name());
    return r;
}

std::string FleetNowIso() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    // UTC, in the form YYYY-MM-DDTHH:MM:SSZ.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void WriteFleetUnitBackup(const std::string& dir, const std::map<int, std::vector<uint8_t>>& images,
                          const SyncResult& result, bool runOk, FleetUnitRecord& r) {
    const std::string folder = dir + "/" + r.folder;
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    // made is checked once; if the folder cannot be made, every received set fails with a create
    // error instead of being written.
    const bool made = fs::is_directory(fs::path(folder), ec);
    for (const DataSetFile& o : kFiles) {
        const auto it = images.find(o.bit);
        // A data set counts only when its image was set aside and the engine's result also lists
        // it as received.
        if (it == images.end() || !(result.received & o.bit)) {
            // A file of an earlier backup in this folder is not this unit's
            // data set any more: kept aside, never restored.
            const fs::path stale(folder + "/" + o.file);
            // The older file is moved to NAME.previous, replacing any earlier .previous, so a
            // restore from this folder never sends data from another run.
            if (fs::exists(stale, ec)) {
                fs::path previous = stale;
                previous += ".previous";
                fs::remove(previous, ec);
                fs::rename(stale, previous, ec);
            }
            // A missing card gets the fixed NoCardEntry text, which FleetNoCardLine later looks
            // for by exact match.
            if (result.noCard & o.bit)
                r.failed.push_back(NoCardEntry());
            else
                r.failed.push_back(std::string(o.what) + ": " +
                                   (result.message.empty() ? std::string("not received") : OneLine(result.message)));
            continue;
        }
        const std::string path = folder + "/" + o.file;
        const WriteResult w =
            made ? WriteFileSafely(path, it->second.data(), it->second.size()) : WriteResult::NotCreated;
        // A short write and a failed create get different texts, and in either case the file is
        // not listed in files.
        if (w != WriteResult::Ok) {
            r.failed.push_back(std::string(o.what) + ": " + path + ": " +
                               FileErrorText(0, w == WriteResult::Short ? kErrShort : kErrCreate, 1));
            continue;
        }
        r.files.push_back(o.file);
    }
    // A failed run with nothing recorded still leaves a failure, so the unit's record does not
    // read as ok.
    if (!runOk && r.failed.empty()) r.failed.push_back("the transfer failed");
}

std::string FleetNoCardLine(const FleetManifest& manifest) {
    std::string units;
    for (const FleetUnitRecord& r : manifest.units) {
        // Matches the exact NoCardEntry text, so a no-card failure worded any other way is not
        // counted.
        if (std::find(r.failed.begin(), r.failed.end(), NoCardEntry()) == r.failed.end()) continue;
        units += (units.empty() ? "" : ", ") + std::to_string(r.deviceId) + " (" + r.name + ")";
    }
    // Example: units 2 and 5 without a card give "no card presets: unit(s) 2 (FOH), 5 (MON)"; if
    // there are none, the result is an empty string.
    return units.empty() ? std::string() : std::string("no card presets: unit(s) ") + units;
}

std::string FleetBackupLine(const FleetUnitRecord& r) {
    // Example: "unit 1 (FOH): 01-FOH/ card.qsr current.xpc".
    std::string line = "unit " + std::to_string(r.deviceId) + " (" + r.name + "): " + r.folder + "/";
    for (const std::string& f : r.files) line += " " + f;
    return line;
}

bool WriteFleetRecord(const std::string& dir, FleetManifest& manifest, const std::set<int>& only, std::string* error) {
    const std::string path = dir + "/" + kFleetManifestName;
    // With an empty only, the run covered every unit, and the record is written from manifest
    // alone.
    if (!only.empty()) {
        // A backup of some units keeps the record of the others.
        std::vector<uint8_t> bytes;
        std::string why;
        FleetManifest earlier;
        std::error_code ec;
        // If the earlier record is missing or cannot be read, it is dropped without an error and
        // only the new units are written.
        if (fs::exists(fs::path(path), ec) && ReadFileBytes(path, bytes, why) &&
            ParseFleetManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), earlier,
                               &why)) {
            for (FleetUnitRecord& r : earlier.units)
                if (!only.count(r.deviceId)) manifest.units.push_back(std::move(r));
            // Sorted by ID so merged and new records come out in device order.
            std::sort(manifest.units.begin(), manifest.units.end(),
                      [](const FleetUnitRecord& a, const FleetUnitRecord& b) { return a.deviceId < b.deviceId; });
        }
    }
    const std::string json = FleetManifestJson(manifest);
    // A failed write reports a create error for the record's path.
    if (WriteFileSafely(path, reinterpret_cast<const uint8_t*>(json.data()), json.size()) != WriteResult::Ok) {
        if (error) *error = path + ": " + FileErrorText(0, kErrCreate, 1);
        return false;
    }
    return true;
}

std::string FleetRestorePlan::ExpectedName(bool found, const std::string& unitName) const {
    // A name taken from fleet.json is used byte for byte.
    if (nameKnown) return expectedName;
    // Without a record: if the unit's own name makes the same folder name, that name is expected,
    // so bytes lost in the folder name do not count; otherwise the expected name is the folder
    // name after "NN-". Example: folder 03-FOH_LEFT with a unit named "FOH LEFT" gives "FOH LEFT",
    // while a unit named "MON" gives "FOH_LEFT", so the names differ.
    return found && FleetFolderName(id, unitName) == folder ? unitName : folder.substr(3);
}

bool PlanFleetRestore(const std::string& dir, const std::set<int>& only, std::map<int, FleetRestorePlan>& plans,
                      std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    std::error_code ec;
    // Fails before anything else is read when dir is not a folder.
    if (!fs::is_directory(fs::path(dir), ec)) return fail(dir + ": no such folder");

    // The record of the backup, when there is one, gives the names byte for byte.
    FleetManifest manifest;
    const std::string manifestPath = dir + "/" + kFleetManifestName;
    if (fs::exists(fs::path(manifestPath), ec)) {
        std::vector<uint8_t> bytes;
        std::string why;
        // An unreadable or malformed fleet.json fails the whole plan rather than falling back to
        // the folders alone.
        if (!ReadFileBytes(manifestPath, bytes, why)) return fail(manifestPath + ": " + why);
        if (!ParseFleetManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), manifest,
                                &why))
            return fail(manifestPath + ": " + why);
    }

    std::vector<std::string> folders;
    // An error while listing stops the listing without failing, and the folders read so far are
    // used.
    for (fs::directory_iterator it(fs::path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) folders.push_back(it->path().filename().string());
    }
    // Sorted so folders are checked, and any clash reported, in name order.
    std::sort(folders.begin(), folders.end());

    // Every folder and every file checked before anything is sent.
    for (const std::string& folder : folders) {
        const int id = FleetFolderDeviceId(folder);
        // Folders that do not start with a valid NN- prefix are ignored.
        if (id == 0) continue;
        if (!only.empty() && !only.count(id)) continue;
        // With a record of the backup, its folder and files are the ones
        // restored: a folder or file left from an earlier backup is not.
        const FleetUnitRecord* record = nullptr;
        for (const FleetUnitRecord& r : manifest.units)
            if (r.deviceId == id) record = &r;
        // A folder that fleet.json does not name for its unit is left from an earlier backup and
        // is skipped.
        if (record && !record->folder.empty() && record->folder != folder) continue;
        // Two folders for one ID can both get this far only when fleet.json does not choose
        // between them.
        if (plans.count(id))
            return fail(dir + ": two folders for unit " + std::to_string(id) + ": " + plans[id].folder + " and " +
                        folder);
        FleetRestorePlan p;
        p.id = id;
        p.folder = folder;
        if (record) {
            p.expectedName = record->name;
            p.nameKnown = true;
        }
        for (const DataSetFile& in : kFiles) {
            const std::string path = dir + "/" + folder + "/" + in.file;
            // With a record, only the files it lists are considered; without one, whichever of the
            // three files exist.
            if (record && std::find(record->files.begin(), record->files.end(), in.file) == record->files.end())
                continue;
            if (!fs::exists(fs::path(path), ec)) {
                if (record) return fail(path + ": missing (" + kFleetManifestName + " lists it)");
                continue;
            }
            std::vector<uint8_t> bytes;
            std::string why;
            if (!ReadFileBytes(path, bytes, why)) return fail(path + ": " + why);
            // Each file is parsed into a scratch model and banks only to check it; the raw bytes,
            // not the parsed result, go into the request.
            Model scratch;
            Banks banks(scratch);
            if (const int err = ParseChunkBytes(bytes, in.kind, in.target, banks); err != kErrNone)
                return fail(path + ": " + FileErrorText(0, err, 0) +
                            (in.kind == kKindSet ? " (not a set file)" : " (not a preset file)"));
            p.request.dataSets |= in.bit;
            p.request.images[in.bit] = std::move(bytes);
            p.files.push_back(in.file);
        }
        // A folder with no usable file fails the whole plan.
        if (p.files.empty()) return fail(dir + "/" + folder + ": none of card.qsr, internal.qsr, current.xpc");
        // plans is keyed by ID, so planIds_ later lists the units in ascending ID order.
        plans[id] = std::move(p);
    }
    return true;
}

// ---------------------------------------------------------------------------
// the runner
// ---------------------------------------------------------------------------

FleetRun::FleetRun(LinkSession& session, SyncEngine& engine, Model& model, TimerPort& timers)
    : session_(session), engine_(engine), model_(model), timers_(timers) {
    // The step timer hands out the stored step and clears step_ before running it, so a step that
    // calls Later sets the next step without it being overwritten.
    stepTimer_ = timers_.createTimer(
        [this] {
            auto step = std::move(step_);
            step_ = nullptr;
            if (step) step();
        },
        true);
    // StatusArrived runs from this timer while a restore waits for a unit's status.
    statusTimer_ = timers_.createTimer([this] { StatusArrived(); }, false);
}

FleetRun::~FleetRun() {
    // If a run is still going when FleetRun is destroyed, the engine gets its previous handler
    // back.
    if (active_) engine_.onRunEnded = chained_;
}

void FleetRun::Line(const std::string& text, bool error) {
    if (onLine) onLine(text, error);
}

// Steps run from the timer, outside the engine's own calls.
void FleetRun::Later(std::function<void()> step) {
    // Only one step is ever pending: a second Later before the timer fires replaces the first.
    step_ = std::move(step);
    stepTimer_->start(1);
}

void FleetRun::Begin(Kind kind) {
    kind_ = kind;
    active_ = true;
    stopped_ = false;
    allOk_ = true;
    index_ = 0;
    // The selected unit and the lock are saved so Finish can put them back.
    selectedBefore_ = session_.discovery().selectedIndex();
    lockBefore_ = model_.DeviceLock;
    chained_ = engine_.onRunEnded;
    // The wrapper calls the previous handler first, so other listeners still see every run, and
    // then moves the fleet run on.
    engine_.onRunEnded = [this](const SyncResult& r) {
        if (chained_) chained_(r);
        OnRunEnded(r);
    };
    // The first unit starts from the timer, after the Start call has returned.
    Later([this] { NextUnit(); });
}

bool FleetRun::StartBackup(const std::string& dir, const std::string& port) {
    // Refused while this run or any engine transfer is going.
    if (active_ || engine_.active()) {
        Line("a transfer is under way", true);
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(dir), ec);
    if (!fs::is_directory(fs::path(dir), ec)) {
        Line(dir + ": cannot make the folder", true);
        return false;
    }
    std::vector<int> twice;
    units_ = FleetUnitsFound(session_.discovery(), &twice);
    for (int id : twice) Line(FleetTwiceText(id), true);
    // Units answering twice are already left out, so an empty list can also mean every ID clashed.
    if (units_.empty()) {
        Line("Could not connect to QSR4800.", true);
        return false;
    }
    dir_ = dir;
    manifest_ = FleetManifest{};
    manifest_.date = FleetNowIso();
    manifest_.port = port;
    Begin(Kind::Backup);
    // Set after Begin, which resets it to true, so a left-out duplicate makes the run not all ok.
    allOk_ = twice.empty();
    return true;
}

bool FleetRun::StartRestore(const std::string& dir, bool force) {
    if (active_ || engine_.active()) {
        Line("a transfer is under way", true);
        return false;
    }
    std::string error;
    plans_.clear();
    if (!PlanFleetRestore(dir, {}, plans_, &error)) {
        Line(error, true);
        return false;
    }
    // Plans go ahead even when no unit was found on the bus; each then gets the Missing verdict.
    if (plans_.empty()) {
        Line(dir + ": no unit folders (NN-NAME) to restore", true);
        return false;
    }
    planIds_.clear();
    // Units are restored in ascending ID order, the order of plans_.
    for (const auto& [id, p] : plans_) planIds_.push_back(id);
    std::vector<int> twice;
    units_ = FleetUnitsFound(session_.discovery(), &twice);
    // A duplicated ID is left out of units_, so its plan ends as Missing.
    for (int id : twice) Line(FleetTwiceText(id), true);
    dir_ = dir;
    force_ = force;
    Begin(Kind::Restore);
    return true;
}

void FleetRun::NextUnit() {
    const size_t count = kind_ == Kind::Backup ? units_.size() : planIds_.size();
    // A cancel ends the run before the next unit; otherwise the run ends normally when the index
    // reaches the count.
    if (stopped_ || index_ >= count) {
        Finish();
        return;
    }
    if (kind_ == Kind::Backup) BackUpUnit();
    else RestoreUnit();
}

void FleetRun::BackUpUnit() {
    const FleetUnit& u = units_[index_];
    // record_ is kept until OnRunEnded, which adds the files and failures.
    record_ = FleetRecordOf(u);
    if (onUnit)
        onUnit(index_, units_.size(),
               "Unit " + std::to_string(index_ + 1) + " of " + std::to_string(units_.size()) + " (" +
                   std::to_string(u.id()) + " " + u.name() + ")");
    images_.clear();
    // The unit is selected in discovery before its transfer starts.
    session_.discovery().Select(u.entry);
    SyncEngine::RunRequest request = SyncEngine::ToPcRun(kDataSetAll);
    // Each data set's image is copied aside as it arrives, keyed by its bit, for
    // WriteFleetUnitBackup.
    request.aside = [this](int dataSet, const std::vector<uint8_t>& image) { images_[dataSet] = image; };
    // A unit without a card is no reason to stop the run for a question:
    // the summary at the end names every such unit.
    request.noCardQuestion = false;
    const StartResult started = engine_.StartRun(request);
    // A refused start goes through OnRunEnded as an error, so the unit still gets a record and the
    // run moves on.
    if (started != StartResult::Started) {
        SyncResult none;
        none.outcome = SyncResult::Outcome::Error;
        none.message = StartResultText(started);
        OnRunEnded(none);
    }
}

void FleetRun::RestoreUnit() {
    const FleetRestorePlan& p = plans_[planIds_[index_]];
    const auto it = std::find_if(units_.begin(), units_.end(), [&](const FleetUnit& u) { return u.id() == p.id; });
    // unit_ points into units_, which does not change while the run is active because both Start
    // calls refuse then.
    unit_ = it != units_.end() ? &*it : nullptr;
    unitName_ = unit_ ? unit_->name() : std::string();
    if (onUnit)
        onUnit(index_, planIds_.size(),
               "Unit " + std::to_string(index_ + 1) + " of " + std::to_string(planIds_.size()) + " (" +
                   std::to_string(p.id) + " " + unitName_ + ")");
    if (!unit_) {
        // Without a unit there is no status to wait for: unit_ is null, so StatusArrived decides
        // at once and gives Missing.
        StatusArrived();
        return;
    }
    // The unit's status tells its lock.
    session_.discovery().Select(unit_->entry);
    // Cleared first so a lock left from the unit asked before is not read as this unit's; the
    // status answer sets it.
    model_.DeviceLock = 0;
    session_.RequestStatus();
    statusAskedMs_ = timers_.nowMs();
    // StatusArrived runs from this timer and returns early while the answer is still awaited.
    statusTimer_->start(50);
}

// The status answered (VuTimer stopped) or did not come in time; then the
// verdict and the run.
void FleetRun::StatusArrived() {
    // Keeps waiting while the VU timer is active, up to one VU interval plus 500 ms after the
    // request; after that, the lock is used as it stands.
    if (unit_ && session_.vuTimer().isActive() && timers_.nowMs() - statusAskedMs_ < LinkSession::kVuIntervalMs + 500)
        return;
    statusTimer_->stop();
    // A cancel that reaches this point goes to NextUnit, which finishes the run because stopped_
    // is set.
    if (stopped_) {
        Later([this] { NextUnit(); });
        return;
    }
    const FleetRestorePlan& p = plans_[planIds_[index_]];
    const bool found = unit_ != nullptr;
    // A missing unit is never treated as locked.
    const bool locked = found && model_.DeviceLock != 0;
    const std::string expected = p.ExpectedName(found, unitName_);
    const RestoreVerdict v = DecideRestore(found, expected, unitName_, locked, force_);
    // A refused unit counts against the run, and the next unit follows without a transfer.
    if (v != RestoreVerdict::Go) {
        Line(RestoreVerdictText(v, p.id, expected, unitName_), true);
        allOk_ = false;
        ++index_;
        Later([this] { NextUnit(); });
        return;
    }
    const StartResult started = engine_.StartRun(p.request);
    if (started != StartResult::Started) {
        SyncResult none;
        none.outcome = SyncResult::Outcome::Error;
        none.message = StartResultText(started);
        OnRunEnded(none);
    }
}

void FleetRun::OnRunEnded(const SyncResult& result) {
    // Results that arrive while no fleet run is active are ignored.
    if (!active_) return;
    // A cancelled transfer stops the run after this unit has been recorded.
    if (result.outcome == SyncResult::Outcome::Cancelled) stopped_ = true;
    if (kind_ == Kind::Backup) {
        FleetUnitRecord r = std::move(record_);
        // The unit's files are written and their failures recorded in r before r goes into the
        // manifest.
        WriteFleetUnitBackup(dir_, images_, result, result.ok(), r);
        images_.clear();
        Line(FleetBackupLine(r), false);
        for (const std::string& f : r.failed) Line("unit " + std::to_string(r.deviceId) + ": " + f, true);
        allOk_ = allOk_ && r.ok();
        manifest_.units.push_back(std::move(r));
    } else {
        // Uses the same index as the run that just ended; index_ is advanced only afterwards.
        const FleetRestorePlan& p = plans_[planIds_[index_]];
        std::string line = "unit " + std::to_string(p.id) + " (" + unitName_ + "): " + p.folder + "/";
        for (const std::string& f : p.files) line += " " + f;
        if (result.ok()) {
            Line(line + ": sent", false);
        } else {
            Line(line + ": failed", true);
            allOk_ = false;
        }
    }
    ++index_;
    Later([this] { NextUnit(); });
}

void FleetRun::Finish() {
    // The engine gets its previous handler back before anything else, so the lines and onDone
    // below run with it already restored.
    engine_.onRunEnded = chained_;
    chained_ = nullptr;
    statusTimer_->stop();
    if (stopped_) {
        Line("cancelled", true);
        allOk_ = false;
    }
    if (kind_ == Kind::Backup) {
        std::string error;
        // The record is written whole (the empty braces pass no only list) and covers just the
        // units of this run, even after a cancel.
        if (!WriteFleetRecord(dir_, manifest_, {}, &error)) {
            Line(error, true);
            allOk_ = false;
        } else {
            int failed = 0;
            // Counts every unit that has any failure.
            for (const FleetUnitRecord& r : manifest_.units) failed += r.ok() ? 0 : 1;
            Line(dir_ + "/" + kFleetManifestName + ": " + std::to_string(manifest_.units.size()) + " unit(s), " +
                     std::to_string(failed) + " failed",
                 false);
            if (const std::string noCard = FleetNoCardLine(manifest_); !noCard.empty()) Line(noCard, false);
        }
    }
    // The unit chosen before comes back; a restore asked other units for
    // their lock, so the chosen unit's status is asked again (the answer
    // sets the lock and the status bar's lock texts).
    if (selectedBefore_ >= 0 && selectedBefore_ < static_cast<int>(session_.discovery().entries().size()))
        session_.discovery().Select(selectedBefore_);
    // Status is asked again only after a restore, and only if the lock differs from before.
    if (kind_ == Kind::Restore && model_.DeviceLock != lockBefore_) session_.RequestStatus();
    // active_ is cleared before onDone, so onDone may start another run.
    active_ = false;
    if (onDone) onDone(allOk_);
}

}  // namespace qsr

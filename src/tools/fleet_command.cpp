// qsr-tool fleet: every unit of a bus at once.
//
//   fleet status   --port P [--json]
//       every unit that answers: device ID, name, version, key, lock state,
//       card present, current preset
//   fleet backup   --port P DIR
//       every unit's card presets, internal presets and current settings into
//       DIR/NN-NAME/ (as `backup` writes them) and DIR/fleet.json; a unit that
//       fails is reported and the others go on
//   fleet restore  --port P DIR [--units LIST] [--force]
//       every file checked first; each folder back to the unit of its number;
//       another name refused unless --force, a lock refused always
//   fleet firmware --port P --yes FILE.bin [--units LIST] [--keep-going]
//       each unit in turn, version before and after
//
// The bus is half-duplex: units are served one after the other over one
// search. Exit codes: 0 all went well, 1 a unit failed or was refused (or
// none answered), 2 wrong usage or bad files, 3 the port cannot be opened.

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "files/ini.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/fleet.h"
#include "sync/fleet_run.h"
#include "sync/transfer.h"
#include "tools/commands.h"
#include "tools/device_link.h"
#include "tools/model_print.h"

namespace qsr::tool {

namespace {

// Thirty minutes (1,800,000 ms): the ceiling passed to each Run and RunFirmware call, so a unit's
// whole transfer must fit in it, not just one block.
constexpr int kRunLimitMs = 30 * 60 * 1000;

// Converts to the local 8-bit encoding, used for console text and file paths; the port name is
// taken with toStdString instead.
std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// ---------------------------------------------------------------------------
// command line
// ---------------------------------------------------------------------------

struct Common {
    // Filled from --port, --log and --verbose, then handed whole to the DeviceLink each
    // sub-command builds.
    DeviceLinkOptions link;
    std::set<int> units;  // --units; empty = all
    // Set before parsing, so even a parse error names the sub-command, and it also names the
    // DeviceLink.
    std::string command;  // "fleet backup"
};

// Parses the options every sub-command shares (--port, --log, --verbose and,
// where added, --units); false with the exit code when the command must stop.
bool ParseFleet(QCommandLineParser& parser, const QStringList& args, const char* sub, bool withUnits, Common& c,
                int& exitCode) {
    // The command name is fixed before anything can fail, since every message below prints it.
    c.command = std::string("fleet ") + sub;
    parser.addHelpOption();
    parser.addOption({"port", "Serial device path or COMn of the bus.", "PORT"});
    parser.addOption({"log", "Write the communication log to FILE.", "FILE"});
    parser.addOption({"verbose", "Print the communication log to stderr."});
    if (withUnits) parser.addOption({"units", "Only these device IDs, e.g. 1,3 or 2-5.", "LIST"});
    // Preset to bad usage so each early false return below reports it without setting it again;
    // only help and success overwrite it.
    exitCode = kExitBadUsage;
    // parse (not process) returns false on an unknown option or missing value instead of ending
    // the program, so the message and exit code stay under this function's control.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool %s: %s\n", c.command.c_str(), Local(parser.errorText()).c_str());
        return false;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        exitCode = kExitOk;
        return false;
    }
    // The port keeps toStdString (UTF-8), unlike the log path, which goes through Local.
    c.link.port = parser.value("port").toStdString();
    if (c.link.port.empty()) {
        std::fprintf(stderr, "qsr-tool %s: --port PORT is required (a device path or COMn)\n", c.command.c_str());
        return false;
    }
    c.link.logFile = Local(parser.value("log"));
    // The log file is opened for append and closed at once, only to fail here with the system's
    // reason before any bus traffic; existing contents are not truncated.
    if (!c.link.logFile.empty()) {
        std::FILE* f = std::fopen(c.link.logFile.c_str(), "a");
        if (!f) {
            std::fprintf(stderr, "qsr-tool %s: --log %s: %s\n", c.command.c_str(), c.link.logFile.c_str(),
                         std::strerror(errno));
            return false;
        }
        std::fclose(f);
    }
    c.link.verbose = parser.isSet("verbose");
    // A set, so a list like 1,1,2 collapses to {1,2} and later loops visit IDs in ascending order.
    if (withUnits && parser.isSet("units")) {
        std::string why;
        const auto list = ParseUnitList(parser.value("units").toStdString(), &why);
        if (!list) {
            std::fprintf(stderr, "qsr-tool %s: --units: %s\n", c.command.c_str(), why.c_str());
            return false;
        }
        c.units = *list;
    }
    // Reset to OK only here, on the one path that returns true.
    exitCode = kExitOk;
    return true;
}

// ---------------------------------------------------------------------------
// the units on the bus
// ---------------------------------------------------------------------------

using Unit = FleetUnit;

// When twice is given it receives the device IDs that answered the search more than once.
std::vector<Unit> UnitsOnBus(DeviceLink& link, std::vector<int>* twice = nullptr) {
    return FleetUnitsFound(link.session().discovery(), twice);
}

// Each duplicate ID becomes an error line; backup and firmware also count any as a failure through
// twice.empty(), while status and restore only report them.
void ReportTwice(DeviceLink& link, const std::vector<int>& twice) {
    for (int id : twice) link.Error(FleetTwiceText(id));
}

// Makes the unit current and asks for its status; false when no status came.
bool SelectUnit(DeviceLink& link, const Unit& u) {
    // DeviceLock is cleared before the request, so when no status arrives the model shows no lock
    // instead of the previous unit's value.
    link.session().discovery().Select(u.entry);
    link.model().DeviceLock = 0;
    return link.RefreshStatus();
}

std::string LockText(int lock) {
    // Only the two lock bits count: both give "page+global", one gives its own name, neither gives
    // "none".
    const bool page = lock & LOCK_PAGE, global = lock & LOCK_GLOBAL;
    return page && global ? "page+global" : page ? "page" : global ? "global" : "none";
}

// A search again, on the same port (after firmware updates).
void SearchAgain(DeviceLink& link, int searchMs) {
    Discovery& d = link.session().discovery();
    // Choosing the same port number starts a new search; events are pumped until the search is
    // over and its timeout timer idle, for at most searchMs plus 5 s.
    d.ChoosePort(link.portNumber());
    link.RunUntil([&] { return !d.searching() && !d.timeoutTimer().isActive(); }, searchMs + 5000);
}

// Answers the engine's questions without printing them (status probes).
void QuietQuestions(DeviceLink& link) {
    // Picks from the offered buttons in the order Ok, Abort, Cancel; for {Cancel, Abort} it
    // answers Abort, and with none of them None.
    link.prompter().answer = [](const std::string&, std::initializer_list<Button> buttons) {
        for (Button want : {Button::Ok, Button::Abort, Button::Cancel})
            if (std::find(buttons.begin(), buttons.end(), want) != buttons.end()) return want;
        return Button::None;
    };
}

// ---------------------------------------------------------------------------
// status
// ---------------------------------------------------------------------------

// Whether the unit has card presets: it is asked for them, and the transfer
// is ended as soon as its first block is in. 1 yes, 0 no, -1 unknown.
int ProbeCard(DeviceLink& link) {
    SyncEngine& e = link.engine();
    bool ended = false;
    SyncResult result;
    // The callback captures this function's locals by reference; it is cleared at the end before
    // they go out of scope.
    e.onRunEnded = [&](const SyncResult& r) {
        ended = true;
        result = r;
    };
    int answer = -1;
    // When the run does not start the answer stays -1.
    if (e.StartRun(SyncEngine::ToPcRun(kDataSetCard)) == StartResult::Started) {
        // Waits until the run ends or a first block has been numbered, at most the engine's
        // transfer timeout plus 3 s.
        link.RunUntil([&] { return ended || e.receiveRecord().blockNumber > 0; },
                      SyncEngine::kTransferTimeoutMs + 3000);
        // Still running: a numbered block means card data began to arrive (1), otherwise the wait
        // timed out (-1); the transfer is then cancelled and given up to 2 s to end so the engine
        // is idle for the next run.
        if (!ended) {
            answer = e.receiveRecord().blockNumber > 0 ? 1 : -1;
            e.CancelTransfer();
            link.RunUntil([&] { return ended; }, 2000);
        } else if (result.noCard) {
            answer = 0;
        } else if (result.received & kDataSetCard) {
            answer = 1;
        }
    }
    // Cleared so later runs do not call into a lambda whose captured locals are gone.
    e.onRunEnded = nullptr;
    return answer;
}

// known stays false when the current settings could not be fetched or parsed; number is one-based.
struct PresetInfo {
    bool known = false;
    std::string bank;
    int number = 0;
    std::string name;
};

// The current preset as the unit's current settings name it.
PresetInfo ProbePreset(DeviceLink& link) {
    PresetInfo p;
    // Only the current settings data set is pulled; its bytes land in images under that key.
    if (!link.Run(SyncEngine::ToPcRun(kDataSetCurrent), kRunLimitMs)) return p;
    const auto it = link.images().find(kDataSetCurrent);
    if (it == link.images().end()) return p;
    // A separate Model and Banks take the parse, so link.model() keeps its status values.
    Model m;
    Banks banks(m);
    if (ParseChunkBytes(it->second, kKindSet, kTargetDeviceWords, banks) != kErrNone) return p;
    p.known = true;
    // Any bank other than the card one is shown as Internal.
    p.bank = banks.current.bank == kBankCard ? "Card" : "Internal";
    // Stored zero-based: a stored 0 prints as preset 1.
    p.number = banks.current.number + 1;
    p.name = TrimUnitName(NameFieldText(banks.current.name));
    return p;
}

int Status(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists every unit on the bus, one line each: device ID, name, version, key, lock state, whether a card "
        "with presets is present, and the current preset (bank, number, name) as the unit's current settings tell.");
    parser.addOption({"json", "Write JSON instead of text."});
    Common c;
    int code = 0;
    if (!ParseFleet(parser, args, "status", false, c, code)) return code;
    const bool json = parser.isSet("json");
    DeviceLink link(c.command, c.link);
    // Progress is off so stdout carries only the listing, which keeps the JSON form readable by
    // other programs.
    link.progress().setEnabled(false);
    // The probes below run engine transfers; their questions are answered without output or
    // waiting.
    QuietQuestions(link);
    // A non-zero result of the search is already the exit code and is returned as is.
    if (const int rc = link.Search()) return rc;
    std::vector<int> twice;
    const std::vector<Unit> units = UnitsOnBus(link, &twice);
    ReportTwice(link, twice);
    // With no units the JSON is still a whole object with an empty list.
    if (units.empty()) {
        std::fprintf(stderr, "Could not connect to QSR4800.\n");
        if (json) std::printf("{\"port\": %s, \"units\": []}\n", Json(c.link.port).c_str());
        return kExitDevice;
    }
    // The JSON is written piece by piece: the opening here, a comma before each unit after the
    // first, the closing after the loop.
    if (json) std::printf("{\"port\": %s, \"units\": [", Json(c.link.port).c_str());
    bool first = true;
    for (const Unit& u : units) {
        // A unit that gives no status is still listed but gets no probes: lock "?", card unknown,
        // preset unknown.
        const bool answered = SelectUnit(link, u);
        const std::string lock = answered ? LockText(link.model().DeviceLock) : "?";
        const int card = answered ? ProbeCard(link) : -1;
        const PresetInfo preset = answered ? ProbePreset(link) : PresetInfo{};
        // The version comes from the search record, not from the status reply.
        const std::string version = wire::VersionText(u.record.id);
        if (json) {
            std::printf("%s\n  {\"device\": %d, \"name\": %s, \"version\": %s, \"key\": %s, \"status\": %s, "
                        "\"lock\": %s, \"card\": %s, \"preset\": ",
                        first ? "" : ",", u.id(), Json(u.name()).c_str(), Json(version).c_str(),
                        Json(u.record.dev).c_str(), answered ? "true" : "false",
                        answered ? Json(lock).c_str() : "null", card < 0 ? "null" : card ? "true" : "false");
            if (preset.known)
                std::printf("{\"bank\": %s, \"number\": %d, \"name\": %s}}", Json(preset.bank).c_str(), preset.number,
                            Json(preset.name).c_str());
            else
                std::printf("null}");
        } else {
            std::string presetText = preset.known ? preset.bank + " " + std::to_string(preset.number) + " \"" +
                                                        preset.name + "\""
                                                  : "?";
            // Pad counts characters, so names with UTF-8 letters still line up in the 16-wide
            // column.
            std::printf("%2d  %s %-6s  %-13s  lock %-11s  card %-3s  preset %s%s\n", u.id(), Pad(u.name(), 16).c_str(),
                        version.c_str(), u.record.dev.c_str(), lock.c_str(),
                        card < 0 ? "?" : card ? "yes" : "no", presetText.c_str(),
                        answered ? "" : "  (no status reply)");
        }
        // Flushed after each unit so lines appear as each unit's probes finish.
        std::fflush(stdout);
        first = false;
    }
    if (json) std::printf("\n]}\n");
    // Success even when some units gave no status reply; those are marked in the output.
    return kExitOk;
}

// ---------------------------------------------------------------------------
// backup
// ---------------------------------------------------------------------------

std::string NowIso() { return FleetNowIso(); }


int Backup(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Backs up every unit on the bus: its card presets, internal presets and current settings into DIR/NN-NAME/ "
        "(card.qsr, internal.qsr, current.xpc, as 'backup' writes them), and DIR/fleet.json with the units, their "
        "versions, the date and what failed. A unit that fails (no card, silent, bad data) is reported and the "
        "others go on; the exit code is 0 only when every unit was backed up whole.");
    parser.addPositionalArgument("DIR", "The folder to write to (made if missing).");
    parser.addOption({"timing", "Print the time from the first request to the last block against the time all "
                                "units' bytes need on a 38400 baud line."});
    Common c;
    int code = 0;
    if (!ParseFleet(parser, args, "backup", true, c, code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool fleet backup: exactly one DIR is needed\n");
        return kExitBadUsage;
    }
    const QString dirArg = parser.positionalArguments()[0];
    // mkpath also succeeds when the folder exists.
    if (!QDir().mkpath(dirArg)) {
        std::fprintf(stderr, "qsr-tool fleet backup: %s: cannot make the folder\n", Local(dirArg).c_str());
        return kExitDevice;
    }
    // QDir normalises the path's separators before it is joined to file names.
    const std::string dir = Local(QDir(dirArg).path());

    DeviceLink link(c.command, c.link);
    if (const int rc = link.Search()) return rc;
    std::vector<int> twice;
    std::vector<Unit> units = UnitsOnBus(link, &twice);
    ReportTwice(link, twice);
    // Requested IDs that did not answer are reported, then the list is narrowed to the requested
    // units.
    if (!c.units.empty()) {
        for (int id : c.units)
            if (std::none_of(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; }))
                link.Error("unit " + std::to_string(id) + " did not answer");
        std::erase_if(units, [&](const Unit& u) { return !c.units.count(u.id()); });
    }
    FleetManifest manifest;
    manifest.date = NowIso();
    manifest.port = c.link.port;
    bool allOk = twice.empty();
    // For example --units 1,3 with only unit 1 answering: 2 against 1, so the run cannot count as
    // whole.
    if (!c.units.empty() && units.size() != c.units.size()) allOk = false;
    if (units.empty()) {
        std::fprintf(stderr, "Could not connect to QSR4800.\n");
        allOk = false;
    }
    // One bar for the whole bus: unit i of n, the data set under way, the
    // bytes of this unit so far, and the share of the whole run done.
    int64_t bytesBefore = 0;
    size_t unitIndex = 0;
    link.progress().oneLine = true;
    // Bytes received for this unit alone: the running total minus its value when the unit began.
    link.progress().detail = [&] {
        return "  " + std::to_string(link.counter().bytesIn - bytesBefore) + " bytes";
    };
    // Each unit is three phases of 100: card 0, internal 1, the rest 2. With 2 units, the second
    // in its internal phase at 50 %: (300 + 150) / 6 = 75. Only called while units is non-empty.
    link.progress().overall = [&](int percent) {
        const int phase = link.engine().uploadPhase();
        const int done = phase == kDataSetCard ? 0 : phase == kDataSetInternal ? 1 : 2;
        return static_cast<int>((unitIndex * 300 + static_cast<size_t>(done * 100 + percent)) / (3 * units.size()));
    };
    // Reset after the search, so the byte counts and timing cover only the backup transfers.
    link.counter().reset();
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        FleetUnitRecord r = FleetRecordOf(u);
        link.progress().prefix = "Unit " + std::to_string(i + 1) + " of " + std::to_string(units.size()) + " (" +
                                 std::to_string(u.id()) + " " + u.name() + "): ";
        // Both are set before Run because the progress lambdas read them during it.
        bytesBefore = link.counter().bytesIn;
        unitIndex = i;
        link.session().discovery().Select(u.entry);
        // One run pulls every data set; a failed run does not stop the loop, and
        // WriteFleetUnitBackup writes whatever arrived and records what failed in r.
        const bool ok = link.Run(SyncEngine::ToPcRun(kDataSetAll), kRunLimitMs);
        WriteFleetUnitBackup(dir, link.images(), link.result(), ok, r);
        link.progress().finish();
        link.Say(FleetBackupLine(r));
        for (const std::string& f : r.failed) link.Error("unit " + std::to_string(r.deviceId) + ": " + f);
        allOk = allOk && r.ok();
        manifest.units.push_back(std::move(r));
    }
    // The progress callbacks capture this function's locals, so they are removed before it
    // returns.
    link.progress().prefix.clear();
    link.progress().detail = nullptr;
    link.progress().overall = nullptr;
    if (parser.isSet("timing")) {
        // The bus is half-duplex: the least a fleet backup can take is the
        // time all its bytes, both ways, need on the line (10 bits a byte).
        const LineCounter& k = link.counter();
        // 10 bits a byte on the line; 100,000 bytes at 38400 baud need 100000 × 10 × 1000 / 38400
        // ≈ 26042 ms.
        constexpr int kBaud = 38400;
        const int64_t bytes = k.bytesOut + k.bytesIn;
        const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / kBaud;
        // Zero when no request or no block was timed, which also makes the ratio 0.
        const int64_t tookMs = k.firstOutMs >= 0 && k.lastInMs >= k.firstOutMs ? k.lastInMs - k.firstOutMs : 0;
        std::fprintf(stderr,
                     "timing: %zu unit(s), %lld ms from the first request to the last block; %lld bytes on the line "
                     "(%lld out, %lld in) need %.0f ms at %d baud; ratio %.3f\n",
                     units.size(), static_cast<long long>(tookMs), static_cast<long long>(bytes),
                     static_cast<long long>(k.bytesOut), static_cast<long long>(k.bytesIn), wireMs, kBaud,
                     wireMs > 0 ? static_cast<double>(tookMs) / wireMs : 0.0);
    }
    const std::string manifestPath = dir + "/" + kFleetManifestName;
    std::string why;
    // The manifest is written even when units failed, since it records those failures; only
    // failing to write it ends the command here.
    if (!WriteFleetRecord(dir, manifest, c.units, &why)) {
        link.Error(why);
        return kExitDevice;
    }
    int failed = 0;
    // Counts only units that were tried; silent or filtered ones are not in the manifest.
    for (const FleetUnitRecord& r : manifest.units) failed += r.ok() ? 0 : 1;
    link.Say(manifestPath + ": " + std::to_string(manifest.units.size()) + " unit(s), " + std::to_string(failed) +
             " failed");
    return allOk ? kExitOk : kExitDevice;
}

// ---------------------------------------------------------------------------
// restore
// ---------------------------------------------------------------------------

int Restore(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Restores a fleet backup: each DIR/NN-NAME/ goes back to the unit with device ID NN (its card.qsr, "
        "internal.qsr and current.xpc, whichever are there). Every file is checked before anything is sent. A unit "
        "whose name differs from the backup's is refused unless --force; a locked unit is refused always; units "
        "that do not answer are reported.");
    parser.addPositionalArgument("DIR", "The folder of a fleet backup.");
    parser.addOption({"force", "Restore also to units whose name differs from the backup's."});
    Common c;
    int code = 0;
    if (!ParseFleet(parser, args, "restore", true, c, code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool fleet restore: exactly one DIR is needed\n");
        return kExitBadUsage;
    }
    const bool force = parser.isSet("force");
    const QDir qdir(parser.positionalArguments()[0]);
    const std::string dir = Local(qdir.path());
    // Problems with the folder or its files end with the bad-usage code, before the port is
    // opened.
    auto fail = [&](const std::string& text) {
        std::fprintf(stderr, "qsr-tool fleet restore: %s\n", text.c_str());
        return kExitBadUsage;
    };
    // Every folder and every file checked before anything is sent.
    std::map<int, FleetRestorePlan> plans;
    std::string why;
    // Every folder and file is read and checked here; any problem stops the command with nothing
    // sent.
    if (!PlanFleetRestore(dir, c.units, plans, &why)) return fail(why);
    bool allOk = true;
    // A requested unit without a folder is reported and counts as a failure, but the others still
    // go ahead.
    for (int id : c.units)
        if (!plans.count(id)) {
            std::fprintf(stderr, "qsr-tool fleet restore: %s: no folder for unit %d\n", dir.c_str(), id);
            allOk = false;
        }
    if (plans.empty()) return fail(dir + ": no unit folders (NN-NAME) to restore");

    DeviceLink link(c.command, c.link);
    if (const int rc = link.Search()) return rc;
    std::vector<int> twice;
    const std::vector<Unit> units = UnitsOnBus(link, &twice);
    ReportTwice(link, twice);
    // n counts every plan, refused ones too, so "Unit n of m" follows folder order.
    size_t n = 0;
    // The map is ordered by device ID, so units are restored in ascending ID order.
    for (auto& [id, p] : plans) {
        ++n;
        const auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; });
        const bool found = it != units.end();
        std::string unitName = found ? it->name() : std::string();
        // Without a record of the names, the folder's own name is compared.
        const std::string expected = p.ExpectedName(found, unitName);
        bool locked = false;
        if (found) {
            // The status reply's success is not checked; the lock is read from the model after the
            // request.
            SelectUnit(link, *it);
            locked = link.model().DeviceLock != 0;
        }
        // Any verdict other than Go is reported as an error and the unit skipped.
        const RestoreVerdict v = DecideRestore(found, expected, unitName, locked, force);
        if (v != RestoreVerdict::Go) {
            link.Error(RestoreVerdictText(v, id, expected, unitName));
            allOk = false;
            continue;
        }
        link.progress().prefix = "Unit " + std::to_string(n) + " of " + std::to_string(plans.size()) + " (" +
                                 std::to_string(id) + " " + unitName + "): ";
        // The plan's request carries only the data sets whose files are in the folder.
        const bool ok = link.Run(p.request, kRunLimitMs);
        link.progress().finish();
        std::string line = "unit " + std::to_string(id) + " (" + unitName + "): " + p.folder + "/";
        for (const std::string& f : p.files) line += " " + f;
        if (ok) {
            link.Say(line + ": sent");
        } else {
            link.Error(line + ": failed");
            allOk = false;
        }
    }
    link.progress().prefix.clear();
    return allOk ? kExitOk : kExitDevice;
}

// ---------------------------------------------------------------------------
// firmware
// ---------------------------------------------------------------------------

int Firmware(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Sends a new program (*.bin) to every unit on the bus (or those of --units), one after the other, with each "
        "unit's version before and after. Stops at the first unit that fails unless --keep-going. This overwrites "
        "the units' program: --yes confirms it.");
    parser.addPositionalArgument("FILE", "The program file (*.bin).");
    parser.addOption({"yes", "Confirm that the units' program is to be overwritten."});
    parser.addOption({"keep-going", "Go on with the next unit after one failed."});
    Common c;
    int code = 0;
    if (!ParseFleet(parser, args, "firmware", true, c, code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool fleet firmware: exactly one FILE is needed\n");
        return kExitBadUsage;
    }
    const std::string path = Local(parser.positionalArguments()[0]);
    std::vector<uint8_t> image;
    std::string error;
    // The file name's kind is checked before any bytes are read; a wrong kind ends the command
    // without the --yes check.
    if (KindOfFileName(path) != kKindFirmware) {
        std::fprintf(stderr, "qsr-tool fleet firmware: %s: %s (not a *.bin program file)\n", path.c_str(),
                     FileErrorText(0, kErrIllegal, 1).c_str());
        return kExitDevice;
    }
    // An empty file is refused too; "empty" is printed when the read itself gave no error.
    if (!ReadFileBytes(path, image, error) || image.empty()) {
        std::fprintf(stderr, "qsr-tool fleet firmware: %s: %s\n", path.c_str(),
                     image.empty() && error.empty() ? "empty" : error.c_str());
        return kExitDevice;
    }
    // Checked after the file, so a bad file is reported even without --yes.
    if (!parser.isSet("yes")) {
        std::fprintf(stderr, "qsr-tool fleet firmware: this will overwrite every QSR4800 with a new program; add "
                             "--yes to go ahead\n");
        return kExitBadUsage;
    }
    const bool keepGoing = parser.isSet("keep-going");
    DeviceLink link(c.command, c.link);
    if (const int rc = link.Search()) return rc;
    std::vector<int> twice;
    std::vector<Unit> units = UnitsOnBus(link, &twice);
    ReportTwice(link, twice);
    bool allOk = twice.empty();
    if (!c.units.empty()) {
        for (int id : c.units)
            if (std::none_of(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; })) {
                link.Error("unit " + std::to_string(id) + " did not answer");
                allOk = false;
            }
        std::erase_if(units, [&](const Unit& u) { return !c.units.count(u.id()); });
    }
    if (units.empty()) {
        std::fprintf(stderr, "Could not connect to QSR4800.\n");
        return kExitDevice;
    }
    // Pointers into units, which is not changed after this point, so they stay valid for the
    // report below.
    std::vector<const Unit*> updated;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        link.progress().prefix = "Unit " + std::to_string(i + 1) + " of " + std::to_string(units.size()) + " (" +
                                 std::to_string(u.id()) + " " + u.name() + "): ";
        link.session().discovery().Select(u.entry);
        // The version before comes from the search that found the unit.
        const std::string before = wire::VersionText(u.record.id);
        // The whole image goes to each unit in turn.
        const bool ok = link.RunFirmware(image, path, kRunLimitMs);
        link.progress().finish();
        if (ok) {
            link.Say("unit " + std::to_string(u.id()) + " (" + u.name() + "): " + before + ": sent");
            updated.push_back(&u);
            continue;
        }
        link.Error("unit " + std::to_string(u.id()) + " (" + u.name() + "): " + before + ": failed");
        allOk = false;
        // Without --keep-going the first failure stops the loop; the note is printed only when
        // units remain.
        if (!keepGoing) {
            if (i + 1 < units.size()) link.Error("stopped; the units after it were left alone (--keep-going goes on)");
            break;
        }
    }
    link.progress().prefix.clear();
    // The versions after: one more search of the bus.
    if (!updated.empty()) {
        SearchAgain(link, c.link.searchMs);
        const std::vector<Unit> after = UnitsOnBus(link);
        for (const Unit* u : updated) {
            const auto it = std::find_if(after.begin(), after.end(), [&](const Unit& a) { return a.id() == u->id(); });
            link.Say("unit " + std::to_string(u->id()) + " (" + u->name() + "): " + wire::VersionText(u->record.id) +
                     " -> " + (it != after.end() ? wire::VersionText(it->record.id) : std::string("no answer")));
        }
    }
    return allOk ? kExitOk : kExitDevice;
}

// ---------------------------------------------------------------------------

int Fleet(const QStringList& args) {
    // args[0] is "qsr-tool fleet"; value() gives an empty string when no sub-command follows.
    const QString sub = args.value(1);
    QStringList rest = args.mid(2);
    // QCommandLineParser::parse skips the first argument as the program name, so the sub-command's
    // arguments must start with one.
    rest.prepend(args.value(0) + " " + sub);
    if (sub == "status") return Status(rest);
    if (sub == "backup") return Backup(rest);
    if (sub == "restore") return Restore(rest);
    if (sub == "firmware") return Firmware(rest);
    // help, -h, --help or nothing print the usage; anything else is unknown and gets an error line
    // before it on stderr.
    const bool help = sub.isEmpty() || sub == "--help" || sub == "-h" || sub == "help";
    std::fprintf(help ? stdout : stderr,
                 "%sUsage: qsr-tool fleet status|backup|restore|firmware --port PORT ...\n"
                 "  status   [--json]                              every unit on the bus, one line each\n"
                 "  backup   DIR [--units LIST]                    every unit into DIR/NN-NAME/ + DIR/fleet.json\n"
                 "  restore  DIR [--units LIST] [--force]          each folder back to the unit of its number\n"
                 "  firmware --yes FILE.bin [--units LIST] [--keep-going]   new program for each unit\n"
                 "'qsr-tool fleet SUBCOMMAND --help' tells more.\n",
                 help ? "" : ("qsr-tool fleet: unknown sub-command '" + Local(sub) + "'\n").c_str());
    // An explicit help request exits OK; no sub-command at all or an unknown one is bad usage.
    return help && !sub.isEmpty() ? kExitOk : kExitBadUsage;
}

// Built during static initialisation, so "fleet" is in the command registry before main looks it
// up.
const CommandRegistration reg("fleet",
                              "fleet status|backup|restore|firmware --port P ...   every unit of the bus at once",
                              &Fleet);

}  // namespace

}  // namespace qsr::tool

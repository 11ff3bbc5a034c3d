// qsr-tool commands that move whole data sets between a unit and files:
//
//   backup DIR       card bank, internal bank and current settings as the
//                    unit sends them: DIR/card.qsr, internal.qsr, current.xpc
//   restore [--card F] [--internal F] [--set F]
//                    every file checked first, then sent in the order of a
//                    synchronisation run (card, internal, current) with its
//                    pauses; a locked unit refuses and nothing is sent
//   firmware --yes FILE.bin
//                    a new program for the unit
//
// All take --port, --device, --log and --verbose (device_link.h). The
// live forms of `dump` and `set` are here too (live_commands.h).

#include <QCommandLineParser>
#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "files/ini.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "tools/commands.h"
#include "tools/device_link.h"
#include "tools/live_commands.h"
#include "tools/model_print.h"

namespace qsr::tool {

namespace {

// A whole run never takes this long; the engine's own time-outs end it
// much sooner when the unit falls silent.
constexpr int kRunLimitMs = 30 * 60 * 1000;
// The editor's main tick: after linking, its first batch of edits goes out on
// the next tick, so a unit has had that long to take the link mode.
constexpr int kSendTickMs = 120;

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

bool ParseCommon(QCommandLineParser& parser, const QStringList& args, const char* command, int& exitCode) {
    parser.addHelpOption();
    AddDeviceLinkOptions(parser);
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool %s: %s\n", command, Local(parser.errorText()).c_str());
        exitCode = kExitBadUsage;
        return false;
    }
    if (parser.isSet("help")) {
        // The parser names the whole program; name the command instead.
        QString help = parser.helpText();
        const qsizetype eol = help.indexOf('\n');
        if (help.startsWith("Usage:") && eol > 0) help.replace(0, eol, "Usage: " + args.value(0) + " [options]" +
                                                                            help.mid(0, eol).section("[options]", 1));
        std::printf("%s", Local(help).c_str());
        exitCode = kExitOk;
        return false;
    }
    return true;
}

// Timing of a transfer on the line: from the first request to the last
// block, against the time the bytes need on a line of `baud` (10 bits a byte;
// the bus is half-duplex, so both directions share it).
void PrintTiming(const LineCounter& c, int baud) {
    const int64_t bytes = c.bytesOut + c.bytesIn;
    const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
    const int64_t tookMs = c.firstOutMs >= 0 && c.lastInMs >= c.firstOutMs ? c.lastInMs - c.firstOutMs : 0;
    // Our own requests leave at once on a pseudo-terminal; the unit's bytes
    // alone give the stricter figure.
    const double inMs = static_cast<double>(c.bytesIn) * 10.0 * 1000.0 / baud;
    std::fprintf(stderr,
                 "timing: %lld ms from the first request to the last block; %lld bytes on the line (%lld out, %lld "
                 "in) need %.0f ms at %d baud; ratio %.3f (the unit's bytes alone: %.0f ms, ratio %.3f)\n",
                 static_cast<long long>(tookMs), static_cast<long long>(bytes), static_cast<long long>(c.bytesOut),
                 static_cast<long long>(c.bytesIn), wireMs, baud, wireMs > 0 ? tookMs / wireMs : 0.0, inMs,
                 inMs > 0 ? tookMs / inMs : 0.0);
}

// ---------------------------------------------------------------------------
// backup
// ---------------------------------------------------------------------------

int Backup(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Pulls the card presets, the internal presets and the current settings of a unit and writes them, byte for "
        "byte as received, as DIR/card.qsr, DIR/internal.qsr and DIR/current.xpc. A unit without card presets "
        "says \"No Card Presets Found\" and the rest goes on. A data set that arrives damaged is not written and "
        "the rest goes on; the exit code is then 1.");
    parser.addPositionalArgument("DIR", "The folder to write to (made if missing).");
    parser.addOption({"timing", "Print the transfer time against the time its bytes need on a 38400 baud line."});
    parser.addOption({"trace",
                      "Write one line per message of the transfer to FILE: out (written) or in (read), the command, "
                      "the length and the CLOCK_MONOTONIC microseconds of its first and last byte.",
                      "FILE"});
    int code = 0;
    if (!ParseCommon(parser, args, "backup", code)) return code;
    DeviceLinkOptions o;
    if (!ReadDeviceLinkOptions(parser, "backup", o, code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool backup: exactly one DIR is needed\n");
        return kExitBadUsage;
    }
    const QString dirArg = parser.positionalArguments()[0];
    if (!QDir().mkpath(dirArg)) {
        std::fprintf(stderr, "qsr-tool backup: %s: cannot make the folder\n", Local(dirArg).c_str());
        return kExitDevice;
    }
    const std::string dir = Local(QDir(dirArg).path());

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, &std::fclose);
    if (parser.isSet("trace")) {
        const std::string path = Local(parser.value("trace"));
        trace.reset(std::fopen(path.c_str(), "w"));
        if (!trace) {
            std::fprintf(stderr, "qsr-tool backup: --trace %s: %s\n", path.c_str(), std::strerror(errno));
            return kExitBadUsage;
        }
        std::setvbuf(trace.get(), nullptr, _IOLBF, 0);  // followable live, nothing lost to a kill
    }

    DeviceLink link("backup", o);
    if (const int rc = link.Connect()) return rc;
    link.counter().reset();
    if (trace) link.setTrace([f = trace.get()](const std::string& line) { std::fprintf(f, "%s\n", line.c_str()); });
    const bool ok = link.Run(SyncEngine::ToPcRun(kDataSetAll), kRunLimitMs);
    if (parser.isSet("timing")) PrintTiming(link.counter(), 38400);

    // What arrived whole and parsed is written, also when a later data set
    // failed.
    struct Out {
        int bit;
        const char* name;
    };
    int rc = ok ? kExitOk : kExitDevice;
    for (const Out& out : {Out{kDataSetCard, "card.qsr"}, Out{kDataSetInternal, "internal.qsr"},
                           Out{kDataSetCurrent, "current.xpc"}}) {
        const auto it = link.images().find(out.bit);
        if (it == link.images().end() || !(link.result().received & out.bit)) continue;
        const std::string path = dir + "/" + out.name;
        const WriteResult w = WriteFileSafely(path, it->second.data(), it->second.size());
        if (w != WriteResult::Ok) {
            link.Error(path + ": " + FileErrorText(0, w == WriteResult::Short ? kErrShort : kErrCreate, 1));
            rc = kExitDevice;
            continue;
        }
        link.Say(path + ": " + std::to_string(it->second.size()) + " bytes");
    }
    for (const Out& out : {Out{kDataSetCard, "card.qsr"}, Out{kDataSetInternal, "internal.qsr"},
                           Out{kDataSetCurrent, "current.xpc"}}) {
        if (!(link.result().failed & out.bit)) continue;
        link.Error(dir + "/" + out.name + ": not written: " + FileErrorText(1, kErrIllegal, 0));
        rc = kExitDevice;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// restore
// ---------------------------------------------------------------------------

int Restore(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Sends preset and set files to a unit: the card presets, the internal presets and the current settings, in "
        "this order and with the pauses of a synchronisation run. Every file is checked before the first byte "
        "leaves; a locked unit refuses and nothing is sent. The unit does not acknowledge: \"sent\" means the last "
        "block went out. The exit code is 0 only when every file given was sent.");
    parser.addOption({"card", "Preset file (*.qsr) for the card presets.", "FILE"});
    parser.addOption({"internal", "Preset file (*.qsr) for the internal presets.", "FILE"});
    parser.addOption({"set", "Set file (*.xpc) for the current settings.", "FILE"});
    int code = 0;
    if (!ParseCommon(parser, args, "restore", code)) return code;
    DeviceLinkOptions o;
    if (!ReadDeviceLinkOptions(parser, "restore", o, code)) return code;
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "qsr-tool restore: unexpected argument '%s'\n",
                     Local(parser.positionalArguments().first()).c_str());
        return kExitBadUsage;
    }
    struct In {
        const char* option;
        int bit;
        int kind;
        int target;  // the bank a preset file is checked into
    };
    SyncEngine::RunRequest request = SyncEngine::StoreDialogRun(0);
    std::map<int, std::string> names;
    for (const In& in : {In{"card", kDataSetCard, kKindPresetBank, kTargetDisk},
                         In{"internal", kDataSetInternal, kKindPresetBank, kTargetNoSync},
                         In{"set", kDataSetCurrent, kKindSet, kTargetNoSync}}) {
        if (!parser.isSet(in.option)) continue;
        const std::string path = Local(parser.value(in.option));
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadFileBytes(path, bytes, error)) {
            std::fprintf(stderr, "qsr-tool restore: %s: %s\n", path.c_str(), error.c_str());
            return kExitDevice;
        }
        // The file's kind by its extension, where it has one of ours, and
        // always by its content: the chunk must parse as that kind.
        const int byName = KindOfFileName(path);
        int err = byName >= 0 && byName != in.kind ? kErrIllegal : kErrNone;
        if (err == kErrNone) {
            Model scratch;
            Banks banks(scratch);
            err = ParseChunkBytes(bytes, in.kind, in.target, banks);
        }
        if (err != kErrNone) {
            std::fprintf(stderr, "qsr-tool restore: %s: %s (--%s wants a %s)\n", path.c_str(),
                         FileErrorText(0, err, 0).c_str(), in.option,
                         in.kind == kKindSet ? "set file (*.xpc)" : "preset file (*.qsr)");
            return kExitDevice;
        }
        request.dataSets |= in.bit;
        request.images[in.bit] = std::move(bytes);
        names[in.bit] = path;
    }
    if (request.dataSets == 0) {
        std::fprintf(stderr, "qsr-tool restore: nothing to send; give --card, --internal and/or --set\n");
        return kExitBadUsage;
    }

    DeviceLink link("restore", o);
    if (const int rc = link.Connect()) return rc;
    const bool ok = link.Run(request, kRunLimitMs);
    int rc = ok ? kExitOk : kExitDevice;
    for (const auto& [bit, path] : names) {
        if (link.result().sent & bit) {
            link.Say(path + ": sent");
        } else {
            link.Error(path + ": not sent");
            rc = kExitDevice;
        }
    }
    return rc;
}

// ---------------------------------------------------------------------------
// firmware
// ---------------------------------------------------------------------------

int Firmware(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Sends a new program (*.bin) to a unit. This overwrites the unit's program: --yes confirms it. Restart the "
        "unit afterwards.");
    parser.addPositionalArgument("FILE", "The program file (*.bin).");
    parser.addOption({"yes", "Confirm that the unit's program is to be overwritten."});
    int code = 0;
    if (!ParseCommon(parser, args, "firmware", code)) return code;
    DeviceLinkOptions o;
    if (!ReadDeviceLinkOptions(parser, "firmware", o, code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool firmware: exactly one FILE is needed\n");
        return kExitBadUsage;
    }
    const std::string path = Local(parser.positionalArguments()[0]);
    // Refused before anything is sent: another kind of file, or nothing in it.
    std::vector<uint8_t> image;
    std::string error;
    if (KindOfFileName(path) != kKindFirmware) {
        std::fprintf(stderr, "qsr-tool firmware: %s: %s (not a *.bin program file)\n", path.c_str(),
                     FileErrorText(0, kErrIllegal, 1).c_str());
        return kExitDevice;
    }
    if (!ReadFileBytes(path, image, error)) {
        std::fprintf(stderr, "qsr-tool firmware: %s: %s\n", path.c_str(), error.c_str());
        return kExitDevice;
    }
    if (image.empty()) {
        std::fprintf(stderr, "qsr-tool firmware: %s: %s\n", path.c_str(), FileErrorText(1, kErrNothing, 1).c_str());
        return kExitDevice;
    }
    if (!parser.isSet("yes")) {
        std::fprintf(stderr,
                     "qsr-tool firmware: this will overwrite the QSR4800 with a new program; add --yes to go ahead\n");
        return kExitBadUsage;
    }
    DeviceLink link("firmware", o);
    if (const int rc = link.Connect()) return rc;
    if (!link.RunFirmware(std::move(image), path, kRunLimitMs)) return kExitDevice;
    link.Say(path + ": sent");
    return kExitOk;
}

const CommandRegistration regBackup(
    "backup", "backup --port P [--device N] DIR   pull card, internal presets and current settings into DIR", &Backup);
const CommandRegistration regRestore(
    "restore", "restore --port P [--device N] [--card F] [--internal F] [--set F]   send files to a unit", &Restore);
const CommandRegistration regFirmware("firmware", "firmware --port P [--device N] --yes FILE.bin   new program for a unit",
                                      &Firmware);

}  // namespace

// ---------------------------------------------------------------------------
// dump --port, set --port
// ---------------------------------------------------------------------------

namespace {

// Pulls the unit's current settings. The image as received goes through the
// same reading as a set file, into `model`.
bool PullCurrentSettings(DeviceLink& link) {
    if (!link.Run(SyncEngine::ToPcRun(kDataSetCurrent), kRunLimitMs)) return false;
    if (!(link.result().received & kDataSetCurrent)) {
        link.Error("the unit sent no current settings");
        return false;
    }
    return true;
}

}  // namespace

int DumpLive(const QCommandLineParser& parser, bool json) {
    DeviceLinkOptions o;
    int code = 0;
    if (!ReadDeviceLinkOptions(parser, "dump", o, code)) return code;
    DeviceLink link("dump", o);
    if (const int rc = link.Connect()) return rc;
    if (!PullCurrentSettings(link)) return kExitDevice;
    // Read exactly as `dump FILE` reads a set file.
    Model m;
    Banks banks(m);
    const auto& image = link.images().at(kDataSetCurrent);
    if (const int err = ParseChunkBytes(image, kKindSet, kTargetDeviceWords, banks); err != kErrNone) {
        link.Error(FileErrorText(1, err, 0));
        return kExitDevice;
    }
    m.ProcessChanges();
    const std::string who = link.deviceName();
    const int number = link.session().current().deviceNumber + 1;
    if (json) {
        std::printf("{\"port\": %s, \"device\": %d, \"name\": %s, \"kind\": \"set\", \"parameters\": ",
                    Json(o.port).c_str(), number, Json(who).c_str());
        DumpJson(m, "");
        std::printf("}\n");
    } else {
        std::printf("Current settings of %s (device %d) on %s\n", who.c_str(), number, o.port.c_str());
        DumpText(m);
    }
    return kExitOk;
}

int SetLive(const QCommandLineParser& parser, const std::vector<ParamEdit>& edits) {
    DeviceLinkOptions o;
    int code = 0;
    if (!ReadDeviceLinkOptions(parser, "set", o, code)) return code;
    DeviceLink link("set", o);
    if (const int rc = link.Connect()) return rc;
    Model& m = link.model();
    LinkSession& session = link.session();
    if (m.DeviceLock != 0) {
        link.Error("Parameter is locked");
        return kExitDevice;
    }
    if (!PullCurrentSettings(link)) return kExitDevice;
    m.ProcessChanges();
    session.DiscardSends();  // nothing of the pulled settings goes back

    // From here on the edits are queued for sending, as while linked.
    session.SetLinked(true);
    std::string report, error;
    std::vector<std::string> notes;
    const bool applied = ApplyParamEdits(m, edits, report, notes, error);
    for (const std::string& note : notes) std::fprintf(stderr, "qsr-tool set: note: %s\n", note.c_str());
    if (!applied) {
        session.SetLinked(false);
        link.Error(error + "; nothing sent");
        return kExitBadUsage;
    }
    // A unit takes remote edits in link mode: it is linked for them and
    // released afterwards, unless --stay-linked leaves it linked (for an
    // editor elsewhere on the bus that keeps it linked: a unit does not tell
    // whether it is linked).
    const bool stayLinked = parser.isSet("stay-linked");
    session.sender().SendLinkMode(wire::kLinkModeOn);
    // As in the editor, the first parameters wait one send tick after the
    // link mode: a unit that gets them right behind it may not be linked yet.
    link.RunUntil([] { return false; }, kSendTickMs);
    struct Release {
        LinkSession& session;
        bool stay;
        ~Release() {
            if (!stay) session.sender().SendLinkMode(wire::kLinkModeOff);
        }
    } release{session, stayLinked};
    // One entry per control with its last value, at most 79 a message, each
    // message after the status reply to the one before.
    int entries = 0, messages = 0;
    while (m.HasSend()) {
        const int n = session.SendQueuedParams();
        if (n > 0) {
            entries += n;
            ++messages;
        }
        link.RefreshStatus();
        if (m.DeviceLock != 0 || link.statusSink().errorReason != 0) break;
    }
    session.SetLinked(false);
    if (link.statusSink().errorReason == kErrorLocked || m.DeviceLock != 0) {
        link.Error("Parameter is locked");
        return kExitDevice;
    }
    if (link.statusSink().errorReason != 0) {
        link.Error("the unit refused the change (error " + std::to_string(link.statusSink().errorReason) + ")");
        return kExitDevice;
    }
    std::fputs(report.c_str(), stdout);
    link.Say("sent " + std::to_string(entries) + " parameter(s) in " + std::to_string(messages) + " message(s)");
    return kExitOk;
}

}  // namespace qsr::tool

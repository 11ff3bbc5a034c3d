// qsr-tool diff: compares two settings, each a set file, a preset of a preset
// file or a unit's current settings.
//
//   diff A B [--json] [--all]
//     A, B:  FILE.xpc          a set file
//            BANK.qsr:N        preset N (1..60) of a preset file
//            port:PATH[@N]     the current settings of the unit on PATH
//                              (device ID N when several answer), pulled as
//                              `dump --port` does
//
// Every parameter that differs, with both texts as `dump` shows them, by
// channel and page group in the order of the pages; then for every output the
// largest difference of the two responses over 20 Hz..20 kHz.
// Exit 0 equal, 1 different, 2 error (wrong usage, a bad file, no unit).

#include <QCommandLineParser>
#include <QStringList>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "editors/settings_diff.h"
#include "files/chunks.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "tools/commands.h"
#include "tools/device_link.h"
#include "tools/model_print.h"

namespace qsr::tool {

namespace {

constexpr int kExitEqual = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitError = 2;
// Ten minutes (600000 ms), the time limit given to link.Run for pulling a unit's current settings.
constexpr int kPullLimitMs = 10 * 60 * 1000;

// Arguments and Qt texts go through the local 8-bit encoding, so paths reach stat and the file
// reader, and messages reach stdio, in the system's encoding.
std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Only trailing spaces and NUL bytes go, so a fixed-width preset name padded with either prints
// without its padding. A name of blanks only becomes empty.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// False for a missing path, a directory or anything else that is not a regular file. LoadSide uses
// it so that an existing file whose name ends in ":digits" is read whole.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One side of the comparison: what it is and the settings it holds.
struct Side {
    std::string label;  // as given on the command line
    std::string what;   // "set file", "preset 3 \"NAME\" of BANK", "unit NAME (device 2)"
    Model model;
};

// Returns false so that a loader can report and fail in one statement, as in `return Fail(...)`.
bool Fail(const std::string& text) {
    std::fprintf(stderr, "qsr-tool diff: %s\n", text.c_str());
    return false;
}

// Reads a whole file and parses it as `kind` (set or preset bank).
bool ReadChunkFile(const std::string& path, int kind, int target, Banks& banks) {
    TransferRecord rec;
    rec.fileName = path;
    rec.target = kTargetDisk;
    ReadWhole(rec);
    // A read error is reported with the record's error text. A parse error also names the kind
    // expected, so a preset file given where a set file belongs reads "(not a set file)".
    if (rec.error != kErrNone) return Fail(path + ": " + FileErrorText(0, rec.error, 0));
    const std::vector<uint8_t> bytes(rec.data(), rec.data() + rec.length);
    if (const int err = ParseChunkBytes(bytes, kind, target, banks); err != kErrNone)
        return Fail(path + ": " + FileErrorText(0, err, 0) +
                    (kind == kKindSet ? " (not a set file)" : " (not a preset file)"));
    return true;
}

bool LoadSetFile(const std::string& path, Side& side) {
    // Banks wraps the side's own model, so parsing the set file writes straight into it;
    // ProcessChanges then settles the loaded values.
    Banks banks(side.model);
    if (!ReadChunkFile(path, kKindSet, kTargetDeviceWords, banks)) return false;
    side.model.ProcessChanges();
    side.what = "set file " + path;
    return true;
}

bool LoadPreset(const std::string& path, int number, Side& side) {
    // The whole bank is parsed into a scratch model, and only the chosen preset's image reaches
    // side.model. The file is read before the number is checked, so file errors are reported
    // first.
    Model scratch;
    Banks bank(scratch);
    if (!ReadChunkFile(path, kKindPresetBank, kTargetNoSync, bank)) return false;
    if (number < 1 || number > kSlotsPerBank)
        return Fail(path + ":" + std::to_string(number) + ": presets are numbered 1.." + std::to_string(kSlotsPerBank));
    // The command line counts presets from 1 and the slots from 0: preset 1 is slot 0.
    const PresetSlot& slot = bank.slot(kBankInternal, number - 1);
    if (slot.empty) return Fail(path + ": preset " + std::to_string(number) + " is empty");
    // Recalled as `dump` does: the configuration first, so that its change
    // does not mute the preset's outputs.
    Model& m = side.model;
    Banks banks(m);
    // Word 0 of the preset image is the output configuration. The second ProcessChanges settles
    // what LoadImage changed.
    m.setup().control(setupctl::OpMode).SetValue(slot.image.words[0], REASON_MODEL);
    m.ApplyOutputMode();
    m.ProcessChanges();
    banks.LoadImage(slot.image);
    m.ProcessChanges();
    side.what = "preset " + std::to_string(number) + " \"" + TrimRight(bank.PresetName(kBankInternal, number - 1)) +
                "\" of " + path;
    return true;
}

bool LoadUnit(const std::string& port, int device, Side& side) {
    DeviceLinkOptions o;
    o.port = port;
    o.device = device;
    DeviceLink link("diff", o);
    // Connect must succeed before Run. Any failure in either returns false with no message of its
    // own here.
    if (link.Connect() != kExitOk) return false;
    if (!link.Run(SyncEngine::ToPcRun(kDataSetCurrent), kPullLimitMs)) return false;
    const auto it = link.images().find(kDataSetCurrent);
    // The pull is accepted only when the result's received mask carries kDataSetCurrent and an
    // image for it is stored.
    if (!(link.result().received & kDataSetCurrent) || it == link.images().end())
        return Fail("the unit sent no current settings");
    Banks banks(side.model);
    if (const int err = ParseChunkBytes(it->second, kKindSet, kTargetDeviceWords, banks); err != kErrNone)
        return Fail(FileErrorText(1, err, 0));
    side.model.ProcessChanges();
    // deviceNumber counts from 0, so +1 shows the same 1..16 as the @N form.
    side.what = "unit " + link.deviceName() + " (device " +
                std::to_string(link.session().current().deviceNumber + 1) + ") on " + port;
    return true;
}

// Reads one side from its command-line form.
bool LoadSide(const std::string& arg, Side& side) {
    side.label = arg;
    if (arg.rfind("port:", 0) == 0) {
        std::string port = arg.substr(5);
        int device = 0;
        // "port:/dev/ttyS0@3" gives port "/dev/ttyS0" and device 3. The @ counts only when digits
        // follow it up to the end, so "port:X@" keeps "X@" as the port.
        const size_t at = port.rfind('@');
        if (at != std::string::npos && at + 1 < port.size() &&
            port.find_first_not_of("0123456789", at + 1) == std::string::npos) {
            // stoi reads at most three digits, so a long digit run cannot overflow. For "@12345"
            // it reads 123, which the range check refuses.
            device = std::stoi(port.substr(at + 1, 3));
            if (device < 1 || device > 16) return Fail(arg + ": device IDs are 1..16");
            port.resize(at);
        }
        // Both "port:" and "port:@2" leave no port.
        if (port.empty()) return Fail(arg + ": port:PATH[@N] needs a port");
        return LoadUnit(port, device, side);
    }
    // BANK.qsr:N, unless the whole text names a file.
    const size_t colon = arg.rfind(':');
    if (!IsFile(arg) && colon != std::string::npos && colon > 0 && colon + 1 < arg.size() &&
        arg.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        const std::string path = arg.substr(0, colon);
        // More than three digits give number 0, which LoadPreset refuses as out of range after
        // reading the file.
        const int number = arg.size() - colon - 1 > 3 ? 0 : std::stoi(arg.substr(colon + 1));
        return LoadPreset(path, number, side);
    }
    // A file named as a preset bank but given without :N is refused rather than parsed as a set
    // file.
    if (KindOfFileName(arg) == kKindPresetBank)
        return Fail(arg + ": a preset file holds 60 presets; name one as " + arg + ":N");
    return LoadSetFile(arg, side);
}

// 12500 gives "12.5 kHz" and 1000 gives "1 kHz"; 63.2 gives "63 Hz".
std::string Hz(double hz) {
    char b[32];
    if (hz >= 1000.0)
        std::snprintf(b, sizeof b, "%.3g kHz", hz / 1000.0);
    else
        std::snprintf(b, sizeof b, "%.0f Hz", hz);
    return b;
}

void PrintText(const Side& a, const Side& b, const SettingsDiff& d) {
    std::printf("A: %s\nB: %s\n", a.what.c_str(), b.what.c_str());
    if (d.equal()) {
        std::printf("\nNo parameter differs.\n");
    } else {
        std::printf("\n%zu parameter(s) differ:\n", d.differences.size());
        // Channel and group headers are printed only where they change from the entry before. This
        // relies on the differences arriving grouped, and a channel that comes back later is
        // headed again.
        std::string channel, group;
        for (const SettingDifference& s : d.differences) {
            if (s.channel != channel) {
                std::printf("[%s]\n", s.channel.c_str());
                channel = s.channel;
                // Clearing the group makes the first group of a new channel print even when its
                // name matches the previous channel's last group.
                group.clear();
            }
            if (s.group != group && s.group != s.channel) std::printf("  %s\n", s.group.c_str());
            group = s.group;
            // Columns: modix:mcix, the name padded to 24, A's text padded to 16, then B's text.
            std::printf("    %2d:%-2d  %s %s | %s\n", s.modix, s.mcix, Pad(s.name, 24).c_str(),
                        Pad(s.textA, 16).c_str(), s.textB.c_str());
        }
    }
    std::printf("\nResponse, largest difference 20 Hz..20 kHz:\n");
    for (const OutputDifference& o : d.outputs) {
        std::printf("  Output %d  %6.2f dB", o.output + 1, o.maxDb);
        // No frequency is shown for a difference of 0 dB.
        if (o.maxDb > 0.0) std::printf(" at %s", Hz(o.atHz).c_str());
        if (o.mutedA || o.mutedB)
            std::printf("  (muted in %s)", o.mutedA && o.mutedB ? "both" : o.mutedA ? "A" : "B");
        std::printf("\n");
    }
}

void PrintJson(const Side& a, const Side& b, const SettingsDiff& d) {
    std::printf("{\"a\": %s, \"b\": %s, \"equal\": %s,\n \"differences\": [", Json(a.what).c_str(),
                Json(b.what).c_str(), d.equal() ? "true" : "false");
    // `first` puts a comma before every entry but the first, and it also records whether the array
    // stayed empty.
    bool first = true;
    for (const SettingDifference& s : d.differences) {
        std::printf("%s\n  {\"channel\": %s, \"group\": %s, \"modix\": %d, \"mcix\": %d, \"name\": %s, "
                    "\"a\": {\"value\": %d, \"text\": %s}, \"b\": {\"value\": %d, \"text\": %s}}",
                    first ? "" : ",", Json(s.channel).c_str(), Json(s.group).c_str(), s.modix, s.mcix,
                    Json(s.name).c_str(), s.valueA, Json(s.textA).c_str(), s.valueB, Json(s.textB).c_str());
        first = false;
    }
    // A non-empty differences array is closed on its own line; an empty one prints as [].
    std::printf("%s],\n \"outputs\": [", first ? "" : "\n ");
    for (const OutputDifference& o : d.outputs)
        std::printf("%s\n  {\"output\": %d, \"max_db\": %.3f, \"at_hz\": %.1f, \"muted_a\": %s, \"muted_b\": %s}",
                    o.output ? "," : "", o.output + 1, o.maxDb, o.atHz, o.mutedA ? "true" : "false",
                    o.mutedB ? "true" : "false");
    std::printf("\n ]}\n");
}

int Diff(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Compares two settings. A and B are each a set file (FILE.xpc), a preset of a preset file (BANK.qsr:N, N = "
        "1..60) or the current settings of a unit (port:PATH[@N], N = device ID 1..16 when several answer). Lists "
        "every parameter that differs with both texts, by channel and page, and the largest difference of each "
        "output's response (source input gain and EQ, output gain, EQ and crossover) over 20 Hz..20 kHz. "
        "Exit code 0 equal, 1 different, 2 error.");
    parser.addHelpOption();
    parser.addPositionalArgument("A", "The first settings.");
    parser.addPositionalArgument("B", "The second settings.");
    parser.addOption({"json", "Write JSON instead of text."});
    parser.addOption({"all", "Compare every control, also selection marks, device words and EQ bands not in use."});
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool diff: %s\n", Local(parser.errorText()).c_str());
        return kExitError;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        return kExitEqual;
    }
    if (parser.positionalArguments().size() != 2) {
        std::fprintf(stderr, "qsr-tool diff: exactly two settings A and B are needed\n");
        return kExitError;
    }
    auto a = std::make_unique<Side>();
    auto b = std::make_unique<Side>();
    // A is loaded first, so an error in A ends the command before B's file or unit is touched.
    if (!LoadSide(Local(parser.positionalArguments()[0]), *a)) return kExitError;
    if (!LoadSide(Local(parser.positionalArguments()[1]), *b)) return kExitError;
    DiffOptions options;
    options.all = parser.isSet("all");
    const SettingsDiff d = CompareSettings(a->model, b->model, options);
    if (parser.isSet("json"))
        PrintJson(*a, *b, d);
    else
        PrintText(*a, *b, d);
    // The exit code follows d.equal() alone.
    return d.equal() ? kExitEqual : kExitDifferent;
}

// A namespace-scope object, constructed at program start, which registers "diff" with its usage
// line and handler.
const CommandRegistration reg("diff",
                              "diff A B [--json] [--all]   compare settings: FILE.xpc, BANK.qsr:N or port:PATH[@N]",
                              &Diff);

}  // namespace

}  // namespace qsr::tool

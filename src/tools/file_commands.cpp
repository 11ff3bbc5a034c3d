// qsr-tool file commands: inspect, dump and edit set and preset files, and
// write the start-up settings and the factory bank as files.
//
//   info FILE                     kind, size, chunks; the slots of a bank or
//                                 the current preset, configuration and input
//                                 names of a set
//   dump FILE [--json]            every parameter (of the set, or of every
//                                 preset of a bank) with value and text
//   set FILE MODIX:MCIX=TEXT ... [--copy FROM:TO[:GROUP]] ...
//                                 typed values applied as the editor pages do,
//                                 channel settings copied, the file rewritten
//                                 safely
//   new-set OUT.xpc               the start-up settings as a set file
//   factory-bank OUT.qsr          the factory preset bank as a preset file
//
// Bad files print the editor's error text and exit with 1; wrong usage exits
// with 2.

#include <QCommandLineParser>
#include <sys/stat.h>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "files/ini.h"
#include "model/banks.h"
#include "model/channel_copy.h"
#include "model/control_text.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/settings_report.h"
#include "sync/transfer.h"
#include "tools/commands.h"
#include "tools/device_link.h"
#include "tools/live_commands.h"
#include "tools/model_print.h"
#include "tools/param_edits.h"

namespace qsr::tool {

namespace {

// Registers five qsr-tool commands through the CommandRegistration objects at the end, and each
// one builds its own QCommandLineParser and runs ParseArgs before doing anything else. info, dump
// and set read their file through LoadFile: the whole file goes into a TransferRecord, its kind is
// found by extension or by its first tag, and it is parsed into the LoadedFile's own Model and
// Banks. set reads every assignment and copy order before it loads, applies them to that model,
// and saves only if all of them succeed. new-set and factory-bank write from a fresh model or from
// the factory chunk. Exit codes are 0, 1 (file) and 2 (usage).
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// File paths go through the local 8-bit encoding so that fopen and stat see the name the shell
// passed, while channel names, copy orders and assignments are read as UTF-8.
std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Parses the command line; returns false (with the exit code set) when the
// command must stop.
bool ParseArgs(QCommandLineParser& parser, const QStringList& args, const char* command, int& exitCode) {
    // The help option is added here, after the caller has added its own options and positionals. A
    // help request returns false with exit code 0, so every caller can simply return the code.
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool %s: %s\n", command, Local(parser.errorText()).c_str());
        exitCode = kExitUsage;
        return false;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        exitCode = 0;
        return false;
    }
    return true;
}

// The kind of a file: by its extension, else by its first tag.
int KindOfFile(const std::string& path, const TransferRecord& rec) {
    // The extension wins; the tag is checked only when the name gives neither known kind. For
    // example, "x.bin" starting with "XSNP" counts as a preset bank, and a record shorter than 4
    // bytes gives -1.
    const int byName = KindOfFileName(path);
    if (byName == kKindPresetBank || byName == kKindSet) return byName;
    if (rec.length >= 4 && std::memcmp(rec.data(), "XSNP", 4) == 0) return kKindPresetBank;
    if (rec.length >= 4 && std::memcmp(rec.data(), "XPCR", 4) == 0) return kKindSet;
    return -1;
}

// Why a file could not be opened for reading.
std::string WhyNotReadable(const std::string& path) {
    // Called only after ReadWhole reported kErrNothing. stat tells a folder or a special file
    // apart from a missing one, and the fopen retry catches permission errors; if the file opens
    // now, only the generic text is left.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string("cannot open: ") + std::strerror(errno);
    std::fclose(f);
    return "cannot open";
}

// A loaded file with its own model and banks.
struct LoadedFile {
    Model model;
    // Banks is built on the model declared above it, so the declaration order of these two members
    // must stay as it is: members are initialised in that order.
    Banks banks{model};
    TransferRecord rec;
    // Stays -1 until LoadFile has recognised the file.
    int kind = -1;
};

// Reads and parses a set or preset file. Sets take the device words 19 and 25
// as well (target 4), so that rewriting a file keeps them; a bank goes into
// the Internal bank. Prints the error and returns false on failure.
bool LoadFile(const char* command, const std::string& path, LoadedFile& f) {
    // The first read is a plain disk read; the target is chosen again by kind before parsing.
    f.rec.fileName = path;
    f.rec.target = kTargetDisk;
    ReadWhole(f.rec);
    if (f.rec.error != kErrNone) {
        // No newline yet, so that the reason from WhyNotReadable can be appended on the same line.
        std::fprintf(stderr, "qsr-tool %s: %s: %s", command, path.c_str(), FileErrorText(0, f.rec.error, 0).c_str());
        if (f.rec.error == kErrNothing) std::fprintf(stderr, " (%s)", WhyNotReadable(path).c_str());
        std::fprintf(stderr, "\n");
        return false;
    }
    f.kind = KindOfFile(path, f.rec);
    if (f.kind < 0) {
        std::fprintf(stderr, "qsr-tool %s: %s: %s (neither a set nor a preset file)\n", command, path.c_str(),
                     FileErrorText(0, kErrIllegal, 0).c_str());
        return false;
    }
    f.rec.kind = f.kind;
    // Sets keep the device words so that a later SaveSetFile writes them back; a bank is parsed
    // without touching any sync target.
    f.rec.target = f.kind == kKindSet ? kTargetDeviceWords : kTargetNoSync;
    ParseChunk(f.rec, f.banks);
    if (f.rec.error != kErrNone) {
        std::fprintf(stderr, "qsr-tool %s: %s: %s\n", command, path.c_str(),
                     FileErrorText(0, f.rec.error, 0).c_str());
        return false;
    }
    return true;
}

// Name fields are fixed width and padded with spaces or NULs. For example, "Main" followed by four
// NULs becomes "Main", and an all-padding field becomes "".
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Any bank value other than kBankCard is reported as Internal.
const char* BankName(int bank) { return bank == kBankCard ? "Card" : "Internal"; }

// ---------------------------------------------------------------------------
// info
// ---------------------------------------------------------------------------

int Info(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Describes a set file (*.xpc) or a preset file (*.qsr).");
    parser.addPositionalArgument("FILE", "The file to describe.");
    int code = 0;
    if (!ParseArgs(parser, args, "info", code)) return code;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool info: exactly one FILE is needed\n");
        return kExitUsage;
    }
    const std::string path = Local(parser.positionalArguments()[0]);
    LoadedFile f;
    if (!LoadFile("info", path, f)) return kExitFile;

    std::printf("File: %s\n", path.c_str());
    std::printf("Kind: %s\n", f.kind == kKindSet ? "set (*.xpc)" : "preset bank (*.qsr)");
    // The size is the length of the record ReadWhole filled, so it is the whole file.
    std::printf("Size: %u bytes\n", static_cast<unsigned>(f.rec.length));
    int err = 0;
    std::printf("Chunks:\n");
    // The error from ListChunks is not reported. %*s with an empty string indents each chunk by
    // two spaces per depth level, so nested chunks show as a tree.
    for (const ChunkInfo& c : ListChunks(f.rec.data(), f.rec.length, &err))
        std::printf("  %*s%s  version %u  revision %u  %u bytes at offset %zu\n", 2 * c.depth, "", c.tag.c_str(),
                    c.version, c.revision, static_cast<unsigned>(c.length), c.offset);

    const Banks& b = f.banks;
    if (f.kind == kKindPresetBank) {
        int used = 0;
        // A slot counts as used when it is not marked empty; locked empty slots count as unused.
        for (int n = 0; n < kSlotsPerBank; ++n) used += b.slot(kBankInternal, n).empty ? 0 : 1;
        std::printf("Presets: %d of %d used\n", used, kSlotsPerBank);
        for (int n = 0; n < kSlotsPerBank; ++n) {
            const char* lock = b.IsLocked(kBankInternal, n) ? "  locked" : "";
            if (b.slot(kBankInternal, n).empty)
                std::printf("  %2d  (empty)%s\n", n + 1, lock);
            else
                std::printf("  %2d  %-8s%s\n", n + 1, b.PresetName(kBankInternal, n).c_str(), lock);
        }
    } else {
        const Model& m = f.model;
        // Preset numbers are stored from 0 and shown from 1, as on the unit.
        std::printf("Current preset: %s %d \"%s\"%s\n", BankName(b.current.bank), b.current.number + 1,
                    TrimRight(NameFieldText(b.current.name)).c_str(), b.current.locked ? " (locked)" : "");
        std::printf("Edited: %s\n", m.EditedFromFile ? "yes" : "no");
        std::printf("Output configuration: %s\n", std::string(EnumText(kOpModeTexts, m.OutputMode)).c_str());
        // The inputs array is indexed by i, so kInputNameCount must be no more than its four
        // entries.
        static const char* inputs[] = {"A", "B", "C", "Sum"};
        for (int i = 0; i < kInputNameCount; ++i)
            std::printf("Input %-3s name: \"%s\"\n", inputs[i], TrimRight(b.InputName(i)).c_str());
    }
    return 0;
}

// ---------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------

int Dump(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists every parameter of a set file, or of every preset of a preset file: module index (modix), control "
        "index (mcix), step value and the text the editor shows.");
    parser.addPositionalArgument("FILE", "The set or preset file (or --port: the unit's current settings).");
    parser.addOption({"json", "Write JSON instead of text."});
    AddDeviceLinkOptions(parser);
    int code = 0;
    if (!ParseArgs(parser, args, "dump", code)) return code;
    // With --port the settings come from the unit instead of a file, so any FILE given with it is
    // a usage error.
    if (parser.isSet("port")) {
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "qsr-tool dump: either FILE or --port, not both\n");
            return kExitUsage;
        }
        return DumpLive(parser, parser.isSet("json"));
    }
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool dump: exactly one FILE is needed\n");
        return kExitUsage;
    }
    const std::string path = Local(parser.positionalArguments()[0]);
    LoadedFile f;
    if (!LoadFile("dump", path, f)) return kExitFile;
    const bool json = parser.isSet("json");

    if (f.kind == kKindSet) {
        if (json) {
            std::printf("{\"file\": %s, \"kind\": \"set\", \"parameters\": ", Json(path).c_str());
            DumpJson(f.model, "");
            std::printf("}\n");
        } else {
            std::printf("Set %s\n", path.c_str());
            DumpText(f.model);
        }
        return 0;
    }

    // A bank: each preset recalled into a model of its own, as the editor
    // would show it. The model is in the preset's configuration first: a
    // recall that changes the configuration mutes every output, which would
    // hide the preset's own mutes.
    if (json) std::printf("{\"file\": %s, \"kind\": \"preset bank\", \"presets\": [", Json(path).c_str());
    // Tracks the first printed preset, so that JSON gets its separating commas and text its blank
    // lines only between presets; empty slots are skipped and do not count.
    bool first = true;
    for (int n = 0; n < kSlotsPerBank; ++n) {
        if (f.banks.slot(kBankInternal, n).empty) continue;
        const Snapshot& image = f.banks.slot(kBankInternal, n).image;
        Model m;
        Banks scratch(m);
        // The first image word is taken as the preset's output configuration and set before the
        // recall, as the comment above requires.
        m.setup().control(setupctl::OpMode).SetValue(image.words[0], REASON_MODEL);
        m.ApplyOutputMode();
        // The configuration change is processed before LoadImage, so the recall itself finds the
        // configuration already in place and keeps the preset's mutes.
        m.ProcessChanges();
        scratch.LoadImage(image);
        const std::string name = f.banks.PresetName(kBankInternal, n);
        const bool locked = f.banks.IsLocked(kBankInternal, n);
        if (json) {
            std::printf("%s\n  {\"preset\": %d, \"name\": %s, \"locked\": %s, \"parameters\": ", first ? "" : ",",
                        n + 1, Json(TrimRight(name)).c_str(), locked ? "true" : "false");
            DumpJson(m, "  ");
            std::printf("}");
        } else {
            std::printf("%sPreset %d \"%s\"%s\n", first ? "" : "\n", n + 1, TrimRight(name).c_str(),
                        locked ? " (locked)" : "");
            DumpText(m);
        }
        first = false;
    }
    if (json) std::printf("\n]}\n");
    return 0;
}

// ---------------------------------------------------------------------------
// set
// ---------------------------------------------------------------------------

int Set(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Changes parameters of a set file. Each TEXT is read as the editor page of that control reads it (units may "
        "be given: \"-3.5 dB\", \"1.2 kHz\", \"12 ms\"; lists by their text or index) and applied as an edit, with "
        "stereo links; the file is then rewritten safely. Use 'qsr-tool dump' to find modix and mcix.\n"
        "With --port instead of FILE the unit's current settings are changed: they are pulled, the edits applied "
        "and sent as parameter messages while the unit is in link mode (a locked unit refuses: nothing is sent).\n\n"
        "--copy FROM:TO[:GROUP] copies a channel's settings in a set file (after the typed values), as the editor's "
        "paste does: channels A, B, C, Sum, 1..6 (TO may be a list: 1:2,3), groups eq, dyn, xover, limiter, delay, "
        "gain, all (the default).");
    parser.addPositionalArgument("FILE", "The set file (*.xpc); not with --port.");
    parser.addPositionalArgument("MODIX:MCIX=TEXT", "A parameter and its new value; any number.");
    parser.addOption({"copy", "Copy channel settings; may be given several times.", "FROM:TO[:GROUP]"});
    parser.addOption({"stay-linked", "With --port: leave the unit in link mode after the edits (it is put into link "
                                     "mode for them and released afterwards otherwise)."});
    AddDeviceLinkOptions(parser);
    int code = 0;
    if (!ParseArgs(parser, args, "set", code)) return code;
    const QStringList pos = parser.positionalArguments();
    const bool live = parser.isSet("port");
    // Index of the first assignment among the positionals: with --port there is no FILE, so
    // assignments start at 0.
    const int first = live ? 0 : 1;
    if (live && parser.isSet("copy")) {
        std::fprintf(stderr, "qsr-tool set: --copy works on set files, not with --port\n");
        return kExitUsage;
    }
    // Without --port, a FILE alone is enough only when --copy is given; with --port, at least one
    // assignment is needed.
    const bool enough = live ? pos.size() >= 1 : pos.size() >= 2 || (pos.size() == 1 && parser.isSet("copy"));
    if (!enough) {
        std::fprintf(stderr, live ? "qsr-tool set: at least one MODIX:MCIX=TEXT is needed\n"
                                  : "qsr-tool set: a FILE and at least one MODIX:MCIX=TEXT or --copy are needed\n");
        return kExitUsage;
    }
    std::vector<CopyOrder> copies;
    // Copy orders are checked before anything is loaded, so a bad order exits with 2 without
    // reading the file.
    for (const QString& c : parser.values("copy")) {
        std::string why;
        const auto order = ParseCopyOrder(c.toUtf8().toStdString(), &why);
        if (!order) {
            std::fprintf(stderr, "qsr-tool set: --copy %s: %s\n", Local(c).c_str(), why.c_str());
            return kExitUsage;
        }
        copies.push_back(*order);
    }
    // All assignments are read first, so a mistake leaves the file (or the
    // unit) alone.
    std::vector<ParamEdit> edits;
    for (int i = first; i < pos.size(); ++i) {
        const std::string a = pos[i].toUtf8().toStdString();
        const auto edit = ReadParamEdit(a);
        if (!edit) {
            std::fprintf(stderr, "qsr-tool set: '%s' is not MODIX:MCIX=TEXT (modix 0..11)\n", a.c_str());
            return kExitUsage;
        }
        edits.push_back(*edit);
    }
    // The live path gets only the edits; --copy was refused with --port above.
    if (live) return SetLive(parser, edits);

    const std::string path = Local(pos[0]);
    LoadedFile f;
    if (!LoadFile("set", path, f)) return kExitFile;
    // A preset bank is refused with the usage code, not the file code.
    if (f.kind != kKindSet) {
        std::fprintf(stderr, "qsr-tool set: %s: only set files (*.xpc) can be changed\n", path.c_str());
        return kExitUsage;
    }
    std::string report, error;
    std::vector<std::string> notes;
    // Notes are printed whether or not the edits succeed, so that a refusal comes with its
    // context.
    const bool applied = ApplyParamEdits(f.model, edits, report, notes, error);
    for (const std::string& note : notes) std::fprintf(stderr, "qsr-tool set: note: %s\n", note.c_str());
    if (!applied) {
        std::fprintf(stderr, "qsr-tool set: %s; %s left unchanged\n", error.c_str(), path.c_str());
        return kExitUsage;
    }
    // Copies run in command-line order after the typed values, so a copy carries edited values on
    // to other channels. A failing copy returns before SaveSetFile, so earlier edits held only in
    // the model never reach the file.
    for (const CopyOrder& c : copies) {
        const CopyResult r = CopyChannel(f.model, c.from, c.to, c.group);
        if (!r.ok) {
            std::fprintf(stderr, "qsr-tool set: copy from %s: %s; %s left unchanged\n", ChannelName(c.from).c_str(),
                         r.error.c_str(), path.c_str());
            return kExitUsage;
        }
        std::string to;
        // Builds the target list joined by commas, e.g. targets 2 and 3 give "2,3".
        for (int t : c.to) to += (to.empty() ? "" : ",") + ChannelName(t);
        // Each copy adds one line, e.g. "copy 1 -> 2,3: <group caption>, 1 value changed", with
        // "values" used for any count other than 1.
        report += "copy " + ChannelName(c.from) + " -> " + to + ": " + std::string(CopyGroupCaption(c.group)) + ", " +
                  std::to_string(r.changedControls) + (r.changedControls == 1 ? " value" : " values") + " changed\n";
    }
    const int err = SaveSetFile(f.banks, path);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool set: %s: %s\n", path.c_str(), FileErrorText(0, err, 1).c_str());
        return kExitFile;
    }
    // The changes are listed only once they are in the file.
    std::fputs(report.c_str(), stdout);
    return 0;
}

// ---------------------------------------------------------------------------
// new-set, factory-bank
// ---------------------------------------------------------------------------

bool OneOutput(QCommandLineParser& parser, const QStringList& args, const char* command, std::string& out,
               int& code) {
    // Shared by new-set and factory-bank: parse the arguments, then require exactly one output
    // path.
    if (!ParseArgs(parser, args, command, code)) return false;
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool %s: exactly one output file is needed\n", command);
        code = kExitUsage;
        return false;
    }
    out = Local(parser.positionalArguments()[0]);
    return true;
}

void WarnExtension(const char* command, const std::string& path, int kind) {
    // Only a note on stderr; the file has already been written and the command still exits with 0.
    if (KindOfFileName(path) != kind)
        std::fprintf(stderr, "qsr-tool %s: note: the editor opens these files only with the extension .%s\n",
                     command, kind == kKindSet ? "xpc" : "qsr");
}

int NewSet(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes the editor's start-up settings as a set file.");
    parser.addPositionalArgument("OUT", "The set file to write (*.xpc).");
    std::string out;
    int code = 0;
    if (!OneOutput(parser, args, "new-set", out, code)) return code;
    // A model that has just been constructed holds the start-up settings, and SaveSetFile writes
    // them out through a Banks bound to it.
    Model model;
    Banks banks(model);
    const int err = SaveSetFile(banks, out);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool new-set: %s: %s\n", out.c_str(), FileErrorText(0, err, 1).c_str());
        return kExitFile;
    }
    WarnExtension("new-set", out, kKindSet);
    return 0;
}

int FactoryBank(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes the factory preset bank as a preset file.");
    parser.addPositionalArgument("OUT", "The preset file to write (*.qsr).");
    std::string out;
    int code = 0;
    if (!OneOutput(parser, args, "factory-bank", out, code)) return code;
    const std::vector<uint8_t>& chunk = FactoryBankChunk();
    // An empty factory chunk is reported as a memory error, and nothing is written.
    int err = chunk.empty() ? kErrMemory : kErrNone;
    if (err == kErrNone) {
        // WriteResult values are mapped to the file error codes so that FileErrorText gives the
        // same texts as SaveSetFile failures.
        switch (WriteFileSafely(out, chunk.data(), chunk.size())) {
            case WriteResult::Ok: break;
            case WriteResult::NotCreated: err = kErrCreate; break;
            case WriteResult::Short: err = kErrShort; break;
        }
    }
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool factory-bank: %s: %s\n", out.c_str(), FileErrorText(0, err, 1).c_str());
        return kExitFile;
    }
    WarnExtension("factory-bank", out, kKindPresetBank);
    return 0;
}

// These objects register the commands when the program starts. The usage strings are padded so
// that the descriptions line up in the command list.
CommandRegistration regInfo("info", "info FILE                  describe a set (*.xpc) or preset file (*.qsr)", &Info);
CommandRegistration regDump("dump", "dump FILE|--port P [--json]  every parameter of a set, of each preset of a bank, or of a unit",
                            &Dump);
CommandRegistration regSet("set",
                           "set FILE|--port P MODIX:MCIX=TEXT ... [--copy FROM:TO[:GROUP]]  change parameters of a set file or of a unit",
                           &Set);
CommandRegistration regNewSet("new-set", "new-set OUT.xpc            write the start-up settings as a set file",
                              &NewSet);
CommandRegistration regFactory("factory-bank", "factory-bank OUT.qsr       write the factory preset bank", &FactoryBank);

}  // namespace

}  // namespace qsr::tool

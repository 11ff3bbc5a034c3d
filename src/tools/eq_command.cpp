// qsr-tool eq: parametric EQ of one channel of a set file, to and from the
// filter-settings text of measurement and EQ software.
//
//   eq import SET.xpc --channel K FILE.txt [--dry-run]
//   eq export SET.xpc --channel K [--output OUT.txt]
//
// K is a channel as on the selector buttons: A, B, C, Sum, 1..6. An import
// prints the bands used and the largest difference between the wanted and
// the unit's response, and rewrites the set safely; a refused import prints
// why (with line numbers), leaves the set alone and exits with 1. Wrong usage
// exits with 2.

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <string>

#include "editors/eq_fit.h"
#include "files/ini.h"
#include "model/banks.h"
#include "model/channel_copy.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "tools/commands.h"

namespace qsr::tool {

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
// EQ texts are a few hundred bytes; anything this large is no EQ text.
constexpr long kMaxTextSize = 1 << 20;

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Reads a whole text file; false with `why` set when it cannot.
bool ReadText(const std::string& path, std::string& text, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot open the file";
        return false;
    }
    text.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (static_cast<long>(text.size()) > kMaxTextSize) {
            std::fclose(f);
            why = "the file is too large for an EQ text";
            return false;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "cannot read the file (a folder?)";
    return !failed;
}

// A set file with its own model; prints the editor's error text on failure.
struct SetFile {
    Model model;
    Banks banks{model};
};

bool LoadSet(const std::string& path, SetFile& s) {
    if (KindOfFileName(path) == kKindPresetBank) {
        std::fprintf(stderr, "qsr-tool eq: %s: only set files (*.xpc) hold a channel's EQ\n", path.c_str());
        return false;
    }
    // The device words too, so that rewriting the file keeps them.
    const int err = LoadSetFile(s.banks, path, kTargetDeviceWords);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool eq: %s: %s\n", path.c_str(), FileErrorText(0, err, 0).c_str());
        return false;
    }
    return true;
}

int Eq(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Imports a parametric EQ text (the filter settings that measurement and EQ software exports: "
        "\"Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41\", \"Preamp: -4 dB\") onto the nine EQ bands of one channel "
        "of a set file, or exports a channel's EQ in that form.\n\n"
        "  eq import SET.xpc --channel K FILE.txt [--dry-run]\n"
        "  eq export SET.xpc --channel K [--output OUT.txt]");
    parser.addPositionalArgument("import|export", "What to do.");
    parser.addPositionalArgument("SET.xpc", "The set file.");
    parser.addPositionalArgument("FILE.txt", "The EQ text to import.");
    parser.addOption({{"c", "channel"}, "The channel: A, B, C, Sum or 1..6.", "K"});
    parser.addOption({{"o", "output"}, "Export: write the text to this file (safely) instead of the screen.", "OUT"});
    parser.addOption({"dry-run", "Import: show the report only, leave the set file alone."});
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool eq: %s\n", Local(parser.errorText()).c_str());
        return kExitUsage;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        return 0;
    }
    const QStringList pos = parser.positionalArguments();
    const QString action = pos.isEmpty() ? QString() : pos[0];
    const bool import = action == "import";
    if (!import && action != "export") {
        std::fprintf(stderr, "qsr-tool eq: say 'import' or 'export' (see qsr-tool eq --help)\n");
        return kExitUsage;
    }
    if (pos.size() != (import ? 3 : 2)) {
        std::fprintf(stderr, import ? "qsr-tool eq import: a SET.xpc and a FILE.txt are needed\n"
                                    : "qsr-tool eq export: exactly one SET.xpc is needed\n");
        return kExitUsage;
    }
    if (!parser.isSet("channel")) {
        std::fprintf(stderr, "qsr-tool eq: --channel K is needed (A, B, C, Sum, 1..6)\n");
        return kExitUsage;
    }
    const std::string channelName = parser.value("channel").toUtf8().toStdString();
    const std::optional<int> modix = ChannelModixFromName(channelName);
    if (!modix) {
        std::fprintf(stderr, "qsr-tool eq: '%s' is no channel (A, B, C, Sum, 1..6)\n", channelName.c_str());
        return kExitUsage;
    }
    const std::string setPath = Local(pos[1]);

    if (!import) {
        SetFile s;
        if (!LoadSet(setPath, s)) return kExitFile;
        const std::string text = ExportEqText(s.model, *modix);
        if (!parser.isSet("output")) {
            std::fputs(text.c_str(), stdout);
            return 0;
        }
        const std::string out = Local(parser.value("output"));
        if (WriteFileSafely(out, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != WriteResult::Ok) {
            std::fprintf(stderr, "qsr-tool eq: %s: cannot write the file\n", out.c_str());
            return kExitFile;
        }
        return 0;
    }

    const std::string textPath = Local(pos[2]);
    std::string text, why;
    if (!ReadText(textPath, text, why)) {
        std::fprintf(stderr, "qsr-tool eq: %s: %s; %s left unchanged\n", textPath.c_str(), why.c_str(),
                     setPath.c_str());
        return kExitFile;
    }
    SetFile s;
    if (!LoadSet(setPath, s)) return kExitFile;
    const EqFit fit = FitEqFilters(text, s.model, *modix);
    if (!fit.ok) {
        std::fprintf(stderr, "qsr-tool eq: %s refused:\n", textPath.c_str());
        for (const std::string& e : fit.errors) std::fprintf(stderr, "  %s\n", e.c_str());
        std::fprintf(stderr, "%s left unchanged\n", setPath.c_str());
        return kExitFile;
    }
    if (parser.isSet("dry-run")) {
        std::fputs(fit.Report().c_str(), stdout);
        std::printf("Dry run: %s left unchanged\n", setPath.c_str());
        return 0;
    }
    std::string error;
    if (!ApplyEqFit(s.model, fit, &error)) {
        std::fprintf(stderr, "qsr-tool eq: %s; %s left unchanged\n", error.c_str(), setPath.c_str());
        return kExitFile;
    }
    const int err = SaveSetFile(s.banks, setPath);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool eq: %s: %s\n", setPath.c_str(), FileErrorText(0, err, 1).c_str());
        return kExitFile;
    }
    // The report only once the bands are in the file.
    std::fputs(fit.Report().c_str(), stdout);
    return 0;
}

CommandRegistration regEq("eq", "eq import|export SET.xpc --channel K [FILE.txt]  parametric EQ text of a channel",
                          &Eq);

}  // namespace

}  // namespace qsr::tool

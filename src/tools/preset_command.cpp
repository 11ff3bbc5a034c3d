// qsr-tool preset: the editor's Store, Recall and Clear on a preset file.
//
//   preset BANK.qsr list
//   preset BANK.qsr store N --from SET.xpc --name NAME [--lock] [--force]
//   preset BANK.qsr recall N --to SET.xpc
//   preset BANK.qsr clear N [--force]
//
// N is 1..60 as the preset menus number the presets. The operations are the
// editor's own (name rules, lock byte, a recall into other output settings
// mutes every output); where the editor would ask before going on (a used or
// locked preset), the question is printed and nothing is written unless
// --force answers it with Yes. Files are replaced only once the new one is
// completely written.
//
// Exit codes: 0 done, 1 a file could not be read or written, 2 wrong usage
// (including a blank name), 3 refused (a question not forced, an empty preset).

#include <QCommandLineParser>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "files/chunks.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/presets.h"
#include "sync/transfer.h"
#include "tools/commands.h"

namespace qsr::tool {

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A question on one line: the line breaks of the editor's boxes become blanks.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

// Answers the editor's questions for the command line: Yes when --force was
// given, otherwise No, keeping the first question as the reason for refusing.
// Messages with only an OK button are kept as well.
class CommandLinePrompter : public Prompter {
public:
    explicit CommandLinePrompter(bool force) : force_(force) {}
    Button ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) override {
        bool yesOffered = false;
        for (Button b : buttons) yesOffered = yesOffered || b == Button::Yes;
        if (yesOffered && force_) return Button::Yes;
        if (message.empty()) message = OneLine(text);
        return yesOffered ? Button::No : (buttons.size() ? *buttons.begin() : Button::Ok);
    }
    std::string message;

private:
    bool force_;
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The editor's text for a file error, with the system's reason when a file
// cannot be opened at all.
void FileError(const std::string& path, int error, int flag) {
    std::fprintf(stderr, "qsr-tool preset: %s: %s", path.c_str(), FileErrorText(0, error, flag).c_str());
    if (error == kErrNothing && flag == 0) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            std::fprintf(stderr, " (cannot open: %s)", std::strerror(errno));
        else if (S_ISDIR(st.st_mode))
            std::fprintf(stderr, " (a folder, not a file)");
    }
    std::fprintf(stderr, "\n");
}

void List(const Banks& b) {
    for (int n = 0; n < kSlotsPerBank; ++n) {
        const char* lock = b.IsLocked(kBankInternal, n) ? "  locked" : "";
        if (b.slot(kBankInternal, n).empty)
            std::printf("%2d  (empty)%s\n", n + 1, lock);
        else
            std::printf("%2d  %-8s%s\n", n + 1, b.PresetName(kBankInternal, n).c_str(), lock);
    }
}

int Preset(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists, stores, recalls and clears the presets of a preset file (*.qsr) as the editor's Store and Recall "
        "menus do. N is the preset number 1..60. 'store' takes the settings of a set file under a name (upper "
        "case, 8 characters; --lock locks the preset); 'recall' writes a preset into a set file (an existing set "
        "keeps its device words; a preset of another output configuration leaves every output muted); 'clear' "
        "empties a preset. Storing into a used preset and storing into or clearing a locked one are refused "
        "with the editor's question unless --force is given. Exit codes: 1 file error, 2 usage, 3 refused.");
    parser.addPositionalArgument("BANK", "The preset file (*.qsr).");
    parser.addPositionalArgument("ACTION", "list | store N | recall N | clear N");
    parser.addOption({"from", "The set file whose settings are stored.", "SET.xpc"});
    parser.addOption({"to", "The set file the preset is recalled into (made when missing).", "SET.xpc"});
    parser.addOption({"name", "The preset's name.", "NAME"});
    parser.addOption({"lock", "Lock the stored preset."});
    parser.addOption({"force", "Answer the editor's question with Yes."});
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool preset: %s\n", Local(parser.errorText()).c_str());
        return kExitUsage;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        return 0;
    }
    const QStringList pos = parser.positionalArguments();
    auto usage = [](const char* why) {
        std::fprintf(stderr,
                     "qsr-tool preset: %s\nusage: qsr-tool preset BANK.qsr list | store N --from SET.xpc --name "
                     "NAME [--lock] [--force] | recall N --to SET.xpc | clear N [--force]\n",
                     why);
        return kExitUsage;
    };
    if (pos.size() < 2) return usage("a preset file and an action are needed");
    const std::string bankPath = Local(pos[0]);
    const QString action = pos[1];
    const bool isList = action == QStringLiteral("list");
    const bool isStore = action == QStringLiteral("store");
    const bool isRecall = action == QStringLiteral("recall");
    const bool isClear = action == QStringLiteral("clear");
    if (!isList && !isStore && !isRecall && !isClear) return usage("the action is list, store, recall or clear");
    if (pos.size() != (isList ? 2 : 3)) return usage(isList ? "list takes no number" : "one preset number N is needed");
    int n = -1;
    if (!isList) {
        bool ok = false;
        const int number = pos[2].toInt(&ok);
        if (!ok || number < 1 || number > kSlotsPerBank) return usage("N is a preset number 1..60");
        n = number - 1;
    }
    // Options that do not belong to the action are mistakes, not silently ignored.
    if ((parser.isSet("from") || parser.isSet("name") || parser.isSet("lock")) && !isStore)
        return usage("--from, --name and --lock belong to store");
    if (parser.isSet("to") && !isRecall) return usage("--to belongs to recall");
    if (parser.isSet("force") && !isStore && !isClear) return usage("--force belongs to store and clear");
    if (isStore && (!parser.isSet("from") || !parser.isSet("name"))) return usage("store needs --from and --name");
    if (isRecall && !parser.isSet("to")) return usage("recall needs --to");
    const std::string name = parser.value("name").toUtf8().toStdString();
    if (isStore && PresetNameToStore(name).empty()) {
        std::fprintf(stderr, "qsr-tool preset: %s\n", kEnterPresetNameText);
        return kExitUsage;
    }

    Model model;
    Banks banks(model);
    CommandLinePrompter prompter(parser.isSet("force"));
    PresetCommands commands(banks, prompter);
    if (const int err = LoadPresetFile(banks, kBankInternal, bankPath); err != kErrNone) {
        FileError(bankPath, err, 0);
        return kExitFile;
    }
    if (isList) {
        List(banks);
        return 0;
    }
    const std::string presetName = TrimRight(banks.PresetName(kBankInternal, n));

    if (isStore) {
        const std::string from = Local(parser.value("from"));
        // The whole set as the file holds it, the device words included.
        if (const int err = LoadSetFile(banks, from, kTargetDeviceWords); err != kErrNone) {
            FileError(from, err, 0);
            return kExitFile;
        }
        if (!commands.ConfirmStore(kBankInternal, n)) {
            std::fprintf(stderr, "qsr-tool preset: %s: %s (--force overwrites)\n", bankPath.c_str(),
                         prompter.message.c_str());
            return kExitRefused;
        }
        const bool lock = parser.isSet("lock");
        if (commands.Store(kBankInternal, n, name, lock, false) != PresetCommands::StoreOutcome::Stored) {
            std::fprintf(stderr, "qsr-tool preset: %s\n", prompter.message.c_str());
            return kExitUsage;
        }
        if (const int err = SavePresetFile(banks, kBankInternal, bankPath); err != kErrNone) {
            FileError(bankPath, err, 1);
            return kExitFile;
        }
        std::printf("Stored %s as preset %d \"%s\"%s in %s\n", from.c_str(), n + 1,
                    TrimRight(banks.PresetName(kBankInternal, n)).c_str(), lock ? " (locked)" : "",
                    bankPath.c_str());
        return 0;
    }

    if (isClear) {
        if (!commands.ConfirmClear(kBankInternal, n)) {
            std::fprintf(stderr, "qsr-tool preset: %s: %s (--force clears it)\n", bankPath.c_str(),
                         prompter.message.c_str());
            return kExitRefused;
        }
        const bool wasEmpty = banks.slot(kBankInternal, n).empty;
        commands.Clear(kBankInternal, n, false);
        if (const int err = SavePresetFile(banks, kBankInternal, bankPath); err != kErrNone) {
            FileError(bankPath, err, 1);
            return kExitFile;
        }
        if (wasEmpty)
            std::printf("Preset %d of %s was empty; it stays empty\n", n + 1, bankPath.c_str());
        else
            std::printf("Cleared preset %d \"%s\" of %s\n", n + 1, presetName.c_str(), bankPath.c_str());
        return 0;
    }

    // recall
    const std::string to = Local(parser.value("to"));
    if (banks.slot(kBankInternal, n).empty) {
        std::fprintf(stderr, "qsr-tool preset: %s: %s\n", bankPath.c_str(), kEmptyPresetText);
        return kExitRefused;
    }
    // An existing set is the current settings the preset is recalled into (its
    // device words stay); a set that cannot be read is not replaced.
    if (Exists(to)) {
        if (const int err = LoadSetFile(banks, to, kTargetDeviceWords); err != kErrNone) {
            FileError(to, err, 0);
            return kExitFile;
        }
    }
    const int modeBefore = model.OutputMode;
    if (!banks.RecallPreset(kBankInternal, n)) {
        std::fprintf(stderr, "qsr-tool preset: %s: %s\n", bankPath.c_str(), kEmptyPresetText);
        return kExitRefused;
    }
    model.ProcessChanges();
    if (const int err = SaveSetFile(banks, to); err != kErrNone) {
        FileError(to, err, 1);
        return kExitFile;
    }
    std::printf("Recalled preset %d \"%s\" into %s\n", n + 1, presetName.c_str(), to.c_str());
    if (model.OutputMode != modeBefore)
        std::fprintf(stderr, "qsr-tool preset: note: another output configuration; all outputs are muted\n");
    return 0;
}

CommandRegistration regPreset("preset",
                              "preset BANK.qsr list|store N|recall N|clear N  presets of a preset file, as the "
                              "Store and Recall menus",
                              &Preset);

}  // namespace

}  // namespace qsr::tool

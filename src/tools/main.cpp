// qsr-tool: the editor's command-line companion. The first argument names a
// command; each command parses its own options.

#include "version.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "control/qt/epoll_event_dispatcher.h"
#include "tools/commands.h"

namespace qsr::tool {

namespace {
struct Entry {
    std::string synopsis;
    CommandFn fn;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}

void printUsage(FILE* out) {
    std::fprintf(out, "Usage: qsr-tool <command> [options]\n\n"
                      "Command-line companion of the QSR4800 editor.\n\nCommands:\n");
    for (const auto& [name, e] : registry()) std::fprintf(out, "  %s\n", e.synopsis.c_str());
    std::fprintf(out, "\n'qsr-tool <command> --help' describes a command's options.\n"
                      "  -h, --help     Displays this help.\n"
                      "  -v, --version  Displays version information.\n");
}
}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* synopsis, CommandFn fn) {
    registry()[name] = Entry{synopsis, fn};
}

}  // namespace qsr::tool

int main(int argc, char** argv) {
    using namespace qsr::tool;
    // Commands that draw (the report) need a GUI application; it runs on the
    // offscreen platform unless another is asked for, so no display is needed.
    std::unique_ptr<QCoreApplication> app;
    if (argc >= 2 && std::strcmp(argv[1], "report") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        // The server's loop waits with epoll: a turn costs what is ready,
        // not every client connected (hundreds in a venue).
#ifdef __linux__
        if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
            auto dispatcher = std::make_unique<qsr::control::EpollEventDispatcher>();
            if (dispatcher->valid()) QCoreApplication::setEventDispatcher(dispatcher.release());
        }
#endif
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName("qsr-tool");
    QCoreApplication::setApplicationVersion(QString::fromLatin1(qsr::VersionText()));
    const QStringList all = QCoreApplication::arguments();
    if (all.size() < 2 || all[1] == "-h" || all[1] == "--help" || all[1] == "help") {
        printUsage(stdout);
        return all.size() < 2 ? 1 : 0;
    }
    if (all[1] == "-v" || all[1] == "--version") {
        std::printf("qsr-tool %s\n", qsr::VersionText());
        return 0;
    }
    auto it = registry().find(all[1].toStdString());
    if (it == registry().end()) {
        std::fprintf(stderr, "qsr-tool: unknown command '%s'\n\n", all[1].toLocal8Bit().constData());
        printUsage(stderr);
        return 2;
    }
    QStringList args = all.mid(2);
    args.prepend(QStringLiteral("qsr-tool ") + all[1]);
    return it->second.fn(args);
}

// qsr-tool serve: the remote control without the editor. Links to the unit
// (or to each unit of a system, each on its own line) as the editor does
// (its presets and current settings taken, link mode on), serves OSC and
// WebSocket clients until SIGINT or SIGTERM, then releases the units (link
// mode off).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/control_system.h"
#include "control/headless_host.h"
#include "control/qt/control_server_qt.h"
#include "control/server_settings.h"
#include "control/system_file.h"
#include "link/net_port.h"
#include "link/transport.h"
#include "tools/commands.h"
#include "tools/device_link.h"
#include "tools/served_unit.h"

namespace qsr::tool {

namespace {

// A device path relative to where serve was started ("run/one/line") as a
// whole path: the serial layer would read a name without a leading slash
// below /dev. Bare names ("ttyUSB0"), COMn and network ports stay as given.
std::string LinePath(const std::string& port) {
    if (port.empty() || port.front() == '/' || port.find('/') == std::string::npos || LooksLikeNetPortName(port) ||
        LooksLikeComName(port))
        return port;
    return QFileInfo(QString::fromStdString(port)).absoluteFilePath().toStdString();
}

// The write end of the pipe a stop signal writes into (the event loop reads
// the other end).
int g_stopPipe = -1;

void onStopSignal(int) {
    const char b = 1;
    if (g_stopPipe >= 0) (void)!::write(g_stopPipe, &b, 1);
}

// Lines on stderr: plain, or one JSON object each (--json-log).
class LogOut {
public:
    explicit LogOut(bool json) : json_(json) {}
    void operator()(const std::string& text, const char* level = "info") const {
        if (json_) {
            const nlohmann::json j = {
                {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                {"level", level},
                {"text", text},
            };
            std::fprintf(stderr, "%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else {
            std::fprintf(stderr, "qsr-tool serve: %s\n", text.c_str());
        }
        std::fflush(stderr);
    }

private:
    bool json_;
};

// "HOST:PORT" or "off" of --osc / --ws.
bool ReadSide(const QCommandLineParser& p, const char* name, bool& on, std::string& host, int& port) {
    if (!p.isSet(name)) return true;
    const std::string v = p.value(name).trimmed().toStdString();
    if (v == "off") {
        on = false;
        return true;
    }
    std::string h, why;
    int n = 0;
    if (!ReadHostPort(v, h, n, &why) || n < 1) {
        if (why.empty()) why = v + ": the port is a number 1..65535";
        std::fprintf(stderr, "qsr-tool serve: --%s wants HOST:PORT (port 1..65535) or off; %s\n", name, why.c_str());
        return false;
    }
    on = true;
    host = h;
    port = n;
    return true;
}

// How often a unit of a system that could not be linked is tried again.
constexpr int kRetryMs = 5000;

// The units of --system FILE or of the --unit options; false after saying
// why (usage).
bool ReadSystem(const QCommandLineParser& parser, control::SystemFile& system) {
    std::string error;
    if (parser.isSet("system")) {
        const std::string path = parser.value("system").toLocal8Bit().toStdString();
        QFile file(parser.value("system"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "qsr-tool serve: --system %s: %s\n", path.c_str(),
                         file.errorString().toLocal8Bit().constData());
            return false;
        }
        const QByteArray text = file.read(2 << 20);
        if (!control::ParseSystemFile(std::string_view(text.constData(), static_cast<size_t>(text.size())), system,
                                      error)) {
            std::fprintf(stderr, "qsr-tool serve: --system %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
    } else {
        for (const QString& value : parser.values("unit")) {
            control::SystemUnit unit;
            if (!control::ParseUnitOption(value.toStdString(), unit, error)) {
                std::fprintf(stderr, "qsr-tool serve: --unit %s\n", error.c_str());
                return false;
            }
            system.units.push_back(std::move(unit));
        }
        if (!control::CheckSystem(system, error)) {
            std::fprintf(stderr, "qsr-tool serve: --unit: %s\n", error.c_str());
            return false;
        }
    }
    // Two names of one device (a link and its target) are one line too.
    for (size_t i = 0; i < system.units.size(); ++i) {
        const QString a = QFileInfo(QString::fromStdString(system.units[i].port)).canonicalFilePath();
        for (size_t k = 0; k < i && !a.isEmpty(); ++k) {
            if (QFileInfo(QString::fromStdString(system.units[k].port)).canonicalFilePath() == a) {
                std::fprintf(stderr, "qsr-tool serve: units '%s' and '%s' are both on %s: each unit needs a line of its own\n",
                             system.units[k].name.c_str(), system.units[i].name.c_str(), a.toLocal8Bit().constData());
                return false;
            }
        }
    }
    return true;
}

int Serve(const QStringList& args) {
    using control::ControlServerQt;
    using control::ServerSettings;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves the remote control of a unit, or of several units each on its own line: OSC on UDP and "
        "WebSocket (JSON) with the web remote page on TCP. "
        "Links to each unit as the editor does - its internal and card presets and its current settings are "
        "taken, link mode is turned on - and serves until SIGINT or SIGTERM; then the units are released. "
        "One unit: --port (and --device). Several: --unit NAME=PORT[@N] for each (N the device number 1..16, "
        "default 1), or --system FILE (units and groups, see doc/remote-control.md); a unit that cannot be "
        "linked at the start is tried again every 5 s while the others are served. "
        "Addresses other than loopback need a token (given, or generated and printed once). "
        "See doc/remote-control.md. Exit codes: 1 the unit does not answer (--port), 2 usage, 3 a port cannot "
        "be opened (--port; a listening port, always).");
    parser.addHelpOption();
    AddDeviceLinkOptions(parser);
    parser.addOption({"unit",
                      "A unit of a system: its name, its port and its device number 1..16 (default 1). Repeat for "
                      "each unit. With several units, --log FILE writes FILE.NAME for each.",
                      "NAME=PORT[@N]"});
    parser.addOption({"system", "The units and groups of a system, from a JSON file (see doc/remote-control.md).",
                      "FILE"});
    parser.addOption({"osc", "Where OSC listens (default 127.0.0.1:9000), or off.", "HOST:PORT|off"});
    parser.addOption({"ws", "Where the WebSocket and the web page listen (default 127.0.0.1:9001), or off.",
                      "HOST:PORT|off"});
    parser.addOption({"token", "The token WebSocket clients must give.", "TEXT"});
    parser.addOption({"allow", "OSC senders beyond loopback that are accepted (addresses, comma-separated).",
                      "HOST,..."});
    parser.addOption({"json-log", "Write each log line as a JSON object {\"time\",\"level\",\"text\"}."});
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool serve: %s\n", parser.errorText().toLocal8Bit().constData());
        return kExitBadUsage;
    }
    if (parser.isSet("help")) {
        QString help = parser.helpText();
        const qsizetype eol = help.indexOf('\n');
        if (help.startsWith("Usage:") && eol > 0) help.replace(0, eol, "Usage: " + args.value(0) + " [options]");
        std::printf("%s", help.toLocal8Bit().constData());
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "qsr-tool serve: unexpected argument '%s'\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return kExitBadUsage;
    }
    const bool isSystem = parser.isSet("unit") || parser.isSet("system");
    if (parser.isSet("unit") && parser.isSet("system")) {
        std::fprintf(stderr, "qsr-tool serve: --unit and --system exclude each other (the file names its units)\n");
        return kExitBadUsage;
    }
    if (isSystem && (parser.isSet("port") || parser.isSet("device"))) {
        std::fprintf(stderr, "qsr-tool serve: --%s names its units' ports and devices: leave out --port and --device\n",
                     parser.isSet("system") ? "system" : "unit");
        return kExitBadUsage;
    }
    int code = 0;
    DeviceLinkOptions o;
    control::SystemFile system;
    if (isSystem) {
        if (!ReadSystem(parser, system)) return kExitBadUsage;
        o.logFile = parser.value("log").toLocal8Bit().toStdString();
        o.verbose = parser.isSet("verbose");
    } else if (!ReadDeviceLinkOptions(parser, "serve", o, code)) {
        return code;
    } else {
        o.port = LinePath(o.port);
    }
    ServerSettings settings;
    settings.enabled = true;
    if (!ReadSide(parser, "osc", settings.oscOn, settings.oscHost, settings.oscPort) ||
        !ReadSide(parser, "ws", settings.wsOn, settings.wsHost, settings.wsPort))
        return kExitBadUsage;
    if (parser.isSet("token")) {
        settings.token = parser.value("token").toStdString();
        if (settings.token.empty()) {
            std::fprintf(stderr, "qsr-tool serve: --token wants a text\n");
            return kExitBadUsage;
        }
    }
    if (parser.isSet("allow")) {
        for (const QString& host : parser.value("allow").split(',', Qt::SkipEmptyParts))
            settings.oscAllow.push_back(host.trimmed().toStdString());
    }
    bool generated = false;
    std::string error;
    if (!control::PrepareSettings(settings, generated, error)) {
        std::fprintf(stderr, "qsr-tool serve: %s\n", error.c_str());
        return kExitBadUsage;
    }
    const bool jsonLog = parser.isSet("json-log");
    const LogOut log(jsonLog);
    const ServedUnit::Log unitLog = [&log](const std::string& text, const char* level) { log(text, level); };

    // The units, each with its own line, recovery and host.
    std::vector<std::unique_ptr<ServedUnit>> units;
    if (isSystem) {
        for (const control::SystemUnit& u : system.units) {
            DeviceLinkOptions uo = o;
            uo.port = LinePath(u.port);
            uo.device = u.device;
            if (!o.logFile.empty() && system.units.size() > 1) uo.logFile = o.logFile + "." + u.name;
            if (!uo.logFile.empty()) {
                // A log that cannot be written is said at once, not lost silently.
                std::FILE* f = std::fopen(uo.logFile.c_str(), "a");
                if (!f) {
                    std::fprintf(stderr, "qsr-tool serve: --log %s: %s\n", uo.logFile.c_str(), std::strerror(errno));
                    return kExitBadUsage;
                }
                std::fclose(f);
            }
            units.push_back(std::make_unique<ServedUnit>(u.name, uo, unitLog, jsonLog, true));
        }
    } else {
        units.push_back(std::make_unique<ServedUnit>("", o, unitLog, jsonLog, false));
    }

    // A stop signal wakes the event loop through a pipe.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "qsr-tool serve: pipe: %s\n", std::strerror(errno));
        return kExitDevice;
    }
    g_stopPipe = fds[1];
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    bool stopAsked = false;
    bool serving = false;
    QSocketNotifier stopNotifier(fds[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        while (::read(fds[0], buf, sizeof buf) > 0) {
        }
        stopAsked = true;
        // A transfer under way (a unit being linked) is cancelled.
        for (auto& u : units)
            if (!serving || u->linking()) u->CancelTransfer();
    });
    struct PipeClose {
        int a, b;
        ~PipeClose() {
            g_stopPipe = -1;
            ::close(a);
            ::close(b);
        }
    } pipeClose{fds[0], fds[1]};
    const std::function<bool()> stopped = [&] { return stopAsked; };
    auto sayLinked = [&](ServedUnit& u) {
        log((u.name().empty() ? "" : u.name() + ": ") + "linked to " + u.deviceName() + " (device " +
            std::to_string(u.deviceNumber()) + ")");
    };

    // Linked one after the other. One unit alone must be there; a unit of a
    // system that is not is served as not linked and tried again.
    if (!isSystem) {
        if (const int rc = units.front()->Link(stopped)) return rc;
        if (stopAsked) return kExitOk;
    } else {
        for (auto& u : units) {
            if (stopAsked) break;
            if (u->Link(stopped) != kExitOk && !stopAsked)
                log(u->name() + ": not linked; tried again every " + std::to_string(kRetryMs / 1000) + " s",
                    "warning");
            else if (u->linked())
                sayLinked(*u);
        }
        if (stopAsked) {
            for (auto& u : units) u->Release();
            return kExitOk;
        }
    }

    // The send ticks of all units in step: a group's edits, made on every
    // member at once, leave for every line in the same tick.
    auto alignTicks = [&] {
        for (auto& u : units) u->RestartTick();
    };
    alignTicks();

    control::ControlSystem controlSystem;
    if (isSystem) {
        for (size_t i = 0; i < units.size(); ++i) {
            if (!controlSystem.AddUnit(system.units[i].name, units[i]->host(), system.units[i].port, error)) {
                log(error, "error");
                for (auto& u : units) u->Release();
                return kExitBadUsage;
            }
        }
        for (const control::SystemGroup& g : system.groups) {
            if (!controlSystem.AddGroup(g.name, g.members, error)) {
                log(error, "error");
                for (auto& u : units) u->Release();
                return kExitBadUsage;
            }
        }
    }
    std::unique_ptr<ControlServerQt> server = isSystem ? std::make_unique<ControlServerQt>(controlSystem)
                                                       : std::make_unique<ControlServerQt>(units.front()->host());
    QObject::connect(server.get(), &ControlServerQt::logLine, [&log](const QString& line) { log(line.toStdString()); });
    serving = true;
    auto releaseAll = [&] {
        for (auto& u : units) u->StopTick();
        for (auto& u : units) u->Release();
    };
    if (!server->start(settings, error)) {
        log(error, "error");
        releaseAll();
        return kExitPort;
    }
    const ServerSettings& s = server->settings();
    if (!isSystem) sayLinked(*units.front());
    if (s.oscOn) log("OSC on " + s.oscHost + ":" + std::to_string(server->oscPort()));
    if (s.wsOn) {
        const bool v6 = s.wsHost.find(':') != std::string::npos;
        log("WebSocket and web page on http://" + (v6 ? "[" + s.wsHost + "]" : s.wsHost) + ":" +
            std::to_string(server->wsPort()) + "/");
    }
    // Made here or by the server (a name whose addresses are not all
    // loopback): said once, as nobody else knows it.
    if (!parser.isSet("token") && !s.token.empty()) log("token: " + s.token);

    // The units of a system not linked at the start are tried again, one at
    // a time; the others are served meanwhile (the attempt runs the event
    // loop while it waits for its unit).
    QTimer retry;
    bool retrying = false;
    QObject::connect(&retry, &QTimer::timeout, [&] {
        if (retrying) return;
        retrying = true;
        for (auto& u : units) {
            if (stopAsked) break;
            if (u->linked()) continue;
            if (u->Link(stopped) == kExitOk && u->linked()) {
                sayLinked(*u);
                alignTicks();
            }
        }
        retrying = false;
    });
    if (isSystem) retry.start(kRetryMs);

    while (!stopAsked) units.front()->link().RunUntil(stopped, 3600 * 1000);
    retry.stop();
    log("stopping");
    server->stop();
    releaseAll();
    return kExitOk;
}

const CommandRegistration reg(
    "serve",
    "serve --port PORT [--device N] | --unit NAME=PORT[@N]... | --system FILE  [--osc HOST:PORT|off] "
    "[--ws HOST:PORT|off] [--token TEXT] [--allow HOST,...] [--json-log]  remote control of the unit (or the "
    "units of a system) over OSC and WebSocket until interrupted",
    &Serve);

}  // namespace

}  // namespace qsr::tool

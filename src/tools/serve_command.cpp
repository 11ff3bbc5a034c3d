// qsr-tool serve: the remote control without the editor. Links to the unit
// as the editor does (its presets and current settings taken, link mode
// on), serves OSC and WebSocket clients until SIGINT or SIGTERM, then
// releases the unit (link mode off).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/control_server.h"
#include "control/headless_host.h"
#include "control/qt/control_server_qt.h"
#include "link/net_port.h"
#include "control/server_settings.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "tools/commands.h"
#include "tools/device_link.h"

namespace qsr::tool {

namespace {

constexpr int kPullLimitMs = 600000;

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

int Serve(const QStringList& args) {
    using control::ControlServerQt;
    using control::HeadlessHost;
    using control::ServerSettings;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves the remote control of a unit: OSC on UDP and WebSocket (JSON) with the web remote page on TCP. "
        "Links to the unit as the editor does - its internal and card presets and its current settings are "
        "taken, link mode is turned on - and serves until SIGINT or SIGTERM; then the unit is released. "
        "Addresses other than loopback need a token (given, or generated and printed once). "
        "See doc/remote-control.md. Exit codes: 1 the unit does not answer, 2 usage, 3 a port cannot be opened.");
    parser.addHelpOption();
    AddDeviceLinkOptions(parser);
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
    int code = 0;
    DeviceLinkOptions o;
    if (!ReadDeviceLinkOptions(parser, "serve", o, code)) return code;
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
    const LogOut log(parser.isSet("json-log"));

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
    std::function<void()> onStop;  // a transfer under way is cancelled
    QSocketNotifier stopNotifier(fds[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        while (::read(fds[0], buf, sizeof buf) > 0) {
        }
        stopAsked = true;
        if (onStop) onStop();
    });
    struct PipeClose {
        int a, b;
        ~PipeClose() {
            g_stopPipe = -1;
            ::close(a);
            ::close(b);
        }
    } pipeClose{fds[0], fds[1]};

    DeviceLink link("serve", o);
    if (parser.isSet("json-log")) {
        // The link's own lines (its questions, answered without a user, and
        // with --verbose the communication log) as JSON too.
        if (o.verbose) link.log().setSink([&log](const std::string& line) { log(line, "debug"); });
        link.prompter().answer = [&log](const std::string& text, std::initializer_list<Button> buttons) {
            std::string line;
            for (char c : text) line += c == '\n' ? ' ' : c;
            while (line.find("  ") != std::string::npos) line.erase(line.find("  "), 1);
            if (text != kNoDeviceText) log(line, "warning");
            for (Button want : {Button::Ok, Button::Abort, Button::Cancel})
                if (std::find(buttons.begin(), buttons.end(), want) != buttons.end()) return want;
            return Button::None;
        };
    }
    if (const int rc = link.Connect()) return rc;
    if (stopAsked) return kExitOk;
    onStop = [&link] {
        if (link.engine().active()) link.engine().CancelTransfer();
    };
    Model& model = link.model();
    LinkSession& session = link.session();
    SyncEngine& engine = link.engine();
    LinkRecovery recovery(session, engine, link.banks(), link.timers());
    // What the editor shows in its status bar of a lost unit, serve logs.
    struct LoggedLinkHealth : LinkRecoveryView {
        std::function<void(const std::string&)> say;
        void showLinkMessage(const std::string& text) override { say(text); }
    } health;
    health.say = [&log](const std::string& text) { log(text, "warning"); };
    recovery.setView(&health);
    HeadlessHost host(model, link.banks(), session, engine, link.timers(), &recovery);
    host.onLog = [&log](const std::string& line) { log(line); };
    const std::string unitName = link.deviceName();

    // The whole unit, as the connection window's Sync takes it: both preset
    // banks and the current settings. A unit without a card goes on without
    // the card bank.
    log("taking the presets and current settings of " + unitName);
    engine.setMedium(1);
    // What arrived counts, whatever else failed: the result says which.
    link.Run(SyncEngine::ToPcRun(kDataSetAll), kPullLimitMs);
    const SyncResult pull = link.result();
    if (stopAsked) return kExitOk;  // interrupted while taking the unit: nothing was linked
    if (!(pull.received & kDataSetCurrent)) {
        log("the current settings of " + unitName + " could not be taken", "error");
        return kExitDevice;
    }
    if (pull.noCard) log("the unit has no card presets: serving without the card bank", "warning");
    else if (!(pull.received & kDataSetCard)) log("the card presets could not be taken: serving without them", "warning");
    if (!(pull.received & kDataSetInternal)) log("the internal presets could not be taken: serving without them", "warning");

    // Link mode on, as the connection window does on closing with "stay in sync".
    const SyncEngine::CloseOutcome linked = engine.DialogClosed(true);
    if (!linked.linked) {
        log("cannot link to " + unitName, "error");
        return kExitDevice;
    }
    // Nothing of the settings just taken goes back.
    model.ProcessChanges();
    model.DiscardSends();
    host.Start();
    if (model.DeviceLock != 0)
        log(unitName + " is locked" + std::string(model.DeviceLock & LOCK_GLOBAL ? " (global)" : " (page)") +
                ": changes will be refused",
            "warning");

    ControlServerQt server(host);
    QObject::connect(&server, &ControlServerQt::logLine, [&log](const QString& line) { log(line.toStdString()); });
    onStop = nullptr;
    auto release = [&] {
        host.Stop();
        // Only a unit that answers is known to hear that it is released.
        const bool answering = session.port().isOpen() && !session.port().gone() && !session.linkLost();
        engine.DialogOpened();
        engine.DialogClosed(false);  // link mode off (00 00), the port closed
        if (answering) log("released " + unitName);
        else log(unitName + " was not answering: it may still be in link mode", "warning");
    };
    if (!server.start(settings, error)) {
        log(error, "error");
        release();
        return kExitPort;
    }
    const ServerSettings& s = server.settings();
    log("linked to " + unitName + " (device " + std::to_string(session.current().deviceNumber + 1) + ")");
    if (s.oscOn) log("OSC on " + s.oscHost + ":" + std::to_string(server.oscPort()));
    if (s.wsOn) {
        const bool v6 = s.wsHost.find(':') != std::string::npos;
        log("WebSocket and web page on http://" + (v6 ? "[" + s.wsHost + "]" : s.wsHost) + ":" +
            std::to_string(server.wsPort()) + "/");
    }
    // Made here or by the server (a name whose addresses are not all
    // loopback): said once, as nobody else knows it.
    if (!parser.isSet("token") && !s.token.empty()) log("token: " + s.token);

    while (!stopAsked) link.RunUntil([&] { return stopAsked; }, 3600 * 1000);
    log("stopping");
    server.stop();
    release();
    return kExitOk;
}

const CommandRegistration reg(
    "serve",
    "serve --port PORT [--device N] [--osc HOST:PORT|off] [--ws HOST:PORT|off] [--token TEXT] [--allow HOST,...] "
    "[--json-log]  remote control of the unit over OSC and WebSocket until interrupted",
    &Serve);

}  // namespace

}  // namespace qsr::tool

// qsr-tool search: asks the bus on one serial port who is there and lists the
// devices that answer within the search window.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "files/config.h"
#include "files/qt/config_location.h"
#include "link/comm_log.h"
#include "link/qt/qt_timer_port.h"
#include "link/qt/serial_port_qt.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"
#include "tools/commands.h"
#include "tools/device_link.h"

namespace qsr::tool {

namespace {

// Answers every question with its first button (Abort for "no device") and
// remembers that the no-device question came up.
class SearchPrompter : public Prompter {
public:
    // Search reads this after the event loop ends, so a no-device question turns the run into exit
    // code 1 even if the loop stopped normally.
    bool noDevice = false;
    Button ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) override {
        // Only the no-device question stays quiet; every other question text is printed on stderr.
        if (text == kNoDeviceText) noDevice = true;
        else std::fprintf(stderr, "%s\n", text.c_str());
        // A question offered with no buttons is answered with Ok.
        return buttons.size() ? *buttons.begin() : Button::Ok;
    }
};

// Ends the event loop when the search window closes.
class QuitView : public DiscoveryView {
public:
    // The exit goes through a zero-delay timer, so the event loop ends on its next pass rather
    // than inside the discovery code that called this.
    void closeSearchProgress() override { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); }
};

// Exit codes: 0 when units are listed, 1 when none answered, 2 for usage errors, 3 when the port
// cannot be opened.
int Search(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Searches a serial port for QSR4800 units and lists those that answer.");
    parser.addHelpOption();
    parser.addOption({"port", "Serial device path, COMn, socket://HOST:PORT or rfc2217://HOST:PORT.", "PORT"});
    parser.addOption({"timeout", "Search window in milliseconds (default 1800).", "MS", "1800"});
    parser.addOption({"verbose", "Print the communication log to stderr."});
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool search: %s\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet("help")) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    const std::string portArg = parser.value("port").toStdString();
    if (portArg.empty()) {
        std::fprintf(stderr, "qsr-tool search: --port PORT is required (a device path, COMn or a network port)\n");
        return 2;
    }
    bool ok = false;
    // ok stays false for text that is not a number; the accepted range is 0 to 600000 ms.
    const int timeoutMs = parser.value("timeout").toInt(&ok);
    if (!ok || timeoutMs < 0 || timeoutMs > 600000) {
        std::fprintf(stderr, "qsr-tool search: --timeout wants milliseconds 0..600000\n");
        return 2;
    }

    // COM numbers come from the configuration's port map; a path gets the
    // number it has there, or the lowest free one.
    LinkSettings settings;
    LoadLinkSettingsFile(ConfigFilePathLocal(), settings);
    // The transport is built from this same map, so a number that ResolvePortNumber gives a path
    // is the one the transport opens. A result of 0 means failure, with the reason in error.
    std::map<int, std::string> ports = settings.ports;
    std::string error;
    const int number = ResolvePortNumber(portArg, ports, error);
    if (number == 0) {
        std::fprintf(stderr, "qsr-tool search: %s\n", error.c_str());
        return 2;
    }

    // Without --verbose the log has no sink, so its lines go nowhere visible.
    CommLog log("");
    if (parser.isSet("verbose"))
        log.setSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    Model model;
    SerialPortQt transport(ports, &log);
    QtTimerPort timers;
    SearchPrompter prompter;
    LinkSession session(model, transport, timers, prompter, log);
    QuitView view;
    session.discovery().setView(&view);
    session.discovery().setSearchWindowMs(timeoutMs);

    // The port is chosen before StartSearch, which opens it.
    session.port().setSelectedPort(number);
    std::fprintf(stderr, "Searching COM %d (%s) for %d ms ...\n", number, transport.pathOf(number).c_str(), timeoutMs);
    if (!session.discovery().StartSearch()) {
        std::fprintf(stderr, "qsr-tool search: cannot open the port: %s\n", transport.lastError().c_str());
        return 3;
    }
    // Runs until QuitView ends the loop when the search window closes.
    QCoreApplication::exec();
    session.port().ClosePort();

    const auto& entries = session.discovery().entries();
    // A no-device question or an empty list both count as no answer.
    if (prompter.noDevice || entries.empty()) {
        std::printf("Could not connect to QSR4800.\n");
        return 1;
    }
    for (const auto& e : entries) {
        const DeviceRecord& r = e.record;
        // deviceNumber counts from zero and is shown counting from one, so device 0 prints as 1.
        std::printf("%2d  %-16s  %-6s  %s\n", r.deviceNumber + 1, DisplayName(r).c_str(),
                    wire::VersionText(r.id).c_str(), r.dev.c_str());
    }
    return 0;
}

// A namespace-scope object, so it is built before main runs, with the command name, its usage line
// and its handler.
CommandRegistration reg("search", "search --port PORT [--timeout MS]   list the QSR4800 units answering on a port",
                        &Search);

}  // namespace

}  // namespace qsr::tool

// qsr-tool ports: lists the serial devices as the editor numbers them
// ("COM n" with the device path and the adapter's description), so a user can
// tell which number stands for which adapter; network ports added in the
// connection window are listed with their names.

#include <QCommandLineParser>
#include <cstdio>
#include <map>
#include <string>

#include "files/config.h"
#include "files/qt/config_location.h"
#include "link/comm_log.h"
#include "link/qt/serial_port_qt.h"
#include "tools/commands.h"

namespace qsr::tool {

namespace {

int Ports(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the serial ports that can be opened, with the COM number the editor gives each.");
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool ports: %s\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet("help")) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    // The numbers the configuration remembers come first; new devices get the
    // lowest free numbers, as in the editor. Nothing is written back.
    LinkSettings settings;
    LoadLinkSettingsFile(ConfigFilePathLocal(), settings);
    std::map<int, std::string> ports = settings.ports;
    CommLog quiet("");
    uint16_t mask = 0;
    const auto found = ScanPorts(ports, mask, quiet);
    if (found.empty()) {
        std::printf("No serial ports found.\n");
        return 1;
    }
    for (const auto& p : found)
        std::printf("%-6s  %-24s  %s\n", ("COM " + std::to_string(p.number)).c_str(), p.path.c_str(),
                    p.description.c_str());
    return 0;
}

CommandRegistration reg("ports", "ports                      list the serial ports with their COM numbers", &Ports);

}  // namespace

}  // namespace qsr::tool

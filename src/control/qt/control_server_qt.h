#pragma once
// The remote control's transports on Qt's event loop: OSC on a UDP socket
// (packets decoded and encoded with liblo) and, on one TCP port, WebSocket
// clients with JSON and plain HTTP GET of the web remote page's files. Both
// feed one ControlServer; a 50 ms timer ticks it (subscriptions, meters).
//
// Used by the editor (Options > Remote Control) and by `qsr-tool serve`.

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "control/server_settings.h"

namespace qsr::control {

class ControlHost;
class ControlServer;
class ControlService;
class ControlSystem;

class ControlServerQt : public QObject {
    Q_OBJECT
public:
    // What a client may hold before it is known, and how long. The defaults
    // suit a venue; tests shorten the times.
    struct Limits {
        int headTimeoutMs = 5000;        // a connection that sends no whole request head is closed
        int authTimeoutMs = 5000;        // a WebSocket that gives no token is closed (token servers)
        int headsPerAddress = 256;       // request heads awaited from one address; beyond, its oldest goes
        int heads = 1024;                // request heads awaited at all; beyond, the oldest goes
        int unauthorisedPerAddress = 16; // WebSockets without a token from one address; beyond, the oldest goes
        int unauthorised = 256;          // WebSockets without a token at all
        int wrongTokens = 5;             // wrong tokens from an address before its clients' answers are slowed
        int wrongTokenMemoryMs = 30000;  // a wrong token is forgotten this long after the address's last one
        int slowAnswerMs = 250;          // the first wait after a wrong token, doubled with each further one
        int slowAnswerMaxMs = 4000;      // the longest wait (a right answer is never later than this)
        int logWindowMs = 10000;         // alike log lines: so many a window, the rest counted
        int logLinesPerWindow = 5;
        int listenBacklog = 1024;        // connections the system holds until they are taken
        int oscAnswerBytesPerSecond = 256 * 1024;       // OSC answers to one sender (address and port); beyond, its requests are dropped
        int oscHostAnswerBytesPerSecond = 1024 * 1024;  // and to all senders of one host; beyond, the host's requests are dropped
    };

    // The server of one unit, unnamed: its addresses and events as they
    // have always been.
    explicit ControlServerQt(ControlHost& host, QObject* parent = nullptr);
    // The server of a system's units and groups (the system outlives it).
    explicit ControlServerQt(ControlSystem& system, QObject* parent = nullptr);
    ~ControlServerQt() override;

    // Listens as the settings say (PrepareSettings first: a token is made
    // where one is needed). false with the reason (an address in use, ...);
    // nothing listens then.
    bool start(ServerSettings settings, std::string& error);
    // Taken at the next start.
    void setLimits(const Limits& limits);
    // Takes every WebSocket client as one beyond this machine (tests, which
    // listen on loopback only): no token in clear, in the URL or a message.
    void setAllPeersRemote(bool remote);
    void stop();
    bool running() const;
    const ServerSettings& settings() const;
    // "OSC 127.0.0.1:9000 · WebSocket 127.0.0.1:9001 · 2 clients", or "" when stopped.
    QString statusText() const;
    // The ports actually bound (a port 0 in the settings picks a free one).
    int oscPort() const;
    int wsPort() const;

    ControlServer& server();
    // The service of the first unit (the only one of a one-unit server).
    ControlService& service();
    ControlSystem& system();

    // Folder of the web remote page's files: QSR_WEB_DIR, then
    // <program>/../share/qsr4800-remote/web, then the source tree's web/.
    static QString WebRoot();

signals:
    void statusChanged();
    void logLine(const QString& line);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qsr::control

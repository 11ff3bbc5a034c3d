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

class ControlServerQt : public QObject {
    Q_OBJECT
public:
    explicit ControlServerQt(ControlHost& host, QObject* parent = nullptr);
    ~ControlServerQt() override;

    // Listens as the settings say (PrepareSettings first: a token is made
    // where one is needed). false with the reason (an address in use, ...);
    // nothing listens then.
    bool start(ServerSettings settings, std::string& error);
    void stop();
    bool running() const;
    const ServerSettings& settings() const;
    // "OSC 127.0.0.1:9000 · WebSocket 127.0.0.1:9001 · 2 clients", or "" when stopped.
    QString statusText() const;
    // The ports actually bound (a port 0 in the settings picks a free one).
    int oscPort() const;
    int wsPort() const;

    ControlServer& server();
    ControlService& service();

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

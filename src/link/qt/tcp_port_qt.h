#pragma once
// A port behind a network serial server, on QTcpSocket: "socket://HOST:PORT"
// (raw TCP) or "rfc2217://HOST:PORT" (Telnet with COM Port Control; the
// codec in link/net_port.h does the Telnet side).
//
// Opening connects (bounded wait), switches Nagle's delay off so that an edit
// leaves at once (and, on Linux, keeps acknowledging what arrives at once, so
// that a server with Nagle's delay on never holds back the end of a block),
// and for RFC 2217 waits briefly for the server to take
// 38400 8N1 without flow control. A connection that drops while the port is
// open behaves like an unplugged adapter: nothing more arrives and writes
// fail, so a running transfer ends by its time-out; meanwhile the port tries
// to reconnect by itself, with pauses growing from 0.5 s to at most 8 s, and
// carries on as before once the server is back.

#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/net_port.h"
#include "link/transport.h"

namespace qsr {

class CommLog;

class TcpPortQt : public Transport {
public:
    static constexpr int kConnectMs = 3000;      // wait for the server to accept
    static constexpr int kNegotiateMs = 1500;    // wait for its RFC 2217 answers
    static constexpr int kFirstRetryMs = 500;    // first pause before reconnecting
    static constexpr int kMaxRetryMs = 8000;     // longest pause between tries
    static constexpr int kCloseMs = 1000;        // wait for the server to take the last bytes

    // ports: COM number -> port name, as for SerialPortQt (kept by reference).
    explicit TcpPortQt(const std::map<int, std::string>& ports, CommLog* log = nullptr);
    ~TcpPortQt() override;

    bool open(int port) override;
    // Opens a network port by its name.
    bool openName(const std::string& name);
    void close() override;
    bool isOpen() const override { return open_; }
    int bytesWaiting() override;
    int read(uint8_t* buffer, int max) override;
    int write(const uint8_t* data, int length) override;
    std::string lastError() const override { return error_; }
    // Open, and the connection is down (it reconnects by itself).
    bool gone() override { return open_ && !connected(); }
    bool reconnectsItself() const override { return true; }

    // Whether the connection is up right now (false while reconnecting).
    bool connected() const;
    // Nagle's delay is off on the connection (as the system reports it).
    bool lowDelay() { return socket_.socketOption(QAbstractSocket::LowDelayOption).toInt() != 0; }
    // The system acknowledges what arrives at once rather than holding the
    // acknowledgement back for a reply to ride on (Linux; elsewhere false).
    bool acksAtOnce();
    // Called from the event loop when line data has arrived.
    void setOnReadyRead(std::function<void()> fn) { onReadyRead_ = std::move(fn); }
    // Called from the event loop when an open port loses its connection
    // (false) and when it is back (true), for the editor to say so and to
    // relink; not called for open() and close().
    void setOnConnectionChanged(std::function<void(bool up)> fn) { onConnectionChanged_ = std::move(fn); }
    // The pause before the next reconnect try (0 when none is planned).
    int retryPauseMs() const { return retryTimer_.isActive() ? retryTimer_.interval() : 0; }

private:
    void pull();
    void sendRaw(const std::vector<uint8_t>& bytes);
    void ackAtOnce();
    void flushNotes();
    void onDisconnected();
    void reconnect();
    void finishConnection();
    void logText(const std::string& text);

    const std::map<int, std::string>& ports_;
    CommLog* log_;
    QTcpSocket socket_;
    QTimer retryTimer_;
    NetPortName name_;
    TelnetCodec codec_;
    std::vector<uint8_t> data_;  // decoded line data not read yet
    size_t dataPos_ = 0;
    std::string error_;
    std::function<void()> onReadyRead_;
    std::function<void(bool)> onConnectionChanged_;
    bool open_ = false;
    bool opening_ = false;  // inside open(): no callbacks
    int retryMs_ = kFirstRetryMs;
};

}  // namespace qsr

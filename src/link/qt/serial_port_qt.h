#pragma once
// The serial line on Qt SerialPort, and the port scan.
//
// "COM n" (n = 1..16) is the program's name for a port; each number stands
// for a platform device path through a map that the configuration keeps, so
// an adapter keeps its number between runs. A device path can also be named
// directly: AssignPortNumber (link/transport.h) gives it a number. A network
// port name (socket://HOST:PORT, rfc2217://HOST:PORT) in the map is opened
// as such (link/qt/tcp_port_qt.h).

#include <QSerialPort>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/transport.h"

namespace qsr {

class CommLog;
class TcpPortQt;

class SerialPortQt : public Transport {
public:
    // How the line is driven while we send. The bus is half-duplex: RTS
    // must switch the adapter's transmitter on while bytes go out, never gate
    // our output as an RTS/CTS handshake (adapters without CTS would stall).
    enum class LineMode {
        Closed,
        Rs485,         // the driver raises RTS while sending (Linux TIOCSRS485)
        SoftwareRts,   // no RS-485 mode in the driver: RTS raised by us around each write
        NoFlowControl  // neither (RTS cannot be switched, as on a pseudo-terminal): no handshake at all
    };

    // ports: COM number -> device path; kept by reference (the configuration's map).
    // log: where the line mode of each opened port is written (may be null).
    explicit SerialPortQt(const std::map<int, std::string>& ports, CommLog* log = nullptr);
    ~SerialPortQt() override;

    // Opens the device of COM n exclusively: 38400 baud, 8N1, DTR on, the
    // driver's RS-485 mode where it offers one, else RTS switched in software
    // where RTS can be driven, else no flow control. Logs the mode chosen.
    bool open(int port) override;
    void close() override;
    bool isOpen() const override;
    int bytesWaiting() override;
    int read(uint8_t* buffer, int max) override;
    // Waits at most 1000 ms + 1 ms per byte; what is not out by then is
    // dropped. With SoftwareRts: RTS raised, written, drained, RTS lowered.
    int write(const uint8_t* data, int length) override;
    std::string lastError() const override { return error_; }
    // A device that reported it is gone (ResourceError), or a network
    // connection that is down.
    bool gone() override;
    bool reconnectsItself() const override { return onNet_; }
    std::string networkName(int port) const override;

    // The device path of COM n ("" when the number is not assigned).
    std::string pathOf(int port) const;

    // Called from the event loop when bytes have arrived (and possibly while
    // bytesWaiting() takes them in), so that they are parsed at once.
    void setOnReadyRead(std::function<void()> fn) { onReadyRead_ = std::move(fn); }
    LineMode lineMode() const { return mode_; }
    // The network side, used when the port's name is a network port name
    // (its connection-change report is the editor's hook for a lost server).
    TcpPortQt& netPort() { return *net_; }
    // The log line for a mode: "Serial line: RS-485, RTS raised while
    // sending", "Serial line: RTS raised in software while sending" or
    // "Serial line: no flow control".
    static const char* LineModeText(LineMode mode);

    // QSerialPort's readyRead: bytes have arrived (the tool runs its receive
    // pass at once instead of waiting for the next poll tick).
    QSerialPort& qport() { return port_; }

private:
    class RtsLine;
    void restoreRs485();
    // Hands bytes to the driver and waits for them within limitMs.
    int writeOut(const uint8_t* data, int length, int limitMs);

    const std::map<int, std::string>& ports_;
    CommLog* log_;
    QSerialPort port_;
    std::string error_;
    std::function<void()> onReadyRead_;
    LineMode mode_ = LineMode::Closed;
    // A name "socket://..." or "rfc2217://..." in the map opens this network
    // port instead of a serial device (link/qt/tcp_port_qt.h).
    std::unique_ptr<TcpPortQt> net_;
    bool onNet_ = false;
    bool gone_ = false;  // the open device reported a resource error
    // Keeps a resource error (the device is gone) before errors are cleared.
    void noteError();
    // The driver's RS-485 settings before we changed them, put back on close
    // so other programs find the adapter as it was.
    std::vector<uint8_t> savedRs485_;
};

// Enumerates the serial devices of the system plus the paths already in the
// map, keeps those that can be opened exclusively, gives each a number (its
// known one, else the lowest free number, added to the map), sets their bits
// in foundMask and returns them ordered by number. Logs "Looking for COM ports ..".
std::vector<PortInfo> ScanPorts(std::map<int, std::string>& ports, uint16_t& foundMask, CommLog& log);

}  // namespace qsr

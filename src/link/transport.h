#pragma once
// The serial line.
//
// `Transport` is the small platform interface: open COM n exclusively with
// 38400 8N1 and DTR on, RTS switching the half-duplex bus's transmitter where
// the driver can (never an RTS/CTS handshake); count waiting bytes; read
// without waiting; write with a limit of 1000 ms + 1 ms per byte; close. The
// Qt implementation is SerialPortQt (link/qt/serial_port_qt.h); tests use
// MemoryLine (link/memory_transport.h).
//
// `ComPort` is the program's one port: the selected COM number, the mask of
// ports found by the last scans, whether it is open and which number was
// opened last. Every sender opens the port on demand through OpenPort().
//
// Port numbers are the user-visible "COM n", n = 1..16. Each number maps to a
// platform device path; the map is kept in the configuration so that an
// adapter keeps its number (AssignPortNumber).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/net_port.h"

namespace qsr {

class CommLog;

inline constexpr int kMaxComPorts = 16;

// Where the receive parser gets its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes waiting to be read (line errors are cleared on the way).
    virtual int PendingInput() = 0;
    // Reads up to max waiting bytes without waiting; returns the count read.
    virtual int ReadInput(uint8_t* buffer, int max) = 0;
};

// One serial device of the platform.
class Transport {
public:
    virtual ~Transport() = default;
    // Opens COM n (1..16) exclusively and applies the line settings. False
    // when it cannot be opened or configured; the device is then closed.
    virtual bool open(int port) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int bytesWaiting() = 0;
    virtual int read(uint8_t* buffer, int max) = 0;
    // Writes all bytes in one call within 1000 ms + 1 ms per byte; returns
    // the number written (callers do not examine it).
    virtual int write(const uint8_t* data, int length) = 0;
    // Why the last open failed, for messages ("" when unknown).
    virtual std::string lastError() const { return {}; }
    // The device went away while open (an adapter pulled, the far end of a
    // terminal closed, a network connection down): nothing is read or
    // written until it is back (opened anew; a network port reconnects by
    // itself).
    virtual bool gone() { return false; }
    // A port that comes back by itself once gone (a network port
    // reconnects); others are closed and opened anew.
    virtual bool reconnectsItself() const { return false; }
    // The network port name COM n stands for ("rfc2217://host:4001"); ""
    // for a serial device (messages then say "COM n").
    virtual std::string networkName(int port) const {
        (void)port;
        return {};
    }
};

// A half-duplex line whose driver has no RS-485 mode: the program switches
// the adapter's transmitter through RTS itself.
class RtsSwitchedLine {
public:
    virtual ~RtsSwitchedLine() = default;
    virtual bool setRts(bool high) = 0;
    // Hands the bytes to the driver, waiting at most limitMs; returns the
    // number taken.
    virtual int writeOut(const uint8_t* data, int length, int limitMs) = 0;
    // Waits until every byte handed over has left the UART.
    virtual void drainOut() = 0;
};

// One write on such a line: RTS raised, the bytes written within
// 1000 ms + 1 ms per byte, waited for until they are out, RTS lowered
// (also after a short write, so the bus is never held). Returns the number
// of bytes written.
int WriteWithRtsRaised(RtsSwitchedLine& line, const uint8_t* data, int length);

// The program's serial port state on top of a Transport.
class ComPort : public ByteSource {
public:
    ComPort(Transport& transport, CommLog& log);

    // COM number 1..16 to open, 0 = none.
    void setSelectedPort(int port) { selected_ = port; }
    int selectedPort() const { return selected_; }
    // Bit n - 1 set when COM n was found by a scan; bits are only ever added.
    uint16_t foundMask() const { return foundMask_; }
    void addFound(uint16_t mask) { foundMask_ |= mask; }
    // Number of the port that was opened successfully last (0 = never).
    int openedPort() const { return opened_; }

    // Opens the selected port unless it is 0 or a port is open already.
    // Returns whether the port is open. Writes nothing to the log.
    bool OpenPort();
    // Closes an open port and writes "Closing COM port."; nothing otherwise.
    void ClosePort();
    bool isOpen() const { return open_; }
    // Open, and its device went away (Transport::gone).
    bool gone() { return open_ && transport_.gone(); }
    bool reconnectsItself() const { return transport_.reconnectsItself(); }

    // Writes the whole message in one call if the port is open. Nothing is
    // reported; the result tells whether every byte was written (the
    // transfers need to know that a block could not go out).
    bool WriteMessage(std::span<const uint8_t> bytes);

    int PendingInput() override;
    int ReadInput(uint8_t* buffer, int max) override;

    // Called after the port opened and before it is closed (the receive
    // poll timer follows the port).
    void setOnOpened(std::function<void()> fn) { onOpened_ = std::move(fn); }
    void setOnClosed(std::function<void()> fn) { onClosed_ = std::move(fn); }

    // How messages name port n: "COM 3", or a network port's name.
    std::string PortText(int port) const;
    // The log line of a link through the port opened last: "Connected thru
    // COM port 3", or "Connected thru rfc2217://host:4001".
    std::string ConnectedText() const;
    // Writes ConnectedText() to the log once for each opening of the port: a
    // search and the transfers after it on the same opening say it once.
    void LogConnected();

    // Set for the duration of one write.
    bool writing() const { return writing_; }
    Transport& transport() { return transport_; }

private:
    Transport& transport_;
    CommLog& log_;
    int selected_ = 0;
    uint16_t foundMask_ = 0;
    int opened_ = 0;
    bool open_ = false;
    bool connectedLogged_ = false;
    bool writing_ = false;
    std::function<void()> onOpened_;
    std::function<void()> onClosed_;
};

// --- port numbers ----------------------------------------------------------

// The number for a device path: the one it already has in the map, else the
// lowest free number 1..16, which is added to the map. 0 when all are taken.
int AssignPortNumber(std::map<int, std::string>& ports, const std::string& path);

// "COM3", "com 3", "3" -> 3 (1..16); anything else -> nullopt.
std::optional<int> ParseComName(const std::string& text);

// True for "COM" followed by digits (blanks allowed between), whatever the
// number: such a text names a port number, never a device path, so "COM17"
// is refused rather than opened as a file.
bool LooksLikeComName(const std::string& text);

// What the port list shows for one port.
struct PortInfo {
    int number = 0;           // COM number 1..16
    std::string path;         // platform device, or a network port name
    std::string description;  // adapter description, may be empty
    // "COM 3" (with a blank), as the port list shows it; a network port
    // shows its name ("rfc2217://host:4001").
    std::string label() const { return LooksLikeNetPortName(path) ? path : "COM " + std::to_string(number); }
};

}  // namespace qsr

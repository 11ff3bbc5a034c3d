#pragma once
// The serial line on Qt SerialPort, and the port scan.
//
// "COM n" (n = 1..16) is the program's name for a port; each number stands
// for a platform device path through a map that the configuration keeps, so
// an adapter keeps its number between runs. A device path can also be named
// directly: AssignPortNumber (link/transport.h) gives it a number.

#include <QSerialPort>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/transport.h"

namespace qsr {

class CommLog;

class SerialPortQt : public Transport {
public:
    // ports: COM number -> device path; kept by reference (the configuration's map).
    explicit SerialPortQt(const std::map<int, std::string>& ports);

    // Opens the device of COM n exclusively: 38400 baud, 8N1, CTS output
    // flow control, DTR on.
    bool open(int port) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    int bytesWaiting() override;
    int read(uint8_t* buffer, int max) override;
    // Waits at most 1000 ms + 1 ms per byte; what is not out by then is dropped.
    int write(const uint8_t* data, int length) override;
    std::string lastError() const override { return error_; }

    // The device path of COM n ("" when the number is not assigned).
    std::string pathOf(int port) const;

    // Called from the event loop when bytes have arrived (and possibly while
    // bytesWaiting() takes them in), so that they are parsed at once.
    void setOnReadyRead(std::function<void()> fn) { onReadyRead_ = std::move(fn); }

private:
    const std::map<int, std::string>& ports_;
    QSerialPort port_;
    std::string error_;
    std::function<void()> onReadyRead_;
};

// Enumerates the serial devices of the system plus the paths already in the
// map, keeps those that can be opened exclusively, gives each a number (its
// known one, else the lowest free number, added to the map), sets their bits
// in foundMask and returns them ordered by number. Logs "Looking for COM ports ..".
std::vector<PortInfo> ScanPorts(std::map<int, std::string>& ports, uint16_t& foundMask, CommLog& log);

}  // namespace qsr

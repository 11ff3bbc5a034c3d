#pragma once
// Sends the editor's messages on the program's port, addressed to the current
// device (its number goes into the device byte at the moment of sending).
//
// Fixed-size messages open the port first if needed. When it cannot be
// opened, the device-number, name, link-mode, send-announcement, send-request
// and block-request messages write "  No serial device" to the log; the
// search and the status request are dropped without a log line. The
// variable-size messages (parameters, blocks) are written only if the port is
// already open; their callers check the link beforehand.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/wire.h"

namespace qsr {

class ComPort;
class CommLog;

// One known device. Plain value, copied as a whole.
struct DeviceRecord {
    static constexpr size_t kMaxKey = 15;
    static constexpr size_t kMaxName = 47;

    int id = 0;              // version major * 100 + minor; 0 = stand-alone entry
    int deviceNumber = 32;   // 0..15 on the wire; 32 = all devices (none chosen)
    std::string dev = "DEV0";     // key "DEV%04XM%02dC%02d"
    std::string name = "Virtual"; // up to 47 characters

    friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// A unit's name as shown (captions, lists, status bar, messages): the 16
// name bytes without the blanks, zeros and control bytes that pad them; a
// name of nothing but padding shows as "Device <number + 1>". The record
// keeps the bytes as the unit sent them (configuration, wire).
std::string DisplayName(std::string_view name);
std::string DisplayName(const DeviceRecord& device);

// "DEV%04XM%02dC%02d" with the id in hexadecimal, cut to 15 characters.
std::string FormatDeviceKey(int id, int deviceNumber, int port);

class MessageSender {
public:
    MessageSender(ComPort& port, CommLog& log, const DeviceRecord& current);

    // The device byte of the next message (current device number, 7 bits).
    uint8_t deviceByte() const;

    // Each returns whether the message was written whole to an open port.
    bool SendSearch();
    bool SendSetDeviceNr(int newNumber);
    bool SendSetName(std::string_view name);
    bool SendLinkMode(uint8_t mode);
    bool SendStatusRequest(int dynChannel, int limOutput);
    bool SendSendNamed(uint8_t kind);
    bool SendSendRequest(uint8_t kind);
    bool SendBlockRequest(uint8_t kind, unsigned blockNumber);
    bool SendParams(std::span<const wire::ParamEntry> entries);
    bool SendBlock(uint8_t kind, unsigned blockCount, unsigned blockNumber, std::span<const uint8_t> packed);

    ComPort& port() { return port_; }

private:
    // Opens the port if needed; logs "  No serial device" on failure when asked.
    bool Ready(bool logFailure);
    bool Write(std::span<const uint8_t> message);

    ComPort& port_;
    CommLog& log_;
    const DeviceRecord& current_;
};

}  // namespace qsr

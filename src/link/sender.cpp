/*
 * Turns device records into display text and keys, and wraps each wire builder with port checks.
 * Ready opens the port on demand, and Write refuses while the port is closed. Each Send method
 * stamps the current device number into the device byte when it builds.
 */
#include "link/sender.h"

#include <cstdio>

#include "link/comm_log.h"
#include "link/transport.h"

namespace qsr {

std::string DisplayName(std::string_view name) {
    // Bytes at or below 0x20 (zero, control bytes, space) and 0x7F are padding, while bytes from
    // 0x80 up are kept. For example, "AB\0C  \0" loses its trailing padding and becomes "AB C".
    auto padding = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    size_t end = name.size();
    while (end > 0 && padding(name[end - 1])) --end;
    std::string shown(name.substr(0, end));
    // A control byte inside the name would upset a caption or a list line.
    for (char& c : shown)
        if (padding(c)) c = ' ';
    return shown;
}

std::string DisplayName(const DeviceRecord& device) {
    std::string shown = DisplayName(device.name);
    // Only the low four bits number the fallback name: the default 32 shows as "Device 1" and 5
    // shows as "Device 6".
    if (shown.empty()) shown = "Device " + std::to_string((device.deviceNumber & 0x0F) + 1);
    return shown;
}

std::string FormatDeviceKey(int id, int deviceNumber, int port) {
    char buf[64];
    // The id is masked to 16 bits and printed as four hex digits. For example, id 0x123, device 3
    // and port 4 give "DEV0123M03C04" (13 characters). Wider numbers lengthen the key, which is
    // then cut to kMaxKey.
    std::snprintf(buf, sizeof buf, "DEV%04XM%02dC%02d", static_cast<unsigned>(id) & 0xFFFFu, deviceNumber, port);
    std::string key(buf);
    if (key.size() > DeviceRecord::kMaxKey) key.resize(DeviceRecord::kMaxKey);
    return key;
}

MessageSender::MessageSender(ComPort& port, CommLog& log, const DeviceRecord& current)
    : port_(port), log_(log), current_(current) {}

// Masking keeps the byte below 0x80; the default 32 passes unchanged.
uint8_t MessageSender::deviceByte() const { return static_cast<uint8_t>(current_.deviceNumber & 0x7F); }

bool MessageSender::Ready(bool logFailure) {
    // OpenPort returns true at once when the port is already open, so calling it before every
    // message costs nothing.
    if (port_.OpenPort()) return true;
    if (logFailure) log_.Log("  No serial device");
    return false;
}

bool MessageSender::Write(std::span<const uint8_t> message) {
    if (!port_.isOpen()) return false;
    return port_.WriteMessage(message);
}

bool MessageSender::SendSearch() {
    return Ready(false) && Write(wire::BuildSearch());
}

bool MessageSender::SendSetDeviceNr(int newNumber) {
    return Ready(true) && Write(wire::BuildSetDeviceNr(deviceByte(), newNumber));
}

bool MessageSender::SendSetName(std::string_view name) {
    return Ready(true) && Write(wire::BuildSetName(deviceByte(), name));
}

bool MessageSender::SendLinkMode(uint8_t mode) {
    return Ready(true) && Write(wire::BuildLinkMode(deviceByte(), mode));
}

bool MessageSender::SendStatusRequest(int dynChannel, int limOutput) {
    if (!Ready(false)) return false;
    wire::StatusRequestMessage m;  // in place: sent with every main-timer tick while linked
    wire::BuildStatusRequestInto(m, deviceByte(), dynChannel, limOutput);
    return Write(m.span());
}

bool MessageSender::SendSendNamed(uint8_t kind) {
    return Ready(true) && Write(wire::BuildSendNamed(deviceByte(), kind));
}

bool MessageSender::SendSendRequest(uint8_t kind) {
    return Ready(true) && Write(wire::BuildSendRequest(deviceByte(), kind));
}

bool MessageSender::SendBlockRequest(uint8_t kind, unsigned blockNumber) {
    return Ready(true) && Write(wire::BuildBlockRequest(deviceByte(), kind, blockNumber));
}

bool MessageSender::SendParams(std::span<const wire::ParamEntry> entries) {
    // Variable-size messages never open the port: with it closed, nothing is built and false is
    // returned.
    if (entries.empty() || !port_.isOpen()) return false;
    wire::ParamsMessage m;  // in place: every edit while linked goes this way
    wire::BuildParamsInto(m, deviceByte(), entries);
    return Write(m.span());
}

bool MessageSender::SendBlock(uint8_t kind, unsigned blockCount, unsigned blockNumber,
                              std::span<const uint8_t> packed) {
    // As for parameters, a closed port makes the block fail without an attempt to open it.
    if (!port_.isOpen()) return false;
    return Write(wire::BuildBlock(deviceByte(), kind, blockCount, blockNumber, packed));
}

}  // namespace qsr

/*
 * Keeps the program's port state on top of a Transport. ComPort opens the selected port number on
 * demand, tells its callbacks about opening and closing, and reads and writes only while open.
 * Free helpers map port paths to numbers, parse and recognise COM names, and frame a write with
 * RTS raised.
 */
#include "link/transport.h"

#include <cctype>

#include "link/comm_log.h"

namespace qsr {

ComPort::ComPort(Transport& transport, CommLog& log) : transport_(transport), log_(log) {}

bool ComPort::OpenPort() {
    // With no port selected, or one already open, the current state comes back without touching
    // the transport.
    if (selected_ <= 0 || open_) return open_;
    if (!transport_.open(selected_)) {
        transport_.close();
        open_ = false;
        return false;
    }
    open_ = true;
    // opened_ keeps the number for ConnectedText even if the selection changes later; clearing
    // connectedLogged_ lets the next LogConnected write a line.
    opened_ = selected_;
    connectedLogged_ = false;
    if (onOpened_) onOpened_();
    return true;
}

void ComPort::ClosePort() {
    if (!open_) return;
    log_.Log("Closing COM port.");
    // onClosed runs while the port still counts as open, before the transport closes.
    if (onClosed_) onClosed_();
    transport_.close();
    open_ = false;
}

bool ComPort::WriteMessage(std::span<const uint8_t> bytes) {
    if (!open_ || bytes.empty()) return false;
    writing_ = true;
    const int written = transport_.write(bytes.data(), static_cast<int>(bytes.size()));
    writing_ = false;
    // A short write counts as a failure.
    return written == static_cast<int>(bytes.size());
}

void ComPort::LogConnected() {
    // While open, only the first call after each opening logs; while closed, every call logs.
    if (open_ && connectedLogged_) return;
    connectedLogged_ = open_;
    log_.LogText(ConnectedText());
}

std::string ComPort::PortText(int port) const {
    const std::string name = transport_.networkName(port);
    return name.empty() ? "COM " + std::to_string(port) : name;
}

std::string ComPort::ConnectedText() const {
    const std::string name = transport_.networkName(opened_);
    return name.empty() ? "Connected thru COM port " + std::to_string(opened_) : "Connected thru " + name;
}

int ComPort::PendingInput() { return open_ ? transport_.bytesWaiting() : 0; }

int ComPort::ReadInput(uint8_t* buffer, int max) {
    if (!open_ || max <= 0) return 0;
    return transport_.read(buffer, max);
}

int WriteWithRtsRaised(RtsSwitchedLine& line, const uint8_t* data, int length) {
    if (length <= 0) return 0;
    line.setRts(true);
    // The third argument grows with the length, for example 1200 for 200 bytes, and RTS drops only
    // after drainOut returns.
    const int written = line.writeOut(data, length, 1000 + length);
    line.drainOut();
    line.setRts(false);
    return written;
}

int AssignPortNumber(std::map<int, std::string>& ports, const std::string& path) {
    // A path already holding a number in range keeps it; otherwise the lowest free number is
    // taken, and 0 means all are in use.
    for (const auto& [n, p] : ports)
        if (p == path && n >= 1 && n <= kMaxComPorts) return n;
    for (int n = 1; n <= kMaxComPorts; ++n) {
        if (!ports.count(n)) {
            ports[n] = path;
            return n;
        }
    }
    return 0;
}

std::optional<int> ParseComName(const std::string& text) {
    size_t i = 0;
    auto upper = [&](size_t k) { return std::toupper(static_cast<unsigned char>(text[k])); };
    if (text.size() >= 3 && upper(0) == 'C' && upper(1) == 'O' && upper(2) == 'M') {
        i = 3;
        while (i < text.size() && text[i] == ' ') ++i;
    }
    // "COM" is optional and case-insensitive, and one or two digits must follow: "com 5" gives 5,
    // "12" gives 12, while "COM", "COM123" and "00" give nothing.
    if (i >= text.size() || text.size() - i > 2) return std::nullopt;
    int n = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    if (n < 1 || n > kMaxComPorts) return std::nullopt;
    return n;
}

bool LooksLikeComName(const std::string& text) {
    if (text.size() < 4) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
    // Spaces may appear only before the first digit, with no length limit: "COM 7" and "COM123"
    // pass, while "COM7 " fails.
    bool digits = false;
    for (size_t i = 3; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) digits = true;
        else if (text[i] != ' ' || digits) return false;
    }
    return digits;
}

}  // namespace qsr

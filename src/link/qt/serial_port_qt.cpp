#include "link/qt/serial_port_qt.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <cstring>
#include <set>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <poll.h>
#include <termios.h>
#endif

#include "link/comm_log.h"
#include "link/net_port.h"
#include "link/port_permission.h"
#include "link/qt/tcp_port_qt.h"

namespace qsr {

namespace {

bool ConfigureLine(QSerialPort& p, std::string& error) {
    if (!p.setBaudRate(38400) || !p.setDataBits(QSerialPort::Data8) || !p.setParity(QSerialPort::NoParity) ||
        !p.setStopBits(QSerialPort::OneStop)) {
        error = "cannot set 38400 8N1: " + p.errorString().toStdString();
        return false;
    }
    // Nothing gates our output: on a half-duplex bus RTS switches the
    // transmitter (RS-485 mode, set up by the caller), it is no handshake.
    if (!p.setFlowControl(QSerialPort::NoFlowControl)) {
        error = "cannot switch flow control off: " + p.errorString().toStdString();
        return false;
    }
    // Pseudo-terminals refuse the modem-line calls; that is harmless.
    p.setDataTerminalReady(true);
    p.clearError();
    return true;
}

bool CanOpen(const std::string& path) {
    QSerialPort probe;
    probe.setPortName(QString::fromStdString(path));
    if (!probe.open(QIODevice::ReadWrite)) return false;
    probe.close();
    return true;
}

}  // namespace

SerialPortQt::SerialPortQt(const std::map<int, std::string>& ports, CommLog* log)
    : ports_(ports), log_(log), net_(std::make_unique<TcpPortQt>(ports, log)) {
    net_->setOnReadyRead([this] {
        if (onReadyRead_) onReadyRead_();
    });
    QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
        if (onReadyRead_) onReadyRead_();
    });
}

SerialPortQt::~SerialPortQt() { close(); }

bool SerialPortQt::isOpen() const { return onNet_ ? net_->isOpen() : port_.isOpen(); }

const char* SerialPortQt::LineModeText(LineMode mode) {
    switch (mode) {
        case LineMode::Rs485: return "Serial line: RS-485, RTS raised while sending";
        case LineMode::SoftwareRts: return "Serial line: RTS raised in software while sending";
        case LineMode::NoFlowControl: return "Serial line: no flow control";
        case LineMode::Closed: break;
    }
    return "Serial line: closed";
}

namespace {

// Switches the driver's RS-485 mode on: RTS high while bytes go out, low
// afterwards, no delays. Keeps the previous settings in saved. False when
// the driver has no such mode (pseudo-terminals, most USB adapters' drivers
// without it, other systems).
bool EnableRs485([[maybe_unused]] int fd, [[maybe_unused]] std::vector<uint8_t>& saved) {
#ifdef __linux__
    if (fd < 0) return false;
    serial_rs485 before{};
    if (::ioctl(fd, TIOCGRS485, &before) != 0) return false;
    serial_rs485 rs = before;
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.flags &= ~static_cast<decltype(rs.flags)>(SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX);
    rs.delay_rts_before_send = 0;
    rs.delay_rts_after_send = 0;
    if (::ioctl(fd, TIOCSRS485, &rs) != 0) return false;
    // Some drivers accept the call but keep the mode off.
    serial_rs485 now{};
    if (::ioctl(fd, TIOCGRS485, &now) != 0 || !(now.flags & SER_RS485_ENABLED)) {
        ::ioctl(fd, TIOCSRS485, &before);
        return false;
    }
    saved.resize(sizeof before);
    std::memcpy(saved.data(), &before, sizeof before);
    return true;
#else
    return false;
#endif
}

}  // namespace

void SerialPortQt::restoreRs485() {
#ifdef __linux__
    if (savedRs485_.size() == sizeof(serial_rs485) && port_.isOpen()) {
        serial_rs485 before{};
        std::memcpy(&before, savedRs485_.data(), sizeof before);
        ::ioctl(static_cast<int>(port_.handle()), TIOCSRS485, &before);
    }
#endif
    savedRs485_.clear();
}

std::string SerialPortQt::pathOf(int port) const {
    auto it = ports_.find(port);
    return it == ports_.end() ? std::string() : it->second;
}

bool SerialPortQt::gone() {
    if (onNet_) return net_->isOpen() && !net_->connected();
    if (!port_.isOpen()) return false;
    noteError();
#ifdef Q_OS_UNIX
    // A terminal whose far end closed, or an adapter that was pulled, hangs
    // up: the device says so without a read.
    pollfd p{static_cast<int>(port_.handle()), 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) gone_ = true;
#endif
    return gone_;
}

void SerialPortQt::noteError() {
    if (port_.error() == QSerialPort::ResourceError) gone_ = true;
}

std::string SerialPortQt::networkName(int port) const {
    std::string path = pathOf(port);
    return LooksLikeNetPortName(path) ? path : std::string();
}

bool SerialPortQt::open(int port) {
    gone_ = false;
    error_.clear();
    close();
    const std::string path = pathOf(port);
    if (path.empty()) {
        error_ = "COM " + std::to_string(port) + " is not assigned to a serial device";
        return false;
    }
    if (LooksLikeNetPortName(path)) {
        onNet_ = true;
        if (net_->openName(path)) return true;
        error_ = net_->lastError();
        return false;
    }
    port_.setPortName(QString::fromStdString(path));
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = path + ": " + port_.errorString().toStdString();
        // Qt reports a port taken by another program (its lock file, or the
        // device busy) as a permission error. A real lack of permission gets
        // the hint what to do (the dialout group); a taken port says so and
        // names the program where the system tells.
        if (port_.error() == QSerialPort::PermissionError) {
            const PortAccess access = QueryPortAccess(path);
            const QString qtText = port_.errorString();
            const bool lockedOrBusy = qtText.contains(QStringLiteral("locking the device")) ||
                                      qtText.contains(QStringLiteral("busy"), Qt::CaseInsensitive);
            if (access.exists && !access.canReadWrite) {
                error_ += "\n" + PermissionHintText(path, access);
            } else if (access.exists) {
                const std::optional<PortHolder> holder = FindPortHolder(path);
                if (holder || lockedOrBusy) error_ = PortBusyText(path, holder);
            }
        }
        return false;
    }
    if (!ConfigureLine(port_, error_)) {
        error_ = path + ": " + error_;
        port_.close();
        return false;
    }
    if (EnableRs485(static_cast<int>(port_.handle()), savedRs485_)) {
        mode_ = LineMode::Rs485;
    } else if (port_.setRequestToSend(false)) {
        // RTS can be driven: the transmitter is switched around each write.
        mode_ = LineMode::SoftwareRts;
    } else {
        mode_ = LineMode::NoFlowControl;
        port_.clearError();
    }
    if (log_) log_->LogText(LineModeText(mode_));
    port_.clear(QSerialPort::AllDirections);
    return true;
}

void SerialPortQt::close() {
    net_->close();
    onNet_ = false;
    if (port_.isOpen()) {
        restoreRs485();
        port_.close();
    }
    savedRs485_.clear();
    mode_ = LineMode::Closed;
}

int SerialPortQt::bytesWaiting() {
    if (onNet_) return net_->bytesWaiting();
    if (!port_.isOpen()) return 0;
    // Takes in whatever the driver holds without waiting (also when no event
    // loop runs), and clears a line error condition.
    port_.waitForReadyRead(0);
    noteError();
    if (port_.error() != QSerialPort::NoError) port_.clearError();
    const qint64 n = port_.bytesAvailable();
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

int SerialPortQt::read(uint8_t* buffer, int max) {
    if (onNet_) return net_->read(buffer, max);
    if (!port_.isOpen() || max <= 0) return 0;
    const qint64 n = port_.read(reinterpret_cast<char*>(buffer), max);
    return n < 0 ? 0 : static_cast<int>(n);
}

class SerialPortQt::RtsLine : public RtsSwitchedLine {
public:
    explicit RtsLine(SerialPortQt& p) : p_(p) {}
    bool setRts(bool high) override { return p_.port_.setRequestToSend(high); }
    int writeOut(const uint8_t* data, int length, int limitMs) override { return p_.writeOut(data, length, limitMs); }
    void drainOut() override {
#ifdef Q_OS_UNIX
        // The driver's queue is empty once written; the UART's is once drained.
        ::tcdrain(static_cast<int>(p_.port_.handle()));
#endif
    }

private:
    SerialPortQt& p_;
};

int SerialPortQt::write(const uint8_t* data, int length) {
    if (onNet_) return net_->write(data, length);
    if (!port_.isOpen() || length <= 0) return 0;
    if (mode_ == LineMode::SoftwareRts) {
        RtsLine line(*this);
        return WriteWithRtsRaised(line, data, length);
    }
    return writeOut(data, length, 1000 + length);
}

int SerialPortQt::writeOut(const uint8_t* data, int length, int limitMs) {
    const qint64 queued = port_.write(reinterpret_cast<const char*>(data), length);
    if (queued < 0) return 0;
    QElapsedTimer clock;
    clock.start();
    while (port_.bytesToWrite() > 0 && clock.elapsed() < limitMs) {
        if (!port_.waitForBytesWritten(static_cast<int>(limitMs - clock.elapsed()))) break;
    }
    const qint64 left = port_.bytesToWrite();
    if (left > 0) port_.clear(QSerialPort::Output);  // a write never outlives its limit
    noteError();
    port_.clearError();
    return static_cast<int>(queued - std::min<qint64>(left, queued));
}

std::vector<PortInfo> ScanPorts(std::map<int, std::string>& ports, uint16_t& foundMask, CommLog& log) {
    log.Log("Looking for COM ports ..");
    std::vector<PortInfo> found;
    std::set<std::string> seen;
    auto consider = [&](const std::string& path, const std::string& description) {
        if (path.empty() || !seen.insert(path).second) return;
        if (!CanOpen(path)) return;
        const int n = AssignPortNumber(ports, path);
        if (n < 1) return;
        foundMask |= static_cast<uint16_t>(1u << (n - 1));
        found.push_back(PortInfo{n, path, description});
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        std::string description = info.description().toStdString();
        const std::string maker = info.manufacturer().toStdString();
        if (!maker.empty() && description.find(maker) == std::string::npos)
            description = description.empty() ? maker : description + " (" + maker + ")";
        consider(info.systemLocation().toStdString(), description);
    }
    // Devices known from earlier runs that the system does not enumerate
    // (pseudo-terminals, links to them).
    const auto known = ports;
    for (const auto& [n, path] : known) {
        // Network ports the user added are listed as they are: connecting
        // to each would make the scan wait on every unreachable host.
        if (LooksLikeNetPortName(path) && ParseNetPortName(path) && seen.insert(path).second) {
            foundMask |= static_cast<uint16_t>(1u << (n - 1));
            found.push_back(PortInfo{n, path, "network serial server"});
            continue;
        }
        if (QFileInfo::exists(QString::fromStdString(path))) consider(path, "");
    }
    std::sort(found.begin(), found.end(), [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
    return found;
}

}  // namespace qsr

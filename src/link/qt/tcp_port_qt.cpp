#include "link/qt/tcp_port_qt.h"

#include <QElapsedTimer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif
#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

#include "link/comm_log.h"

namespace qsr {

TcpPortQt::TcpPortQt(const std::map<int, std::string>& ports, CommLog* log) : ports_(ports), log_(log) {
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, &socket_, [this] { reconnect(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] {
        if (!open_ && !opening_) return;  // closing: finishConnection() drops what comes
        pull();
        if (!opening_ && open_ && dataPos_ < data_.size() && onReadyRead_) onReadyRead_();
    });
    QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] {
        if (!open_ || opening_) return;
        // Back after a drop: a fresh Telnet session, the same settings.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        retryMs_ = kFirstRetryMs;
        logText("Network port: reconnected to " + name_.text());
        sendRaw(codec_.reset());
        if (onConnectionChanged_) onConnectionChanged_(true);
    });
    QObject::connect(&socket_, &QTcpSocket::stateChanged, &socket_, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) onDisconnected();
    });
}

TcpPortQt::~TcpPortQt() {
    open_ = false;
    retryTimer_.stop();
    socket_.abort();
}

void TcpPortQt::logText(const std::string& text) {
    if (log_) log_->LogText(text);
}

void TcpPortQt::flushNotes() {
    for (const std::string& note : codec_.takeNotes()) logText(note);
}

bool TcpPortQt::open(int port) {
    auto it = ports_.find(port);
    if (it == ports_.end()) {
        close();
        error_ = "COM " + std::to_string(port) + " is not assigned to a port";
        return false;
    }
    return openName(it->second);
}

bool TcpPortQt::openName(const std::string& text) {
    close();
    error_.clear();
    const auto name = ParseNetPortName(text, &error_);
    if (!name) return false;
    name_ = *name;
    codec_ = TelnetCodec(name_.kind == NetPortName::Kind::Rfc2217 ? TelnetCodec::Mode::Rfc2217
                                                                   : TelnetCodec::Mode::Raw);
    const std::vector<uint8_t> offer = codec_.reset();
    opening_ = true;
    socket_.connectToHost(QString::fromStdString(name_.host), static_cast<quint16>(name_.port));
    if (!socket_.waitForConnected(kConnectMs)) {
        error_ = name_.text() + ": " + socket_.errorString().toStdString();
        socket_.abort();
        opening_ = false;
        return false;
    }
    // Edits are small messages that must leave at once, not wait for more.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sendRaw(offer);
    QElapsedTimer clock;
    clock.start();
    while (!codec_.settled() && socket_.state() == QAbstractSocket::ConnectedState && clock.elapsed() < kNegotiateMs)
        socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, kNegotiateMs - clock.elapsed())));
    pull();
    flushNotes();
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        error_ = name_.text() + ": the server closed the connection";
        socket_.abort();
        opening_ = false;
        return false;
    }
    if (name_.kind == NetPortName::Kind::Raw)
        logText("Network port: raw TCP to " + name_.text() + ", the server's serial settings apply");
    else if (!codec_.settled())
        logText("Network port: no RFC 2217 answer from " + name_.text() +
                "; used as a raw port with the server's own serial settings");
    // As a serial port does on opening, nothing that came before counts.
    data_.clear();
    dataPos_ = 0;
    retryMs_ = kFirstRetryMs;
    open_ = true;
    opening_ = false;
    return true;
}

void TcpPortQt::close() {
    const bool wasOpen = open_;
    open_ = false;
    retryTimer_.stop();
    if (wasOpen && socket_.state() == QAbstractSocket::ConnectedState) finishConnection();
    socket_.abort();
    data_.clear();
    dataPos_ = 0;
}

// Ends the connection without losing what was written last (the final block
// of a firmware image, the release of the link): the bytes still queued here
// are written out, then our side is shut for writing and whatever the server
// still sends is read and dropped until it closes its side. Closing with
// unread bytes in the receive queue would reset the connection, and a server
// that had not yet read our last bytes would drop them with it.
void TcpPortQt::finishConnection() {
    QElapsedTimer clock;
    clock.start();
    auto left = [&] { return static_cast<int>(std::max<qint64>(1, kCloseMs - clock.elapsed())); };
    while (socket_.bytesToWrite() > 0 && clock.elapsed() < kCloseMs)
        if (!socket_.waitForBytesWritten(left())) break;
    if (socket_.bytesToWrite() > 0) return;  // the server takes nothing more: nothing to save
#ifdef Q_OS_UNIX
    if (::shutdown(static_cast<int>(socket_.socketDescriptor()), SHUT_WR) != 0) return;
    while (socket_.state() == QAbstractSocket::ConnectedState && clock.elapsed() < kCloseMs) {
        socket_.readAll();
        socket_.waitForReadyRead(left());
    }
    socket_.readAll();
#endif
}

bool TcpPortQt::connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

// A unit answers each request with a block, and a server that keeps Nagle's
// delay on (ser2net does unless told otherwise) holds back the block's last
// bytes until we acknowledge the ones before. Having just sent a request, our
// system takes the connection for a dialogue and delays its
// acknowledgements for our next request to carry them, which never comes
// before the block ends: every block would arrive tens of milliseconds late.
// So after each write and each read the acknowledgements are made immediate
// again (the system drops back to delaying them by itself).
void TcpPortQt::ackAtOnce() {
#ifdef __linux__
    const auto fd = socket_.socketDescriptor();
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

bool TcpPortQt::acksAtOnce() {
#ifdef __linux__
    const auto fd = socket_.socketDescriptor();
    int on = 0;
    socklen_t size = sizeof on;
    return fd >= 0 && ::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, &size) == 0 && on != 0;
#else
    return false;
#endif
}

void TcpPortQt::sendRaw(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || socket_.state() != QAbstractSocket::ConnectedState) return;
    socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    socket_.flush();
    ackAtOnce();
}

void TcpPortQt::pull() {
    if (socket_.bytesAvailable() <= 0) return;
    const QByteArray in = socket_.readAll();
    ackAtOnce();
    if (dataPos_ == data_.size()) {
        data_.clear();
        dataPos_ = 0;
    }
    std::vector<uint8_t> reply;
    codec_.decode(reinterpret_cast<const uint8_t*>(in.constData()), static_cast<size_t>(in.size()), data_, reply);
    sendRaw(reply);
    flushNotes();
}

void TcpPortQt::onDisconnected() {
    if (!open_ || opening_ || retryTimer_.isActive()) return;
    // The first try after a drop says so once; failed tries only wait longer.
    const bool justLost = retryMs_ == kFirstRetryMs;
    if (justLost) logText("Network port: connection to " + name_.text() + " lost; reconnecting");
    retryTimer_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kMaxRetryMs);
    if (justLost && onConnectionChanged_) onConnectionChanged_(false);
}

void TcpPortQt::reconnect() {
    if (!open_ || socket_.state() != QAbstractSocket::UnconnectedState) return;
    socket_.connectToHost(QString::fromStdString(name_.host), static_cast<quint16>(name_.port));
}

int TcpPortQt::bytesWaiting() {
    if (!open_) return 0;
    pull();
    const size_t n = data_.size() - dataPos_;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

int TcpPortQt::read(uint8_t* buffer, int max) {
    if (!open_ || max <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(max), data_.size() - dataPos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(dataPos_), n, buffer);
    dataPos_ += n;
    return static_cast<int>(n);
}

int TcpPortQt::write(const uint8_t* data, int length) {
    if (!open_ || length <= 0 || socket_.state() != QAbstractSocket::ConnectedState) return 0;
    std::vector<uint8_t> out;
    codec_.encode(data, static_cast<size_t>(length), out);
    const qint64 n = socket_.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
    socket_.flush();
    ackAtOnce();
    return n == static_cast<qint64>(out.size()) ? length : 0;
}

}  // namespace qsr

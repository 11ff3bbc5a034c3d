#include "control/qt/control_server_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "control/control_server.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "control/json_codec.h"
#include "control/qt/auth_challenge.h"
#include "control/qt/datagram_time.h"
#include "control/qt/http_request.h"
#include "control/qt/log_limiter.h"
#include "control/qt/osc_bundle_time.h"
#include "control/osc_codec.h"

namespace qsr::control {

namespace {

constexpr int kTickMs = 50;
constexpr char kTimedBundleText[] = "Bundle timed for later: refused (send it when it is due)";
constexpr qsizetype kMaxHeadBytes = 8 * 1024;   // a request head longer than this is refused
constexpr qint64 kMaxWaitingBytes = 1024 * 1024;  // a client with more than this unread is dropped
constexpr qint64 kMaxWebFileBytes = 16 * 1024 * 1024;
constexpr int kDatagramsPerGroup = 32;            // OSC answers sent at once, then a millisecond's pause
constexpr size_t kMaxQueuedDatagrams = 20000;     // OSC answers waiting at most, for all clients
constexpr size_t kMaxQueuedPerClient = 4096;      // and for one client (a list is some 700)
constexpr size_t kListItemsPerPart = 32;          // a list is made a part at a time, as its answers leave
constexpr size_t kMaxHeldMessages = 8;            // messages of a client without the token held while it is slowed
// Messages beyond this are cut off by the socket itself (it closes); up to
// it they are read and answered with "Message too large".
constexpr qint64 kMaxIncomingBytes = 1024 * 1024;
// Work for connections that come and go (taking one, reading its request
// head, its upgrade, forgetting one that closed) is done a few pieces a turn
// of the event loop, so an established client's message never waits behind
// a whole burst of them (a venue's tablets after a restart, or all leaving
// at once): at most this many pieces a turn, and no new one after the time.
constexpr int kChoresPerTurn = 8;
constexpr qint64 kChoreTurnNs = 250'000;

std::string HostText(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4).toString().toStdString();
    return address.toString().toStdString();
}

bool LoopbackAddress(const QHostAddress& a) {
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4).isLoopback();
    return a.isLoopback();
}

// The address to listen on: an IP address, or a name looked up once (its
// first address is the one bound). loopbackOnly: every address the name
// has is loopback, so nothing beyond the machine can reach what is bound.
bool ResolveListen(const std::string& host, QHostAddress& out, bool& loopbackOnly) {
    if (host == "localhost") {
        out = QHostAddress(QHostAddress::LocalHost);
        loopbackOnly = true;
        return true;
    }
    if (out.setAddress(QString::fromStdString(host))) {
        loopbackOnly = LoopbackAddress(out);
        return true;
    }
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    if (info.addresses().isEmpty()) return false;
    out = info.addresses().first();
    loopbackOnly = true;
    for (const QHostAddress& a : info.addresses()) loopbackOnly = loopbackOnly && LoopbackAddress(a);
    return true;
}

}  // namespace

class ControlServerQt::Impl : public QObject {
public:
    // own: the one-unit server's own system; else system, the caller's.
    Impl(ControlServerQt& owner, std::unique_ptr<ControlSystem> own, ControlSystem* system)
        : owner_(owner), ownSystem_(std::move(own)), system_(ownSystem_ ? *ownSystem_ : *system), server_(system_) {
        uptime_.start();
        server_.onLog = [this](const std::string& line) { Log(QString::fromStdString(line)); };
        server_.onWrongToken = [this](ClientId id) { OnWrongToken(id); };
        server_.setOscSend([this](const std::string& host, int port, const std::vector<uint8_t>& packet) {
            if (!udp_) return;
            QHostAddress to;
            if (!to.setAddress(QString::fromStdString(host))) return;
            QueueDatagram(host, to, static_cast<quint16>(port),
                          QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())));
        });
        server_.setOscListPart(kListItemsPerPart);
        oscDrain_.setTimerType(Qt::PreciseTimer);
        oscDrain_.setSingleShot(true);
        QObject::connect(&oscDrain_, &QTimer::timeout, this, [this] { DrainDatagrams(); });
        tick_.setInterval(kTickMs);
        QObject::connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
        chores_.setSingleShot(true);
        QObject::connect(&chores_, &QTimer::timeout, this, [this] { DoChores(); });
    }

    ~Impl() override { Stop(); }

    bool Start(ServerSettings settings, std::string& error) {
        Stop();
        bool generated = false;
        if (!PrepareSettings(settings, generated, error)) return false;
        settings_ = settings;
        limiter_.setWindow(limits_.logWindowMs, limits_.logLinesPerWindow);
        QHostAddress oscAddress, wsAddress;
        bool oscLoopback = true, wsLoopback = true;
        if (settings_.oscOn && !ResolveListen(settings_.oscHost, oscAddress, oscLoopback)) {
            error = "OSC: cannot resolve " + settings_.oscHost;
            return false;
        }
        if (settings_.wsOn && !ResolveListen(settings_.wsHost, wsAddress, wsLoopback)) {
            error = "WebSocket: cannot resolve " + settings_.wsHost;
            return false;
        }
        // What is bound decides: a name that has changed its addresses since
        // the settings were checked still gets no server without a token.
        if (settings_.token.empty() && !(oscLoopback && wsLoopback)) settings_.token = GenerateToken();
        server_.setToken(settings_.token);
        if (settings_.oscOn) {
            const QHostAddress address = oscAddress;
            udp_ = new QUdpSocket(this);
            if (!udp_->bind(address, static_cast<quint16>(settings_.oscPort))) {
                error = "OSC " + settings_.oscHost + ":" + std::to_string(settings_.oscPort) + ": " +
                        udp_->errorString().toStdString();
                Stop();
                return false;
            }
            // Datagrams that waited while the server could not read them
            // are known by their stamps (otherwise taken as new).
            stamped_ = StampDatagrams(udp_->socketDescriptor());
            QObject::connect(udp_, &QUdpSocket::readyRead, this, [this] { ReadDatagrams(); });
        }
        if (settings_.wsOn) {
            const QHostAddress address = wsAddress;
            wsLoopback_ = wsLoopback;
            tcp_ = new QTcpServer(this);
            // A burst of clients (a venue's tablets after a restart) waits
            // in the system's queue and is taken from it a turn's worth at
            // a time.
            tcp_->setListenBacklogSize(limits_.listenBacklog);
            tcp_->setMaxPendingConnections(kChoresPerTurn);
            if (!tcp_->listen(address, static_cast<quint16>(settings_.wsPort))) {
                error = "WebSocket " + settings_.wsHost + ":" + std::to_string(settings_.wsPort) + ": " +
                        tcp_->errorString().toStdString();
                Stop();
                return false;
            }
            QObject::connect(tcp_, &QTcpServer::newConnection, this, [this] { QueueAccept(); });
            ws_ = new QWebSocketServer(QStringLiteral("qsr4800-remote"), QWebSocketServer::NonSecureMode, this);
            ws_->setMaxPendingConnections(limits_.listenBacklog);
            QObject::connect(ws_, &QWebSocketServer::newConnection, this, [this] { AcceptWebSockets(); });
        }
        running_ = true;
        clock_.start();
        clockStartMs_ = SystemClockMs();
        // The server's time is set before the first message: a subscription
        // made before the first tick lasts from now, not from 1970.
        server_.Tick(ServerMs());
        tick_.start();
        lastClients_ = -1;
        emit owner_.statusChanged();
        return true;
    }

    void Stop() {
        const bool was = running_;
        running_ = false;
        tick_.stop();
        for (auto& [socket, client] : wsClients_) {
            server_.CloseClient(client.id);
            if (socket) {
                QObject::disconnect(socket, nullptr, this, nullptr);
                socket->abort();
                socket->deleteLater();
            }
        }
        wsClients_.clear();
        for (auto& [s, pending] : heads_) {
            QObject::disconnect(s, nullptr, this, nullptr);
            s->abort();
            s->deleteLater();
        }
        heads_.clear();
        headsByAddress_.clear();
        // What the chores would still have done concerns connections closed
        // above.
        chores_.stop();
        choreQueue_.clear();
        acceptQueued_ = false;
        handedOver_.clear();
        wrongTokens_.clear();
        if (ws_) {
            ws_->close();
            ws_->deleteLater();
            ws_ = nullptr;
        }
        if (tcp_) {
            tcp_->close();
            tcp_->deleteLater();
            tcp_ = nullptr;
        }
        if (udp_) {
            udp_->close();
            udp_->deleteLater();
            udp_ = nullptr;
        }
        refusedSenders_.clear();
        oscDrain_.stop();
        oscQueues_.clear();
        oscTurns_.clear();
        oscQueued_ = 0;
        oscBudgets_.clear();
        if (was) emit owner_.statusChanged();
    }

    // --- OSC ---
    void ReadDatagrams() {
        while (udp_ && udp_->hasPendingDatagrams()) {
            ControlServer::OscArrival arrival;
            arrival.nowMs = ServerMs();
            arrival.receivedMs = ReceivedMs(arrival.nowMs);
            const QNetworkDatagram d = udp_->receiveDatagram();
            if (!d.isValid()) continue;
            const QHostAddress from = d.senderAddress();
            const std::string host = HostText(from);
            if (!LoopbackAddress(from) && !Allowed(host)) {
                // Said once per sender, so a flood does not flood the log too.
                if (refusedSenders_.size() < 1000 && refusedSenders_.insert(host).second)
                    Log(QStringLiteral("OSC from %1 refused: not on the allow-list").arg(QString::fromStdString(host)));
                continue;
            }
            // A sender whose answers have used up its budget is not heard
            // until the budget has grown again: what one sender asks for
            // (a list is 3,000 times its request) cannot eat the server, nor
            // the answers of its neighbours on the same host, up to the
            // host's own cap above them.
            const bool senderHeard = Budget(SenderKey(host, d.senderPort()), limits_.oscAnswerBytesPerSecond);
            const bool hostHeard = Budget(HostKey(host), limits_.oscHostAnswerBytesPerSecond);
            if (!senderHeard || !hostHeard) {
                Log(QStringLiteral("OSC from %1:%2: requests dropped (answers beyond %3 KiB a second%4)")
                        .arg(QString::fromStdString(host))
                        .arg(d.senderPort())
                        .arg((senderHeard ? limits_.oscHostAnswerBytesPerSecond : limits_.oscAnswerBytesPerSecond) / 1024)
                        .arg(senderHeard ? QStringLiteral(" to the host") : QString()));
                continue;
            }
            const QByteArray data = d.data();
            const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
            // Not carried out at once what was meant for later (a second of
            // slack for clocks that differ).
            if (LatestBundleTime(bytes, static_cast<size_t>(data.size())).value_or(0) > OscTimeNow() + (uint64_t{1} << 32)) {
                const std::vector<uint8_t> e = EncodeOscMessage(OscError("", kTimedBundleText, ErrorCode::BadMessage));
                QueueDatagram(host, from, d.senderPort(),
                              QByteArray(reinterpret_cast<const char*>(e.data()), static_cast<qsizetype>(e.size())));
                Log(QStringLiteral("OSC %1:%2: %3")
                        .arg(QString::fromStdString(host))
                        .arg(d.senderPort())
                        .arg(QString::fromLatin1(kTimedBundleText)));
                continue;
            }
            if (const auto tag = EarliestBundleTime(bytes, static_cast<size_t>(data.size())))
                arrival.sentMs = OscTimeToUnixMs(*tag) + (arrival.nowMs - SystemClockMs());
            server_.OnOscPacket(host, d.senderPort(), bytes, static_cast<size_t>(data.size()), arrival);
        }
        if (server_.listsUnderWay() && !oscDrain_.isActive()) oscDrain_.start(0);
    }

    // The server's clock (ms): the system clock when it started, then a
    // steady one, so that setting the system clock does not make every
    // client's commands late at once.
    int64_t ServerMs() const { return clockStartMs_ + clock_.elapsed(); }

    // When the system received the next datagram waiting, on the server's
    // clock; nowMs when not known.
    int64_t ReceivedMs(int64_t nowMs) const {
        if (!stamped_) return nowMs;
        const std::optional<int64_t> stamp = NextDatagramStampMs(udp_->socketDescriptor());
        if (!stamp) return nowMs;
        return nowMs - std::max<int64_t>(0, SystemClockMs() - *stamp);
    }

    // --- Answer budgets: bytes a second, a second's worth at once, for each
    // sender (address and port) and, above them, for each host ---
    struct OscBudget {
        double bytes = 0;
        double rate = 0;
        qint64 lastMs = 0;
    };
    static std::string SenderKey(const std::string& host, quint16 port) { return host + '/' + std::to_string(port); }
    static std::string HostKey(const std::string& host) { return host; }
    // Brings a budget up to now; true when it has some left.
    bool Budget(const std::string& key, int bytesPerSecond) {
        const qint64 now = uptime_.elapsed();
        const double rate = bytesPerSecond;
        auto [it, fresh] = oscBudgets_.try_emplace(key);
        OscBudget& b = it->second;
        if (fresh) b.bytes = rate;
        else b.bytes = std::min(rate, b.bytes + rate * static_cast<double>(now - b.lastMs) / 1000.0);
        b.rate = rate;
        b.lastMs = now;
        return b.bytes > 0;
    }
    // Answers to a port of a host count against that port's budget and the host's.
    void Spend(const std::string& host, quint16 port, qsizetype bytes) {
        const std::string sender = SenderKey(host, port);
        Budget(sender, limits_.oscAnswerBytesPerSecond);
        Budget(HostKey(host), limits_.oscHostAnswerBytesPerSecond);
        oscBudgets_[sender].bytes -= static_cast<double>(bytes);
        oscBudgets_[HostKey(host)].bytes -= static_cast<double>(bytes);
    }

    // Answers leave in groups, a group a millisecond: a client asking for
    // the list (one message a control, hundreds) is not sent more at once
    // than an ordinary receive buffer holds. Each client has its own queue
    // and the queues take turns, so one client's list does not hold back
    // another's answer.
    struct Datagram {
        QHostAddress to;
        quint16 port = 0;
        QByteArray bytes;
    };
    void QueueDatagram(const std::string& host, const QHostAddress& to, quint16 port, QByteArray bytes) {
        Spend(host, port, bytes.size());
        const std::string key = host + '/' + std::to_string(port);
        std::deque<Datagram>& queue = oscQueues_[key];
        if (queue.size() >= kMaxQueuedPerClient || oscQueued_ >= kMaxQueuedDatagrams) {
            Log(QStringLiteral("OSC to %1:%2: more answers waiting than can be sent; some are dropped")
                    .arg(QString::fromStdString(host))
                    .arg(port));
            if (queue.empty()) oscQueues_.erase(key);
            return;
        }
        if (queue.empty()) oscTurns_.push_back(key);
        queue.push_back({to, port, std::move(bytes)});
        ++oscQueued_;
        if (!oscDrain_.isActive()) oscDrain_.start(0);
    }
    void DrainDatagrams() {
        // Lists are made as their answers leave: one part of one list a
        // group, when what waits has gone.
        if (oscQueued_ < static_cast<size_t>(kDatagramsPerGroup)) server_.ContinueLists(1);
        for (int n = 0; n < kDatagramsPerGroup && !oscTurns_.empty(); ++n) {
            const std::string key = std::move(oscTurns_.front());
            oscTurns_.pop_front();
            const auto it = oscQueues_.find(key);
            if (it == oscQueues_.end()) continue;
            const Datagram& d = it->second.front();
            if (udp_) udp_->writeDatagram(d.bytes, d.to, d.port);
            it->second.pop_front();
            --oscQueued_;
            if (it->second.empty()) oscQueues_.erase(it);
            else oscTurns_.push_back(key);
        }
        if (!oscTurns_.empty() || server_.listsUnderWay()) oscDrain_.start(1);
    }

    bool Allowed(const std::string& host) const {
        const QHostAddress sender(QString::fromStdString(host));
        for (const std::string& entry : settings_.oscAllow) {
            if (entry == host) return true;
            QHostAddress a;
            if (a.setAddress(QString::fromStdString(entry)) && a.isEqual(sender, QHostAddress::TolerantConversion))
                return true;
        }
        return false;
    }

    // --- Chores: connection work, a few pieces a turn ---
    void Chore(std::function<void()> work) {
        choreQueue_.push_back(std::move(work));
        if (!chores_.isActive()) chores_.start(0);
    }
    void DoChores() {
        QElapsedTimer turn;
        turn.start();
        for (int n = 0; n < kChoresPerTurn && !choreQueue_.empty() && (n == 0 || turn.nsecsElapsed() < kChoreTurnNs);
             ++n) {
            std::function<void()> work = std::move(choreQueue_.front());
            choreQueue_.pop_front();
            work();
        }
        if (!choreQueue_.empty() && !chores_.isActive()) chores_.start(0);
    }

    // --- TCP: a WebSocket upgrade or a file of the web page ---
    // Connections are taken one a chore; the rest wait in the listening
    // socket's queue, which holds a whole burst.
    void QueueAccept() {
        if (acceptQueued_) return;
        acceptQueued_ = true;
        Chore([this] {
            acceptQueued_ = false;
            AcceptConnection();
            if (tcp_ && tcp_->hasPendingConnections()) QueueAccept();
        });
    }

    void AcceptConnection() {
        QTcpSocket* s = tcp_ ? tcp_->nextPendingConnection() : nullptr;
        if (!s) return;
        const std::string address = HostText(s->peerAddress());
        // A new connection is never refused for those still dribbling
        // their heads: the one of its address (or of all) waiting
        // longest makes room instead.
        if (headsByAddress_[address] >= limits_.headsPerAddress) DropOldestHead(&address);
        if (static_cast<int>(heads_.size()) >= limits_.heads) DropOldestHead(nullptr);
        heads_[s] = Pending{address, uptime_.elapsed()};
        ++headsByAddress_[address];
        QPointer<QTcpSocket> guard(s);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, guard] {
            if (guard) QueueHeadRead(guard);
        });
        // Gone before, during or after its answer (an upgrade is no
        // longer connected here: the WebSocket owns it then).
        QObject::connect(s, &QTcpSocket::disconnected, this, [this, guard] {
            if (!guard) return;
            QObject::disconnect(guard, &QTcpSocket::readyRead, this, nullptr);
            Chore([this, guard] {
                if (!guard) return;
                ForgetHead(guard);
                guard->deleteLater();
            });
        });
        QTimer::singleShot(limits_.headTimeoutMs, this, [this, guard] {
            if (!guard || !heads_.count(guard)) return;
            ForgetHead(guard);
            guard->abort();
            guard->deleteLater();
        });
        // What came with the connection is read among the chores too.
        if (s->bytesAvailable() > 0) QueueHeadRead(s);
    }

    // A head is read once a chore, however many pieces of it came meanwhile.
    void QueueHeadRead(QTcpSocket* s) {
        const auto it = heads_.find(s);
        if (it == heads_.end() || it->second.readQueued) return;
        it->second.readQueued = true;
        QPointer<QTcpSocket> guard(s);
        Chore([this, guard] {
            if (!guard) return;
            const auto at = heads_.find(guard);
            if (at == heads_.end()) return;
            at->second.readQueued = false;
            ReadHead(guard);
        });
    }

    struct Pending {
        std::string address;
        qint64 sinceMs = 0;
        bool readQueued = false;  // a chore will read its head
    };

    // Takes a connection off the heads awaited (true when it was one).
    bool ForgetHead(QTcpSocket* s) {
        const auto it = heads_.find(s);
        if (it == heads_.end()) return false;
        const auto count = headsByAddress_.find(it->second.address);
        if (count != headsByAddress_.end() && --count->second <= 0) headsByAddress_.erase(count);
        heads_.erase(it);
        return true;
    }

    void DropOldestHead(const std::string* address) {
        QTcpSocket* oldest = nullptr;
        qint64 since = 0;
        for (const auto& [s, pending] : heads_) {
            if (address && pending.address != *address) continue;
            if (!oldest || pending.sinceMs < since) {
                oldest = s;
                since = pending.sinceMs;
            }
        }
        if (!oldest) return;
        ForgetHead(oldest);
        QObject::disconnect(oldest, nullptr, this, nullptr);
        oldest->abort();
        oldest->deleteLater();
    }

    void Answer(QTcpSocket* s, int status, const QByteArray& reason, bool withBody, const QByteArray& extra = {}) {
        const QByteArray body = QByteArray::number(status) + ' ' + reason + '\n';
        s->write(HttpResponse(status, reason, "text/plain; charset=utf-8", body, withBody, extra));
        s->disconnectFromHost();
    }

    void ReadHead(QTcpSocket* s) {
        if (!heads_.count(s)) return;
        const QByteArray seen = s->peek(kMaxHeadBytes);
        const HttpHead head = ReadHttpHead(seen);
        if (!head.complete) {
            if (seen.size() >= kMaxHeadBytes) Finish(s, 431, "Request Header Fields Too Large");
            return;
        }
        if (!head.valid) {
            Finish(s, 400, "Bad Request");
            return;
        }
        if (head.upgrade) {
            if (!UpgradeAllowed(head)) {
                Log(QStringLiteral("WebSocket from %1 refused: Origin %2 for Host %3")
                        .arg(QString::fromStdString(HostText(s->peerAddress())), QString::fromLatin1(head.origin),
                             QString::fromLatin1(head.host)));
                Finish(s, 403, "Forbidden");
                return;
            }
            ForgetHead(s);
            QObject::disconnect(s, nullptr, this, nullptr);
            // Connected before the WebSocket layer's own reading, so it
            // looks at the bytes first.
            QPointer<QTcpSocket> guard(s);
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, guard] {
                if (guard) WatchClose(guard);
            });
            // Upgrades the WebSocket server refused are gone: forgotten here.
            std::erase_if(handedOver_, [](const auto& entry) { return entry.second.isNull(); });
            handedOver_[Key(s->peerAddress(), s->peerPort())] = s;
            // The head is still unread (peeked only): the WebSocket server
            // reads the handshake itself.
            ws_->handleConnection(s);
            return;
        }
        s->read(head.headBytes);  // the request is taken; a body is never read
        ForgetHead(s);
        QObject::disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        ServeFile(s, head);
    }

    // A close frame with a code no endpoint may send is answered here with
    // a protocol error that names the code received (the WebSocket layer's
    // own answer names the protocol error's code instead). Only a close
    // frame that is all that waits is looked at: a client sends nothing
    // after it, and the bytes waiting then start with a frame (unless a long
    // frame's rest happens to look exactly like one).
    void WatchClose(QTcpSocket* s) {
        const qint64 n = s->bytesAvailable();
        if (n < 8 || n > 6 + 125) return;
        const QByteArray b = s->peek(n);
        if (quint8(b[0]) != 0x88 || quint8(b[1]) != (0x80 | (n - 6))) return;
        const int code = ((quint8(b[6]) ^ quint8(b[2])) << 8) | (quint8(b[7]) ^ quint8(b[3]));
        const bool valid = code >= 1000 && code < 5000 && code != 1004 && code != 1005 && code != 1006 &&
                           (code < 1012 || code >= 3000);
        if (valid) return;
        const QByteArray reason = "Invalid close code " + QByteArray::number(code) + " received";
        QByteArray frame;
        frame += char(0x88);
        frame += char(2 + reason.size());
        frame += char(QWebSocketProtocol::CloseCodeProtocolError >> 8);
        frame += char(QWebSocketProtocol::CloseCodeProtocolError & 0xFF);
        frame += reason;
        s->read(n);  // not for the WebSocket layer
        s->write(frame);
        s->disconnectFromHost();
        Log(QStringLiteral("WebSocket %1:%2: %3")
                .arg(QString::fromStdString(HostText(s->peerAddress())))
                .arg(s->peerPort())
                .arg(QString::fromLatin1(reason)));
    }

    void Finish(QTcpSocket* s, int status, const QByteArray& reason) {
        ForgetHead(s);
        QObject::disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        Answer(s, status, reason, true);
    }

    // Browsers send an Origin with every WebSocket: a page of another site
    // must not drive the unit through the user's browser, and on loopback a
    // name that leads here from outside (a rebound DNS name) is refused too.
    bool UpgradeAllowed(const HttpHead& head) const {
        const QString host = HostOfHeader(head.host);
        if (wsLoopback_ && !head.host.isEmpty() && !IsLoopbackHost(host.toStdString())) return false;
        if (head.origin.isEmpty()) return true;  // not a browser (show-control programs)
        QByteArray origin = head.origin.trimmed().toLower();
        const qsizetype scheme = origin.indexOf("://");
        if (scheme < 0) return false;  // "null" and other opaque origins
        return origin.mid(scheme + 3) == head.host.trimmed().toLower();
    }

    void ServeFile(QTcpSocket* s, const HttpHead& head) {
        const bool isHead = head.method == "HEAD";
        if (head.method != "GET" && !isHead) {
            Answer(s, 405, "Method Not Allowed", true, "Allow: GET, HEAD\r\n");
            return;
        }
        QByteArray type;
        const QString path = WebFileFor(WebRoot(), head.target, type);
        if (path.isEmpty()) {
            Answer(s, 404, "Not Found", !isHead);
            return;
        }
        QFile file(path);
        if (file.size() > kMaxWebFileBytes || !file.open(QIODevice::ReadOnly)) {
            Answer(s, 404, "Not Found", !isHead);
            return;
        }
        const QByteArray body = file.readAll();
        s->write(HttpResponse(200, "OK", type, body, !isHead));
        s->disconnectFromHost();
    }

    static QString Key(const QHostAddress& a, quint16 port) { return a.toString() + '/' + QString::number(port); }

    // --- WebSocket clients ---
    struct WsClient {
        ClientId id = 0;
        QPointer<QTcpSocket> tcp;  // the connection under it, for what waits to be written
        bool dropped = false;
        std::string address;       // of the peer
        QString peer;              // "address:port" of the peer, for the log (a closed socket has forgotten it)
        qint64 openedMs = 0;
        std::string nonce;         // of the challenge sent ("" none)
        // Before the token: wrong answers on this connection, when its next
        // message may be weighed, and the messages waiting for that (each
        // with the time it is due).
        int wrong = 0;
        qint64 nextMs = 0;
        std::deque<std::pair<qint64, QString>> held;
        bool expiring = false;     // its time for the token is over: what is held is weighed, nothing more
    };

    void AcceptWebSockets() {
        while (ws_ && ws_->hasPendingConnections()) {
            QWebSocket* socket = ws_->nextPendingConnection();
            if (!socket) break;
            socket->setParent(this);
            socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
            socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
            WsClient client;
            const QString key = Key(socket->peerAddress(), socket->peerPort());
            if (auto it = handedOver_.find(key); it != handedOver_.end()) {
                client.tcp = it->second;
                handedOver_.erase(it);
            }
            client.address = HostText(socket->peerAddress());
            client.peer = PeerText(socket);
            client.openedMs = uptime_.elapsed();
            QString token = QUrlQueryValue(socket->requestUrl(), QStringLiteral("token"));
            const bool onLoopback = !allPeersRemote_ && LoopbackAddress(socket->peerAddress());
            // A token in the URL crosses the network in clear (and stays in
            // histories and screenshots): taken from loopback only.
            if (!token.isEmpty() && !onLoopback) {
                Log(QStringLiteral("WebSocket %1: a token in the URL is taken from loopback only").arg(PeerText(socket)));
                token.clear();
            }
            QPointer<QWebSocket> guard(socket);
            client.id = server_.OpenJsonClient(
                [this, guard](const std::string& json) {
                    if (guard) SendText(guard, json);
                },
                token.toStdString(), onLoopback ? ControlServer::Peer::Loopback : ControlServer::Peer::Remote);
            const bool authorised = server_.authorised(client.id);
            if (!authorised) MakeRoomForUnauthorised(client.address);
            if (!authorised) client.nonce = MakeNonce();
            wsClients_[socket] = client;
            if (!authorised) SendText(socket, ChallengeEvent(client.nonce));
            QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, guard](const QString& text) {
                if (guard) OnText(guard, text);
            });
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, guard](const QByteArray&) {
                if (!guard) return;
                auto it = wsClients_.find(guard);
                if (it == wsClients_.end() || it->second.dropped) return;
                SendText(guard, JsonError("", "Binary messages are not read; send JSON as text"));
            });
            // What the WebSocket layer wrote of itself while reading (pongs)
            // is weighed once it has read: queued behind its own reading.
            if (client.tcp)
                QObject::connect(client.tcp, &QTcpSocket::readyRead, this, [this, guard] {
                    if (guard) DropIfNotReading(guard);
                }, Qt::QueuedConnection);
            // Nothing more is sent to a client that has gone; it is
            // forgotten among the chores.
            QObject::connect(socket, &QWebSocket::disconnected, this, [this, guard] {
                if (!guard) return;
                if (auto it = wsClients_.find(guard); it != wsClients_.end()) it->second.dropped = true;
                Chore([this, guard] {
                    if (guard) CloseSocket(guard, QString());
                });
            });
            Log(QStringLiteral("WebSocket %1 connected").arg(PeerText(socket)));
            emit owner_.statusChanged();
            if (authorised) continue;
            // A client that does not give the token soon is not kept.
            ArmAuthTimeout(guard, limits_.authTimeoutMs);
            if (!token.isEmpty()) OnWrongToken(client.id);
        }
    }

    // Closes a client still without the token when the time is up; one whose
    // answers are held (slowed after wrong ones) is closed once they are
    // weighed, if none was right.
    void ArmAuthTimeout(QPointer<QWebSocket> guard, qint64 ms) {
        QTimer::singleShot(static_cast<int>(std::max<qint64>(ms, 0)), this, [this, guard] {
            if (!guard) return;
            const auto it = wsClients_.find(guard);
            if (it == wsClients_.end() || server_.authorised(it->second.id)) return;
            it->second.expiring = true;
            if (!it->second.held.empty()) {
                ArmAuthTimeout(guard, it->second.held.back().first - uptime_.elapsed() + 100);
                return;
            }
            CloseSocket(guard, QStringLiteral("closed: no token within %1 s").arg(limits_.authTimeoutMs / 1000.0),
                        QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Token required"));
        });
    }

    // Clients without the token are few per address and in all: the one
    // waiting longest goes for a new one.
    void MakeRoomForUnauthorised(const std::string& address) {
        auto oldest = [&](bool sameAddress, int& count) {
            QWebSocket* found = nullptr;
            qint64 since = 0;
            count = 0;
            for (const auto& [socket, c] : wsClients_) {
                if (c.dropped || server_.authorised(c.id) || (sameAddress && c.address != address)) continue;
                ++count;
                if (!found || c.openedMs < since) {
                    found = socket;
                    since = c.openedMs;
                }
            }
            return found;
        };
        int count = 0;
        QWebSocket* s = oldest(true, count);
        if (s && count >= limits_.unauthorisedPerAddress)
            CloseSocket(s, QStringLiteral("closed: too many without a token"), QWebSocketProtocol::CloseCodePolicyViolated,
                        QStringLiteral("Token required"));
        s = oldest(false, count);
        if (s && count >= limits_.unauthorised)
            CloseSocket(s, QStringLiteral("closed: too many without a token"), QWebSocketProtocol::CloseCodePolicyViolated,
                        QStringLiteral("Token required"));
    }

    // --- Wrong tokens: answers are slowed, never refused ---
    // After a wrong token (or challenge answer) the next message of that
    // connection waits a while, longer with each wrong one; after a few
    // from one address, a new message of any client of the address without
    // the token waits too. The wait is counted from when the message came
    // and never grows afterwards, so a right answer always gets in, at most
    // slowAnswerMaxMs late, whatever a neighbour on the same address guesses.
    struct Guesses {
        int wrong = 0;
        qint64 lastMs = 0;
        qint64 nextMs = 0;  // a new message of the address's clients without the token waits until then
    };

    qint64 SlowFor(int wrongBefore) const {
        const qint64 ms = qint64{limits_.slowAnswerMs} << std::min(std::max(wrongBefore, 0), 20);
        return std::min<qint64>(ms, limits_.slowAnswerMaxMs);
    }

    qint64 AddressNextMs(const std::string& address) const {
        const auto it = wrongTokens_.find(address);
        return it == wrongTokens_.end() ? 0 : it->second.nextMs;
    }

    void OnWrongToken(ClientId id) {
        QWebSocket* socket = nullptr;
        for (const auto& [s, c] : wsClients_)
            if (c.id == id) socket = s;
        if (!socket) return;
        WsClient& client = wsClients_[socket];
        const qint64 now = uptime_.elapsed();
        client.nextMs = now + SlowFor(client.wrong++);
        Guesses& g = wrongTokens_[client.address];
        if (now - g.lastMs > limits_.wrongTokenMemoryMs) g.wrong = 0;  // a mistake long ago is forgotten
        g.lastMs = now;
        if (++g.wrong < limits_.wrongTokens) return;
        g.nextMs = now + SlowFor(g.wrong - limits_.wrongTokens);
        Log(QStringLiteral("WebSocket clients from %1: answers slowed to one each %2 s (%3 wrong tokens)")
                .arg(QString::fromStdString(client.address))
                .arg(static_cast<double>(SlowFor(g.wrong - limits_.wrongTokens)) / 1000.0)
                .arg(g.wrong));
    }

    // Weighs the held messages that are due; a wrong answer among them puts
    // the next one off by the connection's wait.
    void TakeHeld(QPointer<QWebSocket> guard) {
        for (;;) {
            if (!guard) return;
            auto it = wsClients_.find(guard);
            if (it == wsClients_.end() || it->second.dropped || it->second.held.empty()) return;
            WsClient& c = it->second;
            const qint64 now = uptime_.elapsed();
            if (server_.authorised(c.id)) c.held.front().first = now;
            else c.held.front().first = std::max(c.held.front().first, c.nextMs);
            if (c.held.front().first > now) {
                QTimer::singleShot(static_cast<int>(c.held.front().first - now), this, [this, guard] { TakeHeld(guard); });
                return;
            }
            const QString text = std::move(c.held.front().second);
            c.held.pop_front();
            Take(guard, text);
        }
    }

    static QString QUrlQueryValue(const QUrl& url, const QString& name) {
        const QStringList items = url.query(QUrl::FullyDecoded).split('&');
        for (const QString& item : items) {
            const qsizetype eq = item.indexOf('=');
            if (eq > 0 && item.left(eq) == name) return item.mid(eq + 1);
        }
        return {};
    }

    static QString PeerText(QWebSocket* s) {
        return QString::fromStdString(HostText(s->peerAddress())) + ':' + QString::number(s->peerPort());
    }

    void OnText(QWebSocket* socket, const QString& text) {
        auto it = wsClients_.find(socket);
        if (it == wsClients_.end() || it->second.dropped) return;
        WsClient& c = it->second;
        if (!server_.authorised(c.id)) {
            if (c.expiring) return;
            // Before the token, a message waits while the connection or its
            // address is slowed by wrong answers (and behind those held).
            const qint64 now = uptime_.elapsed();
            qint64 due = std::max({now, c.nextMs, AddressNextMs(c.address)});
            if (!c.held.empty()) due = std::max(due, c.held.back().first);
            if (due > now || !c.held.empty()) {
                if (c.held.size() >= kMaxHeldMessages) {
                    CloseSocket(socket, QStringLiteral("closed: too many messages before the token"),
                                QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Token required"));
                    return;
                }
                c.held.emplace_back(due, text);
                if (c.held.size() == 1) {
                    QPointer<QWebSocket> guard(socket);
                    QTimer::singleShot(static_cast<int>(due - now), this, [this, guard] { TakeHeld(guard); });
                }
                return;
            }
        }
        Take(socket, text);
    }

    // A message read: a challenge's answer, or a request for the server.
    void Take(QWebSocket* socket, const QString& text) {
        auto it = wsClients_.find(socket);
        if (it == wsClients_.end() || it->second.dropped) return;
        const QByteArray utf8 = text.toUtf8();
        if (static_cast<size_t>(utf8.size()) > kMaxMessageBytes) {
            SendText(socket, JsonError("", kTooLargeText));
            return;
        }
        const std::string_view message(utf8.constData(), static_cast<size_t>(utf8.size()));
        const ClientId id = it->second.id;
        std::string idJson, hmac;
        if (!it->second.nonce.empty() && !server_.authorised(id) && ReadChallengeAnswer(message, idJson, hmac))
            server_.OnChallengeAnswer(id, idJson, ChallengeAnswered(settings_.token, it->second.nonce, hmac));
        else
            server_.OnJson(id, message, ServerMs());
        // The answer leaves now rather than on the loop's next turn, which
        // may first have other work (a burst of newcomers) to do.
        const auto at = wsClients_.find(socket);
        if (at != wsClients_.end() && !at->second.dropped && at->second.tcp) at->second.tcp->flush();
    }

    void SendText(QWebSocket* socket, const std::string& json) {
        auto it = wsClients_.find(socket);
        if (it == wsClients_.end() || it->second.dropped) return;
        socket->sendTextMessage(QString::fromStdString(json));
        DropIfNotReading(socket);
    }

    // Everything that waits to be written to a client counts against one
    // cap: answers and events, and the pongs the WebSocket layer sends of
    // itself to pings (before the token too). A client beyond it is closed.
    void DropIfNotReading(QWebSocket* socket) {
        auto it = wsClients_.find(socket);
        if (it == wsClients_.end() || it->second.dropped) return;
        QTcpSocket* tcp = it->second.tcp;
        // What the system takes at once is not waiting: only a client whose
        // connection is full as well is behind.
        if (tcp && tcp->bytesToWrite() > kMaxWaitingBytes) tcp->flush();
        if (tcp && tcp->bytesToWrite() > kMaxWaitingBytes) {
            // Not waited for: marked now, closed once the server is done
            // sending (this runs inside its loop over the subscribers).
            it->second.dropped = true;
            QPointer<QWebSocket> guard(socket);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard) CloseSocket(guard, QStringLiteral("dropped: not reading"));
            });
        }
    }

    // why "": the client closed. With a close code the client is told why
    // (and the connection cut a second later if it does not answer);
    // without one it is cut at once.
    void CloseSocket(QWebSocket* socket, const QString& why,
                     QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                     const QString& reason = QString()) {
        auto it = wsClients_.find(socket);
        if (it == wsClients_.end()) return;
        const ClientId id = it->second.id;
        const QString peer = it->second.peer;
        wsClients_.erase(it);
        server_.CloseClient(id);
        Log(QStringLiteral("WebSocket %1 %2").arg(peer, why.isEmpty() ? QStringLiteral("closed") : why));
        QObject::disconnect(socket, nullptr, this, nullptr);
        if (!reason.isEmpty()) {
            socket->close(code, reason);
            QPointer<QWebSocket> guard(socket);
            QTimer::singleShot(1000, this, [guard] {
                if (!guard) return;
                guard->abort();
                guard->deleteLater();
            });
        } else {
            if (!why.isEmpty()) socket->abort();
            socket->deleteLater();
        }
        emit owner_.statusChanged();
    }

    void Tick() {
        server_.Tick(ServerMs());
        for (const std::string& line : limiter_.takeSummaries(uptime_.elapsed()))
            emit owner_.logLine(QString::fromStdString(line));
        const qint64 now = uptime_.elapsed();
        // Budgets whole again are forgotten.
        std::erase_if(oscBudgets_, [&](const auto& entry) {
            const double rate = entry.second.rate;
            return entry.second.bytes + rate * static_cast<double>(now - entry.second.lastMs) / 1000.0 >= rate;
        });
        // Addresses whose wrong tokens are forgotten are forgotten too.
        std::erase_if(wrongTokens_, [&](const auto& entry) {
            return entry.second.nextMs <= now && now - entry.second.lastMs > limits_.wrongTokenMemoryMs;
        });
        const int clients = server_.clientCount();
        if (clients != lastClients_) {
            lastClients_ = clients;
            emit owner_.statusChanged();
        }
    }

    void Log(const QString& line) {
        if (limiter_.admit(line.toStdString(), uptime_.elapsed())) emit owner_.logLine(line);
    }

    QString StatusText() const {
        if (!running_) return {};
        QStringList parts;
        if (udp_)
            parts << QStringLiteral("OSC %1:%2").arg(QString::fromStdString(settings_.oscHost)).arg(udp_->localPort());
        if (tcp_)
            parts << QStringLiteral("WebSocket %1:%2").arg(QString::fromStdString(settings_.wsHost)).arg(tcp_->serverPort());
        const int n = server_.clientCount();
        parts << (n == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(n));
        return parts.join(QStringLiteral(" \u00B7 "));
    }

    ControlServerQt& owner_;
    std::unique_ptr<ControlSystem> ownSystem_;
    ControlSystem& system_;
    ControlServer server_;
    ServerSettings settings_;
    bool running_ = false;
    bool wsLoopback_ = true;
    QUdpSocket* udp_ = nullptr;
    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    QTimer tick_;
    QElapsedTimer clock_;
    int64_t clockStartMs_ = 0;
    bool stamped_ = false;                           // the OSC socket's datagrams carry the system's stamps
    bool allPeersRemote_ = false;                    // tests: every WebSocket peer taken as beyond loopback
    int lastClients_ = -1;
    Limits limits_;
    QElapsedTimer uptime_;                           // for the limits (runs from construction)
    LogLimiter limiter_;
    std::map<QTcpSocket*, Pending> heads_;           // connections whose request head is awaited
    std::map<std::string, int> headsByAddress_;
    std::map<std::string, Guesses> wrongTokens_;     // by address
    std::map<QString, QPointer<QTcpSocket>> handedOver_;  // upgrades given to the WebSocket server, by peer
    std::map<QWebSocket*, WsClient> wsClients_;
    std::set<std::string> refusedSenders_;
    std::map<std::string, std::deque<Datagram>> oscQueues_;  // answers waiting, by client ("host/port")
    std::deque<std::string> oscTurns_;                       // clients with answers waiting, in turn
    size_t oscQueued_ = 0;
    std::map<std::string, OscBudget> oscBudgets_;            // by sender "host/port" and by host
    QTimer oscDrain_;
    QTimer chores_;                                  // runs the next turn's chores
    std::deque<std::function<void()>> choreQueue_;
    bool acceptQueued_ = false;                      // a chore will take a connection
};

ControlServerQt::ControlServerQt(ControlHost& host, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, std::make_unique<ControlSystem>(host), nullptr)) {}

ControlServerQt::ControlServerQt(ControlSystem& system, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, nullptr, &system)) {}

ControlServerQt::~ControlServerQt() {
    // The signals are not emitted into a half-destroyed owner.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    impl_.reset();
}

bool ControlServerQt::start(ServerSettings settings, std::string& error) { return impl_->Start(std::move(settings), error); }
void ControlServerQt::setLimits(const Limits& limits) { impl_->limits_ = limits; }
void ControlServerQt::setAllPeersRemote(bool remote) { impl_->allPeersRemote_ = remote; }
void ControlServerQt::stop() { impl_->Stop(); }
bool ControlServerQt::running() const { return impl_->running_; }
const ServerSettings& ControlServerQt::settings() const { return impl_->settings_; }
QString ControlServerQt::statusText() const { return impl_->StatusText(); }
int ControlServerQt::oscPort() const { return impl_->udp_ ? impl_->udp_->localPort() : 0; }
int ControlServerQt::wsPort() const { return impl_->tcp_ ? impl_->tcp_->serverPort() : 0; }
ControlServer& ControlServerQt::server() { return impl_->server_; }
ControlService& ControlServerQt::service() { return *impl_->system_.unit(0).service; }
ControlSystem& ControlServerQt::system() { return impl_->system_; }

QString ControlServerQt::WebRoot() {
    const QString env = qEnvironmentVariable("QSR_WEB_DIR");
    if (!env.isEmpty()) return env;
    if (QCoreApplication::instance()) {
        const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath("../share/qsr4800-remote/web");
        if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
    }
#ifdef QSR_SOURCE_WEB_DIR
    return QStringLiteral(QSR_SOURCE_WEB_DIR);
#else
    return {};
#endif
}

}  // namespace qsr::control

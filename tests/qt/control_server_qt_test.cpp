// The remote control's transports on loopback: WebSocket clients (sets,
// subscriptions, the token, bad and too large messages, browsers of other
// sites), OSC over UDP, and the web page's files over plain HTTP, all on
// ports the system picks.

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "control/control_paths.h"
#include "control/control_server.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "control/osc_codec.h"
#include "control/qt/auth_challenge.h"
#include "control/qt/control_server_qt.h"
#include "control/qt/epoll_event_dispatcher.h"
#include "control/qt/http_request.h"
#include "control/qt/log_limiter.h"
#include "control/qt/osc_bundle_time.h"
#include "model/banks.h"
#include "model/model.h"

using namespace qsr;
using namespace qsr::control;

namespace {

// A linked unit without a line: a plain model and banks, its changes
// processed now and then as the editor's tick does.
class FakeHost : public ControlHost {
public:
    FakeHost() {
        m.SetLinkState(LINK_LINKED);
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            m.ProcessChanges();
            m.DiscardSends();
        });
        tick.start();
    }
    Model m;
    Banks b{m};
    QTimer tick;
    Model& model() override { return m; }
    Banks& banks() override { return b; }
    UnitState unit() override {
        UnitState u;
        u.name = "FOH LEFT";
        u.number = 1;
        u.linked = u.answering = true;
        u.lock = m.DeviceLock;
        return u;
    }
    MeterState meters() override { return {}; }
};

// The first message of the next datagram the socket gets, as the log writes
// it; "" when none comes within 5 s, "?" when it cannot be read.
std::string NextOscReply(QUdpSocket& udp) {
    if (!QTest::qWaitFor([&] { return udp.hasPendingDatagrams(); }, 5000)) return std::string();
    const QByteArray p = udp.receiveDatagram().data();
    std::vector<OscMessage> msgs;
    std::string error;
    if (!DecodeOscPacket(reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size()), msgs, error) ||
        msgs.empty())
        return std::string("?");
    return DescribeOsc(msgs[0]);
}

// A WebSocket client that keeps what it hears.
struct Client {
    explicit Client(const QString& origin = QString()) : socket(origin) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { heard << t; });
    }
    bool open(const QUrl& url) {
        socket.open(url);
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // Opens and waits until the server took it in (true, even if it closes
    // it at once) or turned it away.
    bool attempt(const QUrl& url) {
        bool failed = false, connected = false;
        const auto e = QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                                        [&] { failed = true; });
        const auto c = QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
        socket.open(url);
        (void)QTest::qWaitFor([&] { return failed || connected; }, 5000);
        QObject::disconnect(e);
        QObject::disconnect(c);
        return connected;
    }
    // Waits for a message holding every part; returns it ("" none).
    QString waitFor(const QStringList& parts, int ms = 5000) {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& t : heard) {
                    bool all = true;
                    for (const QString& p : parts) all = all && t.contains(p);
                    if (all) {
                        found = t;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    QWebSocket socket;
    QStringList heard;
};

// One plain HTTP exchange; the whole answer as sent.
QByteArray Http(int port, const QByteArray& request) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForConnected(3000)) return {};
    s.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + s.readAll();
}

// A masked WebSocket text frame, as a client sends it.
QByteArray ClientFrame(const QByteArray& payload) {
    QByteArray f;
    f += char(0x81);
    if (payload.size() < 126) {
        f += char(0x80 | payload.size());
    } else {
        f += char(0x80 | 126);
        f += char((payload.size() >> 8) & 0xFF);
        f += char(payload.size() & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) f += char(payload[i] ^ mask[i % 4]);
    return f;
}

// A WebSocket upgrade request for a Host (and an Origin, if given).
QByteArray UpgradeHead(const QByteArray& host, const QByteArray& origin = {}) {
    QByteArray head = "GET / HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty()) head += "Origin: " + origin + "\r\n";
    return head + "\r\n";
}

// A plain socket connected to 127.0.0.1:port that has sent bytes: it
// connects and sends without this thread's event loop, which is the
// server's. -1 when it could not.
int SendOnLoopback(int port, const QByteArray& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What waits on a plain socket, added to `into` without waiting.
void TakeWaiting(int fd, QByteArray& into) {
    char buf[4096];
    ssize_t r;
    while ((r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) into.append(buf, r);
}

// A WebSocket opened by hand over TCP, with any Host and Origin; frames are
// written as they come.
struct RawWebSocket {
    QTcpSocket s;
    QByteArray answer;  // all that came back so far
    // The status of the answer to the upgrade (0 none within 5 s).
    int open(int port, const QByteArray& host, const QByteArray& origin = {}) {
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!s.waitForConnected(3000)) return 0;
        s.write(UpgradeHead(host, origin));
        (void)QTest::qWaitFor(
            [&] {
                answer += s.readAll();
                return answer.contains("\r\n\r\n") || s.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 ") || end < 0) return 0;
        const int status = answer.mid(9, 3).toInt();
        answer.remove(0, end + 4);
        return status;
    }
    // Waits for the connection to end; all that came back in the meantime.
    QByteArray untilClosed(int ms = 5000) {
        (void)QTest::qWaitFor(
            [&] {
                answer += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        return answer + s.readAll();
    }
};

// A masked WebSocket close frame with a code and no reason.
QByteArray CloseFrame(quint16 code) {
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray f;
    f += char(0x88);
    f += char(0x80 | 2);
    f.append(mask, 4);
    f += char((code >> 8) ^ mask[0]);
    f += char((code & 0xFF) ^ mask[1]);
    return f;
}

// The payload of the first close frame (unmasked, as a server sends it) in
// bytes; "" none.
QByteArray ClosePayload(const QByteArray& bytes) {
    qsizetype i = 0;
    while (i + 2 <= bytes.size()) {
        const int op = bytes[i] & 0x0F;
        qsizetype length = bytes[i + 1] & 0x7F, at = i + 2;
        if (length == 126) {
            if (at + 2 > bytes.size()) return {};
            length = (quint8(bytes[at]) << 8) | quint8(bytes[at + 1]);
            at += 2;
        }
        if (at + length > bytes.size()) return {};
        if (op == 0x8) return bytes.mid(at, length);
        i = at + length;
    }
    return {};
}

}  // namespace

class ControlServerQtTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<ControlServerQt> server;
    QTemporaryDir web;

    void Start(const std::string& token = {}) {
        ServerSettings s;
        s.enabled = true;
        s.oscPort = 0;
        s.wsPort = 0;
        s.token = token;
        std::string error;
        QVERIFY2(server->start(s, error), error.c_str());
        QVERIFY(server->running());
        QVERIFY(server->wsPort() > 0);
        QVERIFY(server->oscPort() > 0);
    }
    QUrl Url(const QString& query = QString()) const {
        QUrl u(QStringLiteral("ws://127.0.0.1:%1/").arg(server->wsPort()));
        if (!query.isEmpty()) u.setQuery(query);
        return u;
    }

private slots:
    void initTestCase() {
        QVERIFY(web.isValid());
        QFile index(web.filePath("index.html"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<!doctype html><title>remote</title>");
        index.close();
        QFile secret(web.filePath(".hidden.json"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("{}");
        secret.close();
        qputenv("QSR_WEB_DIR", web.path().toLocal8Bit());
    }

    void init() {
        host = std::make_unique<FakeHost>();
        server = std::make_unique<ControlServerQt>(*host);
    }
    void cleanup() {
        server.reset();
        host.reset();
    }

    void setIsAnsweredAndReachesTheModel() {
        Start();
        QSignalSpy status(server.get(), &ControlServerQt::statusChanged);
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(R"({"id":1,"command":"set","path":"out/1/gain","value":-3.5})");
        const QString answer = c.waitFor({R"("id":1)", R"("result":"ok")"});
        QVERIFY2(answer.contains(R"("value":"-3.5 dB")"), qPrintable(answer));
        QCOMPARE(host->m.value(kFirstOutputModix, ctl::Gain), 115);
        QTRY_VERIFY(status.count() > 0);
        QVERIFY(server->statusText().contains("WebSocket 127.0.0.1:" + QString::number(server->wsPort())));
        QTRY_VERIFY(server->statusText().endsWith("1 client"));
        c.socket.close();
        QTRY_VERIFY(server->statusText().endsWith("0 clients"));
    }

    // Over a system, a request reaches the unit it names, and the transport's
    // tick moves a fade to its target.
    void aSystemServesEachUnitByNameAndTicksItsFades() {
        FakeHost left, right;
        ControlSystem system;
        std::string error;
        QVERIFY2(system.AddUnit("left", left, "", error), error.c_str());
        QVERIFY2(system.AddUnit("right", right, "", error), error.c_str());
        server = std::make_unique<ControlServerQt>(system);
        Start();
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(R"({"id":1,"command":"set","unit":"Right","path":"out/1/gain","value":-3.5})");
        const QString answer = c.waitFor({R"("id":1)"});
        QVERIFY2(answer.contains(R"("result":"ok")") && answer.contains(R"("unit":"right")"), qPrintable(answer));
        QCOMPARE(right.m.value(kFirstOutputModix, ctl::Gain), 115);
        QCOMPARE(left.m.value(kFirstOutputModix, ctl::Gain), 150);
        c.socket.sendTextMessage(R"({"id":2,"command":"fade","unit":"left","path":"out/2/gain","value":-6,"seconds":0.3})");
        QVERIFY(!c.waitFor({R"("id":2)", R"("result":"ok")"}).isEmpty());
        QTRY_COMPARE(left.m.value(kFirstOutputModix + 1, ctl::Gain), 90);
        QTRY_COMPARE(server->server().fadeCount(), 0);
        server.reset();  // before the system and its units
    }

    void subscriberHearsAChangeOnTheModel() {
        Start();
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(R"({"id":7,"command":"subscribe"})");
        QVERIFY(!c.waitFor({R"("id":7)", R"("result":"ok")"}).isEmpty());
        QTest::qWait(120);  // the server's first look at the settings
        // A front-panel change, as the unit reports it.
        host->m.control(kFirstOutputModix + 2, ctl::Gain)->SetFromDevice(120);
        host->m.ProcessChanges();
        const QString event = c.waitFor({R"("event":"change")", R"("path":"out/3/gain")"});
        QVERIFY2(event.contains(R"("value":"-3 dB")"), qPrintable(event));
    }

    void tokenIsRequiredUntilGivenInTheUrl() {
        Start("s3cret");
        Client without;
        QVERIFY(without.open(Url()));
        without.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        QVERIFY(!without.waitFor({R"("id":1)", "Token required"}).isEmpty());
        Client with;
        QVERIFY(with.open(Url("token=s3cret")));
        with.socket.sendTextMessage(R"({"id":2,"command":"get","path":"out/1/gain"})");
        const QString answer = with.waitFor({R"("id":2)"});
        QVERIFY2(answer.contains(R"("result":"ok")"), qPrintable(answer));
        // And in the first message.
        without.socket.sendTextMessage(R"({"id":3,"command":"auth","token":"s3cret"})");
        without.socket.sendTextMessage(R"({"id":4,"command":"get","path":"out/1/gain"})");
        QVERIFY(!without.waitFor({R"("id":4)", R"("result":"ok")"}).isEmpty());
    }

    // A client of a server with a token is challenged first and logs in
    // with the HMAC of the nonce, the token never on the wire; a wrong
    // answer, or one for another connection's nonce, is a wrong token.
    void challengeAnswerLogsIn() {
        // The HMAC is the standard one (RFC 4231, case 2).
        QCOMPARE(ChallengeAnswer("Jefe", "what do ya want for nothing?"),
                 std::string("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
        Start("s3cret");
        auto nonceOf = [](Client& c) {
            const QString challenge = c.waitFor({R"("event":"challenge")"});
            return QJsonDocument::fromJson(challenge.toUtf8()).object().value("nonce").toString();
        };
        auto answer = [](const QString& nonce) {
            return QString::fromLatin1(
                QMessageAuthenticationCode::hash(nonce.toUtf8(), "s3cret", QCryptographicHash::Sha256).toHex());
        };
        Client a, b;
        QVERIFY(a.open(Url()));
        QVERIFY(b.open(Url()));
        const QString nonceA = nonceOf(a), nonceB = nonceOf(b);
        QCOMPARE(nonceA.size(), 32);
        QVERIFY(nonceA != nonceB);
        a.socket.sendTextMessage(QStringLiteral(R"({"id":"x1","command":"auth","hmac":"%1"})").arg(answer(nonceA).toUpper()));
        QVERIFY(!a.waitFor({R"("id":"x1")", R"("result":"ok")"}).isEmpty());
        a.socket.sendTextMessage(R"({"id":2,"command":"get","path":"out/1/gain"})");
        QVERIFY(!a.waitFor({R"("id":2)", R"("result":"ok")"}).isEmpty());
        // b replays a's answer, then tries one of the wrong length.
        b.socket.sendTextMessage(QStringLiteral(R"({"id":3,"command":"auth","hmac":"%1"})").arg(answer(nonceA)));
        QVERIFY(!b.waitFor({R"("id":3)", "Wrong token"}).isEmpty());
        b.socket.sendTextMessage(R"({"id":4,"command":"auth","hmac":"00"})");
        QVERIFY(!b.waitFor({R"("id":4)", "Wrong token"}).isEmpty());
        b.socket.sendTextMessage(R"({"id":5,"command":"get","path":"out/1/gain"})");
        QVERIFY(!b.waitFor({R"("id":5)", "Token required"}).isEmpty());
        for (const QString& t : a.heard + b.heard) QVERIFY(!t.contains("s3cret"));
        // A server without a token challenges nobody.
        server->stop();
        Start();
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(R"({"id":6,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":6)"}).isEmpty());
        QVERIFY(!c.heard.first().contains("challenge"));
    }

    // Beyond loopback the challenge is the only way in: a token in clear, in
    // the URL or in a message, is refused (here every peer is taken as one
    // beyond loopback, as tests listen on loopback only).
    void tokenInClearIsRefusedFromBeyondLoopback() {
        server->setAllPeersRemote(true);
        Start("s3cret");
        Client c;
        QVERIFY(c.open(Url("token=s3cret")));
        const QString challenge = c.waitFor({R"("event":"challenge")"});
        const QString nonce = QJsonDocument::fromJson(challenge.toUtf8()).object().value("nonce").toString();
        QCOMPARE(nonce.size(), 32);
        c.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":1)", R"("code":"token_required")"}).isEmpty());
        c.socket.sendTextMessage(R"({"id":2,"command":"auth","token":"s3cret"})");
        QVERIFY(!c.waitFor({R"("id":2)", R"("code":"challenge_required")"}).isEmpty());
        c.socket.sendTextMessage(R"({"id":3,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":3)", R"("code":"token_required")"}).isEmpty());
        const QString hmac = QString::fromLatin1(
            QMessageAuthenticationCode::hash(nonce.toUtf8(), "s3cret", QCryptographicHash::Sha256).toHex());
        c.socket.sendTextMessage(QStringLiteral(R"({"id":4,"command":"auth","hmac":"%1"})").arg(hmac));
        QVERIFY(!c.waitFor({R"("id":4)", R"("result":"ok")"}).isEmpty());
        c.socket.sendTextMessage(R"({"id":5,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":5)", R"("result":"ok")"}).isEmpty());
    }

    // A frozen server (here its event loop blocked for 1.5 s) wakes to an
    // OSC datagram and a WebSocket command that have waited: both are
    // refused too late and not carried out. Sent again at once, they are.
    void commandsThatWaitedForAFrozenServerAreRefused() {
        Start();
        const int before = host->m.value(kFirstOutputModix, ctl::Gain);
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(
            QStringLiteral(R"({"id":1,"command":"clock","time":%1})").arg(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(!c.waitFor({R"("id":1)", R"("time":)"}).isEmpty());
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        auto setOsc = [&](float db) {
            const std::vector<uint8_t> p = EncodeOscMessage({"/qsr/out/1/gain", {db}});
            udp.writeDatagram(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()),
                              QHostAddress::LocalHost, static_cast<quint16>(server->oscPort()));
        };
        auto oscReply = [&] { return NextOscReply(udp); };
        auto setJson = [&](int id, int db) {
            c.socket.sendTextMessage(QStringLiteral(R"({"id":%1,"command":"set","path":"out/1/gain","value":%2,"sent":%3})")
                                         .arg(id)
                                         .arg(db)
                                         .arg(QDateTime::currentMSecsSinceEpoch()));
            c.socket.flush();
        };
        setOsc(-6.0f);
        setJson(2, -6);
        QThread::msleep(1500);  // the server reads nothing meanwhile
        QVERIFY(!c.waitFor({R"("id":2)", R"("code":"too_late")"}).isEmpty());
        const std::string late = oscReply();
        QVERIFY2(late.rfind("/qsr/error s \"/qsr/out/1/gain\" s \"Too late", 0) == 0 &&
                     late.find("\"too_late\"") != std::string::npos,
                 late.c_str());
        QCOMPARE(host->m.value(kFirstOutputModix, ctl::Gain), before);

        setJson(3, -6);
        QVERIFY(!c.waitFor({R"("id":3)", R"("result":"ok")"}).isEmpty());
        QCOMPARE(host->m.value(kFirstOutputModix, ctl::Gain), before - 60);
        setOsc(-3.0f);
        const std::string done = oscReply();
        QVERIFY2(done.rfind("/qsr/out/1/gain f -3", 0) == 0, done.c_str());
    }

    void badAndTooLargeMessagesAreAnsweredAndTheClientStays() {
        Start();
        Client c;
        QVERIFY(c.open(Url()));
        QString big = QStringLiteral("{\"command\":\"get\",\"path\":\"");
        big += QString(static_cast<qsizetype>(kMaxMessageBytes), QChar('x'));
        big += QStringLiteral("\"}");
        c.socket.sendTextMessage(big);
        QVERIFY(!c.waitFor({R"("result":"error")", "Message too large"}).isEmpty());
        c.socket.sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
        QTRY_COMPARE(c.heard.size(), 2);
        QVERIFY(c.heard[1].contains(R"("result":"error")"));
        c.socket.sendTextMessage("{nope");
        QVERIFY(!c.waitFor({"Malformed JSON"}).isEmpty());
        c.socket.sendTextMessage(R"({"id":9,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":9)", R"("result":"ok")"}).isEmpty());
        QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
    }

    // A page of another site must not drive the unit through a browser; the
    // web remote's own page (same origin) and programs without an Origin may.
    void browsersOfOtherSitesAreRefused() {
        Start();
        Client evil(QStringLiteral("http://evil.example"));
        evil.socket.open(Url());
        QTRY_VERIFY_WITH_TIMEOUT(evil.socket.state() == QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(evil.heard.isEmpty());
        Client own(QStringLiteral("http://127.0.0.1:%1").arg(server->wsPort()));
        QVERIFY(own.open(Url()));
        // A name that leads here from outside (a rebound DNS name) on a
        // server that listens on loopback only.
        const QByteArray rebound = Http(server->wsPort(), UpgradeHead("attacker.example:80"));
        QVERIFY2(rebound.startsWith("HTTP/1.1 403"), rebound.constData());
    }

    // A client that asks and never reads is dropped once more than 1 MiB
    // waits for it; one that reads keeps its connection through a burst.
    void slowSubscriberIsDroppedAndAReaderIsNot() {
        Start();
        QSignalSpy log(server.get(), &ControlServerQt::logLine);
        Client reader;
        QVERIFY(reader.open(Url()));
        for (int i = 0; i < 40; ++i) reader.socket.sendTextMessage(QStringLiteral("{\"id\":%1,\"command\":\"list\"}").arg(i));
        QVERIFY(!reader.waitFor({"\"id\":39,"}, 20000).isEmpty());
        QTcpSocket sleeper;
        sleeper.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        sleeper.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server->wsPort()));
        QVERIFY(sleeper.waitForConnected(3000));
        sleeper.write(UpgradeHead("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(sleeper.bytesAvailable() > 0, 5000);  // the handshake's answer, left unread
        sleeper.setReadBufferSize(1);
        const QByteArray ask = ClientFrame(R"({"command":"list"})");
        auto dropped = [&] {
            for (const auto& args : log)
                if (args.at(0).toString().endsWith("dropped: not reading")) return true;
            return false;
        };
        for (int round = 0; round < 20 && !dropped(); ++round) {
            for (int i = 0; i < 20; ++i) sleeper.write(ask);
            QTest::qWait(100);
        }
        QVERIFY(dropped());
        QTRY_VERIFY(server->statusText().endsWith("1 client"));  // the reader alone
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
        for (const auto& args : log) QVERIFY(!args.at(0).toString().contains(QString::number(reader.socket.localPort()) + " dropped"));
    }

    // The log names the peer when it leaves too, though its socket has
    // forgotten the address by then.
    void closeIsLoggedWithThePeersAddress() {
        Start();
        QSignalSpy log(server.get(), &ControlServerQt::logLine);
        Client c;
        QVERIFY(c.open(Url()));
        const QString peer = QStringLiteral("WebSocket 127.0.0.1:%1").arg(c.socket.localPort());
        c.socket.close();
        auto said = [&](const QString& line) {
            for (const auto& args : log)
                if (args.at(0).toString() == line) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(said(peer + " closed"), 5000);
        QVERIFY(said(peer + " connected"));
    }

    // Pongs wait to be written as answers do: a client that pings and never
    // reads is closed as not reading, before the token as after it.
    void pingerThatNeverReadsIsDropped() {
        for (const char* token : {"", "s3cret"}) {
            if (*token) {
                cleanup();
                init();
            }
            Start(token);
            QSignalSpy log(server.get(), &ControlServerQt::logLine);
            QTcpSocket sleeper;
            sleeper.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            sleeper.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server->wsPort()));
            QVERIFY(sleeper.waitForConnected(3000));
            sleeper.write(UpgradeHead("127.0.0.1"));
            QTRY_VERIFY_WITH_TIMEOUT(sleeper.bytesAvailable() > 0, 5000);  // the handshake's answer, left unread
            sleeper.setReadBufferSize(1);
            // A masked ping of 125 bytes.
            const char mask[4] = {0x11, 0x22, 0x33, 0x44};
            QByteArray ping;
            ping += char(0x89);
            ping += char(0x80 | 125);
            ping.append(mask, 4);
            for (int i = 0; i < 125; ++i) ping += char('p' ^ mask[i % 4]);
            auto dropped = [&] {
                for (const auto& args : log)
                    if (args.at(0).toString().endsWith("dropped: not reading")) return true;
                return false;
            };
            // Some 64 MB of pongs at most; the cap is 1 MB beyond what the system holds.
            for (int round = 0; round < 250 && !dropped(); ++round) {
                sleeper.write(ping.repeated(2000));
                QTest::qWait(20);
            }
            QVERIFY2(dropped(), token);
            QTRY_VERIFY(server->statusText().endsWith("0 clients"));
        }
    }

    // A browser's upgrade passes the Host check only for an address literal
    // of loopback or the name localhost: a rebound DNS name that merely
    // begins like a loopback address does not (with an Origin that matches
    // it, as the attacker's page sends); a Host with a port that is no
    // number, or two of them, is a bad request.
    void reboundNamesAreRefusedAndLoopbackLiteralsPass() {
        Start();
        const QByteArray port = QByteArray::number(server->wsPort());
        const struct {
            QByteArray host;
            int status;
        } cases[] = {
            {"127.evil.example:" + port, 403}, {"127.0.0.1.evil.example:" + port, 403},
            {"127.1:" + port, 403},            {"localhost.example:" + port, 403},
            {"127.0.0.1:" + port, 101},        {"localhost:" + port, 101},
            {"[::1]:" + port, 101},            {"127.0.0.2:" + port, 101},
            // A port part that is not all digits, and a Host given twice, are
            // not read at all.
            {"localhost:" + port + ".evil.example", 400},
            {"127.0.0.1:" + port + "@evil.example", 400},
            {"[::1]:" + port + "x", 400},
            {"127.0.0.1:" + port + "\r\nHost: evil.example:" + port, 400},
            {"evil.example:" + port + "\r\nHost: 127.0.0.1:" + port, 400},
        };
        for (const auto& c : cases) {
            RawWebSocket raw;
            QCOMPARE(raw.open(server->wsPort(), c.host, "http://" + c.host), c.status);
        }
    }

    // 64 connections dribbling their heads do not keep out a client that
    // comes after them: it upgrades and is answered, and the page is served.
    void slowHeadsDoNotShutOthersOut() {
        Start();
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 64; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server->wsPort()));
            QVERIFY(s->waitForConnected(3000));
            s->write("GET / HTTP/1.1\r\nHo");
            slow.push_back(std::move(s));
        }
        QTest::qWait(200);  // all taken by the server, heads still awaited
        for (auto& s : slow) s->write("s");  // a byte more each
        Client c;
        QVERIFY(c.open(Url()));
        c.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":1)", R"("result":"ok")"}).isEmpty());
        const QByteArray page = Http(server->wsPort(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.1 200 OK\r\n"), page.left(60).constData());
        int open = 0;
        for (auto& s : slow) open += s->state() == QAbstractSocket::ConnectedState;
        QCOMPARE(open, 64);  // room was made without dropping them
    }

    // On a server with a token, a WebSocket that does not give it is closed
    // after a while, and no address holds more than a few such at once; a
    // client that gave it stays.
    void webSocketsWithoutTheTokenAreClosedInTime() {
        ControlServerQt::Limits limits;
        limits.authTimeoutMs = 300;
        server->setLimits(limits);
        Start("s3cret");
        Client idle, known;
        QVERIFY(idle.open(Url()));
        QVERIFY(known.open(Url("token=s3cret")));
        QTRY_VERIFY_WITH_TIMEOUT(idle.socket.state() == QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(idle.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        known.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        QVERIFY(!known.waitFor({R"("id":1)", R"("result":"ok")"}).isEmpty());
        QCOMPARE(known.socket.state(), QAbstractSocket::ConnectedState);

        server->stop();
        limits.authTimeoutMs = 60000;
        limits.unauthorisedPerAddress = 4;
        server->setLimits(limits);
        Start("s3cret");
        std::vector<std::unique_ptr<Client>> waiting;
        for (int i = 0; i < 6; ++i) {
            waiting.push_back(std::make_unique<Client>());
            QVERIFY(waiting.back()->open(Url()));
        }
        Client late;
        QVERIFY(late.open(Url("token=s3cret")));  // one with the token is not counted
        auto connected = [&] {
            int n = 0;
            for (auto& c : waiting) n += c->socket.state() == QAbstractSocket::ConnectedState;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 4, 5000);
        QCOMPARE(waiting[0]->socket.state(), QAbstractSocket::UnconnectedState);  // the oldest went first
        QCOMPARE(waiting[1]->socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(late.socket.state(), QAbstractSocket::ConnectedState);
    }

    // 200 clients connecting at once (a venue's tablets after a restart) all
    // get in.
    void burstOfClientsAllGetIn() {
        Start();
        std::vector<std::unique_ptr<QWebSocket>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<QWebSocket>());
            clients.back()->open(Url());
        }
        auto connected = [&] {
            int n = 0;
            for (auto& c : clients) n += c->state() == QAbstractSocket::ConnectedState;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 200, 30000);
        QTRY_VERIFY(server->statusText().endsWith("200 clients"));
    }

    // The work for a burst of newcomers (taking, reading, upgrading; later
    // forgetting them) is spread over the turns of the event loop, so the
    // one turn that would do it all never stands between an established
    // client and its answer: no turn lets more than a handful in, the
    // established client is answered while most still wait, and in the end
    // every one is in and, once gone, forgotten.
    void burstIsTakenAFewAtATurn() {
        Start();
        Client c;
        QVERIFY(c.open(Url()));
        const QByteArray head = UpgradeHead("127.0.0.1:" + QByteArray::number(server->wsPort()));
        std::vector<int> fds;
        for (int i = 0; i < 200; ++i) {
            fds.push_back(SendOnLoopback(server->wsPort(), head));
            QVERIFY(fds.back() >= 0);
        }
        std::vector<QByteArray> got(fds.size());
        auto upgraded = [&] {
            int n = 0;
            for (size_t i = 0; i < fds.size(); ++i) {
                TakeWaiting(fds[i], got[i]);
                n += got[i].startsWith("HTTP/1.1 101");
            }
            return n;
        };
        c.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        int in = 0, most = 0, inWhenAnswered = -1;
        QElapsedTimer clock;
        clock.start();
        while (in < 200 && clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            const int now = upgraded();
            most = std::max(most, now - in);
            in = now;
            if (inWhenAnswered < 0 && !c.heard.filter(R"("id":1)").isEmpty()) inWhenAnswered = in;
        }
        QCOMPARE(in, 200);
        QVERIFY2(most <= 16, qPrintable(QStringLiteral("%1 let in in one turn").arg(most)));
        QVERIFY2(inWhenAnswered >= 0 && inWhenAnswered < 100,
                 qPrintable(QStringLiteral("answered after %1 were in").arg(inWhenAnswered)));
        QTRY_VERIFY(server->statusText().endsWith("201 clients"));
        for (int fd : fds) ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(server->statusText().endsWith("1 client"), 10000);
        c.socket.sendTextMessage(R"({"id":2,"command":"get","path":"out/1/gain"})");
        QVERIFY(!c.waitFor({R"("id":2)", R"("result":"ok")"}).isEmpty());
    }

    // An answer leaves in the turn of the loop that made it, not a turn
    // later: during a burst that next turn may first have other work.
    void answerLeavesInTheTurnThatMadeIt() {
        Start();
        const int fd = SendOnLoopback(server->wsPort(), UpgradeHead("127.0.0.1"));
        QVERIFY(fd >= 0);
        QByteArray got;
        auto take = [&] { TakeWaiting(fd, got); };
        QTRY_VERIFY((take(), got.contains("\r\n\r\n")));
        QVERIFY(got.startsWith("HTTP/1.1 101"));
        QTest::qWait(100);  // whatever the server says first has come
        take();
        got.clear();
        const int before = host->m.value(kFirstOutputModix, ctl::Gain);
        const QByteArray set = ClientFrame(R"({"id":7,"command":"set","path":"out/1/gain","value":-3.5})");
        QCOMPARE(::send(fd, set.constData(), static_cast<size_t>(set.size()), MSG_NOSIGNAL), set.size());
        bool done = false;
        for (int turn = 0; turn < 10000 && !done; ++turn) {
            QCoreApplication::processEvents();
            done = host->m.value(kFirstOutputModix, ctl::Gain) != before;
        }
        QVERIFY(done);
        take();
        QVERIFY2(got.contains(R"("id":7)"), got.constData());
        ::close(fd);
    }

    // Wrong tokens slow the answers down, never keep the right one out: a
    // connection's next answer waits longer after each wrong one, and after
    // a few from one address every new answer of its clients without the
    // token waits too (at most the longest wait); the right token from a
    // neighbour on the same address still gets in, as does one in the URL.
    void wrongTokensSlowAnswersButNeverKeepTheRightOneOut() {
        ControlServerQt::Limits limits;
        limits.wrongTokens = 3;
        limits.slowAnswerMs = 200;
        limits.slowAnswerMaxMs = 800;
        limits.authTimeoutMs = 60000;
        server->setLimits(limits);
        Start("s3cret");
        QSignalSpy log(server.get(), &ControlServerQt::logLine);
        Client guesser;
        QVERIFY(guesser.open(Url()));
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 5; ++i)
            guesser.socket.sendTextMessage(QStringLiteral(R"({"id":%1,"command":"auth","token":"guess%1"})").arg(i));
        // Each wrong answer waits the connection's wait after the one before
        // (200, 400, 800, 800 ms): none comes sooner than their sum.
        const qint64 earliest[] = {0, 200, 600, 1400, 2200};
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(!guesser.waitFor({QStringLiteral(R"("id":%1)").arg(i), "Wrong token"}).isEmpty());
            QVERIFY2(clock.elapsed() >= earliest[i - 1], qPrintable(QStringLiteral("%1: %2 ms").arg(i).arg(clock.elapsed())));
        }
        QCOMPARE(guesser.socket.state(), QAbstractSocket::ConnectedState);
        bool said = false;
        for (const auto& args : log) said = said || args.at(0).toString().contains("answers slowed");
        QVERIFY(said);
        // A neighbour on the same address: never refused; its answer waits
        // at most the longest wait, and the right token gets in.
        Client neighbour;
        QVERIFY(neighbour.attempt(Url()));
        guesser.socket.sendTextMessage(R"({"id":6,"command":"auth","token":"guess6"})");
        neighbour.socket.sendTextMessage(R"({"id":7,"command":"auth","token":"s3cret"})");
        QVERIFY(!neighbour.waitFor({R"("id":7)", R"("result":"ok")"}).isEmpty());
        neighbour.socket.sendTextMessage(R"({"id":8,"command":"get","path":"out/1/gain"})");
        QVERIFY(!neighbour.waitFor({R"("id":8)", R"("result":"ok")"}).isEmpty());
        // Wrong tokens in the URL count too; the right one in the URL gets in at once.
        for (int i = 0; i < 3; ++i) {
            Client url;
            QVERIFY(url.attempt(Url("token=wrong")));
        }
        Client right;
        QVERIFY(right.attempt(Url("token=s3cret")));
        right.socket.sendTextMessage(R"({"id":1,"command":"get","path":"out/1/gain"})");
        QVERIFY(!right.waitFor({R"("id":1)", R"("result":"ok")"}).isEmpty());
    }

    // A flood of alike lines (here malformed messages) is logged as a few
    // lines and one that counts the rest.
    void repeatedLogLinesAreCounted() {
        ControlServerQt::Limits limits;
        limits.logWindowMs = 2000;
        limits.logLinesPerWindow = 5;
        server->setLimits(limits);
        Start();
        QSignalSpy log(server.get(), &ControlServerQt::logLine);
        Client c;
        QVERIFY(c.open(Url()));
        for (int i = 0; i < 100; ++i) c.socket.sendTextMessage(QStringLiteral("{nope"));
        QTRY_COMPARE_WITH_TIMEOUT(c.heard.size(), 100, 10000);  // every one answered
        auto lines = [&](const QString& part) {
            QStringList found;
            for (const auto& args : log)
                if (args.at(0).toString().contains(part)) found << args.at(0).toString();
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lines("more like this").size(), 1, 5000);
        QCOMPARE(lines("Malformed JSON").size(), 6);
        QVERIFY2(lines("more like this")[0].endsWith(QStringLiteral(" \u2026 94 more like this")),
                 qPrintable(lines("more like this")[0]));
        QCOMPARE(LogLimiter::Grouped(2000), std::string("2,000"));
        QCOMPARE(LogLimiter::Grouped(1234567), std::string("1,234,567"));
        QCOMPARE(LogLimiter::Grouped(999), std::string("999"));
    }

    // A close frame with a code no endpoint may send is answered with a
    // protocol error whose reason names the code received; a proper close is
    // answered with its own code.
    void badCloseCodeIsNamedInTheReason() {
        Start();
        const struct {
            quint16 sent;
            int answered;
            QByteArray reason;
        } cases[] = {
            {999, 1002, "Invalid close code 999 received"},
            {1005, 1002, "Invalid close code 1005 received"},
            {5000, 1002, "Invalid close code 5000 received"},
            {1000, 1000, ""},
        };
        for (const auto& c : cases) {
            RawWebSocket raw;
            QCOMPARE(raw.open(server->wsPort(), "127.0.0.1"), 101);
            QTest::qWait(50);  // the upgrade taken by the server
            raw.s.write(CloseFrame(c.sent));
            const QByteArray payload = ClosePayload(raw.untilClosed());
            QVERIFY2(payload.size() >= 2, payload.toHex().constData());
            QCOMPARE((quint8(payload[0]) << 8) | quint8(payload[1]), c.answered);
            QCOMPARE(payload.mid(2), c.reason);
        }
        QTRY_VERIFY(server->statusText().endsWith("0 clients"));
    }

    void oscGetIsAnsweredToTheSender() {
        Start();
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        const std::vector<uint8_t> get = EncodeOscMessage({"/qsr/out/1/gain", {}});
        udp.writeDatagram(reinterpret_cast<const char*>(get.data()), static_cast<qint64>(get.size()),
                          QHostAddress::LocalHost, static_cast<quint16>(server->oscPort()));
        QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), 5000);
        const QByteArray answer = udp.receiveDatagram().data();
        std::vector<OscMessage> msgs;
        std::string error;
        QVERIFY(DecodeOscPacket(reinterpret_cast<const uint8_t*>(answer.constData()), static_cast<size_t>(answer.size()),
                                msgs, error));
        QCOMPARE(msgs.size(), size_t(1));
        QCOMPARE(DescribeOsc(msgs[0]), std::string("/qsr/out/1/gain f 0 s \"0 dB\""));
        // Garbage gets an error, and the server keeps serving.
        udp.writeDatagram(QByteArray("\xde\xad\xbe\xef", 4), QHostAddress::LocalHost,
                          static_cast<quint16>(server->oscPort()));
        QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), 5000);
        const QByteArray err = udp.receiveDatagram().data();
        QVERIFY(DecodeOscPacket(reinterpret_cast<const uint8_t*>(err.constData()), static_cast<size_t>(err.size()),
                                msgs, error));
        QCOMPARE(msgs.back().address, std::string("/qsr/error"));
    }

    // A subscription made as the server starts (before its first tick)
    // lasts its ten seconds: the server's time is set from the start.
    void oscSubscriptionAtStartLasts() {
        Start();
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        const std::vector<uint8_t> p = EncodeOscMessage({"/qsr/subscribe", {}});
        udp.writeDatagram(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()), QHostAddress::LocalHost,
                          static_cast<quint16>(server->oscPort()));
        QTest::qWait(200);  // a few ticks
        host->m.control(kFirstOutputModix + 1, ctl::Gain)->SetFromDevice(120);
        host->m.ProcessChanges();
        QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), 3000);
        QVERIFY(udp.receiveDatagram().data().startsWith("/qsr/out/2/gain"));
    }

    // The list is one message a control: a client with a small receive
    // buffer still gets every one (they leave in groups, not all at once).
    void oscListReachesAClientWithASmallBuffer() {
        Start();
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        udp.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
        auto send = [&](const OscMessage& m) {
            const std::vector<uint8_t> p = EncodeOscMessage(m);
            udp.writeDatagram(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()),
                              QHostAddress::LocalHost, static_cast<quint16>(server->oscPort()));
        };
        // Only to a sender that subscribed (it hears us); the refusal would
        // be larger than the request, so nothing comes back.
        send({"/qsr/list", {}});
        send({"/qsr/unit", {}});
        QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), 5000);
        QVERIFY(udp.receiveDatagram().data().startsWith("/qsr/unit"));
        send({"/qsr/subscribe", {}});
        send({"/qsr/list", {}});
        int items = 0, count = -1;
        // Read as a client in its own process does: whenever something came.
        QElapsedTimer clock;
        clock.start();
        while (count < 0 && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            while (udp.hasPendingDatagrams()) {
                const QByteArray p = udp.receiveDatagram().data();
                std::vector<OscMessage> msgs;
                std::string error;
                if (!DecodeOscPacket(reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size()),
                                     msgs, error))
                    continue;
                for (const OscMessage& m : msgs) {
                    if (m.address == "/qsr/list/item") ++items;
                    if (m.address == "/qsr/list/end") count = std::get<int32_t>(m.args.at(0));
                }
            }
        }
        QCOMPARE(count, static_cast<int>(AddressableControls().size()));
        QCOMPARE(items, count);
    }

    // Each OSC client's answers wait in a queue of their own and the queues
    // take turns: a get asked after four lists is answered before the lists
    // have left. Lists asked while one is sent are answered by one more
    // after it. A sender whose answers went beyond its budget is not heard
    // until it has grown again.
    void oscAnswersTakeTurnsAndListsAreBudgeted() {
        Start();
        const auto to = static_cast<quint16>(server->oscPort());
        QUdpSocket flooder, other;
        QVERIFY(flooder.bind(QHostAddress::LocalHost, 0));
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        flooder.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
        auto send = [&](QUdpSocket& u, const OscMessage& m) {
            const std::vector<uint8_t> p = EncodeOscMessage(m);
            u.writeDatagram(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()),
                            QHostAddress::LocalHost, to);
        };
        // Addresses of the messages that came, counted.
        auto take = [](QUdpSocket& u, std::map<std::string, int>& seen) {
            int n = 0;
            while (u.hasPendingDatagrams()) {
                const QByteArray p = u.receiveDatagram().data();
                std::vector<OscMessage> msgs;
                std::string error;
                ++n;
                if (DecodeOscPacket(reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size()),
                                    msgs, error))
                    for (const OscMessage& m : msgs) ++seen[m.address];
            }
            return n;
        };
        send(flooder, {"/qsr/subscribe", {}});  // lists go to subscribers only
        for (int i = 0; i < 4; ++i) send(flooder, {"/qsr/list", {}});
        send(other, {"/qsr/out/1/gain", {}});
        std::map<std::string, int> flooded, answered;
        int before = 0;
        QElapsedTimer clock;
        clock.start();
        while (answered.empty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            before += take(flooder, flooded);
            take(other, answered);
        }
        QCOMPARE(answered["/qsr/out/1/gain"], 1);
        QVERIFY2(before < 300, qPrintable(QString::number(before)));
        // Asked four times at once: the list, and one more after it for the
        // requests that came while it was sent.
        while (flooded["/qsr/list/end"] < 2 && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            take(flooder, flooded);
        }
        QTest::qWait(300);
        take(flooder, flooded);
        QCOMPARE(flooded["/qsr/list/end"], 2);

        QTest::qWait(1100);  // the budget whole again
        flooded.clear();
        send(flooder, {"/qsr/subscribe", {}});
        for (int i = 0; i < 20; ++i) send(flooder, {"/qsr/list", {}});
        clock.restart();
        while (clock.elapsed() < 3000) {
            QCoreApplication::processEvents();
            take(flooder, flooded);
        }
        QVERIFY2(flooded["/qsr/list/end"] >= 1 && flooded["/qsr/list/end"] <= 5,
                 qPrintable(QString::number(flooded["/qsr/list/end"])));
        send(flooder, {"/qsr/out/1/gain", {}});  // heard again
        clock.restart();
        while (!flooded.count("/qsr/out/1/gain") && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            take(flooder, flooded);
        }
        QCOMPARE(flooded["/qsr/out/1/gain"], 1);
    }

    // The answer budget is a sender's (address and port): one that used its
    // own up is not heard, its neighbour on the same host is, until the
    // host's cap above them is used up too.
    void oscBudgetIsPerSenderWithAHostCapAbove() {
        const struct {
            int senderBytes, hostBytes;
            bool neighbourHeard;
        } cases[] = {{1024, 1 << 20, true}, {1 << 20, 1024, false}};
        for (const auto& c : cases) {
            cleanup();
            init();
            ControlServerQt::Limits limits;
            limits.oscAnswerBytesPerSecond = c.senderBytes;
            limits.oscHostAnswerBytesPerSecond = c.hostBytes;
            server->setLimits(limits);
            Start();
            QUdpSocket lister, neighbour;
            QVERIFY(lister.bind(QHostAddress::LocalHost, 0));
            QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
            lister.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
            auto send = [&](QUdpSocket& u, const OscMessage& m) {
                const std::vector<uint8_t> p = EncodeOscMessage(m);
                u.writeDatagram(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()),
                                QHostAddress::LocalHost, static_cast<quint16>(server->oscPort()));
            };
            // Waits for a message at the address; false when none came in time.
            auto heard = [](QUdpSocket& u, const std::string& address, int ms) {
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < ms) {
                    QCoreApplication::processEvents();
                    while (u.hasPendingDatagrams()) {
                        const QByteArray p = u.receiveDatagram().data();
                        std::vector<OscMessage> msgs;
                        std::string error;
                        if (DecodeOscPacket(reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size()),
                                            msgs, error))
                            for (const OscMessage& m : msgs)
                                if (m.address == address) return true;
                    }
                }
                return false;
            };
            send(lister, {"/qsr/subscribe", {}});
            send(lister, {"/qsr/list", {}});  // some 59 KB
            QVERIFY(heard(lister, "/qsr/list/end", 10000));
            send(neighbour, {"/qsr/out/1/gain", {}});
            QCOMPARE(heard(neighbour, "/qsr/out/1/gain", c.neighbourHeard ? 5000 : 500), c.neighbourHeard);
            send(lister, {"/qsr/out/1/gain", {}});
            QVERIFY(!heard(lister, "/qsr/out/1/gain", 500));
        }
    }

    // A bundle timed for later is refused, not carried out at once; one for
    // now or sent within the last second is carried out, one sent longer ago
    // is too late.
    void oscBundlesTimedForLaterOrLongAgoAreRefused() {
        Start();
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        auto bundle = [](uint64_t tag, float db) {
            const std::vector<uint8_t> m = EncodeOscMessage({"/qsr/out/1/gain", {db}});
            QByteArray b("#bundle\0", 8);
            for (int i = 7; i >= 0; --i) b += char((tag >> (8 * i)) & 0xFF);
            const auto n = static_cast<quint32>(m.size());
            for (int i = 3; i >= 0; --i) b += char((n >> (8 * i)) & 0xFF);
            b.append(reinterpret_cast<const char*>(m.data()), static_cast<qsizetype>(m.size()));
            return b;
        };
        auto reply = [&] { return NextOscReply(udp); };
        const uint64_t now = OscTimeNow(), second = uint64_t{1} << 32;
        const struct {
            uint64_t tag;
            float db;
            const char* reply;  // what the answer holds; done when it is the value
        } cases[] = {
            {now + 3 * second, -6.0f, "Bundle timed for later"},
            {kOscImmediately, -3.5f, "/qsr/out/1/gain"},
            {now - second / 2, -2.0f, "/qsr/out/1/gain"},
            {now - 10 * second, -1.0f, "\"too_late\""},
            {now + 60 * second, -9.0f, "Bundle timed for later"},
            // 0 is 1900, long gone by; only 1 means "immediately".
            {0, -8.0f, "\"too_late\""},
        };
        int expected = host->m.value(kFirstOutputModix, ctl::Gain);
        for (const auto& c : cases) {
            const QByteArray b = bundle(c.tag, c.db);
            udp.writeDatagram(b, QHostAddress::LocalHost, static_cast<quint16>(server->oscPort()));
            const std::string r = reply();
            QVERIFY2(r.find(c.reply) != std::string::npos, r.c_str());
            if (r.rfind("/qsr/out/1/gain", 0) == 0) {
                QVERIFY(host->m.value(kFirstOutputModix, ctl::Gain) != expected);
                expected = host->m.value(kFirstOutputModix, ctl::Gain);
            } else {
                QVERIFY2(r.find("/qsr/error") == 0, r.c_str());
                QCOMPARE(host->m.value(kFirstOutputModix, ctl::Gain), expected);
            }
        }
        const uint8_t message[] = {'/', 'x', 0, 0};
        QVERIFY(!LatestBundleTime(message, sizeof message));
        const QByteArray epoch = bundle(0, -8.0f);
        QCOMPARE(EarliestBundleTime(reinterpret_cast<const uint8_t*>(epoch.constData()), size_t(epoch.size())),
                 std::optional<uint64_t>(0));
    }

    void webPageFilesAndNothingElse() {
        Start();
        const int port = server->wsPort();
        const QByteArray index = Http(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(index.startsWith("HTTP/1.1 200 OK\r\n"), index.constData());
        QVERIFY(index.contains("Content-Type: text/html; charset=utf-8\r\n"));
        QVERIFY(index.contains("Cache-Control: no-cache\r\n"));
        // Not shown inside another site's page; its type is the one said.
        QVERIFY(index.contains("Content-Security-Policy: frame-ancestors 'none'\r\n"));
        QVERIFY(index.contains("X-Content-Type-Options: nosniff\r\n"));
        QVERIFY(index.endsWith("<!doctype html><title>remote</title>"));
        const QByteArray head = Http(port, "HEAD /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(head.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(head.endsWith("\r\n\r\n"));
        const struct {
            QByteArray request;
            QByteArray status;
        } cases[] = {
            {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "404"},
            {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", "404"},
            {"GET /.hidden.json HTTP/1.1\r\n\r\n", "404"},
            {"GET /missing.js HTTP/1.1\r\n\r\n", "404"},
            {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405"},
            {"garbage\r\n\r\n", "400"},
            {"GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), "431"},
        };
        for (const auto& c : cases) {
            const QByteArray answer = Http(port, c.request);
            QVERIFY2(answer.startsWith("HTTP/1.1 " + c.status), (c.request.left(40) + " -> " + answer.left(40)).constData());
        }
    }

    void webFileChoiceStaysInTheFolder() {
        QByteArray type;
        QCOMPARE(WebFileFor(web.path(), "/", type), QFileInfo(web.filePath("index.html")).canonicalFilePath());
        QCOMPARE(type, QByteArray("text/html; charset=utf-8"));
        QVERIFY(WebFileFor(web.path(), "/index.html?x=../../etc/passwd", type).endsWith("index.html"));
        QVERIFY(WebFileFor(web.path(), "/..%2f..%2fetc/passwd", type).isEmpty());
        QVERIFY(WebFileFor(web.path(), "/a\\..\\b", type).isEmpty());
        QVERIFY(WebFileFor(web.path(), "index.html", type).isEmpty());
    }

    void portInUseIsSaidAndNothingListens() {
        Start();
        ControlServerQt second(*host);
        ServerSettings s;
        s.oscPort = 0;
        s.wsPort = server->wsPort();
        std::string error;
        QVERIFY(!second.start(s, error));
        QVERIFY2(error.find("WebSocket 127.0.0.1:" + std::to_string(server->wsPort())) == 0, error.c_str());
        QVERIFY(!second.running());
        QCOMPARE(second.oscPort(), 0);
        QVERIFY(second.statusText().isEmpty());
    }
};

#ifdef QSR_TEST_EPOLL_LOOP
// The same tests on the loop `qsr-tool serve` runs: one that waits with epoll.
int main(int argc, char** argv) {
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    ControlServerQtTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#else
QTEST_MAIN(ControlServerQtTest)
#endif
#include "control_server_qt_test.moc"

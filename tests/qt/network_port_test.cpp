// Network ports on loopback, against a serial server played in this process
// by a QTcpServer whose "serial line" is a virtual unit: the port settles RFC
// 2217 and carries 0xFF both ways, reports a dropped connection and comes
// back by itself with growing pauses; the connection window adds a network
// port, remembers it, finds the unit behind it, links, and an edit reaches
// the unit. Through a real ser2net in front of `qsr-tool emulate`: the
// editor, linked, loses the server, keeps an edit made meanwhile and relinks
// by itself when the server is back, sending the edit.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "editor_rig.h"
#include "files/chunks.h"
#include "files/config.h"
#include "link/comm_log.h"
#include "link/net_port.h"
#include "link/qt/serial_port_qt.h"
#include "link/qt/tcp_port_qt.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/ports.h"
#include "tools/emu/virtual_device.h"
#include "ui/dialogs/connection_window.h"
#include "ui/dialogs/fleet_panel.h"
#include "ui/dialogs/network_port_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/status_messages.h"
#include "sync/fleet.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "ui/main_window.h"

using namespace qsr;
using namespace qsr::telnet;

namespace {

// The editor's services with the real transport, port scan and timers: only
// the questions, file dialogs and log are played, and every file it keeps
// (configuration, replaced settings, the session's copy) stays in `dir`.
RemoteServices RealLineServices(const QTemporaryDir& dir, Prompter& prompter, FileDialogs& files, CommLog& log) {
    RemoteServices services;
    services.prompter = &prompter;
    services.fileDialogs = &files;
    services.log = &log;
    services.configPath = dir.filePath("qsr-remote.ini").toStdString();
    services.keptFolder = dir.filePath("kept").toStdString();
    services.stateDir = dir.filePath("state").toStdString();
    return services;
}

// A serial server on 127.0.0.1: raw, or Telnet taking RFC 2217 (it agrees
// to the option and reports 38400 baud). What the client sends reaches the
// virtual unit, the unit's answers go back. Everything the client sent is
// kept as it came over the wire.
class FakeServer : public QObject {
public:
    explicit FakeServer(bool telnet) : bus(Setup()), telnet_(telnet) {
        connect(&server, &QTcpServer::newConnection, this, [this] { take(); });
    }
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
    void sendData(const std::vector<uint8_t>& bytes) {
        if (!client) return;
        client->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        client->flush();
    }
    // Drops the client and stops listening: the server is gone.
    void goAway() {
        server.close();
        if (client) client->abort();
    }

    QTcpServer server;
    QTcpSocket* client = nullptr;
    QByteArray wire;                // what the client sent
    std::vector<uint8_t> received;  // its line data
    emu::VirtualBus bus;

private:
    static emu::BusSetup Setup() {
        emu::BusSetup s;
        s.units.push_back(emu::UnitSetup{0, 105, "NET UNIT", true});
        return s;
    }
    void take() {
        client = server.nextPendingConnection();
        codec_ = TelnetCodec(telnet_ ? TelnetCodec::Mode::Rfc2217 : TelnetCodec::Mode::Raw);
        codec_.reset();
        connect(client, &QTcpSocket::readyRead, this, [this, c = client] {
            if (c != client) return;
            const QByteArray in = client->readAll();
            wire += in;
            std::vector<uint8_t> data, reply;
            // The client's own option offers and settings are no line data;
            // the codec filters them as it does on our side.
            codec_.decode(reinterpret_cast<const uint8_t*>(in.constData()), static_cast<size_t>(in.size()), data,
                          reply);
            received.insert(received.end(), data.begin(), data.end());
            bus.receive(data.data(), data.size(), 0);
            bus.advance(0);
            const std::vector<uint8_t> out = bus.takeOutput();
            std::vector<uint8_t> escaped;
            codec_.encode(out.data(), out.size(), escaped);
            sendData(escaped);
        });
        if (telnet_)
            sendData({kIac, kDo, kOptComPort, kIac, kDo, kOptBinary, kIac, kWill, kOptBinary, kIac, kSb, kOptComPort,
                      101, 0x00, 0x00, 0x96, 0x00, kIac, kSe});
    }
    bool telnet_;
    TelnetCodec codec_;
};

// Reads what the port has, with the event loop running, for up to waitMs.
std::vector<uint8_t> ReadFor(TcpPortQt& port, size_t want, int waitMs) {
    std::vector<uint8_t> got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < want && clock.elapsed() < waitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        uint8_t buf[256];
        const int n = port.bytesWaiting() > 0 ? port.read(buf, sizeof buf) : 0;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// Stops a process the test started (terminate, then kill).
struct StopProcess {
    QProcess& p;
    ~StopProcess() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) p.kill();
        p.waitForFinished(1000);
    }
};

bool Logged(const CommLog& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

class NetworkPortTest : public QObject {
    Q_OBJECT
private slots:
    void rfc2217SettlesAndCarriesFFBothWays();
    void droppedConnectionComesBackWithGrowingPauses();
    void connectionWindowAddsNetworkPortLinksAndAnEditArrives();
    void addButtonOpensTheDialogAndMessagesNameThePort();
    void editorRelinksThroughSer2netAfterADrop();
    void closingRightAfterTheLastWriteLosesNothing();
    void acknowledgesAtOnceAfterARequest();
    void lineDataIsReportedAsItArrives();
};

void NetworkPortTest::rfc2217SettlesAndCarriesFFBothWays() {
    FakeServer server(true);
    QVERIFY(server.listen());
    CommLog log("");
    log.setKeepLines(true);
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(server.port());
    std::map<int, std::string> ports{{4, name}};
    TcpPortQt port(ports, &log);
    QVERIFY2(port.open(4), port.lastError().c_str());
    QVERIFY(port.lowDelay());  // an edit leaves at once
    // The server runs in this thread, so it answers only once the event loop
    // runs again: a late answer still settles the line.
    QTRY_VERIFY(Logged(log, "Network port: RFC 2217, 38400 baud 8N1, no flow control"));

    // Our settings went out as subnegotiations, our data 0xFF doubled.
    const uint8_t data[] = {0xF0, 0xFF, 0x01, 0xFF, 0xF7};
    QCOMPARE(port.write(data, int(sizeof data)), int(sizeof data));
    QTRY_COMPARE(server.received.size(), sizeof data);
    QCOMPARE(server.received, std::vector<uint8_t>(data, data + sizeof data));
    QVERIFY(server.wire.contains(QByteArray("\xF0\xFF\xFF\x01\xFF\xFF\xF7", 7)));
    QVERIFY(server.wire.contains(QByteArray("\xFF\xFA\x2C\x01\x00\x00\x96\x00\xFF\xF0", 10)));
    QVERIFY(server.wire.contains(QByteArray("\xFF\xFA\x2C\x05\x01\xFF\xF0", 7)));  // no flow control

    // From the server: an escaped 0xFF and commands between the data bytes.
    server.sendData({0xF0, kIac, kIac, kIac, kNop, 0x22, kIac, kSb, kOptComPort, 107, 0x00, kIac, kSe, 0xF7});
    QCOMPARE(ReadFor(port, 4, 3000), (std::vector<uint8_t>{0xF0, 0xFF, 0x22, 0xF7}));
}

void NetworkPortTest::droppedConnectionComesBackWithGrowingPauses() {
    FakeServer server(false);
    QVERIFY(server.listen());
    const quint16 tcpPort = server.port();
    CommLog log("");
    log.setKeepLines(true);
    const std::string name = "socket://127.0.0.1:" + std::to_string(tcpPort);
    std::map<int, std::string> ports{{2, name}};
    TcpPortQt port(ports, &log);
    std::vector<bool> changes;
    port.setOnConnectionChanged([&](bool up) { changes.push_back(up); });
    QVERIFY2(port.open(2), port.lastError().c_str());
    QVERIFY(Logged(log, "Network port: raw TCP"));

    // The server goes away: like an unplugged adapter the port stays open,
    // nothing arrives and writes fail; it says so once and tries again
    // with pauses that grow to their bound.
    server.goAway();
    QTRY_VERIFY(Logged(log, "Network port: connection to " + name + " lost; reconnecting"));
    const uint8_t msg[] = {0xF0, 0x01, 0xF7};
    QCOMPARE(port.write(msg, int(sizeof msg)), 0);
    QVERIFY(port.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(port.retryPauseMs(), 1000, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(port.retryPauseMs(), 2000, 4000);
    int lost = 0;
    for (const std::string& line : log.lines()) lost += line.find("lost") != std::string::npos;
    QCOMPARE(lost, 1);

    // Back on the same port: the next try connects and the line works again.
    QVERIFY(server.listen(tcpPort));
    QTRY_VERIFY_WITH_TIMEOUT(port.connected(), 6000);
    QVERIFY(Logged(log, "Network port: reconnected to " + name));
    QVERIFY(port.lowDelay());
    QCOMPARE(port.write(msg, int(sizeof msg)), int(sizeof msg));
    QTRY_COMPARE(server.received.size(), sizeof msg);
    QCOMPARE(port.retryPauseMs(), 0);
    // Reported once each way: lost, then back.
    QCOMPARE(changes, (std::vector<bool>{false, true}));
    port.close();
    QVERIFY(!port.isOpen());
}

void NetworkPortTest::connectionWindowAddsNetworkPortLinksAndAnEditArrives() {
    FakeServer server(true);
    QVERIFY(server.listen());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    ScriptedFileDialogs files;
    CommLog log("");
    log.setKeepLines(true);
    const RemoteServices services = RealLineServices(dir, prompter, files, log);
    // The real transport, port scan and timers: only the server is played.
    RemoteApp app({}, services);
    ConnectionWindow* filer = app.connectionWindow;
    app.mainWindow->show();
    app.mainWindow->onConnectTriggered();
    QVERIFY(filer->isVisible());

    // The dialog makes the name from its fields.
    NetworkPortDialog ask;
    QVERIFY(ask.portName().empty());
    ask.HostEdit->setText(" 127.0.0.1 ");
    ask.PortSpin->setValue(server.port());
    ask.KindBox->setCurrentIndex(1);
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(server.port());
    QCOMPARE(ask.portName(), name);
    ask.KindBox->setCurrentIndex(0);
    QCOMPARE(ask.portName(), "socket://127.0.0.1:" + std::to_string(server.port()));

    // Added: listed under its name, selected and searched.
    QVERIFY(filer->AddNetworkPort(name));
    QCOMPARE(filer->portBox->currentText(), QString::fromStdString(name));
    QTRY_COMPARE_WITH_TIMEOUT(filer->deviceList->topLevelItemCount(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!filer->busy(), 5000);
    QVERIFY(filer->deviceList->topLevelItem(0)->text(0).startsWith("NET UNIT"));

    // Linked on return; a fader edit reaches the unit on the next ticks.
    filer->staySyncCheck->setChecked(true);
    filer->onCloseClicked();
    QCOMPARE(app.model->linkState(), 0x80);
    // The editor's settings were never the unit's: it takes the unit's first.
    QTRY_VERIFY_WITH_TIMEOUT(!app.engine->busy(), 10000);
    Module& out1 = *app.model->module(5);
    const int want = out1.value(ctl::Gain) == 120 ? 121 : 120;
    out1.control(ctl::Gain).SetFromView(want);
    QTRY_COMPARE_WITH_TIMEOUT(server.bus.unit(0).model().module(5)->value(ctl::Gain), want, 3000);

    // Remembered in the configuration file.
    LinkSettings saved;
    LoadLinkSettingsFile(services.configPath, saved);
    bool remembered = false;
    for (const auto& [n, path] : saved.ports) remembered = remembered || path == name;
    QVERIFY(remembered);
    app.mainWindow->hide();
}

// The user's way in: a click on "Add network port…" opens the dialog, OK
// lists and searches the port. From then on the search window, the
// communication log, the unit's entry and fleet.json name the port by its
// name, never by the COM number it was given.
void NetworkPortTest::addButtonOpensTheDialogAndMessagesNameThePort() {
    FakeServer server(false);
    QVERIFY(server.listen());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    ScriptedFileDialogs files;
    CommLog log("");
    log.setKeepLines(true);
    const RemoteServices services = RealLineServices(dir, prompter, files, log);
    RemoteApp app({}, services);
    ConnectionWindow* filer = app.connectionWindow;
    app.mainWindow->show();
    app.mainWindow->onConnectTriggered();
    QVERIFY(filer->isVisible());
    // The first port is searched at once; the button waits for the search.
    QTRY_VERIFY_WITH_TIMEOUT(!filer->busy(), 5000);

    QTest::mouseClick(filer->AddNetPort, Qt::LeftButton);
    auto* ask = filer->findChild<NetworkPortDialog*>();
    QVERIFY2(ask, "the button opened no dialog");
    QVERIFY(ask->isVisible());
    ask->HostEdit->setText("127.0.0.1");
    ask->PortSpin->setValue(server.port());
    ask->KindBox->setCurrentIndex(0);
    const std::string name = "socket://127.0.0.1:" + std::to_string(server.port());
    QTest::mouseClick(ask->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(filer->portBox->currentText(), QString::fromStdString(name));
    QTRY_COMPARE_WITH_TIMEOUT(filer->deviceList->topLevelItemCount(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!filer->busy(), 5000);

    QCOMPARE(app.progressDialog->windowTitle(), QString::fromStdString("Scanning Port " + name + " for QSRs"));
    QVERIFY2(Logged(log, "Connected thru " + name), log.lines().empty() ? "" : log.lines().back().c_str());
    QVERIFY(!Logged(log, "Connected thru COM"));

    // Back Up All records the port by its name.
    const QString backup = dir.filePath("bus");
    files.answers.push_back(backup.toStdString());
    filer->fleetPanel->backUpAllButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!filer->fleetPanel->running(), 20000);
    QFile json(backup + "/fleet.json");
    QVERIFY(json.open(QIODevice::ReadOnly));
    FleetManifest manifest;
    std::string why;
    QVERIFY2(ParseFleetManifest(json.readAll().toStdString(), manifest, &why), why.c_str());
    QCOMPARE(manifest.port, name);
    filer->onCloseClicked();
    app.mainWindow->hide();
}

void NetworkPortTest::editorRelinksThroughSer2netAfterADrop() {
    const QString tool = qEnvironmentVariable("QSR_TOOL");
    if (tool.isEmpty()) QSKIP("QSR_TOOL names qsr-tool (ctest sets it)");
    if (QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/bin", "/sbin"}).isEmpty())
        QFAIL("ser2net is not installed (scripts/deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The virtual unit on a pseudo-terminal.
    const QString line = dir.filePath("line");
    QProcess unit;
    StopProcess stopUnit{unit};
    unit.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    unit.start(tool, {"emulate", "--link", line, "--name", "RACK UNIT"});
    QVERIFY(unit.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(line), 5000);

    // ser2net in RFC 2217 mode on a free loopback port, in front of it.
    quint16 tcpPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        tcpPort = probe.serverPort();
    }
    QFile conf(dir.filePath("ser2net.yaml"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("connection: &unit\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,38400n81,local\n  options:\n    kickolduser: true\n")
                   .arg(tcpPort)
                   .arg(QFileInfo(line).symLinkTarget())
                   .toUtf8());
    conf.close();
    QProcess server;
    StopProcess stopServer{server};
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto startServer = [&] {
        server.start(QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/bin", "/sbin"}),
                     {"-n", "-u", "-c", conf.fileName(), "-P", dir.filePath("ser2net.pid")});
        if (!server.waitForStarted(5000)) return false;
        for (int i = 0; i < 50 && server.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, tcpPort);
            if (probe.waitForConnected(200)) return true;
            QTest::qWait(100);
        }
        return false;
    };
    QVERIFY2(startServer(), "ser2net does not listen");

    // The editor finds the unit behind it and links.
    ScriptedPrompter prompter;
    ScriptedFileDialogs files;
    CommLog log("");
    log.setKeepLines(true);
    const RemoteServices services = RealLineServices(dir, prompter, files, log);
    RemoteApp app({}, services);
    ConnectionWindow* filer = app.connectionWindow;
    app.mainWindow->show();
    app.mainWindow->onConnectTriggered();
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(tcpPort);
    QVERIFY(filer->AddNetworkPort(name));
    QTRY_COMPARE_WITH_TIMEOUT(filer->deviceList->topLevelItemCount(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!filer->busy(), 5000);
    filer->staySyncCheck->setChecked(true);
    filer->onCloseClicked();
    QCOMPARE(app.model->linkState(), 0x80);
    QTRY_VERIFY_WITH_TIMEOUT(!app.engine->busy(), 10000);
    const QString linkedCaption = app.mainWindow->windowTitle();
    QVERIFY(linkedCaption.endsWith("RACK UNIT"));

    // Statuses flow: the unit's processing figure is in the status bar
    // (behind the message about the settings replaced, while it is held).
    const QLabel& status = *app.mainWindow->StatusPanels[0];
    QTRY_VERIFY_WITH_TIMEOUT(!app.session->status().freeText.empty(), 5000);
    QCOMPARE(app.mainWindow->statusMessages->figure(), QString::fromStdString(app.session->status().freeText));

    // The server goes away: the status bar says so at once.
    server.kill();
    QVERIFY(server.waitForFinished(3000));
    const QString dropped = QString::fromStdString(LinkRecovery::DroppedText(app.session->current()));
    QTRY_COMPARE_WITH_TIMEOUT(status.text(), dropped, 2000);
    QCOMPARE(app.recovery->state(), LinkRecovery::State::Lost);
    QVERIFY(app.mainWindow->windowTitle().endsWith(QString::fromUtf8(kNoResponseSuffix)));

    // An edit while it is away, held in the editor.
    Module& out1 = *app.model->module(5);
    const int want = out1.value(ctl::Gain) == 120 ? 121 : 120;
    out1.control(ctl::Gain).SetFromView(want);
    QTest::qWait(400);
    QCOMPARE(app.recovery->state(), LinkRecovery::State::Lost);

    // Back on the same port: reconnected, the same unit checked, relinked,
    // the edit sent.
    QVERIFY2(startServer(), "ser2net does not listen again");
    QTRY_COMPARE_WITH_TIMEOUT(app.recovery->state(), LinkRecovery::State::Linked, 15000);
    QVERIFY(Logged(log, "Network port: reconnected to " + name));
    QVERIFY(app.recovery->lastMerge().sent >= 1);  // the gain, with its stereo partner if any
    const std::string back = LinkRecovery::BackText(app.session->current(), app.recovery->lastMerge());
    QCOMPARE(status.text(), QString::fromStdString(back));
    QVERIFY(Logged(log, back));
    QCOMPARE(app.mainWindow->windowTitle(), linkedCaption);
    QTRY_VERIFY_WITH_TIMEOUT(!app.engine->busy(), 10000);
    QTest::qWait(500);

    // What the unit holds now, pulled: the edit is there.
    std::vector<uint8_t> image;
    bool pulled = false;
    QCOMPARE(app.engine->PullCurrentImage([&](std::vector<uint8_t> got) {
        image = std::move(got);
        pulled = true;
    }), StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(pulled, 10000);
    Model unitModel;
    Banks unitBanks(unitModel);
    QCOMPARE(ParseChunkBytes(std::move(image), kKindSet, kTargetNoSync, unitBanks), kErrNone);
    QCOMPARE(unitModel.module(5)->value(ctl::Gain), want);
    QCOMPARE(app.model->linkState(), 0x80);
    app.mainWindow->hide();
}

// The tool writes the last block of a firmware image and exits at once. A
// server that has not read those bytes yet must still get them: here it
// answers the first bytes (the answer is still unread when the port closes)
// and reads the rest only later, on a thread of its own, until the end.
void NetworkPortTest::closingRightAfterTheLastWriteLosesNothing() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    socklen_t len = sizeof addr;
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0);

    std::atomic<size_t> got{0};
    std::atomic<bool> failed{false};
    std::thread server([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return failed.store(true);
        char buffer[65536];
        ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n > 0) got += static_cast<size_t>(n);
        const char answer[64] = {};
        (void)::send(c, answer, sizeof answer, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while ((n = ::recv(c, buffer, sizeof buffer, 0)) > 0) got += static_cast<size_t>(n);
        if (n < 0) failed.store(true);  // reset: what was still queued is gone
        ::close(c);
    });

    std::map<int, std::string> ports;
    TcpPortQt port(ports);
    QVERIFY2(port.openName("socket://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))), port.lastError().c_str());
    const std::vector<uint8_t> first(16, 0xF0);
    QCOMPARE(port.write(first.data(), int(first.size())), int(first.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answer arrives, nobody reads it
    const std::vector<uint8_t> last(512 * 1024, 0x55);
    QCOMPARE(port.write(last.data(), int(last.size())), int(last.size()));
    port.close();
    server.join();
    ::close(listener);
    QVERIFY(!failed.load());
    QCOMPARE(got.load(), first.size() + last.size());
}

// A block request written right after an answer arrived makes the system
// hold back its acknowledgements for a reply to carry; a server that keeps
// Nagle's delay on then holds the next block's last bytes until that delay
// ends (tens of milliseconds a block). The port keeps them immediate, after
// its writes and its reads, raw and RFC 2217 alike.
void NetworkPortTest::acknowledgesAtOnceAfterARequest() {
#ifndef __linux__
    QSKIP("immediate acknowledgements are asked for on Linux only");
#else
    for (const bool telnet : {false, true}) {
        FakeServer server(telnet);
        QVERIFY(server.listen());
        std::map<int, std::string> ports;
        TcpPortQt port(ports);
        const std::string name = (telnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(server.port());
        QVERIFY2(port.openName(name), port.lastError().c_str());
        QTRY_VERIFY(server.client);
        const std::vector<uint8_t> block(48, 0x11), request{0xF0, 0x50, 0x01, 0xF7};
        for (int round = 0; round < 3; ++round) {
            server.sendData(block);
            QCOMPARE(ReadFor(port, block.size(), 3000).size(), block.size());
            QVERIFY2(port.acksAtOnce(), telnet ? "rfc2217, after a read" : "raw, after a read");
            QCOMPARE(port.write(request.data(), int(request.size())), int(request.size()));
            QVERIFY2(port.acksAtOnce(), telnet ? "rfc2217, after a request" : "raw, after a request");
        }
    }
#endif
}

// The receive pass runs when line data arrives, not on the next poll tick
// (which would cost every block of a transfer up to a tick): the serial port
// that stands for a network port reports each arrival with the data already
// decoded and waiting, raw and RFC 2217 alike, and Telnet traffic without
// line data is no arrival.
void NetworkPortTest::lineDataIsReportedAsItArrives() {
    for (const bool telnet : {false, true}) {
        FakeServer server(telnet);
        QVERIFY(server.listen());
        const std::string name =
            (telnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(server.port());
        std::map<int, std::string> ports{{5, name}};
        SerialPortQt port(ports);
        std::vector<uint8_t> got;
        int emptyReports = 0;
        port.setOnReadyRead([&] {
            const int n = port.bytesWaiting();
            if (n <= 0) ++emptyReports;
            std::vector<uint8_t> buf(static_cast<size_t>(std::max(n, 0)));
            buf.resize(static_cast<size_t>(port.read(buf.data(), n)));
            got.insert(got.end(), buf.begin(), buf.end());
        });
        QVERIFY2(port.open(5), port.lastError().c_str());
        QTRY_VERIFY(server.client);
        const std::vector<uint8_t> block{0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x10, 0x01, 0x7F, 0xF7};
        if (telnet) {
            server.sendData({kIac, kNop, kIac, kSb, kOptComPort, 107, 0x00, kIac, kSe});
            QTest::qWait(100);  // read on its own
        }
        server.sendData(block);
        QTRY_COMPARE(got, block);
        QCOMPARE(emptyReports, 0);
    }
}

QTEST_MAIN(NetworkPortTest)
#include "network_port_test.moc"

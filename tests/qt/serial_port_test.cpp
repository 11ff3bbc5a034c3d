// The serial line on a pseudo-terminal: the unit's bus is half-duplex, so the
// port never waits for CTS; where the driver has no RS-485 mode (a terminal
// has none) it runs without flow control, says so in the log, and bytes go
// out at once.

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>

#include "link/comm_log.h"
#include "link/qt/serial_port_qt.h"

namespace {

// A pseudo-terminal: the port opens the slave, the test reads the master.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    std::string readSome(int waitMs) {
        std::string got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            waitMs = 50;
        }
        return got;
    }
};

}  // namespace

class SerialPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineWithoutRs485RunsWithoutFlowControlAndSaysSo() {
        Pty pty;
        QVERIFY(!pty.slave.empty());
        std::map<int, std::string> ports{{3, pty.slave}};
        qsr::CommLog log("");
        log.setKeepLines(true);
        qsr::SerialPortQt port(ports, &log);
        QCOMPARE(port.lineMode(), qsr::SerialPortQt::LineMode::Closed);

        for (int round = 0; round < 2; ++round) {  // reopening chooses again
            QVERIFY2(port.open(3), port.lastError().c_str());
            QCOMPARE(port.lineMode(), qsr::SerialPortQt::LineMode::NoFlowControl);
            QCOMPARE(port.qport().flowControl(), QSerialPort::NoFlowControl);
            termios tio{};
            QCOMPARE(::tcgetattr(static_cast<int>(port.qport().handle()), &tio), 0);
            QVERIFY2(!(tio.c_cflag & CRTSCTS), "RTS/CTS handshake is on");
            QCOMPARE(::cfgetospeed(&tio), speed_t(B38400));

            // Nobody drives CTS on a terminal; the bytes still leave at once.
            const uint8_t msg[] = {0xF0, 0x00, 0x20, 0x32, 0x20, 0x0E, 0x40, 0xF7};
            QCOMPARE(port.write(msg, int(sizeof msg)), int(sizeof msg));
            QCOMPARE(pty.readSome(1000), std::string(reinterpret_cast<const char*>(msg), sizeof msg));
            port.close();
            QCOMPARE(port.lineMode(), qsr::SerialPortQt::LineMode::Closed);
        }
        QCOMPARE(log.lines().size(), size_t(2));
        QCOMPARE(log.lines()[0], std::string("Serial line: no flow control"));
    }

    void portThatCannotBeOpenedLogsNoLineMode() {
        std::map<int, std::string> ports{{1, "/nonexistent/tty"}};
        qsr::CommLog log("");
        log.setKeepLines(true);
        qsr::SerialPortQt port(ports, &log);
        QVERIFY(!port.open(1));
        QVERIFY(!port.open(2));  // no device assigned
        QCOMPARE(port.lineMode(), qsr::SerialPortQt::LineMode::Closed);
        QVERIFY(log.lines().empty());
        QVERIFY(!port.lastError().empty());
    }
};

QTEST_GUILESS_MAIN(SerialPortTest)
#include "serial_port_test.moc"

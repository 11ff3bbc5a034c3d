// The epoll event loop of `qsr-tool serve` keeps the promises Qt's own loops
// make to timers, socket notifiers, posted events and other threads. (The
// remote control's whole test suite runs on it as well:
// control_server_qt_epoll_test.)

#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "control/qt/epoll_event_dispatcher.h"

using qsr::control::EpollEventDispatcher;

namespace {

// Two connected local sockets, closed at the end.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~Pair() {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
};

}  // namespace

class EpollEventDispatcherTest : public QObject {
    Q_OBJECT

private slots:
    void installedForThisThread() {
        QVERIFY(qobject_cast<EpollEventDispatcher*>(QAbstractEventDispatcher::instance()) != nullptr);
    }

    // Timers fire in the order they are due, a single shot once, a stopped
    // one never; the time left and the list of an object's timers are told.
    void timersFireInTheirOrderAndStopWhenStopped() {
        QStringList order;
        QTimer t30, t10, t20, stopped;
        for (auto [timer, ms, name] : {std::tuple{&t30, 30, "30"}, {&t10, 10, "10"}, {&t20, 20, "20"}}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, [&order, name = QString::fromLatin1(name)] { order << name; });
            timer->start(ms);
        }
        bool stoppedFired = false;
        stopped.setSingleShot(true);
        QObject::connect(&stopped, &QTimer::timeout, [&] { stoppedFired = true; });
        stopped.start(15);
        QVERIFY(stopped.remainingTime() > 0 && stopped.remainingTime() <= 15);
        QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(&stopped).size(), 1);
        stopped.stop();
        QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&stopped).isEmpty());
        int ticks = 0;
        QTimer periodic;
        QObject::connect(&periodic, &QTimer::timeout, [&] {
            if (++ticks == 3) periodic.stop();
        });
        periodic.start(2);
        QTRY_COMPARE(order, QStringList({"10", "20", "30"}));
        QTest::qWait(50);
        QCOMPARE(order.size(), 3);
        QCOMPARE(ticks, 3);
        QVERIFY(!stoppedFired);
    }

    // A timer whose handler runs a loop of its own is not fired again from
    // inside it; other timers are.
    void aTimerIsNotFiredAgainFromInsideItsOwnEvent() {
        int depth = 0, deepest = 0, calls = 0, other = 0;
        QTimer t, o;
        QObject::connect(&o, &QTimer::timeout, [&] { ++other; });
        QObject::connect(&t, &QTimer::timeout, [&] {
            ++calls;
            deepest = std::max(deepest, ++depth);
            if (calls == 1) {
                QEventLoop loop;
                QTimer::singleShot(40, &loop, &QEventLoop::quit);
                loop.exec();
            }
            --depth;
        });
        o.start(1);
        t.start(1);
        QTRY_VERIFY(calls >= 3);
        QCOMPARE(deepest, 1);
        QVERIFY(other > 3);
    }

    // A zero-interval timer runs every turn and still lets the sockets in.
    void aZeroTimerDoesNotStarveTheSockets() {
        Pair p;
        QVERIFY(p.a >= 0);
        int turns = 0;
        QTimer spin;
        QObject::connect(&spin, &QTimer::timeout, [&] { ++turns; });
        spin.start(0);
        bool heard = false;
        QSocketNotifier n(p.a, QSocketNotifier::Read);
        QObject::connect(&n, &QSocketNotifier::activated, [&] {
            char c;
            heard = ::read(p.a, &c, 1) == 1;
        });
        QCOMPARE(::write(p.b, "x", 1), 1);
        QTRY_VERIFY(heard);
        QVERIFY(turns > 0);
    }

    // Notifiers behave as with poll: a reader is told while data waits and
    // until it is read, a disabled one is not told, a writer is told while
    // there is room, and one of a descriptor's notifiers going leaves the
    // other; a hang-up wakes the reader.
    void notifiersAreToldWhatTheDescriptorIsReadyFor() {
        Pair p;
        QSocketNotifier reader(p.a, QSocketNotifier::Read), writer(p.a, QSocketNotifier::Write);
        int reads = 0, writes = 0;
        QObject::connect(&reader, &QSocketNotifier::activated, [&] { ++reads; });
        QObject::connect(&writer, &QSocketNotifier::activated, [&] {
            ++writes;
            writer.setEnabled(false);  // room to write: told once, then not asked again
        });
        QTRY_COMPARE(writes, 1);
        QCOMPARE(reads, 0);
        QCOMPARE(::write(p.b, "ab", 2), 2);
        QTRY_VERIFY(reads >= 3);  // told again and again while unread
        reader.setEnabled(false);
        const int disabled = reads;
        QTest::qWait(20);
        QCOMPARE(reads, disabled);
        char buf[8];
        QCOMPARE(::read(p.a, buf, sizeof buf), 2);
        reader.setEnabled(true);
        QTest::qWait(20);
        QCOMPARE(reads, disabled);  // nothing waits
        writer.setEnabled(true);
        QTRY_COMPARE(writes, 2);  // the reader's going and coming left the writer
        ::close(p.b);
        p.b = -1;
        QTRY_VERIFY(reads > disabled);  // end of stream is news to the reader
    }

    // A descriptor closed before its notifier went, and its number taken
    // again by a new one: the new notifier is told, the old one is not.
    void aNumberUsedAgainBelongsToTheNewNotifier() {
        auto* first = new Pair;
        const int number = first->a;
        auto* old = new QSocketNotifier(first->a, QSocketNotifier::Read);
        int oldHeard = 0;
        QObject::connect(old, &QSocketNotifier::activated, [&] { ++oldHeard; });
        QCoreApplication::processEvents();
        delete first;  // both ends closed, the notifier still there
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        if (fds[0] != number) QSKIP("the system gave the number to another descriptor");
        QSocketNotifier fresh(fds[0], QSocketNotifier::Read);
        delete old;  // going after the new one came
        bool heard = false;
        QObject::connect(&fresh, &QSocketNotifier::activated, [&] {
            char c;
            heard = ::read(fds[0], &c, 1) == 1;
        });
        QCOMPARE(::write(fds[1], "x", 1), 1);
        QTRY_VERIFY(heard);
        QCOMPARE(oldHeard, 0);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // A plain file cannot be waited on; as with poll it is always ready.
    void aPlainFileIsAlwaysReady() {
        QTemporaryFile file;
        QVERIFY(file.open());
        int reads = 0;
        QSocketNotifier n(file.handle(), QSocketNotifier::Read);
        QObject::connect(&n, &QSocketNotifier::activated, [&] {
            if (++reads == 3) n.setEnabled(false);
        });
        QTRY_COMPARE(reads, 3);
        QTest::qWait(20);
        QCOMPARE(reads, 3);
    }

    // Events posted from another thread wake a loop that waits with nothing
    // else to do, and a deleteLater is carried out.
    void anotherThreadWakesTheLoop() {
        QEventLoop loop;
        bool ran = false;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    ran = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, &loop, [&] { loop.exit(1); });
        failsafe.start(10000);
        QCOMPARE(loop.exec(), 0);
        poster.join();
        QVERIFY(ran);
        QPointer<QObject> doomed = new QObject;
        doomed->deleteLater();
        QTRY_VERIFY(doomed.isNull());
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    EpollEventDispatcherTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "epoll_event_dispatcher_test.moc"

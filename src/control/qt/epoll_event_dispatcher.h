#pragma once
// An event dispatcher for Qt's main thread that waits with epoll (Linux).
//
// Qt's own dispatchers hand every socket to poll() on every turn of the
// loop, so a server with a few hundred idle clients pays for all of them
// each time one of them speaks. Here the sockets stay registered with the
// kernel and a turn costs only what is ready. `qsr-tool serve` installs it
// before its application is made (QCoreApplication::setEventDispatcher).
//
// Semantics follow Qt's: posted events first, then ready socket notifiers
// (level-triggered, like poll), then due timers; a zero-interval timer fires
// every turn without starving the sockets; wakeUp() and interrupt() may be
// called from any thread. Linux only; elsewhere serve keeps Qt's own loop.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifdef __linux__

namespace qsr::control {

class EpollEventDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    // false when the system refused epoll or eventfd (then do not install it).
    bool valid() const { return epoll_ >= 0 && wake_ >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    // The notifiers of one descriptor, by type.
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        // Where it waits: with the kernel, or nowhere because the kernel
        // cannot wait on it (a plain file), which is always ready as poll()
        // would say.
        enum class Kernel { None, Epoll, AlwaysReady } kernel = Kernel::None;
    };
    struct Timer {
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        Clock::time_point due;
        bool inEvent = false;  // its event is being delivered (a nested loop must not fire it again)
    };

    void UpdateWatch(int fd);
    int ActivateNotifiers(std::vector<std::pair<int, uint32_t>>& ready);
    int ActivateTimers();
    // ms until the first timer is due (0 when one is), -1 when there is none.
    int TimeoutMs(Clock::time_point now) const;
    void DrainWake();

    int epoll_ = -1;
    int wake_ = -1;  // eventfd, readable while a wake-up is pending
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> interrupted_{false};
    std::unordered_map<int, Watch> watches_;
    int alwaysReady_ = 0;  // watches the kernel cannot wait on
    std::map<int, Timer> timers_;
    std::unordered_set<int> leftOver_;  // ready descriptors not told last turn
};

}  // namespace qsr::control

#endif  // __linux__

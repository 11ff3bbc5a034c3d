#include "control/qt/epoll_event_dispatcher.h"

#ifdef __linux__

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace qsr::control {

namespace {

// Ready descriptors taken from the kernel in one turn; the rest are
// reported again on the next (the registration is level-triggered).
constexpr int kEventsPerTurn = 1024;
// Notifiers told in one turn: until this time is used up, and at least
// this many of those left over from the turn before. The others are told
// on the next turn (they are still ready then).
constexpr auto kNotifierTurn = std::chrono::microseconds(300);
constexpr int kLeftOverPerTurn = 8;

}  // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ >= 0 && wake_ >= 0) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = wake_;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e) != 0) {
            ::close(wake_);
            wake_ = -1;
        }
    }
}

EpollEventDispatcher::~EpollEventDispatcher() {
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

// --- Socket notifiers ---

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    if (fd < 0) return;
    Watch& w = watches_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read: w.read = notifier; break;
    case QSocketNotifier::Write: w.write = notifier; break;
    case QSocketNotifier::Exception: w.exception = notifier; break;
    }
    UpdateWatch(fd);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    const auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    Watch& w = it->second;
    if (w.read == notifier) w.read = nullptr;
    if (w.write == notifier) w.write = nullptr;
    if (w.exception == notifier) w.exception = nullptr;
    UpdateWatch(fd);
}

// Tells the kernel what the descriptor's notifiers wait for now.
void EpollEventDispatcher::UpdateWatch(int fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    Watch& w = it->second;
    uint32_t mask = 0;
    if (w.read) mask |= EPOLLIN;
    if (w.write) mask |= EPOLLOUT;
    if (w.exception) mask |= EPOLLPRI;
    if (mask == 0) {
        // A descriptor closed before its notifiers went is forgotten by
        // the kernel already; the error then says nothing.
        if (w.kernel == Watch::Kernel::Epoll) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        if (w.kernel == Watch::Kernel::AlwaysReady) --alwaysReady_;
        watches_.erase(it);
        return;
    }
    if (w.kernel == Watch::Kernel::AlwaysReady) return;
    epoll_event e{};
    e.events = mask;
    e.data.fd = fd;
    if (w.kernel == Watch::Kernel::Epoll) {
        if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) == 0 || errno != ENOENT) return;
        // Closed and opened again under the same number: new to the kernel.
        w.kernel = Watch::Kernel::None;
    }
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0) {
        w.kernel = Watch::Kernel::Epoll;
    } else if (errno == EEXIST) {
        // Still registered under an earlier life of the number.
        if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) == 0) w.kernel = Watch::Kernel::Epoll;
    } else if (errno == EPERM) {
        w.kernel = Watch::Kernel::AlwaysReady;
        ++alwaysReady_;
    }
    // Any other refusal (a descriptor already closed): it never fires.
}

// Delivers the turn's ready descriptors to their notifiers. A notifier that
// an earlier one in the same turn disabled or deleted is not called.
//
// A burst (two hundred clients leaving at once, each end of stream some
// 25 us of the socket layer's work) is spread over turns: those that became
// ready since the last turn go first, then those left over, as time allows.
// So a client that speaks during the burst is not queued behind all of it,
// and what is left over still moves on every turn.
int EpollEventDispatcher::ActivateNotifiers(std::vector<std::pair<int, uint32_t>>& ready) {
    const auto firstLeftOver =
        std::stable_partition(ready.begin(), ready.end(), [this](const auto& r) { return !leftOver_.count(r.first); });
    const size_t fresh = static_cast<size_t>(firstLeftOver - ready.begin());
    leftOver_.clear();
    int delivered = 0;
    auto deliver = [&](int fd, QSocketNotifier* Watch::*which) {
        const auto it = watches_.find(fd);
        if (it == watches_.end()) return;
        QSocketNotifier* n = it->second.*which;
        if (!n) return;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(n, &event);
        ++delivered;
    };
    auto tell = [&](const std::pair<int, uint32_t>& r) {
        // As poll() reports them to Qt's own dispatchers: a hang-up or an
        // error wakes readers and writers so they find out.
        if (r.second & (EPOLLIN | EPOLLHUP | EPOLLERR)) deliver(r.first, &Watch::read);
        if (r.second & (EPOLLOUT | EPOLLHUP | EPOLLERR)) deliver(r.first, &Watch::write);
        if (r.second & EPOLLPRI) deliver(r.first, &Watch::exception);
    };
    const Clock::time_point until = Clock::now() + kNotifierTurn;
    size_t i = 0;
    for (; i < fresh && (i == 0 || Clock::now() < until); ++i) tell(ready[i]);
    for (size_t j = i; j < fresh; ++j) leftOver_.insert(ready[j].first);
    size_t k = fresh;
    for (; k < ready.size() && (k - fresh < kLeftOverPerTurn || Clock::now() < until); ++k) tell(ready[k]);
    for (size_t j = k; j < ready.size(); ++j) leftOver_.insert(ready[j].first);
    return delivered;
}

// --- Timers ---

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) {
    Timer t;
    t.intervalMs = std::max<qint64>(0, interval);
    t.type = timerType;
    t.object = object;
    t.due = Clock::now() + std::chrono::milliseconds(t.intervalMs);
    timers_[timerId] = t;
}

bool EpollEventDispatcher::unregisterTimer(int timerId) { return timers_.erase(timerId) > 0; }

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
    return std::erase_if(timers_, [object](const auto& entry) { return entry.second.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> list;
    for (const auto& [id, t] : timers_)
        if (t.object == object) list.append(TimerInfo(id, static_cast<int>(t.intervalMs), t.type));
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) return -1;
    const auto left = it->second.due - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

int EpollEventDispatcher::TimeoutMs(Clock::time_point now) const {
    bool any = false;
    Clock::time_point first{};
    for (const auto& [id, t] : timers_) {
        if (t.inEvent) continue;
        if (!any || t.due < first) first = t.due;
        any = true;
    }
    if (!any) return -1;
    if (first <= now) return 0;
    // Rounded up: waking before the timer is due would only turn again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(first - now).count();
    return static_cast<int>(std::min<int64_t>(ms, 24 * 3600 * 1000));
}

// Fires the timers due now, the earliest first. Each is set to its next time
// before its event, so a handler that looks or restarts it sees that; one
// started or made due by a handler waits for the next turn.
int EpollEventDispatcher::ActivateTimers() {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const auto& [id, t] : timers_)
        if (!t.inEvent && t.due <= now) due.emplace_back(t.due, id);
    std::sort(due.begin(), due.end());
    int fired = 0;
    for (const auto& [when, id] : due) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.inEvent || it->second.due != when) continue;
        Timer& t = it->second;
        const auto interval = std::chrono::milliseconds(t.intervalMs);
        t.due += interval;
        if (t.due < now) t.due = now + interval;  // a turn missed is not made up for
        t.inEvent = true;
        QObject* object = t.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
        it = timers_.find(id);  // the handler may have stopped it, or others
        if (it != timers_.end()) it->second.inEvent = false;
    }
    return fired;
}

// --- The loop ---

void EpollEventDispatcher::wakeUp() {
    if (wakePending_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EpollEventDispatcher::interrupt() {
    interrupted_ = true;
    wakeUp();
}

void EpollEventDispatcher::DrainWake() {
    // Cleared before reading: a wake-up after this writes again.
    wakePending_ = false;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    interrupted_ = false;
    emit awake();
    QCoreApplication::sendPostedEvents();
    if (interrupted_) return false;

    const bool withTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    int timeout = 0;
    // Waits only when nothing is ready without waiting: no wake-up pending
    // (an event posted meanwhile), no descriptor that is always ready.
    if ((flags & QEventLoop::WaitForMoreEvents) && !wakePending_ && !(withNotifiers && alwaysReady_ > 0)) {
        timeout = withTimers ? TimeoutMs(Clock::now()) : -1;
        if (timeout != 0) emit aboutToBlock();
    }
    epoll_event events[kEventsPerTurn];
    int n = ::epoll_wait(epoll_, events, kEventsPerTurn, timeout);
    if (timeout != 0) emit awake();
    if (n < 0) n = 0;  // a signal broke the wait: the loop turns again

    int done = 0;
    bool woken = false;
    std::vector<std::pair<int, uint32_t>> ready;
    ready.reserve(static_cast<size_t>(n) + static_cast<size_t>(alwaysReady_));
    for (int i = 0; i < n; ++i) {
        if (static_cast<int>(events[i].data.fd) == wake_) {
            DrainWake();
            woken = true;
            continue;
        }
        const int fd = events[i].data.fd;
        const uint32_t what = events[i].events;
        ready.emplace_back(fd, what);
    }
    if (alwaysReady_ > 0)
        for (const auto& [fd, w] : watches_)
            if (w.kernel == Watch::Kernel::AlwaysReady) ready.emplace_back(fd, EPOLLIN | EPOLLOUT);
    if (withNotifiers && !interrupted_) done += ActivateNotifiers(ready);
    if (withTimers && !interrupted_) done += ActivateTimers();
    // Woken for events posted meanwhile (from another thread, say): they
    // are part of this turn.
    if (woken && !interrupted_) {
        QCoreApplication::sendPostedEvents();
        ++done;
    }
    return done > 0;
}

}  // namespace qsr::control

#endif  // __linux__

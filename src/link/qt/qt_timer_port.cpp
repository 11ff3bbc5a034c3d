/*
 * Runs the timer port on Qt's event loop: createTimer wraps a QTimer that calls the given callback
 * on each timeout, and nowMs reads an elapsed clock started when the port is constructed.
 */
#include "link/qt/qt_timer_port.h"

#include <QObject>
#include <QTimer>

namespace qsr {

namespace {
class QtTimer : public Timer {
public:
    QtTimer(std::function<void()> cb, bool single) {
        timer_.setSingleShot(single);
        // Precise timing keeps millisecond accuracy instead of Qt's default coarse rounding.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [cb = std::move(cb)] {
            if (cb) cb();
        });
    }
    // A negative interval is treated as 0, firing at the next event-loop pass.
    void start(int ms) override { timer_.start(ms < 0 ? 0 : ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};
}  // namespace

QtTimerPort::QtTimerPort() { clock_.start(); }

std::unique_ptr<Timer> QtTimerPort::createTimer(std::function<void()> onTimeout, bool singleShot) {
    return std::make_unique<QtTimer>(std::move(onTimeout), singleShot);
}

int64_t QtTimerPort::nowMs() const { return clock_.elapsed(); }

}  // namespace qsr

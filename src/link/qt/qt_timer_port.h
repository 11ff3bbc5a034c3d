#pragma once
// TimerPort on Qt's event loop.

#include <QElapsedTimer>

#include "model/ports.h"

namespace qsr {

class QtTimerPort : public TimerPort {
public:
    QtTimerPort();
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout, bool singleShot) override;
    int64_t nowMs() const override;

private:
    QElapsedTimer clock_;
};

}  // namespace qsr

/*
 * SimTimerPort keeps a simulated millisecond clock and a list of raw pointers to the SimTimer
 * objects it made. Each timer adds itself to that list when built and removes itself when
 * destroyed. The port's destructor clears every timer's back pointer, so a timer that outlives its
 * port neither unregisters nor reads the port's clock. advance() fires due timers one at a time,
 * earliest first, and each callback may start, stop, create or destroy timers. ScriptedPrompter
 * records each question and answers it from a queue.
 */
#include "model/ports.h"

#include <algorithm>
#include <limits>

namespace qsr {

class SimTimerPort::SimTimer : public Timer {
public:
    SimTimer(SimTimerPort* port, std::function<void()> cb, bool single)
        : port_(port), cb_(std::move(cb)), single_(single) {
        port_->timers_.push_back(this);
    }
    ~SimTimer() override {
        if (port_) {
            auto& v = port_->timers_;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
    }
    void start(int ms) override {
        interval_ = ms;
        // The due time counts from the port's current clock, and a negative interval counts as 0.
        // A timer whose port is gone counts from 0.
        due_ = (port_ ? port_->now_ : 0) + std::max(0, ms);
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }

    SimTimerPort* port_;
    std::function<void()> cb_;
    bool single_;
    bool active_ = false;
    int interval_ = 0;
    int64_t due_ = 0;
};

SimTimerPort::SimTimerPort() = default;

SimTimerPort::~SimTimerPort() {
    for (auto* t : timers_) t->port_ = nullptr;
}

std::unique_ptr<Timer> SimTimerPort::createTimer(std::function<void()> onTimeout, bool singleShot) {
    return std::make_unique<SimTimer>(this, std::move(onTimeout), singleShot);
}

void SimTimerPort::advance(int64_t ms) {
    const int64_t end = now_ + std::max<int64_t>(0, ms);
    for (;;) {
        SimTimer* next = nullptr;
        for (auto* t : timers_)
            if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
        if (!next) break;
        // Taking the maximum keeps the clock from ever moving backwards.
        now_ = std::max(now_, next->due_);
        if (next->single_) {
            next->active_ = false;
        } else {
            // A zero interval would never let time move on; treat it as 1 ms.
            next->due_ = now_ + std::max(1, next->interval_);
        }
        // The list is searched again after each callback because the callback may have changed it.
        auto cb = next->cb_;  // the callback may destroy the timer
        if (cb) cb();
    }
    // The clock always ends at the requested time, even when no timer fired.
    now_ = end;
}

int SimTimerPort::activeCount() const {
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](auto* t) { return t->active_; }));
}

Button ScriptedPrompter::ask(Severity severity, const std::string& title, const std::string& text,
                             std::initializer_list<Button> buttons) {
    asked.push_back({severity, title, text, std::vector<Button>(buttons)});
    if (!answers.empty()) {
        Button b = answers.front();
        answers.erase(answers.begin());
        return b;
    }
    // Without a scripted answer the first button offered is returned, or Ok when no buttons were
    // given.
    return buttons.size() ? *buttons.begin() : Button::Ok;
}

}  // namespace qsr

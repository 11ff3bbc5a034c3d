#include "files/work_keeper.h"

namespace qsr {

WorkKeeper::Start WorkKeeper::Decide(bool otherEditorRunning, bool lastEndedCleanly, bool copyFound) {
    // Two editors writing one copy would offer a mix of both; the running
    // one's copy is not this one's to offer.
    if (otherEditorRunning) return Start::Off;
    if (!lastEndedCleanly && copyFound) return Start::Offer;
    return Start::Fresh;
}

WorkKeeper::WorkKeeper(TimerPort& timers, std::function<WorkPrints()> look, std::function<bool()> write)
    : look_(std::move(look)), write_(std::move(write)) {
    seen_ = kept_ = look_();
    settleTimer_ = timers.createTimer([this] { Settled(); }, true);
    lookTimer_ = timers.createTimer([this] { Look(); }, false);
    lookTimer_->start(kLookMs);
}

WorkKeeper::~WorkKeeper() = default;

void WorkKeeper::KeptAsIs() {
    seen_ = kept_ = look_();
    settleTimer_->stop();
}

void WorkKeeper::Look() {
    const WorkPrints now = look_();
    if (now == seen_) return;
    // Every change starts the quiet time again.
    seen_ = now;
    settleTimer_->start(kSettleMs);
}

bool WorkKeeper::waiting() const { return settleTimer_->isActive(); }

void WorkKeeper::Settled() {
    // Changed and changed back: the copy already holds it.
    if (seen_ == kept_) return;
    if (write_()) {
        kept_ = seen_;
        ++writes_;
    } else {
        settleTimer_->start(kRetryMs);
    }
}

}  // namespace qsr

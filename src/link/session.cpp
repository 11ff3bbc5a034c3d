#include "link/session.h"

#include "link/send_queue.h"
#include "model/model.h"

namespace qsr {

LinkSession::LinkSession(Model& model, Transport& transport, TimerPort& timers, Prompter& prompter, CommLog& log)
    : model_(model),
      log_(log),
      port_(transport, log),
      parser_(log, this),
      sender_(port_, log, current_),
      discovery_(port_, sender_, log, timers, prompter, current_) {
    // CommTimer is single-shot and restarted after each pass, so passes never overlap.
    comm_ = timers.createTimer([this] {
        PollReceive();
        if (port_.isOpen()) comm_->start(kCommIntervalMs);
    }, true);
    vu_ = timers.createTimer([this] { ReplyMissed(); }, true);
    unconfirmed_.reserve(kMaxUnconfirmed);
    upload_ = timers.createTimer([this] { if (onUploadTimeout) onUploadTimeout(); }, true);
    download_ = timers.createTimer([this] { if (onDownloadTimeout) onDownloadTimeout(); }, true);
    send_ = timers.createTimer([this] { if (onSendTimer) onSendTimer(); }, true);
    port_.setOnOpened([this] {
        parser_.Reset();
        comm_->start(kCommIntervalMs);
    });
    port_.setOnClosed([this] {
        comm_->stop();
        parser_.Reset();
        // A lock is the unit's: with the line closed there is no unit to
        // refuse edits, and the status bar no longer shows its lock.
        if (model_.DeviceLock != 0) {
            model_.DeviceLock = 0;
            sink_->setStatusText(1, "");
            sink_->setStatusText(2, "");
        }
    });
}

LinkSession::~LinkSession() {
    port_.setOnClosed(nullptr);
    port_.setOnOpened(nullptr);
}

bool LinkSession::DialogTimersRunning() const {
    return vu_->isActive() || discovery_.timeoutTimer().isActive() || upload_->isActive() ||
           download_->isActive() || send_->isActive();
}

LinkSession::Tick LinkSession::MainTick(bool mainWindowVisible, bool dialogActiveWithDevice) {
    if (DialogTimersRunning()) return Tick::Blocked;
    if (model_.HasChanges()) {
        const bool edited = model_.EditedFlag;
        const bool editedFromFile = model_.EditedFromFile;
        model_.ProcessChanges();
        model_.EditedFlag = edited;
        model_.EditedFromFile = editedFromFile;
    }
    if (mainWindowVisible && model_.LinkState != 0) {
        if (!editsHeld()) SendQueuedParams();
        RequestStatus();
        return Tick::Linked;
    }
    if (dialogActiveWithDevice) {
        RequestStatus();
        return Tick::DialogStatus;
    }
    return Tick::StandAlone;
}

int LinkSession::SendQueuedParams() {
    // Without answers (a port that does not open) nothing is confirmed; the
    // list is kept small.
    if (unconfirmed_.size() + wire::kMaxParamsPerMessage > kMaxUnconfirmed) unconfirmed_.clear();
    return qsr::SendQueuedParams(model_, sender_, &unconfirmed_);
}

void LinkSession::ReplyMissed() {
    if (!(model_.LinkState & LINK_LINKED)) return;
    ++missed_;
    RequeueUnconfirmed();
    if (onReplyMissed) onReplyMissed(missed_);
}

void LinkSession::RequeueUnconfirmed() {
    // The unit may not have taken what was sent since its last answer: it
    // goes again with the next batch (queued like an edit, without marking
    // the settings edited).
    const bool edited = model_.EditedFlag;
    const int32_t linkState = model_.LinkState;
    model_.LinkState |= LINK_QUEUE;
    for (ModuleControl* c : unconfirmed_) c->Notify(PEND_SEND);
    model_.LinkState = linkState;
    model_.EditedFlag = edited;
    unconfirmed_.clear();
}

void LinkSession::setLinkLost(bool lost) {
    // A write into a connection that is gone fails without a word: what was
    // sent unanswered is held with the rest.
    if (lost) RequeueUnconfirmed();
    lost_ = lost;
    if (!lost) missed_ = 0;
}

void LinkSession::RequestStatus() {
    if (sender_.SendStatusRequest(pages_.dynChannel, pages_.limOutput)) vu_->start(kVuIntervalMs);
}

void LinkSession::PollReceive() { parser_.PollReceive(port_); }

void LinkSession::onIdentity(const Message& m) {
    if (identityTaker && identityTaker(m)) return;
    discovery_.OnIdentity(m);
}

void LinkSession::onStatus(const Message& m) {
    vu_->stop();
    if (lost_) {
        if (onStatusWhileLost) onStatusWhileLost(m);
    } else {
        missed_ = 0;
        unconfirmed_.clear();
        if (m.statusCountMatches()) ApplyStatus(model_, status_, *sink_, pages_, m);
    }
    if (transfer_) transfer_->onStatus(m);
}

void LinkSession::onBlock(const Message& m) {
    if (transfer_) transfer_->onBlock(m);
    else upload_->stop();
}

void LinkSession::onTransferNotice(const Message& m) {
    if (transfer_) transfer_->onTransferNotice(m);
    else upload_->stop();
}

void LinkSession::onParams(const Message& m) {
    if (m.paramsCountMatches() && !paramsIgnored_) ApplyIncomingParams(model_, log_, m);
    if (transfer_) transfer_->onParams(m);
}

void LinkSession::onSearch(const Message&) { discovery_.OnSearchEcho(); }

void LinkSession::onBlockRequest(const Message& m) {
    if (transfer_) transfer_->onBlockRequest(m);
    else download_->stop();
}

void LinkSession::onSendRequest(const Message& m) {
    if (transfer_) transfer_->onSendRequest(m);
    else upload_->stop();
}

}  // namespace qsr

#include "link/session.h"

#include "link/send_queue.h"
#include "model/edit_gateway.h"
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
    upload_ = timers.createTimer([this] { if (onUploadTimeout) onUploadTimeout(); }, true);
    download_ = timers.createTimer([this] { if (onDownloadTimeout) onDownloadTimeout(); }, true);
    send_ = timers.createTimer([this] { if (onSendTimer) onSendTimer(); }, true);
    edit_ = timers.createTimer([this] { SendIsolatedEdit(); }, true);
    model_.edits().onEdited = [this] {
        if (quietTick_ && !edit_->isActive()) edit_->start(0);
    };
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
    model_.edits().onEdited = nullptr;
    port_.setOnClosed(nullptr);
    port_.setOnOpened(nullptr);
}

bool LinkSession::DialogTimersRunning() const {
    return vu_->isActive() || discovery_.timeoutTimer().isActive() || upload_->isActive() ||
           download_->isActive() || send_->isActive();
}

LinkSession::Tick LinkSession::MainTick(bool mainWindowVisible, bool dialogActiveWithDevice) {
    // A parameter message that left since the last tick was this tick's.
    const bool sentEarly = sentEarly_;
    sentEarly_ = false;
    quietTick_ = false;
    if (DialogTimersRunning()) return Tick::Blocked;
    if (model_.HasChanges()) {
        Model::EditedKept kept(model_);
        model_.ProcessChanges();
    }
    if (mainWindowVisible && model_.linkState() != 0) {
        int sent = 0;
        if (!editsHeld() && !sentEarly) sent = SendQueuedParams();
        if (!statusHeld_) {
            statusAfterAnswer_ = false;
            RequestStatus();
        }
        quietTick_ = sent == 0 && !sentEarly && !editsHeld() && !statusHeld_ && model_.IsLinked();
        return Tick::Linked;
    }
    if (dialogActiveWithDevice) {
        RequestStatus();
        return Tick::DialogStatus;
    }
    return Tick::StandAlone;
}

void LinkSession::SetLinked(bool linked) { model_.SetLinkState(linked ? LINK_LINKED : 0); }

void LinkSession::DiscardSends() { model_.DiscardSends(); }

int LinkSession::SendQueuedParams() {
    return qsr::SendQueuedParams(model_, sender_);
}

void LinkSession::SendIsolatedEdit() {
    if (!quietTick_ || sentEarly_ || editsHeld() || statusHeld_ || !model_.IsLinked() || !model_.HasSend()) return;
    // A search or a transfer has the line: the tick sends the edit.
    if (discovery_.timeoutTimer().isActive() || upload_->isActive() || download_->isActive() || send_->isActive())
        return;
    if (SendQueuedParams() == 0) return;
    sentEarly_ = true;
    quietTick_ = false;
    // An answer in flight is the quiet tick's: this message's status request
    // follows it, so that the answer is not taken for this message's.
    if (vu_->isActive()) statusAfterAnswer_ = true;
    else RequestStatus();
}

void LinkSession::ReplyMissed() {
    statusAfterAnswer_ = false;
    if (!model_.IsLinked()) return;
    ++missed_;
    if (onReplyMissed) onReplyMissed(missed_);
}

void LinkSession::setLinkLost(bool lost) {
    // A write into a connection that is gone fails without a word: what was
    // sent unanswered has an unknown fate.
    if (lost) model_.edits().NoteLinkLost();
    lost_ = lost;
    if (!lost) missed_ = 0;
}

void LinkSession::RequestStatus() {
    if (portLetGo_ && !port_.isOpen()) return;
    if (sender_.SendStatusRequest(pages_.dynChannel, pages_.limOutput)) {
        model_.edits().NoteStatusRequested();
        vu_->start(kVuIntervalMs);
    }
}

void LinkSession::PollReceive() {
    parser_.PollReceive(port_);
    // A port that was let go is not back because it is closed: it is back
    // when it opens again without being gone.
    if (!port_.isOpen()) return;
    const bool gone = port_.gone();
    if (gone != portGone_) {
        portGone_ = gone;
        if (onPortGone) onPortGone(gone);
    }
}

void LinkSession::onIdentity(const Message& m) {
    if (identityTaker && identityTaker(m)) return;
    discovery_.OnIdentity(m);
}

void LinkSession::onStatus(const Message& m) {
    vu_->stop();
    if (lost_) {
        if (onStatusWhileLost) onStatusWhileLost(m);
    } else {
        const bool afterMisses = missed_ > 0;
        missed_ = 0;
        // An error report in the answer refuses what was sent before the
        // request; otherwise the answer says it arrived.
        const int reason = m.statusCountMatches() && m.statusCount() >= 16 ? m.statusByte(14) : 0;
        if (reason != 0 && RefusesParameters(reason, m.statusByte(15)))
            model_.edits().NoteRefused(reason, m.statusByte(15));
        else
            model_.edits().NoteAnswered();
        if (m.statusCountMatches()) ApplyStatus(model_, status_, *sink_, pages_, m);
        if (afterMisses && onAnsweredAgain) onAnsweredAgain();
    }
    if (transfer_) transfer_->onStatus(m);
    if (statusAfterAnswer_) {
        statusAfterAnswer_ = false;
        if (!lost_ && !statusHeld_) RequestStatus();
    }
}

void LinkSession::onBlock(const Message& m) {
    if (transfer_) transfer_->onBlock(m);
    else upload_->stop();
}

void LinkSession::onTransferNotice(const Message& m) {
    if (transfer_) transfer_->onTransferNotice(m);
    else upload_->stop();
}

bool LinkSession::FromLinkedUnit(const Message& m) {
    // No unit chosen: whatever answers is the editor's unit.
    if (current_.deviceNumber > 15 || m.deviceNumber() == current_.deviceNumber) return true;
    // Another unit on the bus that was left in link mode reports its own
    // front panel: said once per unit, never taken.
    const uint16_t bit = static_cast<uint16_t>(1u << m.deviceNumber());
    if (!(othersReported_ & bit)) {
        othersReported_ |= bit;
        log_.Log("Changes reported by unit %d are not taken: linked to unit %d", m.deviceNumber() + 1,
                 current_.deviceNumber + 1);
    }
    return false;
}

void LinkSession::onParams(const Message& m) {
    if (!FromLinkedUnit(m)) return;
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

#include "sync/link_recovery.h"

#include "files/chunks.h"
#include "link/comm_log.h"
#include "link/parser.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"

namespace qsr {

LinkRecovery::LinkRecovery(LinkSession& session, SyncEngine& engine, Banks& banks, TimerPort& timers)
    : session_(session), engine_(engine), banks_(banks), timers_(timers) {
    identityTimer_ = timers.createTimer([this] {
        // Nobody said who answers: still lost, asked again on the next answer.
        if (state_ == State::Checking) SetState(State::Lost);
    }, true);
    holdTimer_ = timers.createTimer([this] {
        // The processing figure takes the status bar back with the next status.
        if (state_ == State::Linked) session_.status().freeProcessing = -1;
    }, true);
    session_.onReplyMissed = [this](int missed) { OnMissed(missed); };
    session_.onStatusWhileLost = [this](const Message& m) { OnStatusWhileLost(m); };
    session_.identityTaker = [this](const Message& m) { return OnIdentity(m); };
    engine_.onDialogOpened = [this] { Reset(); };
}

LinkRecovery::~LinkRecovery() {
    session_.onReplyMissed = nullptr;
    session_.onStatusWhileLost = nullptr;
    session_.identityTaker = nullptr;
    engine_.onDialogOpened = nullptr;
}

bool LinkRecovery::Linked() const { return (banks_.model.LinkState & LINK_LINKED) != 0; }

std::string LinkRecovery::LostText(const DeviceRecord& unit) {
    return "No response from " + DisplayName(unit) + ": edits are kept and sent when it answers again";
}

std::string LinkRecovery::DroppedText(const DeviceRecord& unit) {
    // Short enough for the status bar to show it whole with a name of 16 characters.
    return "Serial server lost, reconnecting: edits kept and sent when " + DisplayName(unit) + " answers again";
}

std::string LinkRecovery::BackText(const DeviceRecord& unit, const Merge& merge) {
    std::string text = DisplayName(unit) + " answers again: linked";
    if (merge.wholeToUnit) return text + ", the editor's settings sent";
    if (merge.wholeFromUnit) return text + ", its settings taken (output configuration changed)";
    return text + ", " + std::to_string(merge.sent) + (merge.sent == 1 ? " edit" : " edits") + " sent, " +
           std::to_string(merge.taken) + (merge.taken == 1 ? " change" : " changes") + " taken from the unit";
}

std::string LinkRecovery::OtherUnitText(int deviceNumber, const std::string& name) {
    return "Another unit answers as number " + std::to_string(deviceNumber + 1) + " (" + name +
           "): not linked. Use Connect to link to it";
}

std::string LinkRecovery::Caption(bool answering) const {
    std::string caption = std::string(kConnectedCaptionPrefix) + DisplayName(unit_);
    if (!answering) caption += kNoResponseSuffix;
    return caption;
}

void LinkRecovery::SetState(State state) { state_ = state; }

void LinkRecovery::OnMissed(int missed) {
    if (state_ == State::Linked && Linked() && missed >= kMissesForLoss) LinkLost();
}

void LinkRecovery::LinkLost() {
    if (state_ != State::Linked || !Linked()) return;
    holdTimer_->stop();
    unit_ = session_.current();
    // Edits sent since the last answer may have died with the line: they go
    // back on the send list first, so that they count as the user's below.
    session_.setLinkLost(true);
    // What the editor holds now is what the unit held, but for the edits
    // still on their way.
    Model& model = banks_.model;
    controls_.clear();
    base_.clear();
    pending_.clear();
    for (int modix = 0; modix < kModuleCount; ++modix) {
        Module* mod = model.module(modix);
        if (!mod) continue;
        for (int mcix = 1; mcix < mod->count; ++mcix) {
            ModuleControl& c = mod->control(mcix);
            const uint32_t need = CF_EDIT | CF_SEND | CF_STORE;
            if ((c.flags & need) != need || c.max == 0) continue;
            controls_.push_back(&c);
            base_.push_back(c.value);
            pending_.push_back((c.flags & PEND_SEND) ? 1 : 0);
        }
    }
    // Until it is known who answers at the number, what it reports is not taken.
    session_.setParamsIgnored(true);
    otherSaid_.clear();
    SetState(State::Lost);
    ShowLost(dropped_ ? DroppedText(unit_) : LostText(unit_));
}

void LinkRecovery::ShowLost(const std::string& text) {
    session_.log().LogText(text);
    view_->showLinkHealth(Caption(false), false);
    view_->showLinkMessage(text);
}

void LinkRecovery::ConnectionDropped() {
    if (!Linked()) return;
    dropped_ = true;
    if (state_ == State::Linked) {
        LinkLost();
        return;
    }
    if (state_ == State::Lost) return;
    // Checking, relinking or facing another unit: what was under way is void.
    identityTimer_->stop();
    session_.setParamsIgnored(true);
    otherSaid_.clear();
    SetState(State::Lost);
    ShowLost(DroppedText(unit_));
}

void LinkRecovery::ConnectionBack() {
    if (!dropped_) return;
    dropped_ = false;
    if (Linked()) UnitAnswered();
}

void LinkRecovery::OnStatusWhileLost(const Message& m) {
    if (!Linked()) {
        Reset();
        return;
    }
    if (m.deviceNumber() != unit_.deviceNumber) return;
    if (state_ == State::Lost) {
        UnitAnswered();
    } else if (state_ == State::OtherUnit && timers_.nowMs() - otherSince_ >= kRecheckOtherMs) {
        UnitAnswered();
    }
}

void LinkRecovery::UnitAnswered() {
    if (state_ != State::Lost && state_ != State::OtherUnit) return;
    SetState(State::Checking);
    otherSince_ = timers_.nowMs();
    session_.sender().SendSearch();
    identityTimer_->start(kIdentityWaitMs);
}

bool LinkRecovery::OnIdentity(const Message& m) {
    if (state_ != State::Checking) return false;
    IdentityReply reply;
    if (!DecodeIdentity(m, reply)) return true;
    if (reply.deviceNumber != unit_.deviceNumber) return true;  // another number: not asked about
    identityTimer_->stop();
    const bool same = reply.id() == unit_.id &&
                      (!reply.hasName || DisplayName(reply.name) == DisplayName(unit_.name));
    if (same) {
        otherSaid_.clear();
        Relink();
        return true;
    }
    // Another unit at this number: not linked behind the user's back.
    SetState(State::OtherUnit);
    const std::string name = reply.hasName ? DisplayName(reply.name) : "version " + wire::VersionText(reply.id());
    const std::string text = OtherUnitText(reply.deviceNumber, name);
    if (text != otherSaid_) {
        otherSaid_ = text;
        session_.log().LogText(text);
        view_->showLinkMessage(text);
    }
    return true;
}

void LinkRecovery::Relink() {
    SetState(State::Relinking);
    session_.setParamsIgnored(false);
    // A unit that was switched off has left link mode.
    session_.sender().SendLinkMode(wire::kLinkModeOn);
    const StartResult r = engine_.PullCurrentImage([this](std::vector<uint8_t> image) { Compare(std::move(image)); });
    if (r != StartResult::Started && state_ == State::Relinking) {
        SetState(State::Lost);
        session_.setParamsIgnored(true);
    }
}

void LinkRecovery::Compare(std::vector<uint8_t> image) {
    if (state_ != State::Relinking) return;
    if (!Linked()) {
        Reset();
        return;
    }
    Model scratchModel;
    Banks unit(scratchModel);
    if (image.empty() || ParseChunkBytes(std::move(image), kKindSet, kTargetNoSync, unit) != kErrNone) {
        SetState(State::Lost);  // tried again on the next answer
        session_.setParamsIgnored(true);
        return;
    }
    Model& model = banks_.model;
    merge_ = Merge{};
    auto edited = [&](size_t i) { return pending_[i] != 0 || controls_[i]->value != base_[i]; };
    auto unitValue = [&](const ModuleControl& c) { return scratchModel.control(c.modix, c.mcix)->value; };

    // The output configuration reshapes every output: not mixed.
    int configIndex = -1;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i]->modix == kSetupModix && controls_[i]->mcix == setupctl::OpMode) configIndex = static_cast<int>(i);
    bool wholeToUnit = false, wholeFromUnit = false;
    if (configIndex >= 0) {
        const size_t i = static_cast<size_t>(configIndex);
        if (controls_[i]->value != base_[i]) wholeToUnit = unitValue(*controls_[i]) != controls_[i]->value;
        else wholeFromUnit = unitValue(*controls_[i]) != base_[i];
    }

    session_.setLinkLost(false);
    SetState(State::Linked);
    if (wholeToUnit) {
        merge_.wholeToUnit = true;
        engine_.SyncToPc();
    } else if (wholeFromUnit) {
        merge_.wholeFromUnit = true;
        engine_.SyncToQSR();
    } else {
        const int32_t linkState = model.LinkState;
        for (size_t i = 0; i < controls_.size(); ++i) {
            ModuleControl& c = *controls_[i];
            const int u = unitValue(c);
            if (edited(i)) {
                if (c.value != u) {
                    // The user's value goes to the unit (it may have been
                    // sent before the loss, and lost with it).
                    model.LinkState |= LINK_QUEUE;
                    const bool editedFlag = model.EditedFlag;
                    c.Notify(PEND_SEND);
                    model.EditedFlag = editedFlag;
                    model.LinkState = linkState;
                    ++merge_.sent;
                }
            } else if (c.value != u) {
                c.SetFromDevice(u);
                ++merge_.taken;
            }
        }
    }
    controls_.clear();
    base_.clear();
    pending_.clear();
    const std::string text = BackText(unit_, merge_);
    session_.log().LogText(text);
    view_->showLinkHealth(Caption(true), true);
    view_->showLinkMessage(text);
    holdTimer_->start(kMessageHoldMs);
}

void LinkRecovery::Reset() {
    identityTimer_->stop();
    dropped_ = false;
    if (state_ == State::Linked) return;
    session_.setLinkLost(false);
    session_.setParamsIgnored(false);
    SetState(State::Linked);
    controls_.clear();
    base_.clear();
    pending_.clear();
    view_->showLinkHealth(std::string(), true);
}

}  // namespace qsr

#include "sync/link_recovery.h"

#include "files/chunks.h"
#include "link/comm_log.h"
#include "link/parser.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"

namespace qsr {

LinkRecovery::LinkRecovery(LinkSession& session, SyncEngine& engine, Banks& banks, TimerPort& timers)
    : session_(session), engine_(engine), banks_(banks), timers_(timers) {
    identityTimer_ = timers.createTimer([this] { OnSearchEnded(); }, true);
    holdTimer_ = timers.createTimer([this] {
        // The processing figure takes the status bar back with the next status.
        if (state_ == State::Linked) session_.status().freeProcessing = -1;
    }, true);
    session_.onReplyMissed = [this](int missed) { OnMissed(missed); };
    session_.onAnsweredAgain = [this] { OnAnsweredAgain(); };
    session_.onPortGone = [this](bool gone) { PortGone(gone); };
    reopenTimer_ = timers.createTimer([this] { TryReopen(); }, false);
    readBackTimer_ = timers.createTimer([this] { CheckReadBack(); }, false);
    readBackTimer_->start(kReadBackCheckMs);
    session_.onStatusWhileLost = [this](const Message& m) { OnStatusWhileLost(m); };
    session_.identityTaker = [this](const Message& m) { return OnIdentity(m); };
    engine_.onDialogOpened = [this] { Reset(); };
}

LinkRecovery::~LinkRecovery() {
    session_.onReplyMissed = nullptr;
    session_.onAnsweredAgain = nullptr;
    session_.onPortGone = nullptr;
    session_.onStatusWhileLost = nullptr;
    session_.identityTaker = nullptr;
    engine_.onDialogOpened = nullptr;
}

bool LinkRecovery::Linked() const { return banks_.model.IsLinked(); }

std::string LinkRecovery::LostText(const DeviceRecord& unit, bool editsKept) {
    return "No response from " + DisplayName(unit) +
           (editsKept ? ": edits are kept and sent when it answers again" : ": changes are refused until it answers again");
}

std::string LinkRecovery::DroppedText(const DeviceRecord& unit, bool editsKept) {
    // Short enough for the status bar to show it whole with a name of 16 characters.
    return std::string("Serial server lost, reconnecting: ") +
           (editsKept ? "edits kept and sent when " : "changes refused until ") + DisplayName(unit) + " answers again";
}

std::string LinkRecovery::BackText(const DeviceRecord& unit, const Merge& merge) {
    std::string text = DisplayName(unit) + " answers again: linked";
    if (merge.wholeToUnit) return text + ", the editor's settings sent";
    if (merge.wholeFromUnit) return text + ", its settings taken (output configuration changed)";
    text += ", " + std::to_string(merge.sent) + (merge.sent == 1 ? " edit" : " edits") + " sent, " +
            std::to_string(merge.taken) + (merge.taken == 1 ? " change" : " changes") + " taken from the unit";
    if (!merge.conflicts.empty()) text += ", " + KeptText(merge.conflicts.size());
    return text;
}

std::string LinkRecovery::PortGoneText(const DeviceRecord& unit, bool editsKept) {
    return "The port of " + DisplayName(unit) +
           (editsKept ? " is gone: edits are kept and sent when it answers again"
                      : " is gone: changes are refused until it answers again");
}

std::string LinkRecovery::KeptText(size_t conflicts) {
    return std::to_string(conflicts) + (conflicts == 1 ? " change" : " changes") + " at the unit kept over your edits";
}

std::string LinkRecovery::ReadBackText(const DeviceRecord& unit, const Merge& merge) {
    const std::string head = "Settings read back from " + DisplayName(unit) + ": ";
    if (merge.wholeToUnit) return head + "the editor's settings sent again";
    if (merge.wholeFromUnit) return head + "its settings taken (output configuration changed)";
    std::string text = head + std::to_string(merge.sent) + (merge.sent == 1 ? " edit" : " edits") + " sent again, " +
                       std::to_string(merge.taken) + (merge.taken == 1 ? " change" : " changes") +
                       " taken from the unit";
    if (!merge.conflicts.empty()) text += ", " + KeptText(merge.conflicts.size());
    return text;
}

std::string LinkRecovery::UnlikeText(const DeviceRecord& unit, int changes) {
    return DisplayName(unit) + " answers again with settings unlike its own (" + std::to_string(changes) +
           " changes): not linked, your edits are kept. Use Connect to link to it";
}

int LinkRecovery::ChangesAtUnit(const Model& editor, const Model& unit) {
    const EditGateway& edits = editor.edits();
    int n = 0;
    for (int modix = 0; modix < kModuleCount; ++modix) {
        const Module* mod = editor.module(modix);
        for (int mcix = 1; mod && mcix < mod->count; ++mcix) {
            const ModuleControl& c = mod->control(mcix);
            const uint32_t need = CF_EDIT | CF_SEND | CF_STORE;
            if ((c.flags & need) != need || c.max == 0) continue;
            const int u = unit.value(modix, mcix);
            if (u != edits.UnitValue(c) && u != c.value) ++n;
        }
    }
    return n;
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
    if (!Linked()) return;
    // What was sent since the last answer may or may not have arrived.
    if (banks_.model.edits().NoteLinkLost() > 0) doubt_ = true;
    if (state_ == State::Linked && missed >= kMissesForLoss) LinkLost();
}

void LinkRecovery::OnAnsweredAgain() {
    // The unit answers after missed answers: edits sent into the silence are
    // settled by comparing with what it holds.
    if (state_ == State::Linked && Linked() && doubt_) {
        doubt_ = false;
        Verify();
    }
}

void LinkRecovery::Verify() {
    SetState(State::Verifying);
    const StartResult r = engine_.PullCurrentImage([this](std::vector<uint8_t> image) { Compare(std::move(image)); });
    if (r != StartResult::Started && state_ == State::Verifying) {
        SetState(State::Linked);
        readingBack_ = false;
    }
}

void LinkRecovery::CheckReadBack() {
    const int64_t now = timers_.nowMs();
    Model& model = banks_.model;
    const EditGateway& edits = model.edits();
    const bool moving = model.HasSend() || edits.MessagesSent() != messagesSeen_ ||
                        edits.Count(EditFate::Queued) > 0 || edits.Count(EditFate::Sent) > 0;
    messagesSeen_ = edits.MessagesSent();
    if (state_ != State::Linked || !Linked() || session_.linkLost() || engine_.active() || moving) {
        quietSince_ = now;
        return;
    }
    if (now - quietSince_ < kReadBackAfterMs || edits.Count(EditFate::Answered) == 0) return;
    readingBack_ = true;
    Verify();
}

void LinkRecovery::LinkLost() {
    if (state_ != State::Linked || !Linked()) return;
    holdTimer_->stop();
    unit_ = session_.current();
    // Edits sent since the last answer may have died with the line: their
    // fate is unknown, and the comparison on the unit's return settles them.
    session_.setLinkLost(true);
    // Until it is known who answers at the number, what it reports is not taken.
    session_.setParamsIgnored(true);
    otherSaid_.clear();
    SetState(State::Lost);
    ShowLost(portGone_  ? PortGoneText(unit_, editsKept_)
             : dropped_ ? DroppedText(unit_, editsKept_)
                        : LostText(unit_, editsKept_));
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
    session_.setStatusHeld(false);
    session_.setParamsIgnored(true);
    otherSaid_.clear();
    SetState(State::Lost);
    ShowLost(DroppedText(unit_, editsKept_));
}

void LinkRecovery::PortGone(bool gone) {
    if (!gone) {
        // Back by itself (a network port): who answers is checked now.
        if (!portGone_) return;
        portGone_ = false;
        reopenTimer_->stop();
        if (Linked() && (state_ == State::Lost || state_ == State::OtherUnit)) UnitAnswered();
        return;
    }
    if (!Linked() || portGone_) return;
    portGone_ = true;
    if (state_ == State::Linked) {
        LinkLost();
    } else if (!dropped_) {
        // Checking, relinking or facing another unit: what was under way is void.
        // (A network port is gone while its connection is down too: that drop
        // has been said and dealt with already, and is not said over.)
        identityTimer_->stop();
        session_.setStatusHeld(false);
        session_.setParamsIgnored(true);
        SetState(State::Lost);
        ShowLost(PortGoneText(unit_, editsKept_));
    }
    // A local device is let go at once, so that it can come back; only the
    // reopen timer opens it again.
    if (!session_.port().reconnectsItself()) {
        session_.port().ClosePort();
        session_.setPortLetGo(true);
    }
    reopenTimer_->start(kReopenMs);
}

void LinkRecovery::TryReopen() {
    if (!portGone_ || !Linked()) {
        reopenTimer_->stop();
        portGone_ = false;
        session_.setPortLetGo(false);
        return;
    }
    ComPort& port = session_.port();
    if (port.reconnectsItself()) {
        if (port.isOpen() && !port.gone()) PortGone(false);
        return;
    }
    if (!port.isOpen() && !port.OpenPort()) return;  // not back yet
    if (port.gone()) {
        port.ClosePort();
        return;
    }
    portGone_ = false;
    session_.setPortLetGo(false);
    reopenTimer_->stop();
    session_.log().LogText("The port of " + DisplayName(unit_) + " is back");
    UnitAnswered();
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
    sameAnswered_ = false;
    otherAnswered_.clear();
    searchEnds_ = timers_.nowMs() + kIdentityWaitMs;
    // The whole search window is heard out, without status requests in
    // between: every unit at the number has its say before one is linked.
    session_.setStatusHeld(true);
    session_.sender().SendSearch();
    identityTimer_->start(kIdentityWaitMs);
}

bool LinkRecovery::OnIdentity(const Message& m) {
    // Every unit on the bus answers the search, also after the lost unit's
    // reply ended the check: those replies are this search's, not late
    // replies to a search of the connection window.
    if (state_ != State::Checking) return timers_.nowMs() < searchEnds_;
    IdentityReply reply;
    if (!DecodeIdentity(m, reply)) return true;
    if (reply.deviceNumber != unit_.deviceNumber) return true;  // another number: not asked about
    const bool same = reply.id() == unit_.id &&
                      (!reply.hasName || DisplayName(reply.name) == DisplayName(unit_.name));
    if (same) {
        sameAnswered_ = true;
    } else if (otherAnswered_.empty()) {
        otherAnswered_ = reply.hasName ? DisplayName(reply.name) : "version " + wire::VersionText(reply.id());
        otherNumber_ = reply.deviceNumber;
    }
    return true;
}

void LinkRecovery::OnSearchEnded() {
    if (state_ != State::Checking) return;
    session_.setStatusHeld(false);
    if (sameAnswered_ && otherAnswered_.empty()) {
        otherSaid_.clear();
        Relink();
        return;
    }
    if (otherAnswered_.empty()) {
        // Nobody said who answers: still lost, asked again on the next answer.
        SetState(State::Lost);
        return;
    }
    // Another unit at this number (also beside the lost one): not linked
    // behind the user's back.
    SetState(State::OtherUnit);
    const std::string text = OtherUnitText(otherNumber_, otherAnswered_);
    if (text != otherSaid_) {
        otherSaid_ = text;
        session_.log().LogText(text);
        view_->showLinkMessage(text);
    }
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
    if (state_ != State::Relinking && state_ != State::Verifying) return;
    const bool relinking = state_ == State::Relinking;
    const bool readBack = readingBack_ && !relinking;
    readingBack_ = false;
    doubt_ = false;  // this comparison settles what was in doubt
    if (!Linked()) {
        Reset();
        return;
    }
    Model scratchModel;
    Banks unit(scratchModel);
    const bool nothingCame = image.empty();
    if (nothingCame || ParseChunkBytes(std::move(image), kKindSet, kTargetNoSync, unit) != kErrNone) {
        if (relinking) {
            SetState(State::Lost);  // tried again on the next answer
            session_.setParamsIgnored(true);
        } else {
            SetState(State::Linked);  // checked again after the next missed answer
            doubt_ = true;
            // A read-back the unit did not answer for the transfer timeout
            // is its silence: the loss need not wait for missed answers.
            if (readBack && nothingCame) LinkLost();
        }
        return;
    }
    // What the unit reported while its settings were on the way is newer.
    engine_.OverlayPullReports(scratchModel);
    Model& model = banks_.model;
    EditGateway& edits = model.edits();
    Merge merge;
    auto unitValue = [&](const ModuleControl& c) { return scratchModel.control(c.modix, c.mcix)->value; };

    // The output configuration reshapes every output: not mixed.
    ModuleControl& config = model.setup().control(setupctl::OpMode);
    const int configKnown = edits.UnitValue(config), configUnit = unitValue(config);
    // A configuration the editor sent and the unit holds is neither side's change.
    const bool wholeFromUnit = configUnit != configKnown && configUnit != config.value;
    const bool wholeToUnit = configUnit == configKnown && config.value != configKnown;
    if (configUnit == config.value) edits.NoteUnitValue(config);

    // Number, version and name are all the protocol says of a unit: a unit
    // that answers with settings unlike those the editor knew, beyond what a
    // hand at its front panel changes during an outage, may be another one
    // (or its settings were replaced). Nothing is sent to it unasked.
    const int changedAtUnit = wholeFromUnit ? 0 : ChangesAtUnit(model, scratchModel);
    if (relinking && changedAtUnit >= kWholesaleChanges) {
        // The relink put it into link mode: left as it was found.
        session_.sender().SendLinkMode(wire::kLinkModeOff);
        SetState(State::OtherUnit);
        session_.setParamsIgnored(true);
        otherSince_ = timers_.nowMs();
        const std::string text = UnlikeText(unit_, changedAtUnit);
        if (text != otherSaid_) {
            otherSaid_ = text;
            session_.log().LogText(text);
            view_->showLinkMessage(text);
        }
        return;
    }

    if (relinking) session_.setLinkLost(false);
    SetState(State::Linked);
    if (wholeToUnit) {
        merge.wholeToUnit = true;
        engine_.SyncToPc();
    } else if (wholeFromUnit) {
        merge.wholeFromUnit = true;
        if (config.value != configKnown && config.value != unitValue(config))
            merge.conflicts.push_back({config.modix, config.mcix, config.value, unitValue(config)});
        engine_.SyncToQSR();
    } else {
        const uint32_t need = CF_EDIT | CF_SEND | CF_STORE;
        auto compared = [&](const ModuleControl& c) {
            // A check while linked: what waits on the send list was edited
            // while the settings were on the way, later than they are; it
            // goes to the unit as it is.
            return (c.flags & need) == need && c.max != 0 && (relinking || !(c.flags & PEND_SEND));
        };
        // An edit that the unit's own change overrules takes what it set off
        // with it: the stereo partners and ring members it moved keep the
        // unit's values instead of going to the unit.
        std::vector<char> setOff(static_cast<size_t>(kModuleCount) * 128, 0);
        auto slot = [](const ModuleControl& c) { return static_cast<size_t>(c.modix) * 128 + static_cast<size_t>(c.mcix); };
        // Each compared control with the value the editor knew the unit to
        // hold and the value it holds now.
        auto eachCompared = [&](auto&& visit) {
            for (int modix = 0; modix < kModuleCount; ++modix) {
                Module* mod = model.module(modix);
                for (int mcix = 1; mod && mcix < mod->count; ++mcix) {
                    ModuleControl& c = mod->control(mcix);
                    if (compared(c)) visit(c, edits.UnitValue(c), unitValue(c));
                }
            }
        };
        eachCompared([&](ModuleControl& c, int known, int u) {
            if (u == known || c.value == known || c.value == u) return;
            std::vector<ModuleControl*> todo{&c};
            for (int guard = 0; !todo.empty() && guard < 256; ++guard) {
                ModuleControl* x = todo.back();
                todo.pop_back();
                for (ModuleControl* next : {x->partner1, x->partner2, x->partner3, x->ringNext}) {
                    if (!next || next->mcix >= 128 || setOff[slot(*next)]) continue;
                    setOff[slot(*next)] = 1;
                    todo.push_back(next);
                }
            }
        });
        eachCompared([&](ModuleControl& c, int known, int u) {
            if (u == known) {
                // The unit kept what the editor knew: the editor's edit goes
                // to it (again, when it was sent and did not arrive),
                // unless an overruled edit set it off.
                if (c.value != u && setOff[slot(c)]) {
                    c.SetFromDevice(u);
                } else if (c.value != u) {
                    model.QueueSend(c, Model::MarkEdited::No);
                    edits.NoteQueuedAgain(c);
                    ++merge.sent;
                } else {
                    edits.NoteUnitValue(c);  // nothing changed on either side
                }
            } else if (c.value == known) {
                // Changed at the unit only: taken.
                c.SetFromDevice(u);
                ++merge.taken;
            } else if (c.value != u) {
                // Changed at both: the unit's value stays, the edit is listed.
                merge.conflicts.push_back({c.modix, c.mcix, c.value, u});
                c.SetFromDevice(u);
            } else {
                edits.NoteUnitValue(c);  // both set the same value
            }
        });
    }
    // After missed answers only what the unit changed is worth a word; the
    // edits that had not arrived are simply on their way again.
    if (!relinking && merge.taken == 0 && merge.conflicts.empty() && !merge.wholeToUnit && !merge.wholeFromUnit &&
        (!readBack || merge.sent == 0))
        return;
    // What was said is what lastMerge() tells.
    merge_ = merge;
    const std::string text = readBack ? ReadBackText(session_.current(), merge)
                                      : BackText(relinking ? unit_ : session_.current(), merge);
    session_.log().LogText(text);
    if (relinking) view_->showLinkHealth(Caption(true), true);
    view_->showLinkMessage(text);
    holdTimer_->start(kMessageHoldMs);
    if (onMerged) onMerged(merge_);
}

void LinkRecovery::Reset() {
    identityTimer_->stop();
    reopenTimer_->stop();
    portGone_ = false;
    session_.setPortLetGo(false);
    searchEnds_ = -1;
    dropped_ = false;
    if (state_ == State::Linked) return;
    session_.setLinkLost(false);
    session_.setParamsIgnored(false);
    session_.setStatusHeld(false);
    SetState(State::Linked);
    view_->showLinkHealth(std::string(), true);
}

}  // namespace qsr

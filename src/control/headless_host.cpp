#include "control/headless_host.h"

#include <utility>

#include "link/session.h"
#include "model/model.h"
#include "model/presets.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"

namespace qsr::control {

namespace {
// The main window's tick while linked.
constexpr int kTickMs = 120;
}  // namespace

HeadlessHost::HeadlessHost(Model& model, Banks& banks, LinkSession& session, SyncEngine& engine, TimerPort& timers,
                           LinkRecovery* recovery)
    : model_(model), banks_(banks), session_(session), engine_(engine), timers_(timers), recovery_(recovery) {
    session_.setStatusSink(this);
    banks_.hooks = this;
    tick_ = timers_.createTimer([this] { Tick(); }, false);
    // What moved between the editor's banks and the unit (a store only
    // sends a bank the unit has given or taken, so nothing unseen is
    // overwritten). The owner's own handler still runs.
    auto previous = std::move(engine_.onRunEnded);
    engine_.onRunEnded = [this, previous](const SyncResult& r) {
        if (!r.aside) exchanged_ |= r.received | r.sent;
        if (r.received & kDataSetCurrent) Log("the unit's current settings were taken");
        if (!r.ok() && !r.message.empty()) Log("transfer: " + r.message);
        if (previous) previous(r);
    };
}

HeadlessHost::~HeadlessHost() {
    Stop();
    session_.setStatusSink(nullptr);
    if (banks_.hooks == this) banks_.hooks = nullptr;
    engine_.onRunEnded = nullptr;
}

void HeadlessHost::Start() {
    if (!tick_->isActive()) tick_->start(kTickMs);
}

void HeadlessHost::Stop() {
    if (tick_) tick_->stop();
}

void HeadlessHost::Tick() {
    session_.MainTick(true, false);
    // A unit that does not answer shows no levels.
    if (!Answering()) meters_ = MeterState{};
}

bool HeadlessHost::Answering() const {
    if (!model_.IsLinked() || session_.linkLost()) return false;
    return !recovery_ || recovery_->state() == LinkRecovery::State::Linked ||
           recovery_->state() == LinkRecovery::State::Verifying;
}

UnitState HeadlessHost::unit() {
    UnitState u;
    const DeviceRecord& d = session_.current();
    if (d.deviceNumber >= 0 && d.deviceNumber < 16 && d.id != 0) {
        u.name = DisplayName(d);
        u.number = d.deviceNumber + 1;
        u.version = d.id;
    }
    u.lock = model_.DeviceLock;
    u.linked = model_.IsLinked();
    u.answering = Answering();
    return u;
}

std::function<void(int)> HeadlessHost::deviceSync() {
    if (!model_.IsLinked()) return {};
    return [this](int dataSetBits) {
        const StartResult r = engine_.StartRun(SyncEngine::StoreDialogRun(dataSetBits));
        if (r != StartResult::Started && r != StartResult::Queued && r != StartResult::Coalesced)
            Log(std::string("bank not sent to the unit: ") + StartResultText(r));
    };
}

bool HeadlessHost::bankExchangedWithUnit(int bank) {
    return model_.IsLinked() && (exchanged_ & DataSetOfBank(bank)) != 0;
}

void HeadlessHost::SyncToPc() {
    // A recall (or anything else that replaced the current settings) sends
    // them whole, as the main window does; a locked unit takes nothing.
    if (!model_.IsLinked()) return;
    if (model_.DeviceLock != 0) {
        Log(DisplayName(session_.current()) + " is locked: the settings were not sent");
        return;
    }
    engine_.SyncToPc();
}

void HeadlessHost::setLevel(int meter, int value) {
    if (meter >= 0 && meter < 9) meters_.levels[meter] = value;
}

void HeadlessHost::setLimiterMark(int output, bool on) {
    if (output >= 0 && output < 6) meters_.limit[output] = on;
}

void HeadlessHost::showDeviceError(int reason, int operation) {
    const DeviceErrorText t = DescribeDeviceError(reason, operation);
    Log("the unit reports: " + t.what + ": " + t.why + " (error " + std::to_string(reason) + ")");
    // Code 13: the unit took back its own settings; the editor's are taken
    // from it, as the error window's button does.
    if (t.takeOverUnitSettings) engine_.SyncToQSR();
}

void HeadlessHost::Log(const std::string& line) {
    if (onLog) onLog(line);
}

}  // namespace qsr::control

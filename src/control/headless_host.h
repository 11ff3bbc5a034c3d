#pragma once
// The ControlHost of `qsr-tool serve`: the main window's part of a linked
// unit without a window. Every 120 ms (as the main window's timer) it runs
// LinkSession::MainTick, which processes the changes, sends one batch of
// queued edits and asks for the status; the status answer fills the meters.
// Banks::RecallPreset's "send the current settings" and the bank sync after
// a store run as the editor runs them (SyncEngine).

#include <functional>
#include <memory>
#include <string>

#include "control/control_service.h"
#include "link/incoming.h"
#include "model/banks.h"

namespace qsr {
class LinkSession;
class SyncEngine;
class LinkRecovery;
class TimerPort;
class Timer;
}  // namespace qsr

namespace qsr::control {

class HeadlessHost : public ControlHost, private BanksHooks, private StatusSink {
public:
    HeadlessHost(Model& model, Banks& banks, LinkSession& session, SyncEngine& engine, TimerPort& timers,
                 LinkRecovery* recovery = nullptr);
    ~HeadlessHost() override;

    // Starts the main tick (the unit must be linked and current).
    void Start();
    void Stop();

    // ControlHost
    Model& model() override { return model_; }
    Banks& banks() override { return banks_; }
    UnitState unit() override;
    MeterState meters() override { return meters_; }
    std::function<void(int)> deviceSync() override;
    bool bankExchangedWithUnit(int bank) override;

    // Log lines (a refused edit, a device error).
    std::function<void(const std::string&)> onLog;

private:
    void Tick();
    bool Answering() const;
    void Log(const std::string& line);
    // BanksHooks
    void SyncToPc() override;
    // StatusSink
    void setLevel(int meter, int value) override;
    void setLimiterMark(int output, bool on) override;
    void showDeviceError(int reason, int operation) override;

    Model& model_;
    Banks& banks_;
    LinkSession& session_;
    SyncEngine& engine_;
    TimerPort& timers_;
    LinkRecovery* recovery_;
    std::unique_ptr<Timer> tick_;
    MeterState meters_;
    int exchanged_ = 0;  // data-set bits moved with the unit (whole banks taken or sent)
};

}  // namespace qsr::control

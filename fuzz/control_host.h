#pragma once
// A linked unit for the remote-control targets: plain settings and banks,
// the bank sync after a store recorded only.

#include "control/control_paths.h"
#include "control/control_service.h"
#include "fuzz_check.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::fuzz {

class FuzzHost : public control::ControlHost {
public:
    FuzzHost() { m.SetLinkState(LINK_LINKED); }
    Model m;
    Banks b{m};
    int syncs = 0;
    Model& model() override { return m; }
    Banks& banks() override { return b; }
    control::UnitState unit() override {
        control::UnitState u;
        u.name = "FUZZ";
        u.number = 1;
        u.linked = u.answering = true;
        u.lock = m.DeviceLock;
        return u;
    }
    control::MeterState meters() override { return {}; }
    std::function<void(int)> deviceSync() override {
        return [this](int) { ++syncs; };
    }
    bool bankExchangedWithUnit(int) override { return true; }

    // The host's tick, and what must hold whatever the commands were: every
    // addressable control within its range.
    void TickAndCheck() {
        m.ProcessChanges();
        m.DiscardSends();
        for (const control::ControlAddress& a : control::AddressableControls()) {
            const ModuleControl* c = m.control(a.modix, a.mcix);
            FUZZ_CHECK(c != nullptr);
            FUZZ_CHECK(c->value >= 0 && c->value <= c->max);
        }
    }
};

}  // namespace qsr::fuzz

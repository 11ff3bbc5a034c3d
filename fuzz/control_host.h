#pragma once
// A linked unit for the remote-control targets: plain settings and banks,
// the bank sync after a store recorded only. FuzzSystem: a server of two
// such units with groups, for the routing by unit, the groups and the fades.

#include <memory>
#include <string>

#include "control/control_paths.h"
#include "control/control_server.h"
#include "control/control_service.h"
#include "control/control_system.h"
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

// Units "a" and "b", groups "g" (all of a and b's output 2) and "h" (the
// inputs A of both); one JSON client. Tick moves the fades and checks both
// units.
struct FuzzSystem {
    FuzzHost a, b;
    control::ControlSystem system;
    std::unique_ptr<control::ControlServer> server;
    control::ClientId client = 0;
    int64_t now = 0;

    FuzzSystem() {
        std::string error;
        FUZZ_CHECK(system.AddUnit("a", a, "", error));
        FUZZ_CHECK(system.AddUnit("b", b, "", error));
        FUZZ_CHECK(system.AddGroup("g", {"a", "b/out/2"}, error));
        FUZZ_CHECK(system.AddGroup("h", {"a/in/A", "b/in/A"}, error));
        server = std::make_unique<control::ControlServer>(system);
    }
    // Ticks the server for a second and a half (a short fade ends) and checks both units.
    void TickAndCheck() {
        for (int i = 0; i < 30; ++i) {
            now += 50;
            server->Tick(now);
            a.TickAndCheck();
            b.TickAndCheck();
        }
    }
};

}  // namespace qsr::fuzz

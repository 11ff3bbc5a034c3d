#pragma once
// A ControlHost in memory for the remote control's tests: a bare model and
// banks, a unit that is linked (or not) and answering (or not), meters set
// by hand, and the user steps and bank transfers it was asked for.

#include <functional>
#include <string>
#include <vector>

#include "control/control_service.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::control {

class FakeHost : public ControlHost {
public:
    Model m;
    Banks b{m};
    bool linked = true;
    bool answering = true;  // while linked
    std::string name = "FOH LEFT";
    MeterState meter;
    std::vector<std::string> steps;
    std::vector<int> syncs;
    bool exchanged = true;
    Model& model() override { return m; }
    Banks& banks() override { return b; }
    UnitState unit() override {
        UnitState u;
        u.name = name;
        u.number = 1;
        u.linked = linked;
        u.answering = linked && answering;
        u.lock = m.DeviceLock;
        return u;
    }
    MeterState meters() override { return meter; }
    void runUserStep(const std::string& label, const std::function<void()>& edit) override {
        steps.push_back(label);
        edit();
    }
    std::function<void(int)> deviceSync() override {
        if (!linked) return {};
        return [this](int bits) { syncs.push_back(bits); };
    }
    bool bankExchangedWithUnit(int) override { return exchanged; }
};

}  // namespace qsr::control

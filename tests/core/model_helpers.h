#pragma once
// Small helpers of the model tests.

#include "model/model.h"

namespace qsr {

// A model in output configuration `mode` with its links and rings built, as
// after loading a set.
inline void Configure(Model& m, int mode) {
    m.setup().control(setupctl::OpMode).SetValue(mode, REASON_USER);
    m.ProcessChanges();
    m.ApplyOutputMode();
    m.ProcessChanges();
}

// A widget stand-in that counts the updates it gets and keeps the last value.
struct CountingView : ControlView {
    int calls = 0;
    int last = -1;
    void Update(int value) override {
        ++calls;
        last = value;
    }
};

}  // namespace qsr

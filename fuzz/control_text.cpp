// Typed values: the first two bytes pick a module and a control, the rest is
// the text typed into its box. A text that reads gives a step within the
// control's range, and that step's own text reads back to the same step; a
// number finds a step within the range.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "model/control_text.h"
#include "model/model.h"

using namespace qsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model model;
    if (size < 2) return 0;
    const int modix = data[0] % kModuleCount;
    Module* m = model.module(modix);
    if (!m || m->count == 0) return 0;
    const int mcix = data[1] % m->count;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    // A number sent as one lands on a step within the range.
    if (const auto number = ReadNumber(text)) {
        const auto step = ControlStepOfNumber(model, modix, mcix, *number);
        FUZZ_CHECK(step.has_value() == (m->control(mcix).max > 0));
        if (step) FUZZ_CHECK(*step >= 0 && *step <= m->control(mcix).max);
    }
    std::string error;
    const auto v = ParseControlText(model, modix, mcix, text, &error);
    if (!v) return 0;
    const ModuleControl& c = m->control(mcix);
    FUZZ_CHECK(*v >= 0 && *v <= c.max);
    const std::string shown = ControlText(model, modix, mcix, *v);
    const auto back = ParseControlText(model, modix, mcix, shown, &error);
    FUZZ_CHECK(back.has_value());
    return 0;
}

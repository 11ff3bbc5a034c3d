#include "link/incoming.h"

#include <cstdio>

#include "link/comm_log.h"
#include "link/parser.h"
#include "model/model.h"

namespace qsr {

std::string FreeProcessingText(int percent) {
    return "Free EQ Processing : " + std::to_string(percent) + " %";
}

void ApplyIncomingParams(Model& model, CommLog& log, const Message& m) {
    if (!m.paramsCountMatches()) return;
    const int count = m.paramCount();
    for (int i = 0; i < count; ++i) {
        const wire::ParamEntry e = m.paramEntry(i);
        Module* mod = model.module(e.modix);
        if (!mod || e.mcix < 1 || e.mcix >= mod->count) continue;
        ModuleControl& c = mod->control(e.mcix);
        if (e.modix == kSetupModix && e.mcix == setupctl::OpMode) {
            if (e.value > 3) continue;
            c.value = e.value;
            // The editor reconfigures its outputs as the unit did. While
            // linked, what the new mode brings about (mutes, resets, links,
            // the outputs' settings) is queued and sent like any edit, so
            // editor and unit stay equal even where their resets differ.
            model.ApplyOutputMode();
        } else {
            c.SetFromDevice(e.value);
        }
        log.Detail("modix %d, mcix %d, v %d", e.modix, e.mcix, e.value);
    }
}

void ApplyStatus(Model& model, DeviceStatus& state, StatusSink& sink, const PageSelectors& pages,
                 const uint8_t* s, int count) {
    if (!s || count <= 0) return;
    for (int i = 0; i < 9 && i < count; ++i) sink.setLevel(i, s[i] & 7);
    for (int o = 0; o < 6 && 3 + o < count; ++o) sink.setLimiterMark(o, (s[3 + o] & 0x20) != 0);
    if (count >= 11) {
        if (pages.dynChannel < 0) {
            sink.setDynMeters(0, 0, 0);
        } else {
            const int d = s[10];
            sink.setDynMeters(s[9], d < 18 ? 17 - d : 0, d < 18 ? 0 : d - 17);
        }
    }
    if (count >= 13) {
        if (pages.limOutput < 0) sink.setLimMeters(0, 0);
        else sink.setLimMeters(s[11], s[12]);
    }
    if (count >= 16) {
        state.errorReason = s[14];
        state.errorOperation = s[15];
        if (s[14] == 0) {
            if (s[15] != model.DeviceLock) {
                model.DeviceLock = s[15];
                sink.setStatusText(1, (s[15] & LOCK_PAGE) ? kPageLockText : "");
                sink.setStatusText(2, (s[15] & LOCK_GLOBAL) ? kGlobalLockText : "");
            }
        } else {
            sink.showDeviceError(s[14], s[15]);
        }
    }
    if (count >= 14 && s[13] != state.freeProcessing) {
        state.freeProcessing = s[13];
        // The text is formatted into the room kept from the last one: the
        // figure changes with every other status while EQs are edited.
        char text[48];
        std::snprintf(text, sizeof text, "Free EQ Processing : %d %%", s[13]);
        state.freeText.assign(text);
        sink.setStatusText(0, state.freeText);
    }
}

void ApplyStatus(Model& model, DeviceStatus& state, StatusSink& sink, const PageSelectors& pages,
                 const Message& m) {
    if (!m.statusCountMatches()) return;
    ApplyStatus(model, state, sink, pages, m.bytes + 8, m.statusCount());
}

}  // namespace qsr

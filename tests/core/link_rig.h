#pragma once
// The editor linked to virtual units on an in-memory line: session, transfer
// engine and link recovery on simulated time, the main tick every 120 ms as
// the main window runs it, and ways to cut, deafen or replace the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"

#include "core/acting_prompter.h"

namespace qsr {

struct ViewRecord : LinkRecoveryView {
    std::vector<std::pair<std::string, bool>> health;  // caption, answering
    std::vector<std::string> messages;
    void showLinkHealth(const std::string& caption, bool answering) override { health.emplace_back(caption, answering); }
    void showLinkMessage(const std::string& text) override { messages.push_back(text); }
};

inline emu::BusSetup OneUnitNamed(const std::string& name) {
    emu::BusSetup s;
    s.units.push_back(emu::UnitSetup{0, 105, name, true});
    return s;
}

inline const std::string kNoResponseCaption = std::string("QSR4800 Remote: Connected To STAGE LEFT") + kNoResponseSuffix;

struct Rig {
    explicit Rig(const emu::BusSetup& setup = OneUnitNamed("STAGE LEFT"))
        : banks(editor), bus(setup), session(editor, editorEnd, timers, prompter, log),
          engine(session, banks, prompter), recovery(session, engine, banks, timers) {
        log.setKeepLines(true);
        editorEnd.connect(deviceEnd);
        deviceEnd.open(1);
        session.port().setSelectedPort(1);
        recovery.setView(&view);
        served = &bus;
    }
    // Finds the unit, takes its settings, links (as the connection dialog does).
    void Link() {
        session.discovery().ChoosePort(1);
        Run(2000);
        ASSERT_TRUE(engine.deviceChosen());
        ASSERT_EQ(engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        Run(3000);
        ASSERT_FALSE(engine.active());
        ASSERT_TRUE(engine.DialogClosed(true).linked);
        Run(1000);
    }
    // 10 ms steps; the main tick every 120 ms. Unplugged, what the editor
    // writes is lost and the unit says nothing.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) {
            if (plugged) {
                if (paramsDropped > 0) DropParams();
                served->serve(deviceEnd, timers.nowMs());
                if (answersDropped) {
                    // The unit hears the editor, its answers are lost.
                    uint8_t sink[512];
                    while (editorEnd.bytesWaiting() > 0) editorEnd.read(sink, sizeof sink);
                }
            } else {
                uint8_t sink[512];
                while (deviceEnd.bytesWaiting() > 0) deviceEnd.read(sink, sizeof sink);
            }
            timers.advance(10);
            sinceTick += 10;
            if (sinceTick >= 120) {
                sinceTick = 0;
                session.MainTick(true, false);
            }
        }
    }
    // The next parameter messages of the editor are lost on the line; all
    // else passes.
    void DropParams() {
        std::vector<uint8_t> in(static_cast<size_t>(deviceEnd.bytesWaiting()));
        if (in.empty()) return;
        deviceEnd.read(in.data(), static_cast<int>(in.size()));
        std::vector<uint8_t> kept;
        for (size_t i = 0; i < in.size();) {
            size_t end = i;
            while (end < in.size() && in[end] != wire::kSysExEnd) ++end;
            end = std::min(end + 1, in.size());
            const bool params = end - i > 7 && in[i] == wire::kSysExStart && in[i + 6] == wire::SYS_EX_PARAMS;
            if (params && paramsDropped > 0) --paramsDropped;
            else kept.insert(kept.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
        deviceEnd.inject(kept);
    }
    void Edit(int modix, int mcix, int value) { editor.control(modix, mcix)->SetValue(value, REASON_USER); }
    // A knob on unit i's front panel: its stereo partners follow, and the
    // unit reports what moved while it is in link mode.
    void Knob(size_t i, int modix, int mcix, int value) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(served->unit(i).turnKnob(modix, mcix, value, out));
        served->queueOutput(out);
    }
    int Unit(int modix, int mcix) { return served->unit(0).model().value(modix, mcix); }
    long LogCount(const std::string& line) const { return std::count(log.lines().begin(), log.lines().end(), line); }
    // Parameter messages the editor wrote that carry this control.
    int ParamMessagesWith(int modix, int mcix) const {
        int n = 0;
        for (const wire::Bytes& m : editorEnd.written) {
            if (m.size() < 9 || m[6] != wire::SYS_EX_PARAMS) continue;
            for (size_t i = 8; i + 3 < m.size(); i += 4)
                if (m[i] == modix && m[i + 1] == mcix) {
                    ++n;
                    break;
                }
        }
        return n;
    }
    int StatusRequestsSent() const {
        int n = 0;
        for (const wire::Bytes& m : editorEnd.written)
            if (m.size() > 7 && m[6] == wire::SYS_EX_STATUS_REQUEST) ++n;
        return n;
    }
    size_t LinkModeOnSent() const {
        const wire::Bytes on = wire::BuildLinkMode(0, wire::kLinkModeOn);
        return static_cast<size_t>(std::count(editorEnd.written.begin(), editorEnd.written.end(), on));
    }
    // Stored, sendable controls on which editor and unit differ.
    std::vector<std::string> Differences() {
        std::vector<std::string> d;
        for (int modix = 0; modix < kModuleCount; ++modix) {
            Module* m = editor.module(modix);
            for (int mcix = 1; m && mcix < m->count; ++mcix) {
                const ModuleControl& c = m->control(mcix);
                if ((c.flags & (CF_STORE | CF_SEND | CF_EDIT)) != (CF_STORE | CF_SEND | CF_EDIT) || c.max == 0) continue;
                if (c.value != Unit(modix, mcix))
                    d.push_back(std::to_string(modix) + ":" + std::to_string(mcix) + " editor " +
                                std::to_string(c.value) + " unit " + std::to_string(Unit(modix, mcix)));
            }
        }
        return d;
    }

    Model editor;
    Banks banks;
    MemoryTransport editorEnd, deviceEnd;
    SimTimerPort timers;
    ActingPrompter prompter;
    CommLog log{std::string()};
    emu::VirtualBus bus;
    emu::VirtualBus* served = nullptr;
    bool plugged = true;
    bool answersDropped = false;
    int paramsDropped = 0;
    int sinceTick = 0;
    LinkSession session;
    SyncEngine engine;
    LinkRecovery recovery;
    ViewRecord view;
};

}  // namespace qsr

// The editor's receive side: any bytes from the line, delivered in pieces,
// parsed and dispatched (identity, status, parameters, bulk transfer
// messages, which the transfer engine must refuse unless it asked for them)
// into a model. Every value stays within its control's range, and the device
// list never outgrows the sixteen device numbers.

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/ports.h"
#include "sync/sync_engine.h"

using namespace qsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Model model;
    MemoryTransport line;
    SimTimerPort timers;
    ScriptedPrompter prompter;
    CommLog log("");
    LinkSession session(model, line, timers, prompter, log);
    Banks banks{model};
    SyncEngine engine(session, banks, prompter);
    engine.setMedium(1);
    session.port().setSelectedPort(1);
    FUZZ_CHECK(session.port().OpenPort());
    model.SetLinkState(LINK_LINKED);
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(size - at, 1 + data[at] % 97);
        line.inject({data + at, n});
        at += n;
        session.PollReceive();
        model.ProcessChanges();
        timers.advance(50);
    }
    // No search was started: replies are only listed, one entry per device number.
    FUZZ_CHECK(session.discovery().entries().size() <= 16);
    for (auto& m : model.modules)
        for (int c = 0; c < m->count; ++c) {
            const ModuleControl& mc = m->control(c);
            FUZZ_CHECK(mc.value >= 0 && mc.value <= mc.max);
        }
    return 0;
}

// The communication log of a link: the protocol's own lines always, the
// detail of every parameter message (its size, each value the unit reports)
// only with the verbose switch on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"
#include "model/ports.h"

#include "core/acting_prompter.h"

namespace qsr {
namespace {

TEST(CommLog, ReportedValuesAreDetailLinesShownOnlyWhenVerbose) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "default");
        Model editor;
        MemoryTransport editorEnd, deviceEnd;
        SimTimerPort timers;
        ActingPrompter prompter;
        CommLog log{std::string()};
        log.setKeepLines(true);
        if (verbose) log.setVerbose(true);
        LinkSession session(editor, editorEnd, timers, prompter, log);
        editorEnd.connect(deviceEnd);
        deviceEnd.open(1);
        session.port().setSelectedPort(1);
        ASSERT_TRUE(session.port().OpenPort());
        log.clearLines();

        // The unit reports a fader moved on its front panel.
        const std::vector<wire::ParamEntry> entries = {{5, ctl::Gain, 100}};
        const wire::Bytes params = wire::BuildParams(0, entries);
        deviceEnd.write(params.data(), static_cast<int>(params.size()));
        timers.advance(2 * LinkSession::kCommIntervalMs);
        EXPECT_EQ(editor.value(5, ctl::Gain), 100);  // taken either way

        const std::vector<std::string> detail = {"p 1, b 4", "modix 5, mcix 2, v 100"};
        std::vector<std::string> shown;
        for (const std::string& l : log.lines())
            if (std::find(detail.begin(), detail.end(), l) != detail.end()) shown.push_back(l);
        EXPECT_EQ(shown, verbose ? detail : std::vector<std::string>{}) << "all lines: " << ::testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace qsr

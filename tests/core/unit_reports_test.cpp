// What a linked unit reports of its own front panel: taken from the linked
// unit only, and never sent back to it, neither itself nor through stereo
// links and crossover rings. The virtual units on an in-memory bus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/wire.h"
#include "model/edit_gateway.h"
#include "model/model.h"

#include "core/link_rig.h"

namespace qsr {
namespace {

constexpr int kOut1 = kFirstOutputModix;
constexpr int kOut2 = kFirstOutputModix + 1;
constexpr int kOut4 = kFirstOutputModix + 3;
constexpr int kInputC = kInputAModix + 2;

// Two units on one bus, the second left in link mode (by an editor that
// crashed, or `set --stay-linked`): its front panel is not the linked unit's.
TEST(UnitReports, AnotherUnitsReportsAreLoggedOnceAndNeverTaken) {
    emu::BusSetup setup = OneUnitNamed("STAGE LEFT");
    setup.units.push_back(emu::UnitSetup{1, 105, "STAGE RIGHT", true});
    Rig rig(setup);
    rig.Link();
    ASSERT_EQ(rig.session.current().deviceNumber, 0);
    const wire::Bytes linkMode = wire::BuildLinkMode(1, wire::kLinkModeOn);
    rig.bus.receive(linkMode.data(), linkMode.size(), rig.timers.nowMs());
    ASSERT_TRUE(rig.bus.unit(1).linked());

    const int out1 = rig.editor.value(kOut1, ctl::Gain), inC = rig.editor.value(kInputC, ctl::Gain);
    const int sent = rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain);
    rig.Knob(1, kOut1, ctl::Gain, out1 - 10);  // output 1 of unit 2, and its partner 4 with it
    rig.Knob(1, kInputC, ctl::Gain, inC - 20);
    rig.Run(1000);
    EXPECT_EQ(rig.editor.value(kOut1, ctl::Gain), out1);
    EXPECT_EQ(rig.editor.value(kOut4, ctl::Gain), out1);
    EXPECT_EQ(rig.editor.value(kInputC, ctl::Gain), inC);
    EXPECT_EQ(rig.ParamMessagesWith(kOut1, ctl::Gain) + rig.ParamMessagesWith(kOut4, ctl::Gain), sent);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
    EXPECT_EQ(rig.LogCount("Changes reported by unit 2 are not taken: linked to unit 1"), 1);

    // The linked unit's own panel is taken as before.
    rig.Knob(0, kInputC, ctl::Gain, inC - 30);
    rig.Run(500);
    EXPECT_EQ(rig.editor.value(kInputC, ctl::Gain), inC - 30);
    EXPECT_EQ(rig.Differences(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qsr

// The pace of edits on the line: an edit after a quiet tick leaves at once,
// a fader ride goes with the ticks, one parameter message a tick, each
// followed by its status request. The virtual unit on an in-memory line.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/wire.h"
#include "model/edit_gateway.h"
#include "model/model.h"

#include "core/link_rig.h"

namespace qsr {
namespace {

constexpr int kInputC = kInputAModix + 2;

// Steps of 10 ms, watching what the editor writes: the times of its
// parameter messages, and whether each was followed by a status request
// before the next one.
struct Watch {
    explicit Watch(Rig& r) : rig(r), seen(r.editorEnd.written.size()) {}
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) {
            rig.Run(10);
            for (; seen < rig.editorEnd.written.size(); ++seen) {
                const wire::Bytes& m = rig.editorEnd.written[seen];
                if (m.size() < 7) continue;
                if (m[6] == wire::SYS_EX_PARAMS) {
                    if (!times.empty() && !statusAfterLast) ++unfollowed;
                    times.push_back(rig.timers.nowMs());
                    statusAfterLast = false;
                } else if (m[6] == wire::SYS_EX_STATUS_REQUEST) {
                    statusAfterLast = true;
                }
            }
        }
    }
    Rig& rig;
    size_t seen;
    std::vector<int64_t> times;
    bool statusAfterLast = true;
    int unfollowed = 0;  // parameter messages after one that had no status request yet
};

TEST(EditPace, AnIsolatedEditLeavesAtOnceAndARideKeepsThePace) {
    Rig rig;
    rig.Link();
    rig.Run(1000);  // quiet ticks
    ModuleControl& gain = *rig.editor.control(kInputC, ctl::Gain);
    const int base = gain.value - 60;
    Watch watch(rig);
    // Just after a tick: the edit does not wait the 110 ms for the next one.
    while (rig.sinceTick != 10) watch.Run(10);
    ASSERT_TRUE(rig.editor.edits().Set(gain, base, EditOrigin::Remote).applied());
    const int64_t made = rig.timers.nowMs();
    watch.Run(20);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), base);
    ASSERT_EQ(watch.times.size(), 1u);
    EXPECT_EQ(watch.times[0], made + 10);  // written within the step it was made in

    // A fader ride of 2 s, a step every 10 ms: one message a tick at most.
    watch.Run(500);
    watch.times.clear();
    for (int i = 1; i <= 200; ++i) {
        ASSERT_TRUE(rig.editor.edits().Set(gain, base + i % 40 + 1, EditOrigin::Page).applied());
        watch.Run(10);
    }
    watch.Run(1000);
    EXPECT_EQ(rig.Unit(kInputC, ctl::Gain), gain.value);
    ASSERT_GE(watch.times.size(), 2u);
    EXPECT_LE(watch.times.size(), 2000u / 120u + 2u);
    for (size_t i = 1; i < watch.times.size(); ++i) EXPECT_GE(watch.times[i] - watch.times[i - 1], 110) << i;
    EXPECT_EQ(watch.unfollowed, 0);
}

}  // namespace
}  // namespace qsr

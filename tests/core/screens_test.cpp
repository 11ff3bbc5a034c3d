// Screens and bindings: which control a binding reaches, when its widget is
// refreshed, and what happens to edits of unbound bindings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/screens.h"

namespace qsr {
namespace {

// Records every value a binding shows, standing in for its widget.
struct Recorder {
    std::vector<int> shown;
    void Attach(ControlBinding& b) {
        b.updateHandler = [this](ControlBinding&, int v) { shown.push_back(v); };
    }
};

class ScreensTest : public ::testing::Test {
protected:
    Model model;
    Screens screens{model};
    void SetUp() override {
        BuildScreens(screens);
        model.ProcessChanges();
    }
};

TEST_F(ScreensTest, BindingTablesHaveTheirFixedShape) {
    struct Row {
        int screen;
        int count;
        int index;
        const char* name;
        int modix;
        int mcix;
    };
    const Row rows[] = {
        {SCREEN_STRIPS, 30, 0, "FaderA", 1, ctl::Gain},
        {SCREEN_STRIPS, 30, 19, "Mute6", 10, ctl::Mute},
        {SCREEN_STRIPS, 30, 23, "InSum", 4, ctl::Select},
        {SCREEN_ROUTING, 6, 2, "Routing3", 7, ctl::Source},
        {SCREEN_XOVER, 16, 0, "cbXOLink", 0, setupctl::XOLink},
        {SCREEN_XOVER, 16, 2, "LPType", MODIX_SELECTED, ctl::LPType},
        {SCREEN_XOVER, 16, 15, "ImgX12", 10, ctl::LPFreq},
        {SCREEN_EQ, 24, 2, "", MODIX_SELECTED, ctl::SelBand},
        {SCREEN_EQ, 24, 11, "ImgBand9", MODIX_SELECTED, ctl::BandGain(8)},
        {SCREEN_EQ, 24, 12, "ImgBand1", MODIX_SELECTED, ctl::BandFreq(0)},
        {SCREEN_EQ, 24, 23, "EqKind", MODIX_SELECTED, ctl::BandKind(0)},
        {SCREEN_DYN1, 6, 1, "DynGain", MODIX_SELECTED, ctl::DynGain},
        {SCREEN_DYN2, 4, 0, "DynThresDB", MODIX_SELECTED, ctl::DynThres},
        {SCREEN_LIMITER, 18, 6, "ThresDB1", 5, ctl::LimThres},
        {SCREEN_SHORTDELAY, 18, 17, "Phase6", 10, ctl::Phase},
        {SCREEN_LONGDELAY, 21, 3, "DelaySum", 4, ctl::Delay},
        {SCREEN_LONGDELAY, 21, 16, "cbInDelOn1", 1, ctl::DelayOn},
        {SCREEN_LONGDELAY, 21, 20, "cbDelLinkOn", 0, setupctl::DelayLink},
        {SCREEN_UTILITY, 12, 5, "TempEdit", 0, setupctl::Temp},
        {SCREEN_UTILITY, 12, 11, "SumCGain", 0, setupctl::SumCGain},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScreenBindings& s = screens[r.screen];
        ASSERT_EQ(s.Count(), r.count);
        ControlBinding& b = s[r.index];
        EXPECT_EQ(b.name, r.name);
        EXPECT_EQ(b.modix, r.modix);
        EXPECT_EQ(b.mcix, r.mcix);
        EXPECT_EQ(b.Follows(), r.modix == MODIX_SELECTED);
        if (!b.Follows()) {
            EXPECT_EQ(b.control, model.control(r.modix, r.mcix));
        }
    }
    EXPECT_EQ(screens[SCREEN_DISPLAY].Count(), 0);
    EXPECT_EQ(screens.active, SCREEN_ROUTING);
}

// Showing the EQ page with output 3 selected binds its widgets to module 7;
// selecting input B rebinds them to module 2 and shows B's values.
TEST_F(ScreensTest, FollowingBindingsFollowTheSelectedModule) {
    ControlBinding& gain = *screens.Find(SCREEN_EQ, "ImgBand2");
    Recorder shown;
    shown.Attach(gain);
    model.control(7, ctl::BandGain(1))->SetValue(170, REASON_MODEL);
    model.control(2, ctl::BandGain(1))->SetValue(120, REASON_MODEL);
    model.ProcessChanges();
    EXPECT_TRUE(shown.shown.empty()) << "hidden page touched";

    Activate(screens, SCREEN_EQ, 7);
    EXPECT_EQ(gain.BoundModix(), 7);
    EXPECT_EQ(model.control(7, ctl::BandGain(1))->view, &gain);
    ASSERT_EQ(shown.shown, std::vector<int>{170});

    RebindAll(screens, SCREEN_EQ, 2);
    EXPECT_EQ(gain.BoundModix(), 2);
    EXPECT_EQ(model.control(7, ctl::BandGain(1))->view, nullptr);
    EXPECT_EQ(shown.shown, (std::vector<int>{170, 120}));

    // Editing through the widget reaches input B only.
    gain.SetFromWidget(131);
    EXPECT_EQ(model.value(2, ctl::BandGain(1)), 131);
    EXPECT_EQ(model.value(7, ctl::BandGain(1)), 170);

    // Leaving the page unbinds: later changes of B do not reach the widget.
    Activate(screens, SCREEN_DISPLAY, 2);
    EXPECT_EQ(gain.control, nullptr);
    EXPECT_EQ(model.control(2, ctl::BandGain(1))->view, nullptr);
}

// A change from the device to a control of a page that is not shown does not
// touch that page's widgets; showing the page shows the new value.
TEST_F(ScreensTest, DeviceChangeOnHiddenPageWaitsForThePage) {
    ControlBinding& thres = *screens.Find(SCREEN_DYN2, "DynThresDB");
    Recorder shown;
    shown.Attach(thres);
    model.control(1, ctl::DynThres)->SetFromDevice(450);
    model.ProcessChanges();
    EXPECT_TRUE(shown.shown.empty());
    EXPECT_EQ(model.SendCount(), 0);

    Activate(screens, SCREEN_DYN2, model.SelectedModule);
    EXPECT_EQ(shown.shown, std::vector<int>{450});
}

// Fixed bindings stay bound; rebinding only queues a refresh for the next pass.
TEST_F(ScreensTest, FixedBindingRefreshesOnNextProcessChanges) {
    ControlBinding& phase = *screens.Find(SCREEN_SHORTDELAY, "Phase2");
    Recorder shown;
    shown.Attach(phase);
    model.control(6, ctl::Phase)->SetValue(4, REASON_MODEL);
    model.ProcessChanges();
    EXPECT_EQ(shown.shown, std::vector<int>{4});  // bound from the start

    Activate(screens, SCREEN_SHORTDELAY, 1);
    EXPECT_EQ(shown.shown.size(), 1u);  // not yet
    model.ProcessChanges();
    EXPECT_EQ(shown.shown, (std::vector<int>{4, 4}));
    EXPECT_EQ(phase.control, model.control(6, ctl::Phase));
}

TEST_F(ScreensTest, RetargetMovesTheBandBindings) {
    Activate(screens, SCREEN_EQ, 5);
    ControlBinding& q = *screens.Find(SCREEN_EQ, "EqQ");
    Recorder shown;
    shown.Attach(q);
    model.control(5, ctl::BandQ(3))->SetValue(33, REASON_MODEL);
    model.ProcessChanges();
    EXPECT_TRUE(shown.shown.empty());

    Retarget(q, 5, ctl::BandQ(3));
    EXPECT_EQ(q.control, model.control(5, ctl::BandQ(3)));
    EXPECT_EQ(model.control(5, ctl::BandQ(0))->view, nullptr);
    EXPECT_EQ(shown.shown, std::vector<int>{33});

    // Rebinding to another module keeps the band.
    RebindAll(screens, SCREEN_EQ, 3);
    EXPECT_EQ(q.control, model.control(3, ctl::BandQ(3)));
}

// An edit through a binding that is not bound changes nothing and says so.
TEST_F(ScreensTest, UnboundEditReportsNoPmcw) {
    std::vector<std::string> messages;
    screens.onMessage = [&](const std::string& m) { messages.push_back(m); };
    ControlBinding& thres = *screens.Find(SCREEN_DYN2, "DynThresDB");
    thres.SetFromWidget(100);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "No pmcw, modix 15, mcix 12, Name DynThresDB");
    EXPECT_FALSE(model.HasChanges());
    for (int m = 1; m <= 10; ++m) EXPECT_EQ(model.value(m, ctl::DynThres), 600);
}

// The strip fader goes through SetFromView: queued for sending while linked,
// and the refresh of the fader itself does not send again.
TEST_F(ScreensTest, StripEditIsSentOnceAndRefreshSendsNothing) {
    model.SetLinkState(LINK_LINKED);
    ControlBinding& fader = *screens.Find(SCREEN_STRIPS, "Fader3");
    Recorder shown;
    shown.Attach(fader);
    fader.SetFromWidget(200);
    model.ProcessChanges();
    EXPECT_EQ(model.value(7, ctl::Gain), 200);
    EXPECT_EQ(model.SendCount(), 1);
    EXPECT_TRUE(shown.shown.empty()) << "the widget already shows its own edit";
    model.TakeSend();
    fader.SetFromWidget(200);  // the fader handing the same value back
    model.ProcessChanges();
    EXPECT_EQ(model.SendCount(), 0);
}

}  // namespace
}  // namespace qsr

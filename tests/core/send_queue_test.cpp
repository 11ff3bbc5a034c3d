// The send queue and its pacing by the main timer tick.

#include <gtest/gtest.h>

#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"

using namespace qsr;
using wire::Bytes;

namespace {

class SendQueueTest : public ::testing::Test {
protected:
    SendQueueTest() : session(model, line, clock, prompter, log) {
        session.current().deviceNumber = 4;
        session.port().setSelectedPort(1);
        session.port().OpenPort();  // linking leaves the port open
        model.SetLinkState(LINK_LINKED);
    }

    // Edits n distinct sendable controls of modules without stereo partners.
    void EditControls(int n) {
        int done = 0;
        for (int modix : {3, 4, 5, 6, 7, 8, 9, 10}) {
            for (int mcix : {9, 10, 11, 12, 14, 15, 16, 17, 18}) {
                if (done == n) return;
                ModuleControl* c = model.control(modix, mcix);
                c->SetFromView(c->value == 0 ? 1 : 0);
                ++done;
            }
            for (int k = 0; k < 9 && done < n; ++k) {
                for (int mcix : {ctl::BandFreq(k), ctl::BandQ(k)}) {
                    if (done == n) return;
                    ModuleControl* c = model.control(modix, mcix);
                    c->SetFromView(c->value == 0 ? 1 : 0);
                    ++done;
                }
            }
        }
    }
    // The device answers the outstanding status request.
    void ReplyStatus() {
        line.inject(wire::BuildStatus(4, Bytes(16, 0)));
        session.PollReceive();
    }
    // Entry counts of the parameter messages written, in order.
    std::vector<int> Batches() const {
        std::vector<int> n;
        for (const auto& m : line.written)
            if (m.size() > 7 && m[6] == wire::SYS_EX_PARAMS) n.push_back(m[7]);
        return n;
    }
    int StatusRequests() const {
        int n = 0;
        for (const auto& m : line.written)
            if (m.size() > 7 && m[6] == wire::SYS_EX_STATUS_REQUEST) ++n;
        return n;
    }

    Model model;
    MemoryTransport line;
    SimTimerPort clock;
    ScriptedPrompter prompter;
    CommLog log{""};
    LinkSession session;
};

TEST_F(SendQueueTest, TwoHundredEditsLeaveIn79_79_42AfterEachStatusReply) {
    EditControls(200);
    model.ProcessChanges();
    ASSERT_EQ(model.SendCount(), 200);

    EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::Linked);
    EXPECT_EQ(Batches(), (std::vector<int>{79}));
    EXPECT_EQ(StatusRequests(), 1);
    // No reply yet: the following ticks do nothing at all.
    for (int i = 0; i < 5; ++i) {
        clock.advance(120);
        EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::Blocked);
    }
    EXPECT_EQ(Batches().size(), 1u);
    ReplyStatus();
    session.MainTick(true, false);
    EXPECT_EQ(Batches(), (std::vector<int>{79, 79}));
    ReplyStatus();
    session.MainTick(true, false);
    EXPECT_EQ(Batches(), (std::vector<int>{79, 79, 42}));
    EXPECT_FALSE(model.HasSend());
    // Each batch is 9 + 4n bytes, addressed to the current device, and is
    // followed by its status request.
    ASSERT_EQ(line.written.size(), 6u);
    EXPECT_EQ(line.written[0].size(), 9u + 4 * 79);
    EXPECT_EQ(line.written[4].size(), 9u + 4 * 42);
    EXPECT_EQ(line.written[0][4], 4);
    EXPECT_EQ(line.written[1][6], wire::SYS_EX_STATUS_REQUEST);
}

TEST_F(SendQueueTest, FaderMovedFiftyTimesSendsOneEntryWithTheLastValue) {
    ModuleControl* fader = model.control(5, ctl::Gain);
    for (int v = 100; v < 150; ++v) fader->SetFromView(v);
    session.MainTick(true, false);
    ASSERT_EQ(Batches(), (std::vector<int>{1}));
    const Bytes& m = line.written[0];
    EXPECT_EQ(Bytes(m.begin() + 7, m.end()), (Bytes{1, 5, ctl::Gain, wire::Hi7(149), wire::Lo7(149), 0xF7}));
}

TEST_F(SendQueueTest, ClosedPortConsumesTheBatch) {
    session.port().ClosePort();
    line.openable = false;
    EditControls(30);
    EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::Linked);
    EXPECT_FALSE(model.HasSend());
    EXPECT_TRUE(line.written.empty());
    // Nothing went out, so nothing waits for a status reply.
    EXPECT_FALSE(session.vuTimer().isActive());
}

TEST_F(SendQueueTest, MissingStatusReplyDelaysTheNextBatchBy4000ms) {
    EditControls(100);
    session.MainTick(true, false);
    EditControls(1);
    int64_t sentAt = -1;
    for (int t = 120; t <= 5000 && sentAt < 0; t += 120) {
        clock.advance(120);
        if (session.MainTick(true, false) == LinkSession::Tick::Linked) sentAt = clock.nowMs();
    }
    EXPECT_GE(sentAt, 4000);
    EXPECT_LT(sentAt, 4000 + 120);
    EXPECT_EQ(Batches().size(), 2u);
}

TEST_F(SendQueueTest, EntriesTakenWhileNotLinkedAreDroppedButCount) {
    model.SetLinkState(LINK_QUEUE);  // admits edits without being linked
    EditControls(100);
    model.ProcessChanges();
    ASSERT_EQ(model.SendCount(), 100);
    EXPECT_EQ(session.SendQueuedParams(), 0);
    EXPECT_EQ(model.SendCount(), 21);
    EXPECT_TRUE(Batches().empty());
}

TEST_F(SendQueueTest, AnyDialogTimerSilencesTheMainTick) {
    struct Case {
        const char* name;
        Timer* timer;
    } cases[] = {{"VuTimer", &session.vuTimer()},
                 {"UploadTimer", &session.uploadTimer()},
                 {"DownloadTimer", &session.downloadTimer()},
                 {"SendTimer", &session.sendTimer()}};
    EditControls(3);
    for (const auto& c : cases) {
        c.timer->start(500);
        EXPECT_TRUE(session.DialogTimersRunning()) << c.name;
        EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::Blocked) << c.name;
        EXPECT_TRUE(model.HasChanges()) << c.name << ": changes must wait as well";
        c.timer->stop();
    }
    // The search window too.
    session.discovery().ChoosePort(1);
    EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::Blocked);
    EXPECT_TRUE(Batches().empty());
}

TEST_F(SendQueueTest, TickOutcomesByState) {
    // Linked but the main window hidden, with the connection dialog active
    // and a device chosen: only the status request goes out.
    EditControls(2);
    EXPECT_EQ(session.MainTick(false, true), LinkSession::Tick::DialogStatus);
    EXPECT_TRUE(Batches().empty());
    EXPECT_EQ(StatusRequests(), 1);
    EXPECT_FALSE(model.HasChanges());  // the changes themselves are carried out
    ReplyStatus();
    // Stand-alone: nothing is sent and the edited flag survives the tick.
    model.SetLinkState(0);
    model.SetEdited(true);
    model.control(5, ctl::Gain)->SetFromView(10);
    EXPECT_EQ(session.MainTick(true, false), LinkSession::Tick::StandAlone);
    EXPECT_TRUE(model.edited());
    EXPECT_EQ(StatusRequests(), 1);
}

TEST_F(SendQueueTest, StatusRequestCarriesThePageSelectors) {
    session.pages().dynChannel = 3;
    session.pages().limOutput = -1;
    session.RequestStatus();
    ASSERT_EQ(line.written.size(), 1u);
    EXPECT_EQ(line.written[0], (Bytes{0xF0, 0x00, 0x20, 0x32, 0x04, 0x0E, 0x44, 0x05, 0x01, 0xF7}));
    EXPECT_TRUE(session.vuTimer().isActive());
    clock.advance(4000);
    EXPECT_FALSE(session.vuTimer().isActive());
}

}  // namespace

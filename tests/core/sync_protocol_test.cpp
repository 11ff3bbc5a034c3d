// The synchronisation engine's side of the block dialogue, with the unit's
// messages written by hand: what is accepted, what is ignored, retries,
// damaged images, failed writes and the questions asked at the end of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/acting_prompter.h"
#include "core/temp_files.h"
#include "files/chunks.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"

namespace qsr {
namespace {

using wire::Bytes;

struct Ended : SyncView {
    std::vector<SyncResult> results;
    void runEnded(const SyncResult& r) override { results.push_back(r); }
};

constexpr uint8_t kUnit = 2;  // the unit's number on the bus

// The editor with a chosen unit (number 2) on an in-memory line that the
// test speaks for.
struct Editor {
    Editor() : banks(model), session(model, line, timers, prompter, log), engine(session, banks, prompter) {
        log.setKeepLines(true);
        session.current() = DeviceRecord{105, kUnit, "DEV0069M02C01", "UNIT"};
        session.port().setSelectedPort(1);
        session.port().OpenPort();
        engine.setMedium(1);
        engine.setView(&ended);
    }
    // The unit's message arrives; one receive pass later it is handled.
    void Arrive(const Bytes& msg) {
        line.inject(msg);
        timers.advance(LinkSession::kCommIntervalMs);
    }
    const Bytes& Last() const { return line.written.back(); }
    bool Asked(const std::string& text) const {
        return std::any_of(prompter.asked.begin(), prompter.asked.end(),
                           [&](const auto& a) { return a.text.find(text) != std::string::npos; });
    }
    bool Logged(const std::string& line) const {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }

    Model model;
    Banks banks;
    MemoryTransport line;
    SimTimerPort timers;
    ActingPrompter prompter;
    CommLog log{std::string()};
    LinkSession session;
    SyncEngine engine;
    Ended ended;
};

// The current settings of a unit whose output 2 has gain 123, packed.
Bytes PackedSet() {
    Model m;
    Banks b(m);
    m.control(7, ctl::Gain)->value = 123;
    TransferRecord rec;
    rec.kind = kKindSet;
    rec.target = kTargetNoSync;
    BuildChunk(rec, b);
    return wire::PackImage(std::span<const uint8_t>(rec.buffer.data(), rec.length));
}

Bytes Block(const Bytes& packed, unsigned nr, uint8_t device = kUnit, uint8_t kind = wire::kKindSet) {
    const unsigned count = static_cast<unsigned>((packed.size() + 999) / 1000);
    const size_t from = nr * 1000u;
    return wire::BuildBlock(device, kind, count, nr,
                            std::span<const uint8_t>(packed.data() + from, std::min<size_t>(1000, packed.size() - from)));
}

bool IsBlockRequest(const Bytes& m, int kind, unsigned nr) {
    return m.size() == 11 && m[6] == wire::SYS_EX_BLOCK_REQUEST && m[7] == kind && wire::Decode14(m[8], m[9]) == nr;
}

// --- what is accepted ------------------------------------------------------------

TEST(SyncProtocol, StrayMessagesWhileReceivingAreIgnoredAndDoNotStopTheWait) {
    const Bytes packed = PackedSet();
    ASSERT_EQ((packed.size() + 999) / 1000, 2u);
    Bytes notOne = Block(packed, 0);
    notOne[8] = 0x02;
    Bytes otherCount = wire::BuildBlock(kUnit, wire::kKindSet, 3, 1, std::span<const uint8_t>(packed.data(), 1000));
    const struct {
        const char* name;
        Bytes msg;
    } strays[] = {
        {"block 0 from another unit", Block(packed, 0, 5)},
        {"block 1 before block 0", Block(packed, 1)},
        {"block without data (15 bytes)", wire::BuildBlock(kUnit, wire::kKindSet, 2, 0, {})},
        {"block whose offset 8 is not 1", notOne},
        {"block request while nothing is sent", wire::BuildBlockRequest(kUnit, wire::kKindSet, 0)},
        {"send request without an announcement", wire::BuildSendRequestReply(kUnit, wire::kKindSet)},
        {"transfer notice of another unit", wire::Frame(7, wire::SYS_EX_TRANSFER_NOTICE, Bytes(9, 1))},
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.name);
        Editor ed;
        ASSERT_EQ(ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        ASSERT_TRUE(IsBlockRequest(ed.Last(), wire::kKindSet, 0));
        const size_t written = ed.line.written.size();
        ed.timers.advance(1000);
        ed.Arrive(stray.msg);
        EXPECT_EQ(ed.line.written.size(), written) << "nothing answered";
        EXPECT_EQ(ed.engine.receiveRecord().blockNumber, 0);
        // The request still times out 5000 ms after it left.
        ed.timers.advance(5000 - 1000 - LinkSession::kCommIntervalMs - 1);
        EXPECT_TRUE(ed.prompter.asked.empty());
        ed.timers.advance(1);
        EXPECT_TRUE(ed.Asked("No response from UNIT !!\nCheck connection."));
        ASSERT_EQ(ed.ended.results.size(), 1u);
        EXPECT_EQ(ed.ended.results[0].outcome, SyncResult::Outcome::Timeout);
    }
    // Block 0 with a different count from block 1 on: block 1 is ignored.
    Editor ed;
    ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
    ed.Arrive(Block(packed, 0));
    ASSERT_TRUE(IsBlockRequest(ed.Last(), wire::kKindSet, 1));
    ed.Arrive(otherCount);
    EXPECT_EQ(ed.engine.receiveRecord().blockNumber, 1);
    EXPECT_TRUE(ed.engine.active());
    ed.Arrive(Block(packed, 1));
    EXPECT_FALSE(ed.engine.active());
    EXPECT_EQ(ed.model.value(7, ctl::Gain), 123);
}

TEST(SyncProtocol, StrayMessagesWhileSendingAreIgnoredAndDoNotStopTheWait) {
    const struct {
        const char* name;
        Bytes msg;
    } strays[] = {
        {"block request of another unit", wire::BuildBlockRequest(6, wire::kKindSet, 1)},
        {"block request beyond the count", wire::BuildBlockRequest(kUnit, wire::kKindSet, 2)},
        {"block request of 10 bytes", wire::Frame(kUnit, wire::SYS_EX_BLOCK_REQUEST, Bytes{1, 0})},
        {"send request without an announcement", wire::BuildSendRequestReply(kUnit, wire::kKindSet)},
        {"a block", Block(PackedSet(), 0)},
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.name);
        Editor ed;
        ed.model.SetLinkState(LINK_LINKED);
        ASSERT_EQ(ed.engine.SyncToPc(), StartResult::Started);
        ASSERT_EQ(ed.line.written.size(), 1u);  // block 0 at once
        ed.timers.advance(1000);
        ed.Arrive(stray.msg);
        EXPECT_EQ(ed.line.written.size(), 1u);
        ed.timers.advance(5000 - 1000 - LinkSession::kCommIntervalMs);
        EXPECT_TRUE(ed.Asked(kSendingNotCompletedText));
        EXPECT_FALSE(ed.engine.active());
    }
}

// The unit answers, but with another kind of data than is moving: a block of
// the presets while the set is asked for, a request for a block of the
// presets while the set is sent. That is illegal data, said at once (before,
// the block was ignored and the request only logged, and the run waited for
// its time-out).
TEST(SyncProtocol, AnswersOfAnotherKindAreIllegalData) {
    const Bytes packed = PackedSet();
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "block request of another kind" : "block 0 of the presets");
        Editor ed;
        if (sending) {
            ed.model.SetLinkState(LINK_LINKED);
            ASSERT_EQ(ed.engine.SyncToPc(), StartResult::Started);
        } else {
            ASSERT_EQ(ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        }
        const size_t written = ed.line.written.size();
        ed.timers.advance(1000);
        ed.Arrive(sending ? wire::BuildBlockRequest(kUnit, wire::kKindPresets, 1)
                          : Block(packed, 0, kUnit, wire::kKindPresets));
        EXPECT_EQ(ed.line.written.size(), written) << "nothing answered, nothing asked again";
        EXPECT_FALSE(ed.engine.active());
        EXPECT_TRUE(ed.Asked("File has Illegal data"));
        ASSERT_EQ(ed.ended.results.size(), 1u);
        EXPECT_EQ(ed.ended.results[0].outcome, SyncResult::Outcome::Error);
        EXPECT_EQ(ed.ended.results[0].received, 0);
        EXPECT_EQ(ed.model.value(7, ctl::Gain), 150) << "nothing taken";
    }
}

// The block a cancelled pull asked for last may come in after the next pull
// started: it belongs to no run and is passed over, and the next pull gets
// its own data (a status probe cancels a card pull and then pulls the set).
TEST(SyncProtocol, ABlockOfACancelledPullIsPassedOver) {
    const Bytes packed = PackedSet();
    Editor ed;
    ASSERT_EQ(ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
    ed.Arrive(Block(packed, 0, kUnit, wire::kKindSet));
    ed.engine.CancelTransfer();
    ed.ended.results.clear();
    ASSERT_EQ(ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetInternal, false)), StartResult::Started);
    ed.Arrive(Block(packed, 1, kUnit, wire::kKindSet));
    EXPECT_TRUE(ed.engine.active()) << "the stray block ends nothing";
    EXPECT_FALSE(ed.Asked("File has Illegal data"));
    EXPECT_TRUE(ed.ended.results.empty());
}

// The next request leaves from within the pass that received a block, and
// the unit may ask for any block, also one already sent.
TEST(SyncProtocol, RequestsAndBlocksLeaveWithinTheReceivePass) {
    Editor ed;
    ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
    ed.line.inject(Block(PackedSet(), 0));
    ed.session.PollReceive();
    EXPECT_TRUE(IsBlockRequest(ed.Last(), wire::kKindSet, 1));

    Editor tx;
    tx.model.SetLinkState(LINK_LINKED);
    tx.engine.SyncToPc();
    for (unsigned nr : {0u, 0u, 1u}) {
        tx.line.inject(wire::BuildBlockRequest(kUnit, wire::kKindSet, nr));
        tx.session.PollReceive();
        ASSERT_EQ(tx.Last()[6], wire::SYS_EX_BLOCK);
        EXPECT_EQ(wire::Decode14(tx.Last()[11], tx.Last()[12]), nr);
    }
    // Block 1 was the last: the plain send ended, and later requests are ignored.
    EXPECT_FALSE(tx.engine.active());
    const size_t written = tx.line.written.size();
    tx.Arrive(wire::BuildBlockRequest(kUnit, wire::kKindSet, 1));
    EXPECT_EQ(tx.line.written.size(), written);
}

// The unit may ask for the last block again while the run waits before its
// next step: it gets the block, and the run still ends after its pause.
TEST(SyncProtocol, LastBlockAskedForAgainDuringThePauseKeepsTheRun) {
    Editor ed;
    ed.session.status().freeProcessing = 20;  // 500 ms pause
    ASSERT_EQ(ed.engine.StartRun(SyncEngine::StoreDialogRun(kDataSetCurrent)), StartResult::Started);
    ed.Arrive(wire::BuildBlockRequest(kUnit, wire::kKindSet, 1));
    ASSERT_TRUE(ed.session.sendTimer().isActive());
    ed.Arrive(wire::BuildBlockRequest(kUnit, wire::kKindSet, 1));
    EXPECT_EQ(ed.Last()[6], wire::SYS_EX_BLOCK);
    EXPECT_EQ(wire::Decode14(ed.Last()[11], ed.Last()[12]), 1u);
    EXPECT_TRUE(ed.engine.active());
    EXPECT_TRUE(ed.session.sendTimer().isActive());
    EXPECT_FALSE(ed.session.downloadTimer().isActive());
    ed.timers.advance(500);
    EXPECT_FALSE(ed.engine.active());
    EXPECT_EQ(ed.log.lines().back(), "Ok..");
    ASSERT_EQ(ed.ended.results.size(), 1u);
    EXPECT_TRUE(ed.ended.results[0].ok());
}

// While the overwrite question is open a transfer may start (a recall sends
// the current settings); the run asked for is then refused, not mixed in.
TEST(SyncProtocol, RunStartedDuringTheOverwriteQuestionIsNotMixedIn) {
    Editor ed;
    ed.model.SetLinkState(LINK_LINKED);
    ed.prompter.whileAsking = [&](const std::string& text) {
        if (text == kOverwriteText) ed.engine.SyncToPc();
    };
    EXPECT_EQ(ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, true)), StartResult::Busy);
    ASSERT_EQ(ed.line.written.size(), 1u);
    EXPECT_EQ(ed.Last()[7], wire::kKindSet) << "only the current settings' block 0";
    EXPECT_EQ(ed.engine.dataSets(), kDataSetCurrent);
}

// --- damaged blocks and images ---------------------------------------------------

TEST(SyncProtocol, RetriesOfOneBlockAreCappedThenTheRunEndsWithAnError) {
    const Bytes packed = PackedSet();
    Bytes bad = Block(packed, 0);
    bad[bad.size() - 2] ^= 0x01;
    Bytes big(1001, 0x11);
    Bytes tooLong = wire::BuildBlock(kUnit, wire::kKindSet, 2, 0, big);
    // Block 0 of two with only 992 bytes: the bytes would not line up.
    Bytes shortFirst = wire::BuildBlock(kUnit, wire::kKindSet, 2, 0, std::span<const uint8_t>(packed.data(), 992));
    const struct {
        const char* name;
        Bytes block;
    } cases[] = {{"bad checksum", bad}, {"more than 1000 bytes", tooLong}, {"short block before the last", shortFirst}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed;
        ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
        int requests = 1;
        // One bad block, then the right one: the transfer goes on.
        ed.Arrive(c.block);
        ASSERT_TRUE(IsBlockRequest(ed.Last(), wire::kKindSet, 0));
        ed.Arrive(Block(packed, 0));
        ASSERT_TRUE(IsBlockRequest(ed.Last(), wire::kKindSet, 1));
        // Block 1 keeps coming bad: asked again 8 times, then the run ends.
        Bytes bad1 = Block(packed, 1);
        bad1[bad1.size() - 2] ^= 0x01;
        requests = 0;
        for (int i = 0; i < 20 && ed.engine.active(); ++i) {
            const size_t before = ed.line.written.size();
            ed.Arrive(bad1);
            if (ed.line.written.size() > before) ++requests;
        }
        EXPECT_EQ(requests, SyncEngine::kMaxRetriesPerBlock);
        EXPECT_FALSE(ed.engine.active());
        EXPECT_TRUE(ed.Asked("File has Illegal data"));
        ASSERT_EQ(ed.ended.results.size(), 1u);
        EXPECT_EQ(ed.ended.results[0].outcome, SyncResult::Outcome::Error);
        EXPECT_FALSE(ed.session.uploadTimer().isActive());
        EXPECT_EQ(ed.model.value(7, ctl::Gain), 150) << "nothing applied";
    }
}

TEST(SyncProtocol, ImagesThatDoNotUnpackOrParseAreIllegalData) {
    // Header group promising 5000 bytes, one block with only 1000 packed bytes.
    Bytes liar(1000, 0);
    liar[0] = 5000 & 0x7F;
    liar[1] = (5000 >> 7) & 0x7F;
    liar[7] = 0x01;  // high bit of byte 0 (5000 & 0xFF = 0x88)
    Bytes broken = PackedSet();
    broken[8] ^= 0x04;  // 'X' of the chunk tag becomes '\\'
    const struct {
        const char* name;
        Bytes packed;
    } cases[] = {{"declared size beyond the bytes received", liar}, {"a damaged chunk", broken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed;
        ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
        const unsigned count = static_cast<unsigned>((c.packed.size() + 999) / 1000);
        for (unsigned nr = 0; nr < count; ++nr) ed.Arrive(Block(c.packed, nr));
        EXPECT_FALSE(ed.engine.active());
        EXPECT_TRUE(ed.Asked("File has Illegal data"));
        ASSERT_EQ(ed.ended.results.size(), 1u);
        EXPECT_EQ(ed.ended.results[0].outcome, SyncResult::Outcome::Error);
        EXPECT_EQ(ed.model.value(7, ctl::Gain), 150);
        EXPECT_TRUE(ed.engine.receiveRecord().buffer.empty());
    }
}

// --- writes that fail ------------------------------------------------------------

TEST(SyncProtocol, BlockThatCannotBeWrittenEndsTheRunWithAnError) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "last block" : "block 0");
        Editor ed;
        ed.model.SetLinkState(LINK_LINKED);
        if (!last) ed.line.failWritesFrom = 0;
        ed.engine.SyncToPc();
        if (last) {
            ed.line.failWritesFrom = static_cast<int>(ed.line.written.size());
            ed.Arrive(wire::BuildBlockRequest(kUnit, wire::kKindSet, 1));
        }
        EXPECT_FALSE(ed.engine.active());
        ASSERT_EQ(ed.ended.results.size(), 1u);
        EXPECT_EQ(ed.ended.results[0].outcome, SyncResult::Outcome::Error);
        EXPECT_EQ(ed.ended.results[0].sent, 0);
        EXPECT_TRUE(ed.Asked(kSendingNotCompletedText));
        EXPECT_TRUE(ed.Logged("  No COM port"));
        EXPECT_FALSE(ed.Logged("Ok.."));
        EXPECT_FALSE(ed.Logged("Connected thru COM port 1"));
        EXPECT_FALSE(ed.session.DialogTimersRunning());
    }
}

// --- the end of a run and the questions after it --------------------------------

// A timeout first ends the run, then asks; the answer acts only while nothing
// new has started meanwhile.
TEST(SyncProtocol, DownloadTimeoutAnswerActsOnlyOnTheStateItLeft) {
    for (const bool startMeanwhile : {false, true}) {
        SCOPED_TRACE(startMeanwhile ? "a new run started during the question" : "nothing happened meanwhile");
        Editor ed;
        ed.model.SetLinkState(LINK_LINKED);
        ed.prompter.answers = {Button::Retry};
        bool stateWasEnded = false;
        ed.prompter.whileAsking = [&](const std::string& text) {
            if (text != kSendingNotCompletedText) return;
            stateWasEnded = !ed.engine.active() && ed.engine.downloadPhase() == 0 && ed.engine.moreSteps() == 0 &&
                            !ed.session.DialogTimersRunning() && !ed.engine.busy();
            if (startMeanwhile) ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
        };
        ed.engine.SyncToPc();
        ed.timers.advance(SyncEngine::kTransferTimeoutMs);
        EXPECT_TRUE(stateWasEnded);
        const bool searched = std::any_of(ed.line.written.begin(), ed.line.written.end(),
                                          [](const Bytes& m) { return m[6] == wire::SYS_EX_SEARCH; });
        EXPECT_EQ(searched, !startMeanwhile) << "Retry searches the port again only if nothing else started";
        EXPECT_EQ(ed.engine.active(), startMeanwhile);
    }
}

// The card bank is asked for by name; when no answer comes it is missing and
// the run goes on. A bad block 0 of it is asked for by name again.
TEST(SyncProtocol, CardBankIsAskedForByNameAlsoOnRetry) {
    Editor ed;
    ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCard | kDataSetCurrent, false));
    ASSERT_EQ(ed.Last()[6], wire::SYS_EX_SEND_REQUEST);
    Bytes bad = wire::BuildBlock(kUnit, wire::kKindPresets, 1, 0, Bytes(16, 0));
    bad[bad.size() - 2] ^= 0x01;
    ed.Arrive(bad);
    EXPECT_EQ(ed.Last()[6], wire::SYS_EX_SEND_REQUEST) << "not a block request for kind 0, block 0";
    // No answer now: after a block came, silence is not a missing card.
    ed.timers.advance(SyncEngine::kTransferTimeoutMs);
    EXPECT_TRUE(ed.Asked("No response from UNIT"));
    EXPECT_FALSE(ed.Asked(kNoCardText));
    EXPECT_FALSE(ed.engine.active());
}

// A transfer notice shows that the unit is busy: the wait starts again.
TEST(SyncProtocol, TransferNoticeRestartsTheWait) {
    Editor ed;
    ed.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false));
    ed.timers.advance(4000);
    ed.Arrive(wire::Frame(kUnit, wire::SYS_EX_TRANSFER_NOTICE, Bytes(9, 1)));
    ed.timers.advance(4000);
    EXPECT_TRUE(ed.prompter.asked.empty());
    EXPECT_TRUE(ed.engine.active());
    ed.timers.advance(1000);
    EXPECT_TRUE(ed.Asked("No response from"));
}

// --- firmware through the dialogs -------------------------------------------------

struct OneChoice : FileDialogs {
    std::optional<std::string> choice;
    std::optional<std::string> ChooseFileToOpen(int kind, const std::string&) override {
        EXPECT_EQ(kind, kKindFirmware);
        return choice;
    }
    std::optional<std::string> ChooseFileToSave(int, const std::string&) override { return std::nullopt; }
};

TEST(SyncProtocol, ProgUpdateChoosesConfirmsAndSends) {
    test_files::TempDir dir;
    test_files::WriteFile(dir.path() / "new.bin", std::string(3000, 'F'));
    test_files::WriteFile(dir.path() / "update.txt", std::string(3000, 'F'));
    test_files::WriteFile(dir.path() / "empty.bin", std::string());
    const struct {
        const char* name;
        std::optional<std::string> file;
        Button confirm;
        StartResult result;
        const char* text;
    } cases[] = {
        {"dialog cancelled", std::nullopt, Button::Ok, StartResult::Declined, "No File Loaded"},
        {"a text file", (dir.path() / "update.txt").string(), Button::Ok, StartResult::Refused, "File has Illegal data"},
        {"confirmation declined", (dir.path() / "new.bin").string(), Button::Cancel, StartResult::Declined,
         "No File Loaded"},
        {"confirmed", (dir.path() / "new.bin").string(), Button::Ok, StartResult::Started, kOverwriteProgramText},
        // Nothing to send: said before the question (before: the question,
        // then "No File Loaded").
        {"an empty program file", (dir.path() / "empty.bin").string(), Button::Ok, StartResult::Refused,
         "No File to Send"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed;
        OneChoice dialogs;
        dialogs.choice = c.file;
        ed.prompter.answers = {c.confirm};
        EXPECT_EQ(ed.engine.ProgUpdate(dialogs), c.result);
        EXPECT_TRUE(ed.Asked(c.text));
        if (c.result == StartResult::Refused) {
            EXPECT_FALSE(ed.Asked(kOverwriteProgramText));
        }
        EXPECT_TRUE(ed.Logged("ProgUpdate.."));
        const bool sent = !ed.line.written.empty();
        EXPECT_EQ(sent, c.result == StartResult::Started);
        if (sent) {
            EXPECT_EQ(ed.Last()[6], wire::SYS_EX_BLOCK);
            EXPECT_EQ(ed.Last()[7], wire::kKindFirmware);
        }
    }
}

}  // namespace
}  // namespace qsr

// The synchronisation engine against the in-process virtual unit, over an
// in-memory line, with simulated time and scripted answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/sync_engine.h"
#include "sync/transfer.h"
#include "tools/emu/device_data_sets.h"
#include "tools/emu/virtual_device.h"

#include "core/acting_prompter.h"

namespace qsr {
namespace {

using wire::Bytes;

// What a window would show.
struct ViewRecord : SyncView {
    std::vector<bool> busy;
    std::vector<std::string> shown;  // progress dialog captions, in order
    std::vector<bool> cancelOffered;
    std::vector<int> percents;
    int closed = 0;
    int cursorOn = 0, cursorOff = 0;
    std::vector<std::pair<int, Bytes>> images;
    std::vector<SyncResult> ended;
    void setBusy(bool b) override { busy.push_back(b); }
    void setBusyCursor(bool on) override { ++(on ? cursorOn : cursorOff); }
    void showProgress(const std::string& caption, bool cancel, bool) override {
        shown.push_back(caption);
        cancelOffered.push_back(cancel);
    }
    void updateProgress(int, int, int percent) override { percents.push_back(percent); }
    void closeProgress() override { ++closed; }
    void imageReceived(int dataSet, const std::vector<uint8_t>& image) override { images.emplace_back(dataSet, image); }
    void runEnded(const SyncResult& r) override { ended.push_back(r); }
};

// A card bank with the factory presets in it: several blocks on the wire.
Bytes CardChunk() {
    Model m;
    Banks b(m);
    LoadFactoryBank(b);
    for (int n = 0; n < 12; ++n) b.CopySlot(kSlotsPerBank + n, n);
    for (int n = 0; n < 12; ++n) b.SetPresetName(kBankCard, n, "CARD" + std::to_string(n));
    TransferRecord rec;
    rec.kind = kKindPresetBank;
    rec.target = kTargetDisk;  // the Card bank
    BuildChunk(rec, b);
    EXPECT_EQ(rec.error, kErrNone);
    return Bytes(rec.buffer.begin(), rec.buffer.begin() + rec.length);
}

// The editor's line end; notes the port each message was written on.
struct NotingTransport : MemoryTransport {
    std::vector<int> portOfWrite;
    int write(const uint8_t* data, int length) override {
        portOfWrite.push_back(openedPort);
        return MemoryTransport::write(data, length);
    }
};

emu::BusSetup OneUnit() {
    emu::BusSetup s;
    s.units.push_back(emu::UnitSetup{0, 105, "STAGE LEFT", true});
    return s;
}

// The editor (model, banks, link session, engine) on one end of the line,
// the virtual bus on the other, one simulated clock.
struct Rig {
    explicit Rig(const emu::BusSetup& setup)
        : banks(editor), bus(setup), session(editor, editorEnd, timers, prompter, log), engine(session, banks, prompter) {
        log.setKeepLines(true);
        editorEnd.connect(deviceEnd);
        deviceEnd.open(1);
        session.port().setSelectedPort(1);
        engine.setView(&view);
        bus.setLog([this](const std::string& l) { deviceLog.push_back(l); });
    }
    // Finds the unit as the dialog does.
    void Find() {
        session.discovery().ChoosePort(1);
        Run(2000);
        ASSERT_TRUE(engine.deviceChosen());
    }
    // "Return" with "Stay Synchronized", then until what that started is over.
    SyncEngine::CloseOutcome Link() {
        const SyncEngine::CloseOutcome out = engine.DialogClosed(true);
        Finish();
        return out;
    }
    // Moves bytes both ways in 10 ms steps; every message the editor writes
    // is noted with its time.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) {
            bus.serve(deviceEnd, timers.nowMs());
            timers.advance(10);
            while (seen < editorEnd.written.size()) sent.push_back({timers.nowMs(), editorEnd.written[seen++]});
        }
    }
    // Until the run is over (at most `ms`).
    void Finish(int ms = 60000) {
        for (int t = 0; t < ms && engine.active(); t += 100) Run(100);
        Run(200);
    }
    struct Sent {
        int64_t at;
        Bytes bytes;
    };
    // Messages the editor sent with this command (and kind, when >= 0).
    std::vector<Sent> Sent(uint8_t command, int kind = -1) const {
        std::vector<struct Sent> r;
        for (const auto& s : sent)
            if (s.bytes.size() > 7 && s.bytes[6] == command && (kind < 0 || s.bytes[7] == kind)) r.push_back(s);
        return r;
    }
    bool Logged(const std::string& line) const {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }
    bool Asked(const std::string& text) const {
        return std::any_of(prompter.asked.begin(), prompter.asked.end(),
                           [&](const auto& a) { return a.text.find(text) != std::string::npos; });
    }
    Bytes UnitImage(int kind, bool card) { return bus.unit(0).dataSetStore()->image(kind, card); }
    Bytes EditorImage(int kind, int target) {
        TransferRecord rec;
        rec.kind = kind;
        rec.target = target;
        BuildChunk(rec, banks);
        return Bytes(rec.buffer.begin(), rec.buffer.begin() + rec.length);
    }

    Model editor;
    Banks banks;
    NotingTransport editorEnd;
    MemoryTransport deviceEnd;
    SimTimerPort timers;
    ActingPrompter prompter;
    CommLog log{std::string()};
    emu::VirtualBus bus;
    LinkSession session;
    SyncEngine engine;
    ViewRecord view;
    std::vector<struct Sent> sent;
    size_t seen = 0;
    std::vector<std::string> deviceLog;
};

// --- round trips -------------------------------------------------------------

TEST(SyncEngine, PullTakesWhatTheUnitHoldsByteForByte) {
    emu::BusSetup setup = OneUnit();
    setup.cardPresets = CardChunk();
    Rig rig(setup);
    rig.bus.unit(0).model().control(7, ctl::Gain)->value = 123;
    rig.Find();
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, false)), StartResult::Started);
    EXPECT_TRUE(rig.engine.busy());
    rig.Finish();
    ASSERT_EQ(rig.view.ended.size(), 1u);
    EXPECT_TRUE(rig.view.ended[0].ok()) << rig.view.ended[0].message;
    EXPECT_EQ(rig.view.ended[0].received, kDataSetAll);
    EXPECT_TRUE(rig.prompter.asked.empty());
    EXPECT_FALSE(rig.engine.busy());
    EXPECT_EQ(rig.view.busy.back(), false);

    // Every image exactly as the unit holds it, in the run's order.
    ASSERT_EQ(rig.view.images.size(), 3u);
    EXPECT_EQ(rig.view.images[0].first, kDataSetCard);
    EXPECT_EQ(rig.view.images[0].second, rig.UnitImage(kKindPresetBank, true));
    EXPECT_EQ(rig.view.images[1].first, kDataSetInternal);
    EXPECT_EQ(rig.view.images[1].second, rig.UnitImage(kKindPresetBank, false));
    EXPECT_EQ(rig.view.images[2].first, kDataSetCurrent);
    EXPECT_EQ(rig.view.images[2].second, rig.UnitImage(kKindSet, false));
    // ... and taken into the editor's banks and settings.
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 123);
    EXPECT_EQ(rig.EditorImage(kKindPresetBank, kTargetDisk), rig.UnitImage(kKindPresetBank, true));
    EXPECT_EQ(rig.EditorImage(kKindPresetBank, kTargetNoSync), rig.UnitImage(kKindPresetBank, false));
    EXPECT_EQ(rig.banks.PresetName(kBankCard, 3), "CARD3   ");
    // The progress dialog for the data sets of more than five blocks, with
    // their captions and Cancel; closed again at the end.
    std::vector<std::string> expected;
    for (const auto& [bit, image] : rig.view.images)
        if (wire::BlockCount(image.size()) > 5) expected.push_back(bit == kDataSetCard       ? kCaptionCard
                                                                   : bit == kDataSetInternal ? kCaptionInternal
                                                                                             : kCaptionCurrent);
    ASSERT_FALSE(expected.empty()) << "a data set large enough for the dialog";
    EXPECT_EQ(rig.view.shown, expected);
    EXPECT_EQ(rig.view.closed, static_cast<int>(expected.size()));
    for (bool cancel : rig.view.cancelOffered) EXPECT_TRUE(cancel);
    // The card bank was asked for by name, the others by block number.
    EXPECT_EQ(rig.Sent(wire::SYS_EX_SEND_REQUEST).size(), 1u);
    EXPECT_EQ(rig.engine.uploadPhase(), 0);
    EXPECT_EQ(rig.engine.moreSteps(), 0);
}

TEST(SyncEngine, PushMakesTheUnitHoldWhatWasSent) {
    Rig rig(OneUnit());
    rig.Find();
    // Editor side: card presets, changed internal presets and settings.
    for (int n = 0; n < 5; ++n) rig.banks.CopySlot(kSlotsPerBank + n, 0);
    rig.banks.SetPresetName(kBankCard, 2, "MYCARD");
    rig.banks.SetPresetName(kBankInternal, 0, "MINE");
    rig.editor.control(8, ctl::LimThres)->value = 77;
    rig.session.status().freeProcessing = 10;
    std::map<int, Bytes> received;  // by data-set bit
    rig.bus.setOnDataSetReceived([&](int, int kind, bool card, const std::vector<uint8_t>& image, bool accepted) {
        EXPECT_TRUE(accepted);
        received[kind == kKindSet ? kDataSetCurrent : card ? kDataSetCard : kDataSetInternal] = image;
    });
    int64_t okAt = -1;
    rig.log.setSink([&](const std::string& line) {
        if (line == "Ok..") okAt = rig.timers.nowMs();
    });
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, true)), StartResult::Started);
    EXPECT_TRUE(rig.Asked(kOverwriteText));
    rig.Finish();
    ASSERT_EQ(rig.view.ended.size(), 1u);
    EXPECT_TRUE(rig.view.ended[0].ok()) << rig.view.ended[0].message;
    EXPECT_EQ(rig.view.ended[0].sent, kDataSetAll);
    // The unit took exactly the editor's images, each in its place.
    EXPECT_EQ(received[kDataSetCard], rig.EditorImage(kKindPresetBank, kTargetDisk));
    EXPECT_EQ(received[kDataSetInternal], rig.EditorImage(kKindPresetBank, kTargetNoSync));
    EXPECT_EQ(received[kDataSetCurrent], rig.EditorImage(kKindSet, kTargetNoSync));
    emu::DeviceDataSets* unitSets = dynamic_cast<emu::DeviceDataSets*>(rig.bus.unit(0).dataSetStore());
    ASSERT_NE(unitSets, nullptr);
    EXPECT_EQ(unitSets->banks().PresetName(kBankCard, 2), "MYCARD  ");
    EXPECT_EQ(unitSets->banks().PresetName(kBankInternal, 0), "MINE    ");
    EXPECT_EQ(rig.bus.unit(0).model().value(8, ctl::LimThres), 77);
    EXPECT_EQ(rig.log.lines().back(), "Ok..");

    // Card announced by name; then, at F = 10, a pause of 2500 ms after each
    // data set: before the internal bank, before the current settings, and
    // before "Ok..". (Times are those of the 10 ms steps of the line.)
    ASSERT_EQ(rig.Sent(wire::SYS_EX_SEND_NAMED).size(), 1u);
    std::vector<int64_t> gaps;  // before each block 0 that follows another message
    for (size_t i = 1; i < rig.sent.size(); ++i) {
        const Bytes& m = rig.sent[i].bytes;
        if (m[6] == wire::SYS_EX_BLOCK && wire::Decode14(m[11], m[12]) == 0 && rig.sent[i - 1].bytes[6] == wire::SYS_EX_BLOCK)
            gaps.push_back(rig.sent[i].at - rig.sent[i - 1].at);
    }
    gaps.push_back(okAt - rig.sent.back().at);
    ASSERT_EQ(gaps.size(), 3u);
    for (int64_t gap : gaps) {
        EXPECT_GE(gap, 2500);
        EXPECT_LE(gap, 2500 + 20);
    }
    EXPECT_EQ(std::count(rig.log.lines().begin(), rig.log.lines().end(), "Waiting for QSR finished"), 3);
}

// --- block arithmetic of the wire format ----------------------------------

TEST(SyncEngine, SetOf1646BytesGoesAsTwoBlocksOf1000And896) {
    Rig rig(OneUnit());
    rig.Find();
    rig.editor.SetLinkState(LINK_LINKED);
    ASSERT_EQ(rig.engine.SyncToPc(), StartResult::Started);
    rig.Finish();
    const auto blocks = rig.Sent(wire::SYS_EX_BLOCK, kKindSet);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bytes.size(), 1000u + 15u);
    EXPECT_EQ(blocks[1].bytes.size(), 896u + 15u);
    EXPECT_EQ(wire::Decode14(blocks[1].bytes[9], blocks[1].bytes[10]), 2u);
    // A plain send ends at once (no pause), with "Connected thru COM port 1".
    EXPECT_TRUE(rig.Logged("Connected thru COM port 1"));
    EXPECT_FALSE(rig.Logged("Ok.."));
    ASSERT_EQ(rig.view.ended.size(), 1u);
    EXPECT_TRUE(rig.view.ended[0].ok());
    // 1646 bytes show no progress dialog, only the busy cursor, and it comes back.
    EXPECT_TRUE(rig.view.shown.empty());
    EXPECT_GE(rig.view.cursorOn, 1);
    EXPECT_EQ(rig.view.cursorOn, rig.view.cursorOff);
}

TEST(SyncEngine, FirmwareGoesBlockByBlockAndEndsWithRestart) {
    struct Case {
        size_t size;
        std::vector<int> percents;
        bool dialog;
    } cases[] = {
        {2000, {34, 67, 100}, false},  // 2296 packed bytes: three blocks
        {7000, {12, 23, 34, 45, 56, 67, 78, 89, 100}, true},  // 8008 packed bytes: nine blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Rig rig(OneUnit());
        std::vector<uint8_t> got;
        rig.bus.setOnDataSetReceived([&](int, int kind, bool, const std::vector<uint8_t>& image, bool) {
            if (kind == wire::kKindFirmware) got = image;
        });
        rig.Find();
        rig.editor.SetLinkState(LINK_LINKED);
        Bytes image(c.size);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
        ASSERT_EQ(rig.engine.SendFirmware(image, "/tmp/update.BIN"), StartResult::Started);
        rig.Finish();
        EXPECT_EQ(got, image);
        EXPECT_EQ(rig.view.percents, c.percents);
        EXPECT_EQ(rig.view.shown.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(rig.view.shown[0], kCaptionFirmware);
            EXPECT_FALSE(rig.view.cancelOffered[0]) << "no Cancel during an update";
        }
        ASSERT_EQ(rig.prompter.asked.size(), 1u);
        EXPECT_EQ(rig.prompter.asked[0].text, kRestartText);
        EXPECT_EQ(rig.editor.linkState(), 0);
        ASSERT_EQ(rig.view.ended.size(), 1u);
        EXPECT_TRUE(rig.view.ended[0].ok());
        EXPECT_TRUE(rig.view.ended[0].firmware);
        const auto last = rig.Sent(wire::SYS_EX_BLOCK, kKindFirmware).back();
        EXPECT_EQ(last.bytes.size() - 15, c.size == 7000 ? 8u : 296u);
    }
}

TEST(SyncEngine, FirmwareIsCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        size_t size;
        StartResult result;
        const char* text;
    } cases[] = {
        {"update.txt", 100, StartResult::Refused, "File has Illegal data"},
        {"update.bin.bak", 100, StartResult::Refused, "File has Illegal data"},
        // Nothing to send (before: "No File Loaded", the text for a load).
        {"empty.bin", 0, StartResult::Refused, "No File to Send"},
        // 16384 blocks do not fit in the 14-bit block count.
        {"huge.bin", 14335119, StartResult::Refused, "File has Illegal data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(OneUnit());
        rig.Find();
        const size_t before = rig.editorEnd.written.size();
        EXPECT_EQ(rig.engine.SendFirmware(Bytes(c.size, 1), c.name), c.result);
        EXPECT_EQ(rig.editorEnd.written.size(), before);
        EXPECT_TRUE(rig.Asked(c.text));
        EXPECT_FALSE(rig.engine.active());
    }
    EXPECT_EQ(wire::BlockCount(14335118), 16383u) << "the largest image that fits";
    EXPECT_EQ(wire::BlockCount(14335119), 16384u);
}

// --- faults of the unit --------------------------------------------------------

TEST(SyncEngine, RunsGetThroughOrEndCleanlyWithAFaultyUnit) {
    enum Fault { BadChecksum, NoCard, Silent, Stall, BadChecksumAlways, Garbage, WrongKind, WrongCount, RequestKind };
    struct Case {
        const char* name;
        Fault fault;
        bool toDevice;
        int dataSets;
        SyncResult::Outcome outcome;
        int moved;       // data sets received or sent
        const char* asked;  // a question that must have been asked ("" = none)
    } cases[] = {
        {"bad checksum, pull all", BadChecksum, false, kDataSetAll, SyncResult::Outcome::Ok, kDataSetAll, ""},
        {"no card, pull all", NoCard, false, kDataSetAll, SyncResult::Outcome::Ok, 6, kNoCardText},
        // A unit that never asks for the card presets offered took nothing:
        // no success, and the run stops (before, "No Card Presets Found" and
        // the run went on).
        {"no card, push all", NoCard, true, kDataSetAll, SyncResult::Outcome::Timeout, 0,
         "No response from STAGE LEFT !!\nCheck connection."},
        {"no card, pull card only", NoCard, false, kDataSetCard, SyncResult::Outcome::Ok, 0, kNoCardText},
        {"silent, pull current", Silent, false, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         "No response from STAGE LEFT !!\nCheck connection."},
        {"silent, push current", Silent, true, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         kSendingNotCompletedText},
        {"stall, pull internal", Stall, false, kDataSetInternal, SyncResult::Outcome::Timeout, 0, "No response from"},
        {"stall, push current", Stall, true, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         kSendingNotCompletedText},
        {"bad checksum every time, pull current", BadChecksumAlways, false, kDataSetCurrent,
         SyncResult::Outcome::Error, 0, "File has Illegal data"},
        {"garbage between messages, pull all", Garbage, false, kDataSetAll, SyncResult::Outcome::Ok, kDataSetAll, ""},
        {"garbage between messages, push all", Garbage, true, kDataSetAll, SyncResult::Outcome::Ok, kDataSetAll, ""},
        // The unit answered, with data of another kind: illegal data (before,
        // the run waited for the time-out).
        {"blocks of another kind, pull internal", WrongKind, false, kDataSetInternal, SyncResult::Outcome::Error, 0,
         "File has Illegal data"},
        {"blocks of another kind, pull card", WrongKind, false, kDataSetCard, SyncResult::Outcome::Error, 0,
         "File has Illegal data"},
        {"block requests of another kind, push current", RequestKind, true, kDataSetCurrent,
         SyncResult::Outcome::Error, 0, "File has Illegal data"},
        {"blocks with another count, pull internal", WrongCount, false, kDataSetInternal,
         SyncResult::Outcome::Timeout, 0, "No response from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::BusSetup setup = OneUnit();
        setup.cardPresets = CardChunk();
        setup.faults.badChecksum = c.fault == BadChecksum;
        setup.faults.noCard = c.fault == NoCard;
        setup.faults.badChecksumAlways = c.fault == BadChecksumAlways;
        setup.faults.garbageBetween = c.fault == Garbage;
        setup.faults.wrongBlock = c.fault == WrongKind     ? emu::Faults::BlockFault::Kind
                                  : c.fault == WrongCount  ? emu::Faults::BlockFault::Count
                                  : c.fault == RequestKind ? emu::Faults::BlockFault::RequestKind
                                                           : emu::Faults::BlockFault::None;
        Rig rig(setup);
        rig.Find();
        // The search is answered; the fault starts with the transfer.
        if (c.fault == Silent) rig.bus.unit(0).faults().silent = true;
        if (c.fault == Stall) rig.bus.unit(0).faults().stallAfterBlocks = rig.bus.unit(0).blocksMoved() + 1;
        rig.session.status().freeProcessing = 20;
        ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(c.dataSets, c.toDevice)), StartResult::Started);
        rig.Finish();
        ASSERT_EQ(rig.view.ended.size(), 1u);
        const SyncResult& r = rig.view.ended[0];
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        EXPECT_EQ(c.toDevice ? r.sent : r.received, c.moved);
        if (*c.asked) {
            EXPECT_TRUE(rig.Asked(c.asked));
        }
        if (c.fault == NoCard) {
            EXPECT_EQ(r.noCard, c.toDevice ? 0 : kDataSetCard);
        }
        if (c.fault == Stall) {
            EXPECT_TRUE(rig.Logged("  Receiving file") || !rig.Sent(wire::SYS_EX_BLOCK).empty());
            EXPECT_EQ(rig.bus.unit(0).blocksMoved(), rig.bus.unit(0).faults().stallAfterBlocks) << "stalled mid-way";
        }
        if (c.fault == BadChecksum) {
            EXPECT_TRUE(std::any_of(rig.log.lines().begin(), rig.log.lines().end(), [](const std::string& l) {
                return l.find("Checksum error") != std::string::npos;
            }));
            // A bad card block 0 is asked for again by name (block 0 of kind 0
            // by number would be the internal bank).
            EXPECT_EQ(rig.Sent(wire::SYS_EX_SEND_REQUEST).size(), 2u);
            for (const auto& s : rig.Sent(wire::SYS_EX_BLOCK_REQUEST, kKindPresetBank))
                EXPECT_FALSE(s.at < rig.Sent(wire::SYS_EX_SEND_REQUEST)[1].at &&
                             wire::Decode14(s.bytes[8], s.bytes[9]) == 0);
            EXPECT_EQ(rig.view.images[0].second, rig.UnitImage(kKindPresetBank, true));
        }
        // Whatever happened, the run is in its end state.
        EXPECT_FALSE(rig.engine.active());
        EXPECT_FALSE(rig.engine.busy());
        EXPECT_EQ(rig.engine.uploadPhase(), 0);
        EXPECT_EQ(rig.engine.downloadPhase(), 0);
        EXPECT_EQ(rig.engine.moreSteps(), 0);
        EXPECT_FALSE(rig.session.DialogTimersRunning() && !rig.session.vuTimer().isActive());
        EXPECT_EQ(rig.view.busy.back(), false);
        // A push never turns into a pull: no request for the unit's data sets.
        if (c.toDevice) {
            EXPECT_TRUE(rig.Sent(wire::SYS_EX_SEND_REQUEST).empty());
            EXPECT_TRUE(rig.Sent(wire::SYS_EX_BLOCK_REQUEST).empty());
        }
        if (c.fault == BadChecksumAlways) {
            EXPECT_EQ(std::count_if(rig.log.lines().begin(), rig.log.lines().end(),
                                    [](const std::string& l) { return l.find("Checksum error") != std::string::npos; }),
                      SyncEngine::kMaxRetriesPerBlock + 1)
                << "each block asked for again a limited number of times";
        }
        if (c.fault == Garbage) {
            EXPECT_TRUE(rig.Logged("Comm Error: Sys start recursive")) << "the noise reached the editor";
        }
        // Nothing half-received was taken: the editor's settings are its own.
        if (!c.toDevice && r.outcome != SyncResult::Outcome::Ok) {
            EXPECT_EQ(rig.EditorImage(kKindSet, kTargetNoSync), Rig(OneUnit()).EditorImage(kKindSet, kTargetNoSync));
        }
        // The unit recovers: the next run goes through. (Asked again soon
        // after, the unit would resume the data set it was sending.)
        rig.bus.unit(0).faults() = emu::Faults{};
        rig.Run(6000);
        rig.view.ended.clear();
        rig.bus.unit(0).model().control(7, ctl::Gain)->value = 77;
        ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        rig.Finish();
        ASSERT_EQ(rig.view.ended.size(), 1u);
        EXPECT_TRUE(rig.view.ended[0].ok()) << rig.view.ended[0].message;
        EXPECT_EQ(rig.editor.value(7, ctl::Gain), 77);
    }
}

// A data set that arrives but cannot be read does not end the pull: the
// others are taken, and the error is told once the run is over.
TEST(SyncEngine, ADamagedDataSetIsReportedAfterTheOthersArrived) {
    emu::BusSetup setup = OneUnit();
    setup.cardPresets = CardChunk();
    setup.faults.damagedCard = true;
    Rig rig(setup);
    rig.Find();
    rig.bus.unit(0).model().control(7, ctl::Gain)->value = 123;
    // The card bank without its revision (which follows what was read).
    auto cardBank = [&] {
        Bytes b = rig.EditorImage(kKindPresetBank, kTargetDisk);
        b[6] = b[7] = 0;
        return b;
    };
    const Bytes cardBefore = cardBank();
    size_t askedWhenLastArrived = 99;
    rig.bus.setLog([&](const std::string& line) {
        if (line.find("kind 1") != std::string::npos) askedWhenLastArrived = rig.prompter.asked.size();
    });
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, false)), StartResult::Started);
    rig.Finish();
    ASSERT_EQ(rig.view.ended.size(), 1u);
    const SyncResult& r = rig.view.ended[0];
    EXPECT_EQ(r.outcome, SyncResult::Outcome::Error);
    EXPECT_EQ(r.message, "File has Illegal data");
    EXPECT_EQ(r.failed, kDataSetCard);
    EXPECT_EQ(r.received, kDataSetInternal | kDataSetCurrent);
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 123) << "the current settings came after the bad card bank";
    EXPECT_EQ(cardBank(), cardBefore) << "the editor's card bank is untouched";
    ASSERT_EQ(rig.prompter.asked.size(), 1u);
    EXPECT_EQ(askedWhenLastArrived, 0u) << "the error is told after the run, not in its middle";
    EXPECT_EQ(rig.prompter.asked[0].text, "Card Presets\nFile error:      \n\nFile has Illegal data");
    EXPECT_FALSE(rig.engine.busy());
}

TEST(SyncEngine, LockedUnitIsNotWrittenTo) {
    emu::BusSetup setup = OneUnit();
    setup.lock = emu::LockMode::Page;
    Rig rig(setup);
    rig.Find();
    rig.session.RequestStatus();
    rig.Run(200);
    ASSERT_NE(rig.editor.DeviceLock, 0);
    rig.editor.SetLinkState(LINK_LINKED);
    const size_t before = rig.editorEnd.written.size();
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, true)), StartResult::Locked);
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::StoreDialogRun(kDataSetCurrent)), StartResult::Locked);
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::Locked);
    EXPECT_EQ(rig.editorEnd.written.size(), before);
    ASSERT_EQ(rig.prompter.asked.size(), 3u);
    // The name as the unit reports it: 16 bytes, blank-padded.
    EXPECT_EQ(rig.prompter.asked[0].text, "STAGE LEFT\n\nis locked !");
    EXPECT_FALSE(rig.engine.busy());
    // Pulling from a locked unit is fine.
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
    rig.Finish();
    EXPECT_TRUE(rig.view.ended.back().ok());
}

TEST(SyncEngine, OverwriteQuestionOnlyForPresetsFromTheButton) {
    struct Case {
        SyncEngine::RunRequest request;
        bool asked;
    } cases[] = {
        {SyncEngine::ButtonRun(kDataSetCurrent, true), false},
        {SyncEngine::ButtonRun(kDataSetInternal, true), true},
        {SyncEngine::ButtonRun(kDataSetCard | kDataSetCurrent, true), true},
        {SyncEngine::StoreDialogRun(kDataSetInternal), false},
        {SyncEngine::ButtonRun(kDataSetAll, false), false},
    };
    for (const Case& c : cases) {
        Rig rig(OneUnit());
        rig.Find();
        rig.prompter.answers = {Button::Cancel};
        const StartResult r = rig.engine.StartRun(c.request);
        EXPECT_EQ(rig.Asked(kOverwriteText), c.asked);
        EXPECT_EQ(r, c.asked ? StartResult::Declined : StartResult::Started);
        if (c.asked) {
            EXPECT_FALSE(rig.engine.busy());
        }
    }
}

// Only the current settings: no question, the set goes out at once, one
// pause, then "Ok..".
TEST(SyncEngine, CurrentSetOnlyToTheUnitEndsWithOneWaitAndOk) {
    Rig rig(OneUnit());
    rig.Find();
    rig.session.status().freeProcessing = 0;
    const int64_t start = rig.timers.nowMs();
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, true)), StartResult::Started);
    EXPECT_TRUE(rig.prompter.asked.empty());
    ASSERT_FALSE(rig.Sent(wire::SYS_EX_BLOCK, kKindSet).empty() && rig.editorEnd.written.back()[6] != wire::SYS_EX_BLOCK);
    rig.Finish();
    EXPECT_EQ(std::count(rig.log.lines().begin(), rig.log.lines().end(), "Waiting for QSR finished"), 1);
    EXPECT_EQ(rig.log.lines().back(), "Ok..");
    EXPECT_GE(rig.timers.nowMs() - start, 4500);  // F = 0: 4500 ms pause
    EXPECT_TRUE(rig.view.ended.back().ok());
}

// The command line's restore: images given as files are checked before the
// first byte leaves, then sent as they are.
TEST(SyncEngine, GivenImagesAreCheckedThenSentUnchanged) {
    const Bytes card = CardChunk();
    Bytes set;
    {
        Model m;
        Banks b(m);
        m.control(7, ctl::Gain)->value = 201;
        TransferRecord rec;
        rec.kind = kKindSet;
        rec.target = kTargetNoSync;
        BuildChunk(rec, b);
        set.assign(rec.buffer.begin(), rec.buffer.begin() + rec.length);
    }
    Bytes damaged = set;
    damaged[damaged.size() - 1] ^= 0x01;  // end marker
    Bytes setWithJunk = set;
    for (char ch : std::string("JUNKJUNK")) setWithJunk.push_back(static_cast<uint8_t>(ch));
    Bytes cardWithBytes = card;
    for (int i = 0; i < 100; ++i) cardWithBytes.push_back(static_cast<uint8_t>(i * 37 + 11));
    const struct {
        const char* name;
        std::map<int, Bytes> images;
        bool accepted;
    } cases[] = {
        {"card and set", {{kDataSetCard, card}, {kDataSetCurrent, set}}, true},
        {"a damaged set", {{kDataSetCard, card}, {kDataSetCurrent, damaged}}, false},
        {"a set where the card bank belongs", {{kDataSetCard, set}, {kDataSetCurrent, set}}, false},
        {"an empty image", {{kDataSetCard, Bytes{}}, {kDataSetCurrent, set}}, false},
        // Bytes after the chunk: not what a set or bank file holds.
        {"a set followed by JUNKJUNK", {{kDataSetCard, card}, {kDataSetCurrent, setWithJunk}}, false},
        {"a bank followed by 100 bytes", {{kDataSetCard, cardWithBytes}, {kDataSetCurrent, set}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(OneUnit());
        std::map<int, Bytes> received;
        rig.bus.setOnDataSetReceived([&](int, int kind, bool isCard, const std::vector<uint8_t>& image, bool) {
            received[kind == kKindSet ? kDataSetCurrent : isCard ? kDataSetCard : kDataSetInternal] = image;
        });
        rig.Find();
        SyncEngine::RunRequest req = SyncEngine::StoreDialogRun(kDataSetCard | kDataSetCurrent);
        req.images = c.images;
        const size_t before = rig.editorEnd.written.size();
        const StartResult r = rig.engine.StartRun(req);
        if (!c.accepted) {
            EXPECT_EQ(r, StartResult::Refused);
            EXPECT_EQ(rig.editorEnd.written.size(), before) << "nothing sent";
            EXPECT_TRUE(rig.Asked("File has Illegal data"));
            EXPECT_FALSE(rig.engine.active());
            continue;
        }
        ASSERT_EQ(r, StartResult::Started);
        rig.Finish();
        ASSERT_EQ(rig.view.ended.size(), 1u);
        EXPECT_TRUE(rig.view.ended[0].ok());
        EXPECT_EQ(received[kDataSetCard], card);
        EXPECT_EQ(received[kDataSetCurrent], set);
        EXPECT_EQ(rig.bus.unit(0).model().value(7, ctl::Gain), 201);
        EXPECT_EQ(rig.editor.value(7, ctl::Gain), 150) << "the editor's own settings are untouched";
    }
}

// Edits sent while linked land in the unit's current settings, so a later
// pull shows them.
TEST(SyncEngine, EditsSentWhileLinkedShowInALaterPull) {
    Rig rig(OneUnit());
    rig.Find();
    rig.Link();
    ASSERT_EQ(rig.editor.linkState(), LINK_LINKED);
    rig.editor.control(7, ctl::Gain)->SetFromView(61);
    rig.session.MainTick(true, false);
    rig.Run(100);
    EXPECT_EQ(rig.bus.unit(0).model().value(7, ctl::Gain), 61);
    rig.editor.control(7, ctl::Gain)->value = 150;  // forget it on this side
    ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
    rig.Finish();
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 61);
}

// A pull never changes what the unit plays: settings the editor would settle
// otherwise when loading a file (stereo partners that disagree, a band
// selection beyond the bands in use) are kept exactly as the unit sent them,
// and nothing goes back - after a quick pull while linked and after a pull in
// the connection dialog. (Before, the settled values were sent to the unit:
// output 6's gain followed output 3's.)
TEST(SyncEngine, APulledSetIsKeptAsTheUnitSentItAndNothingGoesBack) {
    for (const bool inDialog : {false, true}) {
        SCOPED_TRACE(inDialog ? "pull in the dialog" : "quick pull while linked");
        Rig rig(OneUnit());
        Model& unit = rig.bus.unit(0).model();
        rig.Find();
        rig.Link();
        // Three bands in use, band 6 selected; output 3 and its partner
        // output 6 apart.
        unit.output(0).control(ctl::LastBand).value = 2;
        unit.output(0).control(ctl::SelBand).value = 6;
        unit.output(2).control(ctl::Gain).value = 44;
        unit.output(5).control(ctl::Gain).value = 150;
        ASSERT_NE(rig.editor.output(2).control(ctl::Gain).partner1, nullptr) << "outputs 3 and 6 are partners";
        std::map<std::pair<int, int>, int> before;
        for (int modix = 0; modix < kModuleCount; ++modix)
            for (int mcix = 1; mcix < unit.module(modix)->count; ++mcix) before[{modix, mcix}] = unit.value(modix, mcix);
        if (inDialog) {
            rig.engine.DialogOpened();
            ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        } else {
            ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
        }
        rig.Finish();
        ASSERT_TRUE(rig.view.ended.back().ok());
        if (inDialog) rig.Link();
        EXPECT_FALSE(rig.editor.HasSend()) << "nothing queued for the unit";
        const size_t paramsBefore = rig.Sent(wire::SYS_EX_PARAMS).size();
        for (int i = 0; i < 3; ++i) {
            rig.session.MainTick(true, false);
            rig.Run(200);
        }
        EXPECT_EQ(rig.Sent(wire::SYS_EX_PARAMS).size(), paramsBefore) << "no parameter message";
        for (int modix = 0; modix < kModuleCount; ++modix)
            for (int mcix = 1; mcix < rig.editor.module(modix)->count; ++mcix) {
                const ModuleControl& c = rig.editor.module(modix)->control(mcix);
                if (!(c.flags & CF_SEND)) continue;
                EXPECT_EQ(unit.value(modix, mcix), (before[{modix, mcix}])) << "unit changed " << modix << ":" << mcix;
                EXPECT_EQ(c.value, unit.value(modix, mcix)) << modix << ":" << mcix;
            }
        EXPECT_EQ(rig.editor.output(0).value(ctl::SelBand), 6);
        EXPECT_EQ(rig.editor.output(5).value(ctl::Gain), 150);
        // The link rules act on the user's edits again: output 3 takes its
        // partner along, and both go to the unit.
        rig.editor.output(2).control(ctl::Gain).SetFromView(60);
        rig.editor.ProcessChanges();
        rig.session.MainTick(true, false);
        rig.Run(200);
        EXPECT_EQ(unit.output(2).value(ctl::Gain), 60);
        EXPECT_EQ(unit.output(5).value(ctl::Gain), 60);
    }
}

// A pull aside (the backup of every unit) hands over each data set as the
// unit sent it and leaves the editor's settings and banks alone; a block that
// arrives late from a pull cancelled before is no answer to the next pull.
TEST(SyncEngine, PullAsideLeavesTheEditorAndALateBlockIsNoAnswer) {
    emu::BusSetup setup = OneUnit();
    setup.cardPresets = CardChunk();
    Rig rig(setup);
    rig.Find();
    Model& unit = rig.bus.unit(0).model();
    unit.output(2).control(ctl::Gain).value = 44;
    const int editorGain = rig.editor.output(2).value(ctl::Gain);
    ASSERT_NE(editorGain, 44);

    std::map<int, Bytes> images;
    SyncEngine::RunRequest request = SyncEngine::ToPcRun(kDataSetAll);
    request.aside = [&](int dataSet, const std::vector<uint8_t>& image) { images[dataSet] = image; };
    ASSERT_EQ(rig.engine.StartRun(request), StartResult::Started);
    rig.Finish();
    ASSERT_TRUE(rig.view.ended.back().ok());
    EXPECT_TRUE(rig.view.ended.back().aside);
    EXPECT_EQ(rig.view.ended.back().received, kDataSetAll);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[kDataSetCurrent], rig.UnitImage(wire::kKindSet, false));
    EXPECT_EQ(images[kDataSetCard], rig.UnitImage(wire::kKindPresets, true));
    EXPECT_EQ(rig.editor.output(2).value(ctl::Gain), editorGain) << "the editor's settings stay";
    EXPECT_TRUE(rig.banks.slot(kBankCard, 0).empty) << "the editor's card bank stays";

    // Cancelled after the first card block: the request for the next block
    // is out, and its answer comes while the next pull waits.
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ToPcRun(kDataSetCard)), StartResult::Started);
    for (int t = 0; t < 5000 && rig.engine.receiveRecord().blockNumber == 0; t += 10) rig.Run(10);
    ASSERT_GT(rig.engine.receiveRecord().blockNumber, 0);
    rig.engine.CancelTransfer();
    ASSERT_EQ(rig.engine.StartRun(SyncEngine::ToPcRun(kDataSetCurrent)), StartResult::Started);
    rig.Finish();
    EXPECT_TRUE(rig.view.ended.back().ok()) << rig.view.ended.back().message;
    EXPECT_EQ(rig.view.ended.back().received, kDataSetCurrent);
    EXPECT_EQ(rig.editor.output(2).value(ctl::Gain), 44);
}

// The unit's knobs turn while its current settings move: a pulled image is
// older than the knob reports that follow it, and a pushed image replaces
// what the unit reported meanwhile. Either way both sides end up equal.
TEST(SyncEngine, KnobsTurnedWhileTheSettingsMoveEndUpOnBothSides) {
    for (const bool push : {false, true}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(push ? "push" : "pull") + ", seed " + std::to_string(seed));
            emu::BusSetup setup = OneUnit();
            setup.seed = seed;
            Rig rig(setup);
            rig.Find();
            rig.Link();
            rig.bus.unit(0).setWiggle(10, rig.timers.nowMs());  // a knob every 10 ms
            ASSERT_EQ(push ? rig.engine.SyncToPc() : rig.engine.SyncToQSR(), StartResult::Started);
            while (rig.engine.active()) rig.Run(10);
            rig.bus.unit(0).setWiggle(0, rig.timers.nowMs());
            ASSERT_TRUE(rig.view.ended.back().ok());
            for (int i = 0; i < 5; ++i) {
                rig.session.MainTick(true, false);
                rig.Run(300);
            }
            const Model& unit = rig.bus.unit(0).model();
            for (int modix = 0; modix < kModuleCount; ++modix)
                for (int mcix = 1; mcix < rig.editor.module(modix)->count; ++mcix) {
                    const ModuleControl& c = rig.editor.module(modix)->control(mcix);
                    if (c.flags & CF_SEND) {
                        EXPECT_EQ(unit.value(modix, mcix), c.value) << modix << ":" << mcix;
                    }
                }
        }
    }
}

// --- Cancel ------------------------------------------------------------------

TEST(SyncEngine, CancelAtEveryStageEndsTheRunAndSilencesTheEditor) {
    using Stage = std::function<bool(Rig&)>;
    struct Case {
        const char* name;
        bool toDevice;
        Stage reached;  // Cancel once this holds
    } cases[] = {
        {"pull, waiting for the card bank", false, [](Rig&) { return true; }},
        {"pull, in the middle of the internal bank", false,
         [](Rig& r) { return r.engine.uploadPhase() == kDataSetInternal && r.engine.receiveRecord().blockNumber >= 1; }},
        {"pull, in the middle of the current settings", false,
         [](Rig& r) { return r.engine.uploadPhase() == kDataSetCurrent && r.engine.receiveRecord().blockNumber == 1; }},
        {"push, waiting for the send request", true, [](Rig&) { return true; }},
        {"push, during a pause between data sets", true, [](Rig& r) { return r.session.sendTimer().isActive(); }},
        {"push, in the middle of the current settings", true,
         [](Rig& r) { return r.engine.downloadPhase() == kDataSetCurrent && r.session.downloadTimer().isActive(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::BusSetup setup = OneUnit();
        setup.cardPresets = CardChunk();
        Rig rig(setup);
        rig.Find();
        rig.session.status().freeProcessing = 20;  // 500 ms pauses
        ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, c.toDevice)), StartResult::Started);
        for (int t = 0; t < 20000 && !c.reached(rig); t += 10) rig.Run(10);
        ASSERT_TRUE(c.reached(rig));
        ASSERT_TRUE(rig.engine.active());
        rig.engine.CancelTransfer();
        EXPECT_FALSE(rig.engine.active());
        EXPECT_FALSE(rig.engine.busy());
        EXPECT_TRUE(rig.engine.sendingCancelled());
        EXPECT_TRUE(rig.engine.receivingCancelled());
        EXPECT_TRUE(rig.engine.receiveRecord().buffer.empty());
        EXPECT_TRUE(rig.Logged("Connected thru COM port 1"));
        ASSERT_EQ(rig.view.ended.size(), 1u);
        EXPECT_EQ(rig.view.ended[0].outcome, SyncResult::Outcome::Cancelled);
        // The unit's late answers are ignored: nothing more leaves, nothing is asked.
        const size_t written = rig.editorEnd.written.size();
        rig.Run(12000);
        EXPECT_EQ(rig.editorEnd.written.size(), written);
        EXPECT_TRUE(rig.prompter.asked.size() <= (c.toDevice ? 1u : 0u));  // only the overwrite question
        EXPECT_EQ(rig.view.ended.size(), 1u);
    }
}

// --- one run at a time ----------------------------------------------------------

TEST(SyncEngine, RequestsDuringARunAreCoalescedQueuedOrRefused) {
    Rig rig(OneUnit());
    rig.Find();
    rig.editor.SetLinkState(LINK_LINKED);
    ASSERT_EQ(rig.engine.SyncToPc(), StartResult::Started);
    EXPECT_TRUE(rig.engine.connectMustWait());
    // Recall, mutes, input names... each asks to send the current settings.
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::Coalesced);
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::Coalesced);
    EXPECT_TRUE(rig.engine.syncToPcPending());
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::StoreDialogRun(kDataSetCurrent)), StartResult::Busy);
    EXPECT_EQ(rig.engine.SendFirmware(Bytes(10, 1), "x.bin"), StartResult::Busy);
    // The image being pulled by the unit is not rebuilt meanwhile.
    rig.editor.control(5, ctl::Gain)->value = 99;
    rig.Finish();
    const auto blocks = rig.Sent(wire::SYS_EX_BLOCK, kKindSet);
    ASSERT_EQ(blocks.size(), 4u) << "the first set, then exactly one more";
    EXPECT_EQ(rig.view.ended.size(), 2u);
    EXPECT_FALSE(rig.engine.syncToPcPending());
    EXPECT_EQ(rig.bus.unit(0).model().value(5, ctl::Gain), 99) << "the coalesced send carried the later edit";

    // A pull asked for during a push runs after it.
    ASSERT_EQ(rig.engine.SyncToPc(), StartResult::Started);
    EXPECT_EQ(rig.engine.SyncToQSR(), StartResult::Queued);
    rig.Finish();
    EXPECT_EQ(rig.view.ended.size(), 4u);
    EXPECT_EQ(rig.view.ended.back().received, kDataSetCurrent);
}

TEST(SyncEngine, QuickSynchronisationNeedsTheLink) {
    Rig rig(OneUnit());
    rig.Find();
    EXPECT_EQ(rig.engine.SyncToQSR(), StartResult::NotLinked);
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::NotLinked);
    rig.bus.unit(0).model().control(7, ctl::Gain)->value = 44;
    rig.editor.SetLinkState(LINK_LINKED);
    ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
    rig.Finish();
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 44);
    // What came from the unit is not sent back, and output 6, output 3's
    // stereo partner, keeps the unit's value (before, the editor made it
    // equal to output 3 and queued it).
    EXPECT_EQ(rig.editor.SendCount(), 0);
    EXPECT_EQ(rig.editor.value(10, ctl::Gain), 150);
}

// --- link mode ---------------------------------------------------------------

TEST(SyncEngine, ClosingTheDialogLinksOrReleasesTheUnit) {
    Rig rig(OneUnit());
    rig.Find();
    auto linkModes = [&] { return rig.Sent(wire::SYS_EX_LINK_MODE); };
    struct Step {
        bool stay;
        std::vector<uint8_t> sentNibbles;  // what this close sends (empty: nothing)
        bool linked;
    } steps[] = {
        {true, {0x04, 0x00}, true},
        // Reopened: the unit may have been restarted or replaced meanwhile,
        // so link mode is said again (before, nothing was sent).
        {true, {0x04, 0x00}, true},
        {false, {0x00, 0x00}, false},  // really released
        {false, {}, false},            // again: nothing
        {true, {0x04, 0x00}, true},
    };
    for (const Step& s : steps) {
        rig.engine.DialogOpened();
        EXPECT_EQ(rig.editor.linkState(), 0);
        const size_t before = linkModes().size();
        const auto out = rig.engine.DialogClosed(s.stay);
        rig.Finish();
        const auto after = linkModes();
        if (s.sentNibbles.empty()) {
            EXPECT_EQ(after.size(), before);
        } else {
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back().bytes[7], s.sentNibbles[0]);
            EXPECT_EQ(after.back().bytes[8], s.sentNibbles[1]);
        }
        EXPECT_EQ(out.linked, s.linked);
        EXPECT_EQ(rig.engine.unitInLinkMode(), s.linked);
        EXPECT_EQ(rig.bus.unit(0).linked(), s.linked);
        EXPECT_EQ(rig.session.discovery().last(), rig.session.current());
        EXPECT_EQ(out.caption, s.linked ? "QSR4800 Remote: Connected To STAGE LEFT" : kStandAloneCaption);
        if (!s.linked) {
            EXPECT_FALSE(rig.session.port().isOpen());
        }
    }
}

// Closing without reopening, while linked: nothing more is said.
TEST(SyncEngine, ClosingAgainWhileLinkedSendsNothing) {
    Rig rig(OneUnit());
    rig.Find();
    rig.engine.DialogOpened();
    rig.Link();
    const size_t before = rig.Sent(wire::SYS_EX_LINK_MODE).size();
    rig.Link();
    EXPECT_EQ(rig.Sent(wire::SYS_EX_LINK_MODE).size(), before);
    EXPECT_TRUE(rig.bus.unit(0).linked());
}

// Another unit, or the same unit on another port: the unit linked before is
// released on its own port, then the one chosen now is linked.
TEST(SyncEngine, ChoosingAnotherUnitOrPortReleasesTheUnitLinkedBefore) {
    emu::BusSetup setup = OneUnit();
    setup.units.push_back(emu::UnitSetup{1, 105, "STAGE RIGHT", true});
    Rig rig(setup);
    rig.Find();
    auto entryOf = [&](int number) {
        const auto& e = rig.session.discovery().entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].record.deviceNumber == number) return static_cast<int>(i);
        return -1;
    };
    struct Step {
        const char* name;
        int port;    // the port searched
        int number;  // the unit chosen
        bool stay;
        std::vector<std::array<int, 3>> said;  // {port, number, 0x04 or 0x00} in order
    } steps[] = {
        {"unit 1 on port 1", 1, 0, true, {{1, 0, 0x04}}},
        {"unit 2 on port 1", 1, 1, true, {{1, 0, 0x00}, {1, 1, 0x04}}},
        {"unit 2 on port 2", 2, 1, true, {{1, 1, 0x00}, {2, 1, 0x04}}},
        {"stand-alone", 2, 1, false, {{2, 1, 0x00}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        rig.engine.DialogOpened();
        rig.session.discovery().ChoosePort(s.port);
        rig.Run(2000);
        ASSERT_GE(entryOf(s.number), 0);
        rig.session.discovery().Select(entryOf(s.number));
        const size_t from = rig.editorEnd.written.size();
        rig.engine.DialogClosed(s.stay);
        std::vector<std::array<int, 3>> said;
        for (size_t i = from; i < rig.editorEnd.written.size(); ++i) {
            const Bytes& m = rig.editorEnd.written[i];
            if (m.size() > 8 && m[6] == wire::SYS_EX_LINK_MODE)
                said.push_back({rig.editorEnd.portOfWrite[i], m[4], m[7]});
        }
        EXPECT_EQ(said, s.said);
        rig.Finish();
        EXPECT_EQ(rig.bus.unit(0).linked(), s.stay && s.number == 0);
        EXPECT_EQ(rig.bus.unit(1).linked(), s.stay && s.number == 1);
        EXPECT_EQ(rig.engine.unitInLinkMode(), s.stay);
        if (s.stay) {
            EXPECT_EQ(rig.session.port().openedPort(), s.port);
        }
    }
}

// The linked unit renumbered in the dialog is the same unit under its new
// number: closing speaks to it there (a release to the old number would
// reach nobody, or another unit, and leave it in link mode), and its
// settings are still known to be the editor's.
TEST(SyncEngine, RenumberedLinkedUnitIsFollowedToItsNewNumber) {
    const struct {
        const char* name;
        bool stay;
        std::vector<std::array<int, 3>> said;  // {port, number, 0x04 or 0x00} in order
    } cases[] = {
        {"stay synchronized", true, {{1, 3, 0x04}}},
        {"stand-alone", false, {{1, 3, 0x00}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu::BusSetup setup = OneUnit();
        setup.units.push_back(emu::UnitSetup{1, 105, "STAGE RIGHT", true});
        Rig rig(setup);
        rig.Find();
        ASSERT_EQ(rig.session.current().deviceNumber, 0);
        rig.engine.DialogOpened();
        rig.Link();
        ASSERT_TRUE(rig.bus.unit(0).linked());

        rig.engine.DialogOpened();
        rig.session.discovery().ChangeDeviceNumber(3);
        rig.Run(200);
        ASSERT_EQ(rig.bus.unit(0).deviceNr(), 3);
        const size_t from = rig.editorEnd.written.size();
        const size_t requestsBefore = rig.Sent(wire::SYS_EX_BLOCK_REQUEST).size();
        const auto out = rig.engine.DialogClosed(c.stay);
        std::vector<std::array<int, 3>> said;
        for (size_t i = from; i < rig.editorEnd.written.size(); ++i) {
            const Bytes& m = rig.editorEnd.written[i];
            if (m.size() > 8 && m[6] == wire::SYS_EX_LINK_MODE) said.push_back({rig.editorEnd.portOfWrite[i], m[4], m[7]});
        }
        EXPECT_EQ(said, c.said);
        rig.Finish();
        EXPECT_EQ(out.linked, c.stay);
        EXPECT_FALSE(out.pulling) << "the unit's settings are still the editor's";
        EXPECT_EQ(rig.Sent(wire::SYS_EX_BLOCK_REQUEST).size(), requestsBefore);
        EXPECT_EQ(rig.bus.unit(0).linked(), c.stay);
        EXPECT_FALSE(rig.bus.unit(1).linked());
        EXPECT_EQ(rig.engine.unitInLinkMode(), c.stay);
    }
}

// "Return" with "Stay Synchronized" never links the editor silently to a unit
// that holds other settings: where the editor's settings are not known to be
// the unit's, the unit's are taken (nothing is sent to the unit), so what the
// editor shows is what the unit plays and the next edit changes only itself.
TEST(SyncEngine, LinkingWithOtherSettingsThanTheUnitsTakesTheUnits) {
    enum Before { Nothing, Pulled, PulledThenEditedInDialog, LinkedAndEdited, Pushed, PulledOtherUnit };
    const struct {
        const char* name;
        Before before;
        bool pulls;  // the unit's settings are taken on closing
    } cases[] = {
        {"never synchronised", Nothing, true},
        {"pulled in the dialog", Pulled, false},
        {"pulled, then edited while the dialog is open", PulledThenEditedInDialog, true},
        {"linked, edited (sent), reopened", LinkedAndEdited, false},
        {"pushed in the dialog", Pushed, false},
        {"pulled from another unit", PulledOtherUnit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu::BusSetup setup = OneUnit();
        setup.units.push_back(emu::UnitSetup{1, 105, "STAGE RIGHT", true});
        Rig rig(setup);
        Model& unit = rig.bus.unit(0).model();
        // The unit's outputs 4 and 5 are fed from input B; the editor's from A.
        unit.output(3).control(ctl::Source).value = 1;
        unit.output(4).control(ctl::Source).value = 1;
        rig.bus.unit(1).model().output(0).control(ctl::Gain).value = 12;
        rig.Find();
        const auto& entries = rig.session.discovery().entries();
        const int chosen = entries[0].record.deviceNumber == 0 ? 0 : 1;
        rig.session.discovery().Select(chosen);
        switch (c.before) {
            case Nothing: break;
            case Pulled:
            case PulledThenEditedInDialog:
            case Pushed:
                ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, c.before == Pushed)),
                          StartResult::Started);
                rig.Finish();
                if (c.before == PulledThenEditedInDialog) rig.editor.output(0).control(ctl::Gain).SetFromView(70);
                break;
            case LinkedAndEdited:
                rig.Link();
                rig.editor.output(0).control(ctl::Gain).SetFromView(70);
                rig.editor.ProcessChanges();
                rig.session.MainTick(true, false);
                rig.Run(200);
                ASSERT_EQ(unit.output(0).value(ctl::Gain), 70);
                rig.engine.DialogOpened();
                break;
            case PulledOtherUnit:
                rig.session.discovery().Select(1 - chosen);
                ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
                rig.Finish();
                rig.session.discovery().Select(chosen);
                break;
        }
        rig.editor.ProcessChanges();
        const size_t requestsBefore = rig.Sent(wire::SYS_EX_BLOCK_REQUEST).size();
        const size_t paramsBefore = rig.Sent(wire::SYS_EX_PARAMS).size();
        const size_t askedBefore = rig.prompter.asked.size();
        const auto out = rig.Link();
        EXPECT_TRUE(out.linked);
        EXPECT_EQ(out.pulling, c.pulls);
        EXPECT_EQ(rig.Sent(wire::SYS_EX_BLOCK_REQUEST).size() > requestsBefore, c.pulls);
        // Where they differ the user is asked; the first answer takes the unit's.
        EXPECT_EQ(rig.prompter.asked.size() - askedBefore, c.pulls ? 1u : 0u);
        EXPECT_TRUE(rig.engine.inStepWithUnit());
        // Editor and unit alike; the unit kept its own (unless the editor's
        // were sent to it on purpose).
        const int source = c.before == Pushed ? 0 : 1;
        EXPECT_EQ(unit.output(3).value(ctl::Source), source);
        EXPECT_EQ(unit.output(4).value(ctl::Source), source);
        for (int modix = 0; modix < kModuleCount; ++modix)
            for (int mcix = 1; mcix < rig.editor.module(modix)->count; ++mcix) {
                const ModuleControl& ec = rig.editor.module(modix)->control(mcix);
                if (ec.flags & CF_SEND) {
                    EXPECT_EQ(ec.value, unit.value(modix, mcix)) << modix << ":" << mcix;
                }
            }
        EXPECT_EQ(rig.Sent(wire::SYS_EX_PARAMS).size(), paramsBefore);
        // The next edit changes that one control on the unit.
        rig.editor.output(1).control(ctl::Gain).SetFromView(90);
        rig.editor.ProcessChanges();
        rig.session.MainTick(true, false);
        rig.Run(200);
        EXPECT_EQ(unit.output(1).value(ctl::Gain), 90);
        EXPECT_EQ(unit.output(3).value(ctl::Source), source);
    }
}

// With the configured port missing, the unit found before is no longer
// chosen: Synchronize refuses and "Return" leaves the editor stand-alone.
TEST(SyncEngine, NoUnitIsChosenWhileThePortIsMissing) {
    Rig rig(OneUnit());
    rig.Find();
    rig.engine.DialogOpened();
    rig.session.discovery().PortMissing();
    EXPECT_FALSE(rig.engine.deviceChosen());
    const size_t before = rig.editorEnd.written.size();
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, false)), StartResult::NoDevice);
    const auto out = rig.engine.DialogClosed(true);
    EXPECT_FALSE(out.linked);
    EXPECT_EQ(out.caption, kStandAloneCaption);
    EXPECT_EQ(rig.editorEnd.written.size(), before) << "nothing sent";
}

TEST(SyncEngine, StandAloneEntryIsNeverLinkedTo) {
    emu::BusSetup setup;  // nobody on the bus
    Rig rig(setup);
    rig.prompter.answers = {Button::Abort};
    rig.session.discovery().ChoosePort(1);
    rig.Run(2000);
    ASSERT_EQ(rig.session.discovery().entries().size(), 1u);
    EXPECT_FALSE(rig.engine.deviceChosen());
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, false)), StartResult::NoDevice);
    const auto out = rig.engine.DialogClosed(true);
    EXPECT_FALSE(out.linked);
    EXPECT_EQ(out.caption, kStandAloneCaption);
    EXPECT_TRUE(rig.Sent(wire::SYS_EX_LINK_MODE).empty());
}

// The communication log names each connection once for each opening of the
// port (a search and the transfers after it), and a unit by its name without
// the blanks that pad it.
TEST(SyncEngine, TheLogSaysTheConnectionOnceAndNamesWithoutPadding) {
    Rig rig(OneUnit());
    rig.Find();
    rig.editor.control(7, ctl::Gain)->value = 61;  // the editor differs: the unit's settings are taken
    rig.prompter.answers = {Button::Yes};
    rig.Link();
    ASSERT_EQ(rig.editor.linkState(), LINK_LINKED);
    ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
    rig.Finish();
    ASSERT_EQ(rig.engine.SyncToPc(), StartResult::Started);
    rig.Finish();
    const auto& lines = rig.log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connected thru COM port 1"), 1);
    EXPECT_TRUE(rig.Logged("Taking the current settings of STAGE LEFT"));
    for (const std::string& l : lines) {
        if (l.find("STAGE LEFT") != std::string::npos) {
            EXPECT_TRUE(l.find("LEFT  ") == std::string::npos && l.back() != ' ') << "[" << l << "]";
        }
    }
    // A new opening of the port says it again.
    rig.session.port().ClosePort();
    ASSERT_EQ(rig.engine.SyncToPc(), StartResult::Started);
    rig.Finish();
    EXPECT_EQ(std::count(rig.log.lines().begin(), rig.log.lines().end(), "Connected thru COM port 1"), 2);
}

}  // namespace
}  // namespace qsr

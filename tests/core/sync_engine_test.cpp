// The synchronisation engine against the in-process virtual unit, over an
// in-memory line, with simulated time and scripted answers.

#include <gtest/gtest.h>

#include <algorithm>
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
    MemoryTransport editorEnd, deviceEnd;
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
    rig.editor.LinkState = LINK_LINKED;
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
        rig.editor.LinkState = LINK_LINKED;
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
        EXPECT_EQ(rig.editor.LinkState, 0);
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
        {"empty.bin", 0, StartResult::Refused, "No File Loaded"},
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
    enum Fault { BadChecksum, NoCard, Silent, Stall, BadChecksumAlways, Garbage, WrongKind, WrongCount };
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
        {"no card, push all", NoCard, true, kDataSetAll, SyncResult::Outcome::Ok, 6, kNoCardText},
        {"no card, pull card only", NoCard, false, kDataSetCard, SyncResult::Outcome::Ok, 0, kNoCardText},
        {"silent, pull current", Silent, false, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         "No response from STAGE LEFT       !!\nCheck connection."},
        {"silent, push current", Silent, true, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         kSendingNotCompletedText},
        {"stall, pull internal", Stall, false, kDataSetInternal, SyncResult::Outcome::Timeout, 0, "No response from"},
        {"stall, push current", Stall, true, kDataSetCurrent, SyncResult::Outcome::Timeout, 0,
         kSendingNotCompletedText},
        {"bad checksum every time, pull current", BadChecksumAlways, false, kDataSetCurrent,
         SyncResult::Outcome::Error, 0, "File has Illegal data"},
        {"garbage between messages, pull all", Garbage, false, kDataSetAll, SyncResult::Outcome::Ok, kDataSetAll, ""},
        {"garbage between messages, push all", Garbage, true, kDataSetAll, SyncResult::Outcome::Ok, kDataSetAll, ""},
        {"blocks of another kind, pull internal", WrongKind, false, kDataSetInternal, SyncResult::Outcome::Timeout, 0,
         "No response from"},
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
        setup.faults.wrongBlock = c.fault == WrongKind    ? emu::Faults::BlockFault::Kind
                                  : c.fault == WrongCount ? emu::Faults::BlockFault::Count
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
            EXPECT_EQ(r.noCard, kDataSetCard);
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

TEST(SyncEngine, LockedUnitIsNotWrittenTo) {
    emu::BusSetup setup = OneUnit();
    setup.lock = emu::LockMode::Page;
    Rig rig(setup);
    rig.Find();
    rig.session.RequestStatus();
    rig.Run(200);
    ASSERT_NE(rig.editor.DeviceLock, 0);
    rig.editor.LinkState = LINK_LINKED;
    const size_t before = rig.editorEnd.written.size();
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, true)), StartResult::Locked);
    EXPECT_EQ(rig.engine.StartRun(SyncEngine::StoreDialogRun(kDataSetCurrent)), StartResult::Locked);
    EXPECT_EQ(rig.engine.SyncToPc(), StartResult::Locked);
    EXPECT_EQ(rig.editorEnd.written.size(), before);
    ASSERT_EQ(rig.prompter.asked.size(), 3u);
    // The name as the unit reports it: 16 bytes, blank-padded.
    EXPECT_EQ(rig.prompter.asked[0].text, "STAGE LEFT      \n\nis locked !");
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
    const struct {
        const char* name;
        std::map<int, Bytes> images;
        bool accepted;
    } cases[] = {
        {"card and set", {{kDataSetCard, card}, {kDataSetCurrent, set}}, true},
        {"a damaged set", {{kDataSetCard, card}, {kDataSetCurrent, damaged}}, false},
        {"a set where the card bank belongs", {{kDataSetCard, set}, {kDataSetCurrent, set}}, false},
        {"an empty image", {{kDataSetCard, Bytes{}}, {kDataSetCurrent, set}}, false},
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
    rig.engine.DialogClosed(true);
    ASSERT_EQ(rig.editor.LinkState, LINK_LINKED);
    rig.editor.control(7, ctl::Gain)->SetFromView(61);
    rig.session.MainTick(true, false);
    rig.Run(100);
    EXPECT_EQ(rig.bus.unit(0).model().value(7, ctl::Gain), 61);
    rig.editor.control(7, ctl::Gain)->value = 150;  // forget it on this side
    ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
    rig.Finish();
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 61);
}

// Settings the editor settles differently from how the unit holds them (a
// band selection beyond the bands in use) are sent back once linked, so that
// editor and unit end up equal - after a quick pull while linked and after a
// pull in the connection dialog.
TEST(SyncEngine, WhatTheEditorSettlesOfAPulledSetReachesTheUnit) {
    for (const bool inDialog : {false, true}) {
        SCOPED_TRACE(inDialog ? "pull in the dialog" : "quick pull while linked");
        Rig rig(OneUnit());
        Model& unit = rig.bus.unit(0).model();
        // Three bands in use, band 6 selected: the editor selects the last
        // band in use instead.
        unit.output(0).control(ctl::LastBand).value = 2;
        unit.output(0).control(ctl::SelBand).value = 6;
        rig.Find();
        rig.engine.DialogClosed(true);
        if (inDialog) {
            rig.engine.DialogOpened();
            ASSERT_EQ(rig.engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)), StartResult::Started);
        } else {
            ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
        }
        rig.Finish();
        ASSERT_TRUE(rig.view.ended.back().ok());
        if (inDialog) rig.engine.DialogClosed(true);
        ASSERT_TRUE(rig.editor.HasSend());
        for (const ModuleControl* c = rig.editor.sendHead; c; c = c->nextToSend)
            EXPECT_NE(unit.value(c->modix, c->mcix), c->value) << "only what differs from the unit goes back";
        for (int i = 0; i < 3; ++i) {
            rig.session.MainTick(true, false);
            rig.Run(200);
        }
        for (int modix = 0; modix < kModuleCount; ++modix)
            for (int mcix = 1; mcix < rig.editor.module(modix)->count; ++mcix) {
                const ModuleControl& c = rig.editor.module(modix)->control(mcix);
                if (!(c.flags & CF_SEND)) continue;
                EXPECT_EQ(unit.value(modix, mcix), c.value) << modix << ":" << mcix;
            }
        EXPECT_EQ(unit.output(0).value(ctl::SelBand), 2) << "the settled values went to the unit";
        EXPECT_EQ(unit.output(0).value(ctl::LastBand), 2);
    }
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
            rig.engine.DialogClosed(true);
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
    rig.editor.LinkState = LINK_LINKED;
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
    rig.editor.LinkState = LINK_LINKED;
    ASSERT_EQ(rig.engine.SyncToQSR(), StartResult::Started);
    rig.Finish();
    EXPECT_EQ(rig.editor.value(7, ctl::Gain), 44);
    // What came from the unit is not sent back; only output 6, the stereo
    // partner the editor made equal to output 3 on loading, is queued.
    ASSERT_EQ(rig.editor.SendCount(), 1);
    EXPECT_EQ(rig.editor.sendHead->modix, 10);
    EXPECT_EQ(rig.editor.value(10, ctl::Gain), 44);
}

// --- link mode ---------------------------------------------------------------

TEST(SyncEngine, ClosingTheDialogLinksOrReleasesTheUnitOnce) {
    Rig rig(OneUnit());
    rig.Find();
    auto linkModes = [&] { return rig.Sent(wire::SYS_EX_LINK_MODE); };
    struct Step {
        bool stay;
        std::vector<uint8_t> sentNibbles;  // what this close sends (empty: nothing)
        bool linked;
    } steps[] = {
        {true, {0x04, 0x00}, true},
        {true, {}, true},            // still linked: nothing sent
        {false, {0x00, 0x00}, false},  // really released
        {false, {}, false},            // again: nothing
        {true, {0x04, 0x00}, true},
    };
    for (const Step& s : steps) {
        rig.engine.DialogOpened();
        EXPECT_EQ(rig.editor.LinkState, 0);
        const size_t before = linkModes().size();
        const auto out = rig.engine.DialogClosed(s.stay);
        rig.Run(50);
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
        EXPECT_EQ(out.caption, s.linked ? "QSR4800 Remote: Connected To STAGE LEFT      " : kStandAloneCaption);
        if (!s.linked) {
            EXPECT_FALSE(rig.session.port().isOpen());
        }
    }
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

}  // namespace
}  // namespace qsr

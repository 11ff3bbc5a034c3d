// The virtual QSR4800 driven in memory: bytes in, bytes out, time by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/session.h"
#include "model/ports.h"
#include "model/banks.h"
#include "link/parser.h"
#include "link/wire.h"
#include "model/model.h"
#include "tools/emu/virtual_device.h"

namespace qsr::emu {
namespace {

using wire::Bytes;

// Cuts the bus output into messages with the editor's own parser.
class Collector : public MessageHandler {
public:
    std::vector<Bytes> messages;
    void onMessage(const Message& m) override { messages.emplace_back(m.bytes, m.bytes + m.length); }
};

std::vector<Bytes> Split(const Bytes& bytes) {
    CommLog log{std::string()};
    Collector c;
    ReceiveParser parser(log, &c, false);
    parser.Feed(bytes);
    EXPECT_EQ(parser.fillCount(), 0) << "output ends inside a message";
    return c.messages;
}

BusSetup Units(std::initializer_list<int> numbers) {
    BusSetup s;
    for (int n : numbers) s.units.push_back(UnitSetup{n, 105, "UNIT " + std::to_string(n + 1), true});
    return s;
}

// A bus and its clock.
struct Rig {
    explicit Rig(const BusSetup& setup) : bus(setup) {
        bus.setLog([this](const std::string& l) { log.push_back(l); });
    }
    std::vector<Bytes> Send(const Bytes& bytes) {
        bus.receive(bytes.data(), bytes.size(), now);
        return Split(bus.takeOutput());
    }
    std::vector<Bytes> Advance(int64_t ms) {
        now += ms;
        bus.advance(now);
        return Split(bus.takeOutput());
    }
    // Status bytes s[0..15] of unit `dev` for these page selectors.
    std::vector<uint8_t> Status(int dev, int dynChannel = -2, int limOutput = -2) {
        auto replies = Send(wire::BuildStatusRequest(static_cast<uint8_t>(dev), dynChannel, limOutput));
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1) return std::vector<uint8_t>(16, 0);
        const Bytes& r = replies[0];
        EXPECT_EQ(r.size(), 25u);
        EXPECT_EQ(r[6], wire::SYS_EX_STATUS);
        EXPECT_EQ(r[7], 16);
        return std::vector<uint8_t>(r.begin() + 8, r.begin() + 24);
    }
    Bytes Params(int dev, std::vector<wire::ParamEntry> entries) {
        return wire::BuildParams(static_cast<uint8_t>(dev), entries);
    }
    VirtualBus bus;
    int64_t now = 0;
    std::vector<std::string> log;
};

// --- discovery ------------------------------------------------------------

TEST(VirtualDevice, SearchIsAnsweredByEveryUnitInTurnWithItsIdentity) {
    BusSetup s = Units({0, 3});
    s.units.push_back(UnitSetup{7, 112, "", false});  // a unit without a name
    Rig rig(s);
    const auto replies = rig.Send(wire::BuildSearch());
    ASSERT_EQ(replies.size(), 3u);
    const Bytes unit1 = {0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x00, 0x01, 0x05, 'U', 'N', 'I', 'T', ' ', '1',
                         ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  0xF7};
    EXPECT_EQ(replies[0], unit1);
    EXPECT_EQ(replies[1][4], 3);
    EXPECT_EQ(replies[1].size(), 26u);
    const Bytes noName = {0xF0, 0x00, 0x20, 0x32, 0x07, 0x0E, 0x00, 0x7F, 12, 0xF7};
    EXPECT_EQ(replies[2], noName);
}

TEST(VirtualDevice, RenumberAndRenameOnlyWhenAddressed) {
    Rig rig(Units({2, 4}));
    // Addressed to unit 2 only.
    EXPECT_TRUE(rig.Send(wire::BuildSetDeviceNr(2, 5)).empty());  // no reply expected
    EXPECT_TRUE(rig.Send(wire::BuildSetName(5, "NEW NAME")).empty());
    // Out of range numbers are refused; 0x20 reaches every unit.
    rig.Send({0xF0, 0x00, 0x20, 0x32, 0x04, 0x0E, 0x22, 40, 0xF7});
    EXPECT_EQ(rig.bus.unit(1).deviceNr(), 4);
    // A control byte ends the name.
    Bytes rename = wire::BuildSetName(wire::kAllDevices, "ALL TAIL");
    rename[10] = 0x01;
    rig.Send(rename);
    const auto replies = rig.Send(wire::BuildSearch());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0][4], 5);
    EXPECT_EQ(std::string(replies[0].begin() + 9, replies[0].begin() + 25), "ALL             ");
    EXPECT_EQ(replies[1][4], 4);
    EXPECT_EQ(rig.bus.unit(0).name(), "ALL");
}

// --- robustness -----------------------------------------------------------

TEST(VirtualDevice, SurvivesGarbageAndResynchronisesOnTheNextStart) {
    Rig rig(Units({0}));
    // Stray bytes directly before a search in the same read: still answered.
    Bytes line = {0x55, 0x13, 0xF7, 0x7F};
    const Bytes search = wire::BuildSearch();
    line.insert(line.end(), search.begin(), search.end());
    EXPECT_EQ(rig.Send(line).size(), 1u);

    // Random noise (with frame bytes in it), fed in odd slices: no crash, and
    // a clean request afterwards is answered.
    std::mt19937 gen(7);
    Bytes noise(20000);
    for (auto& b : noise) b = static_cast<uint8_t>(gen());
    for (size_t i = 0; i < noise.size();) {
        const size_t n = std::min<size_t>(1 + gen() % 700, noise.size() - i);
        rig.bus.receive(noise.data() + i, n, rig.now);
        i += n;
    }
    rig.bus.takeOutput();
    rig.Send({0xF7});  // close whatever frame the noise left open
    EXPECT_EQ(rig.Send(search).size(), 1u);

    // A message arriving one byte at a time.
    for (uint8_t b : search) rig.bus.receive(&b, 1, rig.now);
    EXPECT_EQ(Split(rig.bus.takeOutput()).size(), 1u);
}

// --- parameters -----------------------------------------------------------

TEST(VirtualDevice, ParametersAreStoredClampedAndBadEntriesSkipped) {
    Rig rig(Units({1}));
    Model& m = rig.bus.unit(0).model();
    struct Case {
        wire::ParamEntry entry;
        int modix, mcix, expected;
    } cases[] = {
        {{5, ctl::Gain, 144}, 5, ctl::Gain, 144},
        {{5, ctl::Mute, 16383}, 5, ctl::Mute, 1},          // 2 steps: clamped to 1
        {{1, ctl::Delay, 9000}, 1, ctl::Delay, 4000},
        {{1, ctl::Select, 1}, 1, ctl::Select, m.value(1, ctl::Select)},  // never sent by the editor
    };
    std::vector<wire::ParamEntry> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    entries.push_back({5, 0, 10});   // mcix 0
    entries.push_back({12, 1, 0});   // no module 12
    entries.push_back({0, 77, 1});   // no such control
    EXPECT_TRUE(rig.Send(rig.Params(1, entries)).empty());
    for (const auto& c : cases) EXPECT_EQ(m.value(c.modix, c.mcix), c.expected) << c.modix << "/" << c.mcix;

    // Addressed to another unit, or with a count that does not match: ignored.
    rig.Send(rig.Params(2, {{6, ctl::Gain, 10}}));
    Bytes bad = rig.Params(1, {{6, ctl::Gain, 10}});
    bad[7] = 2;
    rig.Send(bad);
    EXPECT_EQ(m.value(6, ctl::Gain), 150);
}

TEST(VirtualDevice, OutputModeEntryReconfiguresTheOutputs) {
    Rig rig(Units({0}));
    Model& m = rig.bus.unit(0).model();
    rig.Send(rig.Params(0, {{5, ctl::Gain, 100}, {0, setupctl::OpMode, 2}}));
    EXPECT_EQ(m.OutputMode, 2);
    EXPECT_EQ(m.value(0, setupctl::OpMode), 2);
    // Mode 2: output 2 is band 16 ("Right Low") fed from input B; outputs muted, defaults back.
    EXPECT_EQ(m.value(6, ctl::BandName), 16);
    EXPECT_EQ(m.value(6, ctl::Source), 1);
    EXPECT_EQ(m.value(5, ctl::Gain), 150);
    for (int o = 5; o <= 10; ++o) EXPECT_EQ(m.value(o, ctl::Mute), 1);
    // An unknown mode is ignored, not clamped into another reset.
    rig.Send(rig.Params(0, {{5, ctl::Mute, 0}, {0, setupctl::OpMode, 7}}));
    EXPECT_EQ(m.OutputMode, 2);
    EXPECT_EQ(m.value(5, ctl::Mute), 0);
}

// --- status ---------------------------------------------------------------

TEST(VirtualDevice, LevelsMoveAndFollowGainsMutesAndLimiters) {
    Rig rig(Units({0}));
    std::vector<int> seen;
    for (int i = 0; i < 60; ++i) {
        rig.now += 120;
        seen.push_back(rig.Status(0)[0]);
    }
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), *std::min_element(seen.begin(), seen.end()))
        << "levels should move over seven seconds";
    for (int v : seen) EXPECT_LE(v, 7);

    // Mute input A and its outputs (mode 1: outputs 1..3 play A): all silent.
    rig.Send(rig.Params(0, {{1, ctl::Mute, 1}}));
    auto s = rig.Status(0);
    EXPECT_EQ(s[0], 0);
    for (int o = 0; o < 3; ++o) EXPECT_EQ(s[3 + o] & 7, 0);
    EXPECT_GT(s[6] & 7, 0) << "output 4 plays input B";

    // Output 4 limiter on at -24 dB with its gain at +15 dB: limiter mark and
    // gain-reduction meter for the requested output.
    rig.Send(rig.Params(0, {{8, ctl::LimOn, 1}, {8, ctl::LimThres, 0}, {8, ctl::Gain, 300}}));
    s = rig.Status(0, -2, 3);
    EXPECT_EQ(s[6] & 0x20, 0x20);
    EXPECT_GT(s[11], 0);
    EXPECT_GT(s[12], 0);
    EXPECT_EQ(s[7] & 0x20, 0) << "output 5's limiter is off";
    // Limiter page hidden or its limiter off: no limiter meters.
    for (int sel : {-2, -1}) {
        s = rig.Status(0, -2, sel);
        EXPECT_EQ(s[11], 0);
        EXPECT_EQ(s[12], 0);
    }
}

TEST(VirtualDevice, DynamicsMetersForTheRequestedChannel) {
    Rig rig(Units({0}));
    auto s = rig.Status(0, 1, -2);  // input B, dynamic EQ off
    EXPECT_GT(s[9], 0);
    EXPECT_EQ(s[10], 17);
    // Dynamic EQ on input B with -12 dB at a -60 dB threshold: gain moves below 17.
    rig.Send(rig.Params(0, {{2, ctl::DynEqOn, 1}, {2, ctl::DynGain, 30}, {2, ctl::DynThres, 0}}));
    s = rig.Status(0, 1, -2);
    EXPECT_LT(s[10], 17);
    s = rig.Status(0, -2, -2);
    EXPECT_EQ(s[9], 0);
}

TEST(VirtualDevice, FreeProcessingFollowsTheSettings) {
    Rig rig(Units({0}));
    Model& m = rig.bus.unit(0).model();
    const int before = rig.Status(0)[13];
    EXPECT_EQ(before, 56 - static_cast<int>(m.TotalProcessingLoad() + 4.5));
    // EQ on input A with four bands in use costs processing.
    rig.Send(rig.Params(0, {{1, ctl::EqOn, 1},
                            {1, ctl::BandGain(0), 160},
                            {1, ctl::BandGain(1), 160},
                            {1, ctl::BandGain(2), 140},
                            {1, ctl::BandGain(3), 140}}));
    const int after = rig.Status(0)[13];
    EXPECT_LT(after, before);
    EXPECT_EQ(after, 56 - static_cast<int>(m.TotalProcessingLoad() + 4.5));
}

TEST(VirtualDevice, LocksAndRefusalsAreReportedOnce) {
    struct Case {
        LockMode lock;
        int errorReason;
        uint8_t lockBits;
        uint8_t reason;
    } cases[] = {
        {LockMode::Page, 0, 1, 12},
        {LockMode::Global, 0, 2, 12},
        {LockMode::None, 13, 0, 13},
    };
    for (const auto& c : cases) {
        BusSetup setup = Units({0});
        setup.lock = c.lock;
        setup.faults.errorReason = c.errorReason;
        Rig rig(setup);
        EXPECT_EQ(rig.Status(0)[15], c.lockBits);
        rig.Send(rig.Params(0, {{5, ctl::Gain, 100}}));
        EXPECT_EQ(rig.bus.unit(0).model().value(5, ctl::Gain), 150) << "edit refused";
        auto s = rig.Status(0);
        EXPECT_EQ(s[14], c.reason);
        EXPECT_NE(s[15], 0) << "operation code";
        s = rig.Status(0);
        EXPECT_EQ(s[14], 0) << "reported once";
        EXPECT_EQ(s[15], c.lockBits);
    }
}

TEST(VirtualDevice, StatusRequestsAreAnsweredByTheAddressedUnitOnly) {
    Rig rig(Units({0, 3}));
    auto replies = rig.Send(wire::BuildStatusRequest(3, -2, -2));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][4], 3);
    // A request too short for its selectors is still answered.
    replies = rig.Send({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x44, 0xF7});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), 25u);
}

// --- front panel ------------------------------------------------------------

TEST(VirtualDevice, WiggleTurnsAKnobAndReportsItOnlyWhileLinked) {
    BusSetup setup = Units({2});
    setup.wiggleMs = 1000;
    Rig rig(setup);
    Model& m = rig.bus.unit(0).model();
    EXPECT_TRUE(rig.Advance(1000).empty()) << "not linked: nothing reported";

    rig.Send(wire::BuildLinkMode(2, wire::kLinkModeOn));
    EXPECT_TRUE(rig.bus.unit(0).linked());
    EXPECT_TRUE(rig.Advance(999).empty());
    for (int turn = 0; turn < 20; ++turn) {
        const auto msgs = rig.Advance(turn == 0 ? 1 : 1000);
        ASSERT_EQ(msgs.size(), 1u);
        const Bytes& p = msgs[0];
        // One knob; a knob of the linked inputs A and B reports both.
        const size_t count = p.size() > 7 ? p[7] : 0;
        ASSERT_TRUE(count == 1 || count == 2) << count;
        ASSERT_EQ(p.size(), 9 + 4 * count);
        EXPECT_EQ(p[4], 2);
        EXPECT_EQ(p[6], wire::SYS_EX_PARAMS);
        for (size_t e = 0; e < count; ++e) {
            const size_t at = 8 + 4 * e;
            const int value = p[at + 2] * 128 + p[at + 3];
            EXPECT_EQ(m.value(p[at], p[at + 1]), value) << "reports its own new value";
        }
        if (count == 2) {
            EXPECT_EQ(p[9], p[13]) << "partners report the same control";
        }
    }
    rig.Send(wire::BuildLinkMode(2, wire::kLinkModeOff));
    EXPECT_TRUE(rig.Advance(1000).empty());
}

// A knob turned by hand (qsr-tool emulate --panel): the value (clamped), its
// stereo partners, and one report of every moved control while linked.
TEST(VirtualDevice, TurnKnobMovesTheControlAndItsPartnersAndReportsThem) {
    struct Case {
        const char* what;
        bool linked;
        LockMode lock;
        int modix, mcix, value;
        bool taken;
        int expect;  // the control's value afterwards (-1: unchanged)
    };
    const int gainMax = Model().input(0).control(ctl::Gain).max;
    const Case cases[] = {
        {"output gain, linked", true, LockMode::None, kFirstOutputModix, ctl::Gain, 120, true, 120},
        {"input A gain beyond its range: clamped, B follows", true, LockMode::None, kInputAModix, ctl::Gain, 5000,
         true, gainMax},
        {"not linked: turned, not reported", false, LockMode::None, kFirstOutputModix + 2, ctl::Gain, 90, true, 90},
        {"page lock leaves the panel working", true, LockMode::Page, kFirstOutputModix, ctl::Mute, 1, true, 1},
        {"global lock: the panel is locked too", true, LockMode::Global, kFirstOutputModix, ctl::Gain, 120, false, -1},
        {"no such control", true, LockMode::None, kFirstOutputModix, 200, 1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Units({3}));
        VirtualDevice& u = rig.bus.unit(0);
        if (c.linked) rig.Send(wire::BuildLinkMode(3, wire::kLinkModeOn));
        u.setLock(c.lock);
        Model& m = u.model();
        const ModuleControl* ctl = m.control(c.modix, c.mcix);
        const int before = ctl ? ctl->value : 0;
        std::vector<uint8_t> out;
        EXPECT_EQ(u.turnKnob(c.modix, c.mcix, c.value, out), c.taken);
        if (ctl) {
            EXPECT_EQ(ctl->value, c.expect < 0 ? before : c.expect);
        }
        rig.bus.queueOutput(out);
        const auto msgs = Split(rig.bus.takeOutput());
        if (!c.taken || !c.linked) {
            EXPECT_TRUE(msgs.empty());
            continue;
        }
        ASSERT_EQ(msgs.size(), 1u);
        const Bytes& p = msgs[0];
        EXPECT_EQ(p[4], 3);
        EXPECT_EQ(p[6], wire::SYS_EX_PARAMS);
        int partners = 0;
        for (const ModuleControl* q : {ctl->partner1, ctl->partner2, ctl->partner3}) {
            if (!q) continue;
            ++partners;
            EXPECT_EQ(q->value, ctl->value) << "partner " << q->modix << " follows";
        }
        if (c.modix == kInputAModix) {
            EXPECT_GE(partners, 1) << "inputs A and B are linked at power-on";
        }
        ASSERT_EQ(p[7], 1 + partners);
        EXPECT_EQ(p[8], c.modix);
        EXPECT_EQ(p[9], c.mcix);
        EXPECT_EQ(p[10] * 128 + p[11], ctl->value);
    }
}

TEST(VirtualDevice, SilentUnitObeysButNeverAnswers) {
    BusSetup setup = Units({0});
    setup.faults.silent = true;
    Rig rig(setup);
    EXPECT_TRUE(rig.Send(wire::BuildSearch()).empty());
    EXPECT_TRUE(rig.Send(wire::BuildStatusRequest(0, -2, -2)).empty());
    rig.Send(wire::BuildSetName(0, "QUIET"));
    EXPECT_EQ(rig.bus.unit(0).name(), "QUIET");
}

// --- bulk transfers -----------------------------------------------------------

// The editor's side of a pull: asks for block 0 (or starts with `first`),
// then for each next block, until the image is complete.
Bytes Pull(Rig& rig, int dev, uint8_t kind, const Bytes& first, int* badChecksums = nullptr) {
    Bytes packed;
    auto replies = rig.Send(first);
    unsigned expect = 0;
    for (int guard = 0; guard < 200 && !replies.empty(); ++guard) {
        const Bytes& b = replies.front();
        EXPECT_EQ(b[6], wire::SYS_EX_BLOCK);
        const unsigned count = wire::Decode14(b[9], b[10]);
        const unsigned nr = wire::Decode14(b[11], b[12]);
        EXPECT_EQ(nr, expect);
        const std::span<const uint8_t> data(b.data() + 13, b.size() - 15);
        if (wire::BlockChecksum(data) != b[b.size() - 2]) {
            if (badChecksums) ++*badChecksums;
            replies = rig.Send(wire::BuildBlockRequest(static_cast<uint8_t>(dev), kind, nr));
            continue;
        }
        packed.insert(packed.end(), data.begin(), data.end());
        if (++expect == count) break;
        replies = rig.Send(wire::BuildBlockRequest(static_cast<uint8_t>(dev), kind, expect));
    }
    return wire::UnpackImage(packed).data;
}

TEST(VirtualDevice, DataSetsPushedBlockByBlockCanBePulledBack) {
    Rig rig(Units({0}));
    MemoryDataSets store;
    rig.bus.setDataSetStore(&store);
    Bytes image(1646);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
    const Bytes packed = wire::PackImage(image);
    const unsigned count = static_cast<unsigned>(wire::BlockCount(image.size()));
    ASSERT_EQ(count, 2u);
    auto block = [&](unsigned nr) {
        const size_t from = nr * 1000u;
        return wire::BuildBlock(0, wire::kKindSet, count, nr,
                                std::span<const uint8_t>(packed.data() + from, std::min<size_t>(1000, packed.size() - from)));
    };
    // Block 0 with a damaged checksum is asked for again, then block 1.
    Bytes damaged = block(0);
    damaged[damaged.size() - 2] ^= 0x01;
    auto r = rig.Send(damaged);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], wire::BuildBlockRequest(0, wire::kKindSet, 0));
    r = rig.Send(block(0));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], wire::BuildBlockRequest(0, wire::kKindSet, 1));
    EXPECT_TRUE(rig.Send(block(1)).empty());
    EXPECT_EQ(store.image(wire::kKindSet, false), image);

    // Pulled back from block 0; with bad checksums one block of the data set
    // comes twice (once per data set, so a retry always gets it right).
    EXPECT_EQ(Pull(rig, 0, wire::kKindSet, wire::BuildBlockRequest(0, wire::kKindSet, 0)), image);
    BusSetup bad = Units({0});
    bad.faults.badChecksum = true;
    Rig rig2(bad);
    rig2.bus.setDataSetStore(&store);
    int retries = 0;
    EXPECT_EQ(Pull(rig2, 0, wire::kKindSet, wire::BuildBlockRequest(0, wire::kKindSet, 0), &retries), image);
    EXPECT_EQ(retries, 1);
    // The next pull of the same data set has its bad block again.
    retries = 0;
    EXPECT_EQ(Pull(rig2, 0, wire::kKindSet, wire::BuildBlockRequest(0, wire::kKindSet, 0), &retries), image);
    EXPECT_EQ(retries, 1);
}

// Pushes an image to the unit as the editor does: block 0 at once, then each
// block the unit asks for.
void Push(Rig& rig, int dev, uint8_t kind, const Bytes& image) {
    const Bytes packed = wire::PackImage(image);
    const unsigned count = static_cast<unsigned>(wire::BlockCount(image.size()));
    unsigned nr = 0;
    for (int guard = 0; guard < 200; ++guard) {
        const size_t from = nr * 1000u;
        const auto replies = rig.Send(wire::BuildBlock(static_cast<uint8_t>(dev), kind, count, nr,
            std::span<const uint8_t>(packed.data() + from, std::min<size_t>(1000, packed.size() - from))));
        if (replies.empty()) return;
        ASSERT_EQ(replies[0][6], wire::SYS_EX_BLOCK_REQUEST);
        nr = wire::Decode14(replies[0][8], replies[0][9]);
    }
}

TEST(VirtualDevice, CurrentSettingsTravelAsSetChunksBothWays) {
    Rig rig(Units({0}));
    Model& unit = rig.bus.unit(0).model();
    // (Modules that lead their stereo links in output mode 1: partners take
    // their leader's values whenever a set is loaded.)
    rig.Send(rig.Params(0, {{7, ctl::Gain, 123}, {3, ctl::Delay, 777}}));

    // Pulled by the editor: its model takes the unit's values.
    const Bytes set = Pull(rig, 0, wire::kKindSet, wire::BuildBlockRequest(0, wire::kKindSet, 0));
    ASSERT_EQ(set.size(), kSetFileSize);
    Model editor;
    Banks editorBanks(editor);
    ASSERT_EQ(ParseChunkBytes(set, kKindSet, kTargetNoSync, editorBanks), kErrNone);
    EXPECT_EQ(editor.value(7, ctl::Gain), 123);
    EXPECT_EQ(editor.value(3, ctl::Delay), 777);
    EXPECT_EQ(editor.OutputMode, unit.OutputMode);

    // Pushed by the editor: the unit takes the editor's values.
    const auto editorSet = [&] {
        TransferRecord out;
        out.kind = kKindSet;
        out.target = kTargetNoSync;
        BuildChunk(out, editorBanks);
        EXPECT_EQ(out.error, kErrNone);
        return Bytes(out.buffer.begin(), out.buffer.begin() + out.length);
    };
    editor.control(6, ctl::LimThres)->value = 55;
    const Bytes pushed = editorSet();
    Push(rig, 0, wire::kKindSet, pushed);
    EXPECT_EQ(unit.value(6, ctl::LimThres), 55);
    EXPECT_EQ(unit.value(7, ctl::Gain), 123);

    // The unit keeps what it is sent, also where the editor's rules for
    // settling loaded settings would change it: stereo partners apart (as a
    // crossover ring leaves them), a band selection beyond the bands in use.
    editor.control(7, ctl::HPFreq)->value = 120;
    editor.control(10, ctl::HPFreq)->value = 131;
    editor.control(5, ctl::LastBand)->value = 0;
    editor.control(5, ctl::SelBand)->value = 3;
    Push(rig, 0, wire::kKindSet, editorSet());
    EXPECT_EQ(unit.value(7, ctl::HPFreq), 120);
    EXPECT_EQ(unit.value(10, ctl::HPFreq), 131);
    EXPECT_EQ(unit.value(5, ctl::LastBand), 0);
    EXPECT_EQ(unit.value(5, ctl::SelBand), 3);

    // A damaged image is refused and changes nothing.
    Bytes broken = pushed;
    broken[0] ^= 0x20;
    Push(rig, 0, wire::kKindSet, broken);
    EXPECT_EQ(unit.value(6, ctl::LimThres), 55);
    EXPECT_TRUE(std::any_of(rig.log.begin(), rig.log.end(),
                            [](const std::string& l) { return l.find("refused") != std::string::npos; }));
}

TEST(VirtualDevice, InternalBankStartsAsTheFactoryBankAndTheCardEmpty) {
    Rig rig(Units({0}));
    const Bytes bank = Pull(rig, 0, wire::kKindPresets, wire::BuildBlockRequest(0, wire::kKindPresets, 0));
    EXPECT_EQ(bank, FactoryBankChunk());
    EXPECT_TRUE(rig.Send(wire::BuildSendRequest(0, wire::kKindPresets)).empty()) << "no card presets";
}

TEST(VirtualDevice, CardPresetsTravelByNameUnlessThereIsNoCard) {
    Rig rig(Units({0}));
    MemoryDataSets store;
    rig.bus.setDataSetStore(&store);
    // Nothing on the card yet: the request stays unanswered.
    EXPECT_TRUE(rig.Send(wire::BuildSendRequest(0, wire::kKindPresets)).empty());
    // Announced by name: the unit asks for it, and it lands in the card bank.
    auto r = rig.Send(wire::BuildSendNamed(0, wire::kKindPresets));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], wire::BuildSendRequestReply(0, wire::kKindPresets));
    const Bytes image(300, 0x41);
    const Bytes packed = wire::PackImage(image);
    // A damaged first block is asked for again and still goes to the card.
    Bytes damaged = wire::BuildBlock(0, wire::kKindPresets, 1, 0, packed);
    damaged[damaged.size() - 2] ^= 0x01;
    r = rig.Send(damaged);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], wire::BuildBlockRequest(0, wire::kKindPresets, 0));
    EXPECT_TRUE(rig.Send(wire::BuildBlock(0, wire::kKindPresets, 1, 0, packed)).empty());
    EXPECT_EQ(store.image(wire::kKindPresets, true), image);
    EXPECT_TRUE(store.image(wire::kKindPresets, false).empty());
    EXPECT_EQ(Pull(rig, 0, wire::kKindPresets, wire::BuildSendRequest(0, wire::kKindPresets)), image);

    BusSetup noCard = Units({0});
    noCard.faults.noCard = true;
    Rig rig2(noCard);
    rig2.bus.setDataSetStore(&store);
    EXPECT_TRUE(rig2.Send(wire::BuildSendRequest(0, wire::kKindPresets)).empty());
    EXPECT_TRUE(rig2.Send(wire::BuildSendNamed(0, wire::kKindPresets)).empty());
}

// --- with the editor's own link ------------------------------------------------

// The editor's link session on one end of an in-memory line, the virtual bus
// on the other, one simulated clock for both.
struct EditorRig {
    explicit EditorRig(const BusSetup& setup) : bus(setup), session(editor, editorEnd, timers, prompter, log) {
        editorEnd.connect(deviceEnd);
        deviceEnd.open(1);
        session.port().setSelectedPort(1);
    }
    // Moves bytes both ways and lets `ms` of simulated time pass in 10 ms steps.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) {
            bus.serve(deviceEnd, timers.nowMs());
            timers.advance(10);
        }
    }
    Model editor;
    MemoryTransport editorEnd, deviceEnd;
    SimTimerPort timers;
    ScriptedPrompter prompter;
    CommLog log{std::string()};
    VirtualBus bus;
    LinkSession session;
};

TEST(VirtualDevice, EditorFindsLinksEditsAndFollowsTheUnits) {
    EditorRig rig(Units({0, 3}));

    // Discovery: both units listed, the first in sort order selected.
    ASSERT_TRUE(rig.session.discovery().StartSearch());
    rig.Run(2000);
    ASSERT_EQ(rig.session.discovery().entries().size(), 2u);
    EXPECT_TRUE(rig.prompter.asked.empty());
    ASSERT_EQ(rig.session.current().deviceNumber, 0);

    // Linked: an edit reaches unit 1 only, and the status comes back.
    rig.editor.SetLinkState(LINK_LINKED);
    rig.session.sender().SendLinkMode(wire::kLinkModeOn);
    rig.editor.control(6, ctl::Gain)->SetFromView(111);
    rig.session.MainTick(true, false);
    rig.Run(100);
    EXPECT_EQ(rig.bus.unit(0).model().value(6, ctl::Gain), 111);
    EXPECT_EQ(rig.bus.unit(1).model().value(6, ctl::Gain), 150);
    EXPECT_FALSE(rig.session.vuTimer().isActive()) << "status reply arrived";
    EXPECT_EQ(rig.session.status().freeProcessing, rig.bus.unit(0).freeProcessing());

    // From now on knobs turn on both units: unit 1's show up in the editor's
    // image; unit 4 is not linked and keeps its changes to itself.
    for (size_t i = 0; i < rig.bus.size(); ++i) rig.bus.unit(i).setWiggle(300, rig.timers.nowMs());
    rig.Run(6000);
    rig.editor.ProcessChanges();
    Model& unit = rig.bus.unit(0).model();
    int changed = 0;
    for (int modix = 1; modix <= 10; ++modix) {
        for (int mcix : {ctl::Gain, ctl::LimThres}) {
            if (!IsOutputModix(modix) && mcix != ctl::Gain) continue;
            EXPECT_EQ(rig.editor.value(modix, mcix), unit.value(modix, mcix)) << modix << "/" << mcix;
            if (modix != 6 && unit.value(modix, mcix) != unit.control(modix, mcix)->defaultValue) ++changed;
        }
    }
    EXPECT_GT(changed, 3) << "knobs should have turned";
}

}  // namespace
}  // namespace qsr::emu

namespace qsr::emu {
namespace {

// Start data sets: taken when they are valid chunks of their kind, refused
// (with the reason, keeping the power-on data) otherwise; every data set
// received whole is reported, accepted or not.
TEST(VirtualDevice, StartsWithGivenDataSetsAndReportsWhatItReceives) {
    Model m;
    Banks b(m);
    m.control(7, ctl::Gain)->value = 99;
    TransferRecord rec;
    rec.kind = kKindSet;
    rec.target = kTargetNoSync;
    BuildChunk(rec, b);
    const Bytes set(rec.buffer.begin(), rec.buffer.begin() + rec.length);

    BusSetup good = Units({0});
    good.currentSettings = set;
    VirtualBus bus(good);
    EXPECT_EQ(bus.setupError(), "");
    EXPECT_EQ(bus.unit(0).model().value(7, ctl::Gain), 99);

    BusSetup bad = Units({0});
    bad.cardPresets = set;  // a set is no preset bank
    VirtualBus refused(bad);
    EXPECT_NE(refused.setupError().find("card presets"), std::string::npos);

    Rig rig(Units({0}));
    std::vector<std::pair<int, bool>> got;
    rig.bus.setOnDataSetReceived([&](int dev, int kind, bool, const std::vector<uint8_t>& image, bool accepted) {
        EXPECT_EQ(dev, 0);
        EXPECT_EQ(image, kind == wire::kKindSet ? set : Bytes(40, 0x33));
        got.emplace_back(kind, accepted);
    });
    Push(rig, 0, wire::kKindSet, set);
    Push(rig, 0, wire::kKindFirmware, Bytes(40, 0x33));
    Push(rig, 0, wire::kKindPresets, Bytes(40, 0x33));
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {0, false}}));
}

}  // namespace
}  // namespace qsr::emu

// Set and preset files: chunk layout, difference coding, nested chunks, the
// factory bank, and the refusal of damaged files without side effects.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "files/chunks.h"
#include "files/factory_bank.h"
#include "model/banks.h"
#include "model/scales.h"

namespace qsr {
namespace {

// N is the number of 16-bit words in one snapshot image, the size of one preset or current image.
constexpr std::size_t N = kSnapshotWords;

// Reads a little-endian 16-bit word; Get32 below assembles the low three bytes as an int and ORs
// the top byte in as uint32_t, so shifting it by 24 cannot overflow a signed int.
uint16_t Get16(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Writes in place and little-endian; at must already lie inside the buffer, since neither Put16
// nor Put32 grows it.
void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Reads the four tag characters as a little-endian word (first character in the low byte) and
// complements it; files close each chunk with this value. For tag bytes 'A','B','C','D' the word
// is 0x44434241 and the result 0xBBBCBDBE.
uint32_t Inverted(const char* tag) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(tag[i]);
    return ~v;
}

// Everything a parse may change, for before/after comparisons.
struct State {
    std::vector<int> values;
    std::vector<int> moduleWords;
    std::vector<bool> empty;
    std::vector<Snapshot> images;
    std::vector<std::string> names;
    std::vector<int> locks;
    CurrentPreset current;
    InputNames inputs;
    std::array<NameField, 2> carried;
    // CurrentPreset is compared field by field (number, bank, name, locked) rather than with an
    // operator of its own.
    bool operator==(const State& o) const {
        return values == o.values && moduleWords == o.moduleWords && empty == o.empty && images == o.images &&
               names == o.names && locks == o.locks && current.number == o.current.number &&
               current.bank == o.current.bank && current.name == o.current.name &&
               current.locked == o.current.locked && inputs == o.inputs && carried == o.carried;
    }
};

class Files : public ::testing::Test {
protected:
    // model is declared before banks, so it is constructed first and is ready when banks is
    // initialised with it.
    Model model;
    Banks banks{model};

    // Records every control value and module word, then for both banks each slot's empty flag,
    // image, name and lock byte, plus the current preset, the input names and the carried texts.
    State Capture() {
        State s;
        for (auto& m : model.modules) {
            for (int c = 0; c < m->count; ++c) s.values.push_back(m->value(c));
            s.moduleWords.push_back(m->moduleWord);
        }
        for (int b = 0; b < 2; ++b)
            for (int n = 0; n < kSlotsPerBank; ++n) {
                s.empty.push_back(banks.slot(b, n).empty);
                s.images.push_back(banks.slot(b, n).image);
                s.names.push_back(banks.PresetName(b, n));
                s.locks.push_back(banks.LockByte(b, n));
            }
        s.current = banks.current;
        s.inputs = banks.inputNames;
        s.carried = banks.carriedTexts;
        return s;
    }

    // BuildChunk reports the written size in rec.length; resizing the buffer to exactly that
    // length lets the tests use byte offsets and compare whole buffers.
    TransferRecord Build(int kind, int target) {
        TransferRecord rec;
        rec.kind = kind;
        rec.target = target;
        BuildChunk(rec, banks);
        EXPECT_EQ(rec.error, kErrNone);
        rec.buffer.resize(rec.length);
        return rec;
    }
    int Parse(const std::vector<uint8_t>& bytes, int kind, int target) {
        return ParseChunkBytes(bytes, kind, target, banks);
    }
    // Fills Internal slot n with the current settings, named.
    void Store(int bank, int n, const char* name) {
        // The bank is passed straight through, so this stores the current settings into any bank's
        // slot n, then names it.
        banks.StorePreset(bank, n);
        banks.SetPresetName(bank, n, name);
    }
    void SetOut(int out, int mcix, int v) { model.output(out).control(mcix).SetValue(v, REASON_MODEL); }
};

// ---------------------------------------------------------------------------
// Layout of what we write
// ---------------------------------------------------------------------------

TEST_F(Files, EmptyBankIs80BytesAndReadingItBackEmptiesEverySlot) {
    // With no presets the bank is 80 bytes: a 12-byte header (tag, version 1, revision, length),
    // 60 lock bytes at 12..71, a 32-bit first-slot word at 72, and the end marker at 76.
    for (int n = 0; n < kSlotsPerBank; ++n) banks.DeletePreset(kBankCard, n);
    TransferRecord rec = Build(kKindPresetBank, kTargetDisk);  // target 0: Card bank
    ASSERT_EQ(rec.length, 80u);
    EXPECT_EQ(std::string(rec.buffer.begin(), rec.buffer.begin() + 4), "XSNP");
    EXPECT_EQ(Get16(rec.buffer, 4), 1);
    EXPECT_EQ(Get16(rec.buffer, 6), kStartRevision);
    // The length field excludes the 12-byte header and the 4-byte end marker: 80 - 16 = 64.
    EXPECT_EQ(Get32(rec.buffer, 8), 64u);
    // A first-slot word of 60 lies past the last slot (0..59) and means no preset follows.
    EXPECT_EQ(Get32(rec.buffer, 72), 60u);
    EXPECT_EQ(Get32(rec.buffer, 76), Inverted("XSNP"));

    // Into the Internal bank, which holds "DEFAULT " in slot 1.
    ASSERT_FALSE(banks.slot(kBankInternal, 0).empty);
    // For bank files the target picks the bank written: kTargetNoSync loads into Internal,
    // kTargetDisk into Card, as later tests show.
    EXPECT_EQ(Parse(rec.buffer, kKindPresetBank, kTargetNoSync), kErrNone);
    for (int n = 0; n < kSlotsPerBank; ++n) {
        EXPECT_TRUE(banks.slot(kBankInternal, n).empty) << n;
        // Emptied slots carry a name of eight blanks.
        EXPECT_EQ(banks.PresetName(kBankInternal, n), "        ");
    }
}

// The first preset is written whole after a 32-bit slot number and a 10-byte name; each later one
// has a 16-bit slot number, its name and difference runs against the preset before it. Runs
// alternate an equal count E with a literal count C followed by C words until N words are covered.
TEST_F(Files, PresetCodingFollowsTheWritersRule) {
    // Slot 3: the current settings; slot 5: the same; slot 9: last word differs.
    Store(kBankCard, 2, "FIRST");
    Store(kBankCard, 4, "TWIN");
    banks.slot(kBankCard, 8).image = banks.slot(kBankCard, 4).image;
    banks.slot(kBankCard, 8).image.words[N - 1] ^= 0x41;
    banks.slot(kBankCard, 8).empty = false;
    banks.SetPresetName(kBankCard, 8, "ABCDEFGH");
    banks.SetLocked(kBankCard, 8, true);

    TransferRecord rec = Build(kKindPresetBank, kTargetDisk);
    const auto& b = rec.buffer;
    // Lock bytes begin at offset 12, one per slot, so zero-based slot 8 is at 20.
    EXPECT_EQ(b[12 + 8], 1);  // lock byte of slot 9
    std::size_t at = 12 + 60;
    EXPECT_EQ(Get32(b, at), 2u);
    at += 4;
    // Names are eight characters, padded with blanks, followed by two zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at]), 10), std::string("FIRST   \0\0", 10));
    at += 10 + 2 * N;
    // Identical preset: slot, name and the single count N.
    EXPECT_EQ(Get16(b, at), 4);
    // Slot 4 equals slot 2, so a single equal run covers all N words; at + 12 skips the 2-byte
    // slot number and the 10-byte name.
    EXPECT_EQ(Get16(b, at + 12), N);
    at += 14;
    // Last word differs: E = N - 1, C = 1 and the word.
    EXPECT_EQ(Get16(b, at), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 2]), 10), std::string("ABCDEFGH\0\0", 10));
    at += 12;
    EXPECT_EQ(Get16(b, at), N - 1);
    EXPECT_EQ(Get16(b, at + 2), 1);
    EXPECT_EQ(Get16(b, at + 4), banks.slot(kBankCard, 8).image.words[N - 1]);
    at += 6;
    // A zero word follows the last preset, then the end marker, which makes the total at + 6.
    EXPECT_EQ(Get16(b, at), 0);  // closing word
    EXPECT_EQ(Get32(b, at + 2), Inverted("XSNP"));
    EXPECT_EQ(rec.length, at + 6);
    EXPECT_EQ(Get32(b, 8), rec.length - 16);

    // Back into the Internal bank: identical slots, names and locks.
    EXPECT_EQ(Parse(b, kKindPresetBank, kTargetNoSync), kErrNone);
    for (int n = 0; n < kSlotsPerBank; ++n) {
        EXPECT_EQ(banks.slot(kBankInternal, n).empty, banks.slot(kBankCard, n).empty) << n;
        if (!banks.slot(kBankCard, n).empty) {
            EXPECT_EQ(banks.slot(kBankInternal, n).image, banks.slot(kBankCard, n).image) << n;
        }
        EXPECT_EQ(banks.PresetName(kBankInternal, n), banks.PresetName(kBankCard, n));
        EXPECT_EQ(banks.LockByte(kBankInternal, n), banks.LockByte(kBankCard, n));
    }
}

TEST_F(Files, BytesAfterTheClosingWordOfABankAreTolerated) {
    Store(kBankCard, 3, "SLACK");
    std::vector<uint8_t> b = Build(kKindPresetBank, kTargetDisk).buffer;
    // Two bytes go in before the end marker, after the closing word, and the length field is
    // updated to match.
    b.insert(b.end() - 4, {0xAA, 0xBB});
    Put32(b, 8, static_cast<uint32_t>(b.size() - 16));
    EXPECT_EQ(Parse(b, kKindPresetBank, kTargetNoSync), kErrNone);
    EXPECT_EQ(banks.PresetName(kBankInternal, 3), "SLACK   ");
    // Slot 0 of Internal held the default preset; the file holds nothing for slot 0, so loading
    // empties it.
    EXPECT_TRUE(banks.slot(kBankInternal, 0).empty);
}

// EncodeDifference returns the E/C runs for p against q. One or two equal words inside a
// difference are written as literals, three end the literal run, and equal words at the very end
// stay in the run, as in "x.." giving {0, 3, 7, 0, 0}.
TEST(DifferenceCoding, RunsAsTheWriterChoosesThem) {
    // P against Q = all zeros; 'x' marks a differing word.
    struct Case {
        const char* pattern;
        std::vector<uint16_t> expected;  // words differing are written as 7
    } cases[] = {
        {"....", {4}},
        {"x...", {0, 1, 7, 3}},
        {"...x", {3, 1, 7}},
        {"x..x", {0, 4, 7, 0, 0, 7}},      // two equal words do not break a literal run
        {"x...x", {0, 1, 7, 3, 1, 7}},     // three do
        {"xx...xx", {0, 2, 7, 7, 3, 2, 7, 7}},
        {"x..", {0, 3, 7, 0, 0}},          // a run that reaches the end keeps its equal words
        {"xxxx", {0, 4, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        const std::size_t n = std::strlen(c.pattern);
        std::vector<uint16_t> p(n, 0), q(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (c.pattern[i] == 'x') p[i] = 7;
        EXPECT_EQ(EncodeDifference(p.data(), q.data(), n), c.expected) << c.pattern;
    }
}

TEST_F(Files, RandomBanksSurviveTheRoundTrip) {
    // The fixed seed keeps the random images the same on every run.
    std::mt19937 rng(1234);
    Snapshot base = banks.slot(kBankInternal, 0).image;
    for (int n = 0; n < 12; ++n) {
        Snapshot img = base;
        const int changes = static_cast<int>(rng() % 40);
        for (int k = 0; k < changes; ++k) img.words[rng() % N] = static_cast<uint16_t>(rng() % 2);
        // Clamping first brings every word into its control's range, since loading clamps too and
        // an unclamped image would not come back equal.
        ClampImage(model, img);
        // n * 5 plus a remainder below 5 gives 12 distinct, ascending slots, one in each group of
        // five slots.
        const int slot = n * 5 + static_cast<int>(rng() % 5);
        banks.slot(kBankCard, slot).image = img;
        banks.slot(kBankCard, slot).empty = false;
        banks.SetPresetName(kBankCard, slot, "R" + std::to_string(n));
    }
    TransferRecord rec = Build(kKindPresetBank, kTargetDisk);
    EXPECT_EQ(Parse(rec.buffer, kKindPresetBank, kTargetNoSync), kErrNone);
    for (int n = 0; n < kSlotsPerBank; ++n) {
        ASSERT_EQ(banks.slot(kBankInternal, n).empty, banks.slot(kBankCard, n).empty);
        if (!banks.slot(kBankCard, n).empty) {
            EXPECT_EQ(banks.slot(kBankInternal, n).image, banks.slot(kBankCard, n).image);
        }
    }
}

TEST_F(Files, BankBeyondTheLimitIsRefusedWithMemoryFull) {
    // Sixty presets that differ in every word cannot fit in 63488 bytes.
    for (int n = 0; n < kSlotsPerBank; ++n) {
        Snapshot& img = banks.slot(kBankCard, n).image;
        // (n + i) % 2 flips between neighbouring presets for every word, so every preset after the
        // first is one long literal run.
        for (std::size_t i = 0; i < N; ++i) img.words[i] = static_cast<uint16_t>((n + i) % 2);
        banks.slot(kBankCard, n).empty = false;
    }
    TransferRecord rec;
    rec.kind = kKindPresetBank;
    rec.target = kTargetDisk;
    BuildChunk(rec, banks);
    EXPECT_EQ(rec.error, kErrMemory);
    // The refused record still reports a length: above the bank chunk limit but no more than the
    // payload limit plus the chunk overhead.
    EXPECT_LE(rec.length, kMaxBankPayload + kChunkOverhead);
    EXPECT_GT(rec.length, kMaxBankChunk);
}

// A set is an outer XPCR chunk holding nested XPRB (at 12, 42 bytes), XCUR (at 54, 2N + 32 bytes)
// and XPRE (40 bytes), followed by the outer end marker.
TEST_F(Files, SetFileLayoutAndRoundTrip) {
    model.setup().control(18).SetValue(7, REASON_USER);
    model.setup().control(setupctl::DelayUnit).SetValue(1, REASON_USER);
    model.setup().control(setupctl::MuteOuts).SetValue(1, REASON_USER);
    SetOut(2, ctl::Gain, 77);
    SetOut(5, ctl::ShortDelay, 1234);
    model.ProcessChanges();
    banks.SetInputName(1, "guitars");
    banks.current.number = 17;
    banks.current.bank = kBankCard;
    banks.current.name = MakeNameField("LIVE ONE");
    banks.current.locked = true;

    TransferRecord rec = Build(kKindSet, kTargetDisk);
    ASSERT_EQ(rec.length, kSetFileSize);
    // 1646 = 12 + (2N + 114) + 4, which puts N at 758 here.
    ASSERT_EQ(rec.length, 1646u);
    const auto& b = rec.buffer;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "XPCR");
    // The outer payload is the three nested chunks: 42 + (2N + 32) + 40 = 2N + 114.
    EXPECT_EQ(Get32(b, 8), 2 * N + 114);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "XPRB");
    EXPECT_EQ(Get32(b, 20), 26u);
    EXPECT_EQ(Get16(b, 24), 7);       // setup 18
    EXPECT_EQ(Get16(b, 30), 1);       // setup 20
    EXPECT_EQ(b[34], 0x20);           // blanks
    EXPECT_EQ(std::string(b.begin() + 54, b.begin() + 58), "XCUR");
    // XCUR fields after its 12-byte header: preset number at 66, bank at 68, edited and locked
    // bytes at 70 and 71, name at 72..81, and then the current image.
    EXPECT_EQ(Get16(b, 66), 17);
    EXPECT_EQ(Get16(b, 68), 1);
    EXPECT_EQ(b[70], 1);              // edited (the input name)
    EXPECT_EQ(b[71], 1);              // locked
    EXPECT_EQ(std::string(b.begin() + 72, b.begin() + 82), std::string("LIVE ONE\0\0", 10));
    // XPRE begins after XCUR's 12-byte header, its 16 bytes of fields, the 2N-byte image and 16
    // further bytes.
    const std::size_t xpre = 54 + 16 + 2 * N + 16;
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(xpre), b.begin() + static_cast<long>(xpre) + 4), "XPRE");
    EXPECT_EQ(Get32(b, xpre + 8), 24u);
    EXPECT_EQ(Get32(b, xpre + 12), 0u);  // both words written as 0
    const std::string carried("A       \0\0A       \0\0", 20);
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(xpre) + 16, b.begin() + static_cast<long>(xpre) + 36), carried);
    EXPECT_EQ(Get32(b, xpre + 36), Inverted("XPRE"));
    EXPECT_EQ(Get32(b, rec.length - 4), Inverted("XPCR"));

    // Into a fresh editor, with XPRE words and a text field of another writer:
    // word 1 goes to setup 17, word 2 to setup 16, the texts are carried on.
    std::vector<uint8_t> file = b;
    // The two XPRE words become 1 and 0 and the first text field becomes "HELLO", as another
    // writer might leave them.
    Put16(file, xpre + 12, 1);
    Put16(file, xpre + 14, 0);
    std::memcpy(&file[xpre + 16], "HELLO\0\0\0\0\0", 10);
    Model other;
    Banks fresh(other);
    // Setup 16 starts at 1 so that its dropping to 0 shows that the file's second word was
    // applied.
    other.setup().control(16).SetValue(1, REASON_MODEL);
    TransferRecord in;
    in.kind = kKindSet;
    in.target = kTargetNoSync;
    in.buffer = file;
    in.length = rec.length;
    ParseChunk(in, fresh);
    ASSERT_EQ(in.error, kErrNone);
    EXPECT_EQ(other.setup().value(17), 1);
    EXPECT_EQ(other.setup().value(16), 0);
    TransferRecord again;
    again.kind = kKindSet;
    BuildChunk(again, fresh);
    // On writing, the two words are 0 again while the first text is carried on from the file, so
    // only the first ten bytes of the texts change.
    EXPECT_EQ(Get32(again.buffer, xpre + 12), 0u);
    EXPECT_EQ(std::string(again.buffer.begin() + static_cast<long>(xpre) + 16,
                          again.buffer.begin() + static_cast<long>(xpre) + 36),
              std::string("HELLO\0\0\0\0\0A       \0\0", 20));
    EXPECT_EQ(other.output(2).value(ctl::Gain), 77);
    EXPECT_EQ(other.output(5).value(ctl::ShortDelay), 1234);
    EXPECT_EQ(other.setup().value(18), 7);
    EXPECT_EQ(other.setup().value(setupctl::DelayUnit), 1);
    // Input names are stored in capitals and padded to eight characters.
    EXPECT_EQ(fresh.InputName(1), "GUITARS ");
    EXPECT_EQ(fresh.current.number, 17);
    EXPECT_EQ(fresh.current.bank, kBankCard);
    EXPECT_TRUE(fresh.current.locked);
    // A load from a file marks the model as edited from a file without setting the ordinary edited
    // state.
    EXPECT_TRUE(other.EditedFromFile);
    EXPECT_FALSE(other.edited());
}

TEST_F(Files, SetLoadKeepsTheFilesMutesAndSyncsUnlessTargetOne) {
    // Counts SyncToPc calls so the test can tell which load targets ask for a sync.
    struct Hooks : BanksHooks {
        int syncs = 0;
        void SyncToPc() override { ++syncs; }
    } hooks;
    // A set in configuration 2 with every output unmuted.
    model.setup().control(setupctl::OpMode).SetValue(2, REASON_MODEL);
    model.ApplyOutputMode();
    model.ProcessChanges();
    // Outputs are unmuted only after the mode is applied and processed, so the file records
    // configuration 2 with every output open.
    for (int o = 0; o < kOutputCount; ++o) SetOut(o, ctl::Mute, 0);
    model.ProcessChanges();
    const std::vector<uint8_t> file = Build(kKindSet, kTargetDisk).buffer;

    for (int target : {kTargetDisk, kTargetNoSync}) {
        Model other;
        Banks fresh(other);
        fresh.hooks = &hooks;
        hooks.syncs = 0;
        ASSERT_EQ(ParseChunkBytes(file, kKindSet, target, fresh), kErrNone);
        EXPECT_EQ(other.OutputMode, 2);
        for (int o = 0; o < kOutputCount; ++o) EXPECT_EQ(other.output(o).value(ctl::Mute), 0) << o;
        // Loading the same file with kTargetDisk syncs once; with kTargetNoSync it never syncs.
        EXPECT_EQ(hooks.syncs, target == kTargetNoSync ? 0 : 1);
    }
}

TEST_F(Files, DeviceWordsNineteenAndTwentyFiveOnlyWithTargetFour) {
    model.setup().control(19).SetValue(9, REASON_USER);
    model.setup().control(25).SetValue(2, REASON_USER);
    const std::vector<uint8_t> file = Build(kKindSet, kTargetDisk).buffer;
    for (int target : {kTargetDisk, kTargetDeviceWords}) {
        Model other;
        Banks fresh(other);
        ASSERT_EQ(ParseChunkBytes(file, kKindSet, target, fresh), kErrNone);
        // Setup words 19 and 25 are written into the file, but only kTargetDeviceWords applies
        // them; with kTargetDisk the fresh model keeps 0.
        EXPECT_EQ(other.setup().value(19), target == kTargetDeviceWords ? 9 : 0);
        EXPECT_EQ(other.setup().value(25), target == kTargetDeviceWords ? 2 : 0);
    }
}

TEST_F(Files, NestedChunksInAnotherOrderLoadTheSame) {
    SetOut(0, ctl::Gain, 10);
    model.setup().control(18).SetValue(3, REASON_USER);
    model.ProcessChanges();
    const std::vector<uint8_t> file = Build(kKindSet, kTargetDisk).buffer;
    // XPRB (42), XCUR (2N+32), XPRE (40) -> XPRE, XCUR, XPRB, plus an unknown
    // chunk in between that must be skipped.
    const std::size_t xprb = 12, xcur = xprb + 42, xpre = xcur + 2 * N + 32;
    // A well-formed unknown chunk: tag ZZZZ, version 1, payload length 4, four payload bytes, and
    // at 16 the complemented tag as its end marker; resizing to 20 makes room for it.
    std::vector<uint8_t> unknown = {'Z', 'Z', 'Z', 'Z', 1, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
    unknown.resize(20);
    Put32(unknown, 16, Inverted("ZZZZ"));
    // The 12-byte outer header is kept, the chunks follow in the new order, the outer end marker
    // is appended, and the length field is rewritten.
    std::vector<uint8_t> reordered(file.begin(), file.begin() + 12);
    reordered.insert(reordered.end(), file.begin() + static_cast<long>(xpre), file.begin() + static_cast<long>(xpre) + 40);
    reordered.insert(reordered.end(), unknown.begin(), unknown.end());
    reordered.insert(reordered.end(), file.begin() + static_cast<long>(xcur), file.begin() + static_cast<long>(xpre));
    reordered.insert(reordered.end(), file.begin() + static_cast<long>(xprb), file.begin() + static_cast<long>(xcur));
    reordered.insert(reordered.end(), file.end() - 4, file.end());
    Put32(reordered, 8, static_cast<uint32_t>(reordered.size() - 16));

    Model a, b;
    Banks ba(a), bb(b);
    for (auto [bk, bytes] : {std::pair<Banks*, const std::vector<uint8_t>*>{&ba, &file}, {&bb, &reordered}}) {
        ASSERT_EQ(ParseChunkBytes(*bytes, kKindSet, kTargetNoSync, *bk), kErrNone);
    }
    // Both models must agree on every control of every module.
    for (int modix = 0; modix < kModuleCount; ++modix)
        for (int c = 0; c < a.modules[modix]->count; ++c)
            ASSERT_EQ(a.value(modix, c), b.value(modix, c)) << modix << "/" << c;
    EXPECT_EQ(b.output(0).value(ctl::Gain), 10);
    EXPECT_EQ(b.setup().value(18), 3);
}

TEST_F(Files, RevisionWrittenIsTheLowestRead) {
    std::vector<uint8_t> bank = Build(kKindPresetBank, kTargetDisk).buffer;
    // A file with a higher revision than the one held leaves the held revision unchanged.
    Put16(bank, 6, 300);  // higher: no change
    ASSERT_EQ(Parse(bank, kKindPresetBank, kTargetDisk), kErrNone);
    EXPECT_EQ(banks.revision[TagXSNP], kStartRevision);
    Put16(bank, 6, 5);
    ASSERT_EQ(Parse(bank, kKindPresetBank, kTargetDisk), kErrNone);
    // After a bank file with revision 5 is read, bank files are written with revision 5.
    EXPECT_EQ(Get16(Build(kKindPresetBank, kTargetDisk).buffer, 6), 5);
    // Revisions are kept per tag, so set files still write kStartRevision.
    EXPECT_EQ(Get16(Build(kKindSet, kTargetDisk).buffer, 6), kStartRevision);
}

TEST_F(Files, TestPatternAndFirmwareKinds) {
    TransferRecord rec = Build(kKindTestPattern, kTargetDisk);
    ASSERT_EQ(rec.length, 1000u);
    EXPECT_EQ(rec.buffer[0], 0);
    EXPECT_EQ(rec.buffer[7], 1);
    EXPECT_EQ(rec.buffer[999], 142);
    EXPECT_EQ(Parse(rec.buffer, kKindTestPattern, kTargetNoSync), kErrNone);
    // Changing any single byte of the test pattern makes the whole file illegal.
    rec.buffer[500] ^= 1;
    EXPECT_EQ(Parse(rec.buffer, kKindTestPattern, kTargetNoSync), kErrIllegal);

    TransferRecord fw;
    fw.kind = kKindFirmware;
    fw.Allocate(10);
    BuildChunk(fw, banks);
    // Building a firmware record writes nothing, and parsing one reports no error and leaves the
    // buffer empty.
    EXPECT_EQ(fw.length, 0u);
    fw.Allocate(10);
    ParseChunk(fw, banks);
    EXPECT_EQ(fw.error, kErrNone);
    EXPECT_TRUE(fw.buffer.empty());
}

TEST_F(Files, WordsBeyondAControlsRangeAreClampedWhileLoading) {
    const std::vector<uint8_t> clean = Build(kKindSet, kTargetDisk).buffer;
    std::vector<uint8_t> file = clean;
    // Every word of the image (OpMode and all stored controls) at 0xFFFF.
    const std::size_t image = 12 + 42 + 12 + 16;
    for (std::size_t i = 0; i < 1 + kStoredControlCount; ++i) Put16(file, image + 2 * i, 0xFFFF);
    ASSERT_EQ(Parse(file, kKindSet, kTargetNoSync), kErrNone);
    for (auto& m : model.modules)
        for (int c = 0; c < m->count; ++c)
            ASSERT_LE(m->value(c), m->control(c).max) << m->modix << "/" << c;
    // Each 0xFFFF is cut to its control's maximum, so OpMode becomes 3 and the short delay 2000,
    // and the current image keeps the clamped OpMode.
    EXPECT_EQ(model.OutputMode, 3);
    EXPECT_EQ(model.output(0).value(ctl::ShortDelay), 2000);
    EXPECT_EQ(banks.currentImage.words[0], 3);

    // The same for a bank: the slot images hold clamped words.
    std::vector<uint8_t> bank = Build(kKindPresetBank, kTargetNoSync).buffer;
    // The first preset's image follows the header, the lock bytes, the 32-bit first-slot word and
    // the 10-byte name.
    const std::size_t first = 12 + 60 + 4 + 10;
    Snapshot expected = banks.slot(kBankInternal, 0).image;
    for (std::size_t i = 0; i < 1 + kStoredControlCount; ++i) {
        Put16(bank, first + 2 * i, 0xFFFF);
        expected.words[i] = 0xFFFF;
    }
    ClampImage(model, expected);
    // kTargetDisk writes into the Card bank, whose slot must then hold the same words as clamping
    // the raw image.
    ASSERT_EQ(Parse(bank, kKindPresetBank, kTargetDisk), kErrNone);
    EXPECT_EQ(banks.slot(kBankCard, 0).image, expected);
    EXPECT_EQ(banks.slot(kBankCard, 0).image.words[0], 3);
}

// ---------------------------------------------------------------------------
// Damaged files: error 6, nothing changed
// ---------------------------------------------------------------------------

TEST_F(Files, WrongEndMarkerIsRefusedBeforeAnyValueChanges) {
    SetOut(1, ctl::Gain, 42);
    model.ProcessChanges();
    std::vector<uint8_t> set = Build(kKindSet, kTargetDisk).buffer;
    // The file holds gain 42 and the model now holds 150, so any partial load would show as 42.
    SetOut(1, ctl::Gain, 150);
    model.ProcessChanges();
    // Only the outer end marker is damaged, so the body before it is still valid.
    set[set.size() - 1] ^= 0xFF;
    const State before = Capture();
    EXPECT_EQ(Parse(set, kKindSet, kTargetDisk), kErrIllegal);
    EXPECT_TRUE(Capture() == before);
    EXPECT_EQ(model.output(1).value(ctl::Gain), 150);
}

TEST_F(Files, MalformedFilesAreRefusedWithoutSideEffects) {
    // A bank with presets in slots 2, 5 and 9, and a set, to damage.
    SetOut(0, ctl::Gain, 20);
    Store(kBankCard, 1, "ONE");
    SetOut(0, ctl::Gain, 40);
    SetOut(3, ctl::Phase, 9);
    Store(kBankCard, 4, "TWO");
    SetOut(5, ctl::Gain, 250);
    Store(kBankCard, 8, "THREE");
    model.ProcessChanges();
    const std::vector<uint8_t> bank = Build(kKindPresetBank, kTargetDisk).buffer;
    const std::vector<uint8_t> set = Build(kKindSet, kTargetDisk).buffer;
    // Offsets inside the bank: first slot number, second preset's slot number
    // and its E count.
    const std::size_t firstSlot = 72, second = 76 + 10 + 2 * N, secondE = second + 12;

    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        int kind;
        Edit edit;
    } cases[] = {
        {"bank cut in the header", 0, [](auto& b) { b.resize(10); }},
        {"bank cut in the payload", 0, [&](auto& b) { b.resize(second + 5); }},
        {"bank without its last byte", 0, [](auto& b) { b.pop_back(); }},
        {"empty buffer", 0, [](auto& b) { b.clear(); }},
        {"length beyond the buffer", 0, [](auto& b) { Put32(b, 8, 0xFFFFFFF0u); }},
        {"length below 4", 0, [](auto& b) { Put32(b, 8, 2); }},
        {"length shorter than the presets", 0, [](auto& b) { Put32(b, 8, Get32(b, 8) - 2); }},
        {"version 2", 0, [](auto& b) { Put16(b, 4, 2); }},
        {"version 0", 0, [](auto& b) { Put16(b, 4, 0); }},
        {"wrong tag", 0, [](auto& b) { b[3] = 'Q'; }},
        {"set read as a bank", 0, [&](auto& b) { b = set; }},
        {"first slot beyond 60", 0, [&](auto& b) { Put32(b, firstSlot, 61); }},
        {"first slot huge", 0, [&](auto& b) { Put32(b, firstSlot, 0x80000000u); }},
        {"slot not ascending", 0, [&](auto& b) { Put16(b, second, 1); }},
        {"slot beyond 59", 0, [&](auto& b) { Put16(b, second, 60); }},
        {"equal run longer than the image", 0, [&](auto& b) { Put16(b, secondE, static_cast<uint16_t>(N + 1)); }},
        {"literal run longer than the image", 0,
         [&](auto& b) {
             Put16(b, secondE, 5);
             Put16(b, secondE + 2, 0xFFFF);
         }},
        {"empty bank with trailing bytes", 0,
         [](auto& b) {
             // The bank grows to 82 bytes and its marker moves to 78, leaving two stray bytes
             // after a first-slot word of 60; unlike slack after the closing word of a non-empty
             // bank, this is refused.
             b.resize(80 + 2);
             Put32(b, 72, 60);
             Put32(b, 8, 66);
             Put32(b, 78, Inverted("XSNP"));
         }},
        {"set cut short", 1, [](auto& b) { b.resize(b.size() - std::min<size_t>(b.size(), 20)); }},
        {"set length beyond the buffer", 1, [](auto& b) { Put32(b, 8, 100000); }},
        {"nested chunk beyond its container", 1, [](auto& b) { Put32(b, 20, 5000); }},
        {"nested chunk with a broken end marker", 1, [](auto& b) { b[12 + 38] ^= 1; }},
        {"nested XCUR too short", 1,
         [](auto& b) {
             // Shrink XCUR to 20 bytes of payload, keeping the chunk well formed.
             const std::size_t xcur = 54;
             // The first 32 bytes of XCUR (header and fields) are kept, the payload length becomes
             // 16, the end marker is written at 28, and the image is dropped.
             std::vector<uint8_t> small(b.begin() + xcur, b.begin() + xcur + 32);
             Put32(small, 8, 16);
             Put32(small, 28, Inverted("XCUR"));
             std::vector<uint8_t> out(b.begin(), b.begin() + xcur);
             out.insert(out.end(), small.begin(), small.end());
             out.insert(out.end(), b.begin() + xcur + 32 + 2 * N, b.end());
             Put32(out, 8, static_cast<uint32_t>(out.size() - 16));
             b = out;
         }},
        {"XCUR with preset number 60", 1, [](auto& b) { Put16(b, 54 + 12, 60); }},
        {"XCUR with bank 2", 1, [](auto& b) { Put16(b, 54 + 14, 2); }},
        {"unknown nested chunk without its end marker", 1,
         [](auto& b) {
             // The JUNK chunk is well formed up to its payload, but zeros stand where its end
             // marker should be.
             std::vector<uint8_t> junk = {'J', 'U', 'N', 'K', 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
             b.insert(b.begin() + 12, junk.begin(), junk.end());
             Put32(b, 8, static_cast<uint32_t>(b.size() - 16));
         }},
        {"leftover bytes inside the container", 1,
         [](auto& b) {
             b.insert(b.end() - 4, {1, 2, 3});
             Put32(b, 8, static_cast<uint32_t>(b.size() - 16));
         }},
        {"bank read as a set", 1, [&](auto& b) { b = bank; }},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy of the bank or the set, so one edit never carries into the
        // next case.
        std::vector<uint8_t> bytes = c.kind == 0 ? bank : set;
        c.edit(bytes);
        const State before = Capture();
        EXPECT_EQ(Parse(bytes, c.kind, kTargetNoSync), kErrIllegal) << c.what;
        EXPECT_TRUE(Capture() == before) << c.what;
    }
}

TEST_F(Files, EveryTruncationAndRandomNoiseIsRefusedSafely) {
    SetOut(0, ctl::Gain, 20);
    Store(kBankCard, 1, "ONE");
    SetOut(4, ctl::Gain, 200);
    Store(kBankCard, 6, "TWO");
    const std::vector<uint8_t> bank = Build(kKindPresetBank, kTargetDisk).buffer;
    const std::vector<uint8_t> set = Build(kKindSet, kTargetDisk).buffer;
    const State before = Capture();
    for (int kind : {0, 1}) {
        const std::vector<uint8_t>& whole = kind == 0 ? bank : set;
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            // Every prefix shorter than the whole file, including the empty one, must be refused.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
            ASSERT_EQ(Parse(part, kind, kTargetNoSync), kErrIllegal) << kind << " cut " << cut;
        }
    }
    EXPECT_TRUE(Capture() == before);

    // Noise: random bytes, and valid files with random bytes changed. Only
    // the absence of crashes and out-of-range values is checked.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 2;
        std::vector<uint8_t> bytes = kind == 0 ? bank : set;
        // One round in three is pure random bytes of random length below 2000; the other rounds
        // change 1 to 7 bytes of a valid file, which is never empty, so the modulo is defined.
        if (round % 3 == 0) {
            bytes.resize(rng() % 2000);
            for (auto& x : bytes) x = static_cast<uint8_t>(rng());
        } else {
            for (int k = 0; k < 1 + round % 7; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        }
        const int err = Parse(bytes, kind, kTargetNoSync);
        // Random bytes can still form a valid file, so success is accepted as well as refusal.
        EXPECT_TRUE(err == kErrNone || err == kErrIllegal);
    }
    for (auto& m : model.modules)
        for (int c = 0; c < m->count; ++c) ASSERT_LE(m->value(c), m->control(c).max);
}

// ---------------------------------------------------------------------------
// Factory bank
// ---------------------------------------------------------------------------

TEST_F(Files, FactoryBankFillsPresets1To24And37To60WithSensibleSetups) {
    const std::vector<uint8_t>& chunk = FactoryBankChunk();
    ASSERT_FALSE(chunk.empty());
    EXPECT_LE(chunk.size(), kMaxBankChunk);
    // The factory chunk carries revision 0, and loading it sets the bank revision to 0.
    EXPECT_EQ(Get16(chunk, 6), 0);  // revision 0
    ASSERT_EQ(LoadFactoryBank(banks), kErrNone);
    EXPECT_EQ(banks.revision[TagXSNP], 0);

    std::set<std::string> names;
    for (int n = 0; n < kSlotsPerBank; ++n) {
        // Zero-based slots 0..23 and 36..59 hold presets, and slots 36..59 are also locked; 24 +
        // 24 gives the 48 listed presets.
        const bool used = n < 24 || n >= 36;
        EXPECT_EQ(banks.slot(kBankInternal, n).empty, !used) << n;
        EXPECT_EQ(banks.IsLocked(kBankInternal, n), n >= 36) << n;
        const std::string name = banks.PresetName(kBankInternal, n);
        EXPECT_EQ(name.size(), 8u);
        if (used) {
            EXPECT_NE(name, "        ") << n;
            EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
        }
    }
    EXPECT_EQ(FactoryPresetList().size(), 48u);

    // Every preset recalls cleanly with values in range, and a few say what
    // their names promise.
    for (const FactoryPresetInfo& p : FactoryPresetList()) {
        ASSERT_TRUE(banks.RecallPreset(kBankInternal, p.slot)) << p.name;
        // Each recall must switch to the configuration the preset records.
        EXPECT_EQ(model.OutputMode, p.outputMode) << p.name;
        for (auto& m : model.modules)
            for (int c = 0; c < m->count; ++c) ASSERT_LE(m->value(c), m->control(c).max);
    }
    // A recall in the preset's own configuration shows exactly what the
    // preset holds: no stereo link or crossover ring overwrites a value, and
    // every output fed from the Sum input has inputs summed into it.
    for (const FactoryPresetInfo& p : FactoryPresetList()) {
        // The first recall may change the configuration (and mute everything).
        ASSERT_TRUE(banks.RecallPreset(kBankInternal, p.slot));
        ASSERT_TRUE(banks.RecallPreset(kBankInternal, p.slot));
        Snapshot shown;
        banks.CaptureCurrent(shown);
        const Snapshot& stored = banks.slot(kBankInternal, p.slot).image;
        // Word for word, what the model shows after the second recall must equal the stored image.
        for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(shown.words[i], stored.words[i]) << p.name << " word " << i;
        for (int o = 0; o < kOutputCount; ++o) {
            const Module& out = model.output(o);
            // An open output with Source 3 is fed from the Sum input, which then needs a non-zero
            // summer setting.
            if (out.value(ctl::Mute) == 0 && out.value(ctl::Source) == 3) {
                EXPECT_NE(model.setup().value(setupctl::Summer), 0) << p.name << " output " << o + 1;
            }
            // A crossover ring joins a low-pass to the high-pass of the next
            // way: where both filters are in use they meet at one frequency.
            const ModuleControl& lp = out.control(ctl::LPFreq);
            // Only open outputs whose low-pass is ring-linked to a following module are checked.
            if (!(lp.flags & CF_RING) || !lp.ringNext || out.value(ctl::Mute) != 0) continue;
            const Module& next = *lp.ringNext->module;
            if (out.value(ctl::LPType) != 0 && next.value(ctl::HPType) != 0 && next.value(ctl::Mute) == 0) {
                EXPECT_EQ(lp.value, next.value(ctl::HPFreq)) << p.name << " outputs " << o + 1 << " and "
                                                             << next.index + 1;
            }
        }
    }

    ASSERT_TRUE(banks.RecallPreset(kBankInternal, 0));  // "MONO 2W ": low up to 1.2 kHz, high above
    EXPECT_EQ(banks.PresetName(kBankInternal, 0), "MONO 2W ");
    // Both filters of the two-way split sit on the frequency step nearest 1200 Hz.
    EXPECT_EQ(model.output(0).value(ctl::LPFreq), FrequencyScale::Nearest(1200));
    EXPECT_EQ(model.output(1).value(ctl::HPFreq), FrequencyScale::Nearest(1200));
    EXPECT_EQ(model.output(1).value(ctl::BandName), 6);  // High
    EXPECT_EQ(model.output(2).value(ctl::Mute), 1);      // unused outputs stay muted
    ASSERT_TRUE(banks.RecallPreset(kBankInternal, 12));  // "3W STER ": stereo 3-way
    EXPECT_EQ(model.output(3).value(ctl::Source), 1);    // right side from input B
    EXPECT_EQ(model.output(2).value(ctl::LimOn), 1);
}


// ---------------------------------------------------------------------------
// Files whose stereo partners disagree
// ---------------------------------------------------------------------------

// A file written by another program (or damaged) may hold stereo partners
// with different values on controls that are also ring-linked. Loading it must
// settle on one state, and saving and loading that state again must give it
// back unchanged; files that are already consistent load as they are.
TEST_F(Files, DisagreeingStereoPartnersSettleOnLoadAndStaySettled) {
    // Each case names the configuration and one output control to put out of line in the file; a
    // value of -1 leaves the file consistent.
    struct Case {
        const char* what;
        int mode;
        int out, mcix, value;  // the raw value put into the file
    };
    const Case cases[] = {
        {"LH LH LH, output 6 high-pass", 3, 5, ctl::HPFreq, 190},
        {"LH LH LH, output 5 low-pass", 3, 4, ctl::LPFreq, 150},
        {"LMH LMH, output 5 high-pass", 1, 4, ctl::HPFreq, 140},
        {"LL MM HH, output 4 low-pass", 2, 3, ctl::LPFreq, 250},
        {"consistent file", 3, 5, ctl::Gain, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m0;
        Banks b0{m0};
        // The mode is applied and processed before the stereo, crossover and delay links are
        // switched on.
        m0.setup().control(setupctl::OpMode).SetValue(c.mode, REASON_USER);
        m0.ApplyOutputMode();
        m0.ProcessChanges();
        m0.setup().control(setupctl::StereoLink).SetValue(1, REASON_USER);
        m0.setup().control(setupctl::XOLink).SetValue(1, REASON_USER);
        m0.setup().control(setupctl::DelayLink).SetValue(1, REASON_USER);
        m0.ProcessChanges();
        // Put the partner out of line behind the model's back.
        if (c.value >= 0) m0.output(c.out).control(c.mcix).value = c.value;
        TransferRecord f;
        f.kind = kKindSet;
        BuildChunk(f, b0);
        ASSERT_EQ(f.error, kErrNone);
        f.buffer.resize(f.length);

        // Loads bytes into a fresh model, optionally records every control value, and returns the
        // set that model writes back.
        auto loadAndSave = [](const std::vector<uint8_t>& bytes, std::vector<int>* values) {
            Model m;
            Banks b{m};
            EXPECT_EQ(ParseChunkBytes(bytes, kKindSet, kTargetNoSync, b), kErrNone);
            if (values)
                for (auto& mod : m.modules)
                    for (int k = 0; k < mod->count; ++k) values->push_back(mod->value(k));
            TransferRecord out;
            out.kind = kKindSet;
            BuildChunk(out, b);
            out.buffer.resize(out.length);
            return out.buffer;
        };
        std::vector<int> v1, v2;
        const auto w1 = loadAndSave(f.buffer, &v1);
        // The second load reads what the first one wrote; equal values and equal bytes show the
        // first load already settled every conflict.
        const auto w2 = loadAndSave(w1, &v2);
        EXPECT_EQ(v1, v2) << "the settings change on every save and load";
        EXPECT_EQ(w1, w2);
        if (c.value < 0) {
            // Without tampering, loading and saving must give back the original bytes exactly.
            EXPECT_EQ(w1, f.buffer) << "a consistent file must load as it is";
        }
    }
}

}  // namespace
}  // namespace qsr

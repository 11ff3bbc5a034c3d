/*
 * Builds and parses the chunked binary records exchanged as files or data sets. Every chunk is a
 * 4-byte tag, a 16-bit version that must be 1, a 16-bit revision and a 32-bit payload length,
 * followed by the payload and an end marker holding the inverted tag, all little-endian. A set is
 * an XPCR chunk that nests XPRB, XCUR and XPRE. A bank is one XSNP chunk whose presets after the
 * first are difference-coded against the preset before them. Parsing first decodes a whole record
 * into plain structures and checks it. Only a record found sound is applied to the model and
 * banks, so a damaged one changes nothing.
 */
#include "files/chunks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace qsr {

namespace {

// Indexed by the tag numbers that BeginChunk, CheckHeader, ParseSet and ChunkTagName use, so this
// order must match them.
constexpr const char* kTagNames[kChunkTagCount] = {"XPRB", "XSNP", "XCUR", "XPRE", "XPCR", "IOSP"};

// Five setup words (10 bytes) followed by 16 filler bytes.
constexpr std::size_t kXprbPayload = 26;
constexpr std::size_t kXprePayload = 24;
// Two words, two flag bytes and the name make the 16 bytes before the snapshot words.
constexpr std::size_t kXcurPayload = 16 + 2 * kSnapshotWords;
constexpr std::size_t kXpcrPayload = (kXprbPayload + kChunkOverhead) + (kXcurPayload + kChunkOverhead) +
                                     (kXprePayload + kChunkOverhead);
// The assert fixes the overhead: 66 + 2S + 3 overheads = 2S + 114 gives 16 bytes per chunk, a
// 12-byte header plus a 4-byte end marker.
static_assert(kXpcrPayload == 2 * kSnapshotWords + 114);
static_assert(kXpcrPayload + kChunkOverhead == kSetFileSize);

// The end marker of a chunk is the bitwise complement of this value.
uint32_t TagValue(const char* name) {
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[3])) << 24;
}

// These accessors do no bounds checks; every caller checks the span first.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Bounded little-endian reader: any read beyond `end` fails and keeps failing.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t pos, std::size_t end) : d_(data), pos_(pos), end_(end) {}
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return ok_ ? end_ - pos_ : 0; }
    // Comparing end_ - pos_ with n cannot overflow the way pos_ + n could, and a failure sticks,
    // so every later read also fails and returns zeros.
    bool Need(std::size_t n) {
        if (!ok_ || end_ - pos_ < n) ok_ = false;
        return ok_;
    }
    uint8_t U8() { return Need(1) ? d_[pos_++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        const uint16_t v = Get16(d_ + pos_);
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4)) return 0;
        const uint32_t v = Get32(d_ + pos_);
        pos_ += 4;
        return v;
    }
    NameField Name() {
        NameField f{};
        if (Need(f.size())) {
            std::memcpy(f.data(), d_ + pos_, f.size());
            pos_ += f.size();
        }
        return f;
    }
    // On failure nothing is written, so out keeps its previous contents.
    void Words(uint16_t* out, std::size_t n) {
        if (!Need(2 * n)) return;
        for (std::size_t i = 0; i < n; ++i) out[i] = Get16(d_ + pos_ + 2 * i);
        pos_ += 2 * n;
    }
    void Skip(std::size_t n) {
        if (Need(n)) pos_ += n;
    }

private:
    const uint8_t* d_;
    std::size_t pos_;
    std::size_t end_;
    bool ok_ = true;
};

// Little-endian writer into the record's buffer; writing past its end fails.
class Writer {
public:
    // Writes only into the buffer as allocated and never grows it, so the record's size bounds the
    // chunk.
    explicit Writer(std::vector<uint8_t>& buf, std::size_t pos = 0) : b_(buf), pos_(pos) {}
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    void U8(uint8_t v) {
        if (Need(1)) b_[pos_++] = v;
    }
    void U16(uint16_t v) {
        if (!Need(2)) return;
        b_[pos_++] = static_cast<uint8_t>(v);
        b_[pos_++] = static_cast<uint8_t>(v >> 8);
    }
    void U32(uint32_t v) {
        if (!Need(4)) return;
        for (int i = 0; i < 4; ++i) b_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Writes at a fixed position without moving pos_, which lets EndChunk patch a length after the
    // payload is written.
    void Put32At(std::size_t at, uint32_t v) {
        if (at + 4 > b_.size()) {
            ok_ = false;
            return;
        }
        for (int i = 0; i < 4; ++i) b_[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Bytes(const void* p, std::size_t n) {
        if (!Need(n)) return;
        std::memcpy(b_.data() + pos_, p, n);
        pos_ += n;
    }
    void Name(const NameField& f) { Bytes(f.data(), f.size()); }
    void Words(const uint16_t* w, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) U16(w[i]);
    }

    // Header with a placeholder length; returns the header's position.
    std::size_t BeginChunk(int tag, uint16_t revision) {
        // The header is 12 bytes: tag, version 1, revision, and a length of 0 that EndChunk
        // replaces.
        const std::size_t at = pos_;
        Bytes(kTagNames[tag], 4);
        U16(1);
        U16(revision);
        U32(0);
        return at;
    }
    // Patches the payload length and writes the end marker.
    void EndChunk(std::size_t at, int tag) {
        // The length counts only the payload after the 12-byte header. For XPCR, EndChunk runs
        // after the nested chunks, so their whole chunks are included in it.
        Put32At(at + 8, static_cast<uint32_t>(pos_ - at - 12));
        U32(~TagValue(kTagNames[tag]));
    }

private:
    bool Need(std::size_t n) {
        if (!ok_ || b_.size() - pos_ < n) ok_ = false;
        return ok_;
    }
    std::vector<uint8_t>& b_;
    std::size_t pos_;
    bool ok_ = true;
};

// The checked header of one chunk.
struct ChunkSpan {
    std::size_t start = 0;    // header position
    std::size_t payload = 0;  // payload position
    std::size_t end = 0;      // payload end (= position of the end marker)
    uint16_t version = 0;
    uint16_t revision = 0;
};

// Checks the chunk at `at` against the expected tag within [at, limit):
// tag, version 1, length at least 4 and inside the limit, end marker.
std::optional<ChunkSpan> CheckHeader(const uint8_t* d, std::size_t at, std::size_t limit, int tag) {
    // at > limit is tested before the subtraction, which would otherwise wrap around.
    if (at > limit || limit - at < 12) return std::nullopt;
    if (std::memcmp(d + at, kTagNames[tag], 4) != 0) return std::nullopt;
    ChunkSpan s;
    s.start = at;
    s.version = Get16(d + at + 4);
    s.revision = Get16(d + at + 6);
    if (s.version != 1) return std::nullopt;
    const uint64_t length = Get32(d + at + 8);
    // The 64-bit sum cannot overflow, so a huge length is rejected rather than wrapped, and the
    // marker read below stays inside limit.
    if (length < 4 || static_cast<uint64_t>(at) + 12 + length + 4 > limit) return std::nullopt;
    s.payload = at + 12;
    s.end = s.payload + static_cast<std::size_t>(length);
    if (Get32(d + s.end) != ~TagValue(kTagNames[tag])) return std::nullopt;
    return s;
}

// Reads stop at whichever is smaller, the declared length or the actual bytes.
std::size_t BufferEnd(const TransferRecord& r) { return std::min<std::size_t>(r.length, r.buffer.size()); }

// ---------------------------------------------------------------------------
// Difference coding
// ---------------------------------------------------------------------------

// Decodes an image coded against q; false when a count runs beyond the image
// or the payload.
bool DecodeDifference(Reader& r, const uint16_t* q, uint16_t* p, std::size_t n) {
    // Stream: a leading count copied from q, then alternating literal runs and equal runs until n
    // words are filled. Example: n = 6 and [1, 2, a, b, 3] give q0, a, b, q3, q4, q5. After a
    // literal run that reaches n, no equal count is read.
    std::size_t done = r.U16();
    if (!r.ok() || done > n) return false;
    std::copy(q, q + done, p);
    while (done < n) {
        const std::size_t c = r.U16();
        if (!r.ok() || c > n - done) return false;
        r.Words(p + done, c);
        if (!r.ok()) return false;
        done += c;
        if (done < n) {
            const std::size_t e = r.U16();
            if (!r.ok() || e > n - done) return false;
            std::copy(q + done, q + done + e, p + done);
            done += e;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------

void WriteXprb(Writer& w, Banks& banks) {
    Module& setup = banks.model.setup();
    const std::size_t at = w.BeginChunk(TagXPRB, banks.revision[TagXPRB]);
    // The order 18, 19, 25, 20, 21 is the order DecodeXprb reads back into w18..w21.
    for (int mcix : {18, 19, 25, 20, 21}) w.U16(static_cast<uint16_t>(setup.value(mcix)));
    for (int i = 0; i < 16; ++i) w.U8(0x20);
    w.EndChunk(at, TagXPRB);
}

void WriteXcur(Writer& w, Banks& banks) {
    // The current model is captured first, so the chunk carries the settings as they are now.
    banks.CaptureCurrent(banks.scratchImage);
    const std::size_t at = w.BeginChunk(TagXCUR, banks.revision[TagXCUR]);
    w.U16(static_cast<uint16_t>(banks.current.number));
    w.U16(static_cast<uint16_t>(banks.current.bank));
    w.U8(banks.IsEdited() ? 1 : 0);
    w.U8(banks.current.locked ? 1 : 0);
    w.Name(banks.current.name);
    w.Words(banks.scratchImage.data(), banks.scratchImage.size());
    w.EndChunk(at, TagXCUR);
}

void WriteXpre(Writer& w, Banks& banks) {
    const std::size_t at = w.BeginChunk(TagXPRE, banks.revision[TagXPRE]);
    w.U16(0);
    w.U16(0);
    w.Name(banks.carriedTexts[0]);
    w.Name(banks.carriedTexts[1]);
    w.EndChunk(at, TagXPRE);
}

void BuildSet(TransferRecord& rec, Banks& banks) {
    // On failure Allocate has set kErrMemory, and no chunk is written.
    if (!rec.Allocate(kSetFileSize)) return;
    Writer w(rec.buffer);
    const std::size_t at = w.BeginChunk(TagXPCR, banks.revision[TagXPCR]);
    WriteXprb(w, banks);
    WriteXcur(w, banks);
    WriteXpre(w, banks);
    w.EndChunk(at, TagXPCR);
    // When every write fits, this equals kSetFileSize by the static asserts.
    rec.length = static_cast<uint32_t>(w.pos());
}

void BuildBank(TransferRecord& rec, Banks& banks) {
    // A nonzero target selects the internal bank, zero the card, here and in ParseBank alike.
    const int bank = rec.target != 0 ? kBankInternal : kBankCard;
    if (!rec.Allocate(kMaxBankPayload + kChunkOverhead)) return;
    Writer w(rec.buffer);
    const std::size_t at = w.BeginChunk(TagXSNP, banks.revision[TagXSNP]);
    for (int n = 0; n < kSlotsPerBank; ++n) w.U8(static_cast<uint8_t>(banks.LockByte(bank, n)));

    // Layout: one lock byte per slot, then the index of the first filled slot as a 32-bit word, or
    // kSlotsPerBank with nothing else when the bank is empty.
    int first = 0;
    while (first < kSlotsPerBank && banks.slot(bank, first).empty) ++first;
    if (first == kSlotsPerBank) {
        w.U32(kSlotsPerBank);
    } else {
        auto name = [&](int n) { return MakeNameField(banks.PresetName(bank, n)); };
        w.U32(static_cast<uint32_t>(first));
        w.Name(name(first));
        const Snapshot* previous = &banks.slot(bank, first).image;
        w.Words(previous->data(), previous->size());
        // After each preset: a chunk beyond 63488 bytes takes no further preset.
        bool full = w.pos() > kMaxBankChunk;
        for (int n = first + 1; n < kSlotsPerBank && !full; ++n) {
            const PresetSlot& s = banks.slot(bank, n);
            if (s.empty) continue;
            // Later slots are always above first, so no slot number here is 0, and 0 can end the
            // list.
            w.U16(static_cast<uint16_t>(n));
            w.Name(name(n));
            // Coded against the previous filled slot, which is the image DecodeXsnp decodes it
            // against.
            const std::vector<uint16_t> coded = EncodeDifference(s.image.data(), previous->data(), s.image.size());
            w.Words(coded.data(), coded.size());
            previous = &s.image;
            full = w.pos() > kMaxBankChunk;
        }
        // The chunk is still closed and its length recorded, but the error reports that presets
        // were left out.
        if (full) rec.error = kErrMemory;
        w.U16(0);
    }
    w.EndChunk(at, TagXSNP);
    if (!w.ok() && rec.error == 0) rec.error = kErrMemory;
    rec.length = static_cast<uint32_t>(w.pos());
}

void BuildTestPattern(TransferRecord& rec) {
    if (!rec.Allocate(kTestPatternSize)) return;
    // Byte i holds i / 7 truncated to 8 bits, the same formula ParseTestPattern checks.
    for (std::size_t i = 0; i < kTestPatternSize; ++i) rec.buffer[i] = static_cast<uint8_t>(i / 7);
}

// ---------------------------------------------------------------------------
// Readers: each decodes into a plain structure first; Apply... changes the
// model and banks only when the whole chunk was found sound.
// ---------------------------------------------------------------------------

struct DecodedXprb {
    uint16_t w18, w19, w25, w20, w21;
};

std::optional<DecodedXprb> DecodeXprb(const uint8_t* d, const ChunkSpan& s) {
    Reader r(d, s.payload, s.end);
    // Extra payload bytes are allowed and ignored; only the first ten are read.
    if (r.left() < kXprbPayload) return std::nullopt;
    DecodedXprb x{};
    x.w18 = r.U16();
    x.w19 = r.U16();
    x.w25 = r.U16();
    x.w20 = r.U16();
    x.w21 = r.U16();
    return x;
}

void ApplyXprb(const DecodedXprb& x, Banks& banks, int target) {
    Module& setup = banks.model.setup();
    setup.control(18).SetValue(x.w18, REASON_USER);
    // Controls 19 and 25 are taken only for kTargetDeviceWords; other targets keep their own
    // values.
    if (target == kTargetDeviceWords) {
        setup.control(19).SetValue(x.w19, REASON_USER);
        setup.control(25).SetValue(x.w25, REASON_USER);
    }
    setup.control(setupctl::DelayUnit).SetValue(x.w20, REASON_USER);
    setup.control(setupctl::MuteOuts).SetValue(x.w21, REASON_USER);
}

struct DecodedXpre {
    uint16_t word1, word2;
    NameField text1, text2;
};

std::optional<DecodedXpre> DecodeXpre(const uint8_t* d, const ChunkSpan& s) {
    Reader r(d, s.payload, s.end);
    if (r.left() < kXprePayload) return std::nullopt;
    DecodedXpre x{};
    x.word1 = r.U16();
    x.word2 = r.U16();
    x.text1 = r.Name();
    x.text2 = r.Name();
    return x;
}

void ApplyXpre(const DecodedXpre& x, Banks& banks) {
    Module& setup = banks.model.setup();
    // The first word goes to control 17 and the second to control 16.
    setup.control(17).SetValue(x.word1, REASON_USER);
    setup.control(16).SetValue(x.word2, REASON_USER);
    banks.carriedTexts[0] = x.text1;
    banks.carriedTexts[1] = x.text2;
}

struct DecodedXcur {
    int number = 0;
    int bank = 0;
    bool edited = false;
    bool locked = false;
    NameField name{};
    Snapshot image;
};

std::optional<DecodedXcur> DecodeXcur(const uint8_t* d, const ChunkSpan& s, const Model& model) {
    Reader r(d, s.payload, s.end);
    if (r.left() < kXcurPayload) return std::nullopt;
    DecodedXcur x;
    x.number = r.U16();
    x.bank = r.U16();
    x.edited = r.U8() != 0;
    x.locked = r.U8() != 0;
    x.name = r.Name();
    r.Words(x.image.data(), x.image.size());
    // The slot is validated before ClampImage, and a bad bank or number rejects the whole chunk.
    if (!r.ok() || !Banks::ValidSlot(x.bank, x.number)) return std::nullopt;
    ClampImage(model, x.image);
    return x;
}

// Puts every stored control back to its word of the image where settling
// changed it (partners made equal, a band selection pulled back), and shows
// it. Nothing is queued for sending: the link is off meanwhile.
void KeepAsLoaded(Model& model, const Snapshot& image) {
    // The image layout is word 0, then one word per CF_STORE control, module by module in control
    // order. This must match the capture that wrote the image.
    std::size_t i = 1;  // word 0 is the output configuration
    for (auto& m : model.modules)
        for (int mcix = 0; mcix < m->count; ++mcix) {
            ModuleControl& c = m->control(mcix);
            if (!(c.flags & CF_STORE)) continue;
            const int w = c.Clamp(image.words[i++]);
            // Only editable controls are reset; an unchanged one gets no refresh notification.
            if (!(c.flags & CF_EDIT) || c.value == w) continue;
            c.value = w;
            // Ring controls also move their base, so the new value is not read as a change.
            if (c.flags & CF_RING) c.ringBase = w;
            c.Notify(REASON_REFRESH);
        }
    if (model.HasChanges()) model.ProcessChanges();
}

void ApplyXcur(DecodedXcur& x, Banks& banks, int target) {
    Model& model = banks.model;
    // 1.-2. The preset the settings came from, and their image.
    banks.current.number = x.number;
    banks.current.bank = x.bank;
    banks.current.locked = x.locked;
    banks.current.name = x.name;
    model.EditedFromFile = x.edited;
    banks.currentImage = x.image;
    {
        // The held scope ends at the closing brace, so syncing and the refresh below run after it
        // is released.
        Model::SendsHeld held(model);
        // 3.-4. Output configuration, stored controls, module words, input names.
        ApplyImageValues(model, banks.inputNames, x.image);
        // 5. The outputs keep the mutes of the file (no muting on a change of
        //    configuration, unlike a recall).
        model.SetEdited(false);
        if (model.HasChanges()) {
            model.SettleLoadedImage();
            if (banks.loadAsSent) KeepAsLoaded(model, x.image);
            model.SetEdited(false);
        }
        // Assigned last, after the SetEdited(false) calls, so the file's edited flag is what
        // remains.
        model.EditedFromFile = x.edited;
    }
    // 6.
    if (target != kTargetNoSync) banks.SyncToPc();
    banks.RefreshMainWindow();
}

struct DecodedBank {
    std::array<uint8_t, kSlotsPerBank> locks{};
    std::array<bool, kSlotsPerBank> filled{};
    std::array<NameField, kSlotsPerBank> names{};
    // One image per slot, so any slot index below kSlotsPerBank can be filled.
    std::vector<Snapshot> images = std::vector<Snapshot>(kSlotsPerBank);
};

bool DecodeXsnp(const uint8_t* d, const ChunkSpan& s, const Model& model, DecodedBank& b) {
    Reader r(d, s.payload, s.end);
    for (uint8_t& l : b.locks) l = r.U8();
    const uint32_t first = r.U32();
    if (!r.ok() || first > static_cast<uint32_t>(kSlotsPerBank)) return false;
    // An empty bank must end right after the first-slot word; any further payload byte rejects it.
    if (first == static_cast<uint32_t>(kSlotsPerBank)) return r.left() == 0;  // empty bank

    int previous = static_cast<int>(first);
    b.filled[first] = true;
    b.names[first] = r.Name();
    r.Words(b.images[first].data(), kSnapshotWords);
    if (!r.ok()) return false;
    for (;;) {
        const int slot = r.U16();
        if (!r.ok()) return false;
        if (slot == 0) break;
        // Slot numbers must rise strictly and stay in range, so a slot cannot repeat, and an index
        // past the arrays fails.
        if (slot <= previous || slot >= kSlotsPerBank) return false;
        b.filled[static_cast<std::size_t>(slot)] = true;
        b.names[static_cast<std::size_t>(slot)] = r.Name();
        // Each image is decoded against the previous filled slot's raw words, matching
        // EncodeDifference in BuildBank.
        if (!DecodeDifference(r, b.images[static_cast<std::size_t>(previous)].data(),
                              b.images[static_cast<std::size_t>(slot)].data(), kSnapshotWords))
            return false;
        previous = slot;
    }
    // Bytes between the closing word and the end marker are tolerated: the
    // length in the header already placed the end marker.
    // Clamp after decoding: later presets are coded against the raw words.
    for (std::size_t n = 0; n < b.images.size(); ++n)
        if (b.filled[n]) ClampImage(model, b.images[n]);
    return true;
}

void ApplyXsnp(DecodedBank& b, Banks& banks, int bank) {
    for (int n = 0; n < kSlotsPerBank; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        // Every slot is rewritten, so slots missing from the chunk become empty.
        banks.SetLockByte(bank, n, b.locks[i]);
        PresetSlot& slot = banks.slot(bank, n);
        NameList& list = banks.names[static_cast<std::size_t>(bank)];
        const int was = list.Index();
        // The name list writes only its selected row, so row n is selected for the write and the
        // earlier selection is restored after.
        list.Select(n);
        if (b.filled[i]) {
            slot.empty = false;
            // The decoded images are moved out, so the DecodedBank cannot be applied twice.
            slot.image = std::move(b.images[i]);
            list.SetText(NameFieldText(b.names[i]));
        } else {
            slot.empty = true;
            list.SetText(kBlankName);
        }
        list.Select(was);
    }
    banks.PresetMenusChanged(bank);
}

void ParseBank(TransferRecord& rec, Banks& banks) {
    const uint8_t* d = rec.buffer.data();
    const auto span = CheckHeader(d, 0, BufferEnd(rec), TagXSNP);
    if (!span) {
        rec.error = kErrIllegal;
        return;
    }
    DecodedBank decoded;
    if (!DecodeXsnp(d, *span, banks.model, decoded)) {
        rec.error = kErrIllegal;
        return;
    }
    banks.NoteRevision(TagXSNP, span->revision);
    ApplyXsnp(decoded, banks, rec.target != 0 ? kBankInternal : kBankCard);
    // position reports the bytes consumed: the payload end plus the 4-byte end marker.
    rec.position = span->end + 4;
}

void ParseSet(TransferRecord& rec, Banks& banks) {
    const uint8_t* d = rec.buffer.data();
    const auto outer = CheckHeader(d, 0, BufferEnd(rec), TagXPCR);
    if (!outer) {
        rec.error = kErrIllegal;
        return;
    }
    // Walk the nested chunks; each must be whole and inside the container.
    struct Piece {
        int tag;
        uint16_t revision;
        std::optional<DecodedXprb> xprb;
        std::optional<DecodedXcur> xcur;
        std::optional<DecodedXpre> xpre;
    };
    std::vector<Piece> pieces;
    std::size_t pos = outer->payload;
    // The nested chunks must fill the container exactly; a remainder shorter than one chunk's
    // overhead is damage.
    while (pos < outer->end) {
        if (outer->end - pos < kChunkOverhead) {
            rec.error = kErrIllegal;
            return;
        }
        int tag = -1;
        for (int t : {TagXPRB, TagXCUR, TagXPRE})
            if (std::memcmp(d + pos, kTagNames[t], 4) == 0) tag = t;
        if (tag < 0) {
            // Unknown chunk: skipped by its length; it must end with its own
            // inverted tag inside the container.
            const uint64_t length = Get32(d + pos + 8);
            // An unknown chunk's version is not checked, only that its length and end marker stay
            // inside the container.
            if (static_cast<uint64_t>(pos) + 12 + length + 4 > outer->end ||
                Get32(d + pos + 12 + length) != ~Get32(d + pos)) {
                rec.error = kErrIllegal;
                return;
            }
            pos += 12 + static_cast<std::size_t>(length) + 4;
            continue;
        }
        const auto span = CheckHeader(d, pos, outer->end, tag);
        if (!span) {
            rec.error = kErrIllegal;
            return;
        }
        Piece p{tag, span->revision, std::nullopt, std::nullopt, std::nullopt};
        bool ok = false;
        if (tag == TagXPRB) ok = (p.xprb = DecodeXprb(d, *span)).has_value();
        if (tag == TagXCUR) ok = (p.xcur = DecodeXcur(d, *span, banks.model)).has_value();
        if (tag == TagXPRE) ok = (p.xpre = DecodeXpre(d, *span)).has_value();
        if (!ok) {
            rec.error = kErrIllegal;
            return;
        }
        // Duplicates are kept and applied in order, so a later chunk of the same tag wins.
        pieces.push_back(std::move(p));
        pos = span->end + 4;
    }
    // Everything is sound: apply in file order.
    banks.NoteRevision(TagXPCR, outer->revision);
    for (Piece& p : pieces) {
        banks.NoteRevision(p.tag, p.revision);
        if (p.xprb) ApplyXprb(*p.xprb, banks, rec.target);
        if (p.xcur) ApplyXcur(*p.xcur, banks, rec.target);
        if (p.xpre) ApplyXpre(*p.xpre, banks);
    }
    rec.position = outer->end + 4;
}

void ParseTestPattern(TransferRecord& rec) {
    // Only the first kTestPatternSize bytes are compared; anything after them is not read.
    if (BufferEnd(rec) < kTestPatternSize) {
        rec.error = kErrIllegal;
        return;
    }
    for (std::size_t i = 0; i < kTestPatternSize; ++i) {
        if (rec.buffer[i] != static_cast<uint8_t>(i / 7)) {
            rec.error = kErrIllegal;
            return;
        }
    }
    rec.position = kTestPatternSize;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public
// ---------------------------------------------------------------------------

bool TransferRecord::Allocate(std::size_t size) {
    // A zero-filled buffer of exactly size bytes. On bad_alloc the buffer stays freed and error is
    // kErrMemory.
    FreeBuffer();
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        error = kErrMemory;
        return false;
    }
    length = static_cast<uint32_t>(size);
    position = 0;
    return true;
}

void TransferRecord::FreeBuffer() {
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(buffer);
    length = 0;
    position = 0;
}

const char* ChunkTagName(int tag) { return tag >= 0 && tag < kChunkTagCount ? kTagNames[tag] : "????"; }

std::vector<uint16_t> EncodeDifference(const uint16_t* p, const uint16_t* q, std::size_t n) {
    std::vector<uint16_t> out;
    std::size_t i = 0;
    while (i < n && p[i] == q[i]) ++i;
    out.push_back(static_cast<uint16_t>(i));
    while (i < n) {
        const std::size_t countAt = out.size();
        out.push_back(0);
        std::size_t emitted = 0;
        bool equalRun = false;
        while (i < n) {
            out.push_back(p[i]);
            ++i;
            ++emitted;
            // The run ends when the next word and the two emitted last all
            // equal the previous image: those two start the equal run.
            if (i < n && emitted >= 2 && p[i] == q[i] && p[i - 1] == q[i - 1] && p[i - 2] == q[i - 2]) {
                out.pop_back();
                out.pop_back();
                emitted -= 2;
                i -= 2;
                equalRun = true;
                break;
            }
        }
        out[countAt] = static_cast<uint16_t>(emitted);
        if (equalRun) {
            std::size_t e = 0;
            while (i < n && p[i] == q[i]) {
                ++i;
                ++e;
            }
            out.push_back(static_cast<uint16_t>(e));
        }
    }
    return out;
}

void BuildChunk(TransferRecord& rec, Banks& banks) {
    rec.position = 0;
    switch (rec.kind) {
        case kKindPresetBank: BuildBank(rec, banks); break;
        case kKindSet: BuildSet(rec, banks); break;
        // Firmware records only have their buffer released.
        case kKindFirmware: rec.FreeBuffer(); break;  // IOSP: nothing is ever written
        case kKindTestPattern: BuildTestPattern(rec); break;
        default: rec.error = kErrIllegal; break;
    }
}

void ParseChunk(TransferRecord& rec, Banks& banks) {
    rec.position = 0;
    // A file or a data set is exactly one chunk: bytes after it mean the
    // data is damaged (or something else), refused before anything changes.
    if ((rec.kind == kKindPresetBank || rec.kind == kKindSet) && BufferEnd(rec) >= 12 &&
        static_cast<uint64_t>(Get32(rec.buffer.data() + 8)) + 16 < BufferEnd(rec)) {
        rec.error = kErrIllegal;
        return;
    }
    switch (rec.kind) {
        case kKindPresetBank: ParseBank(rec, banks); break;
        case kKindSet: ParseSet(rec, banks); break;
        case kKindFirmware: rec.FreeBuffer(); break;
        case kKindTestPattern: ParseTestPattern(rec); break;
        default: rec.error = kErrIllegal; break;
    }
}

std::vector<ChunkInfo> ListChunks(const uint8_t* data, std::size_t size, int* error) {
    std::vector<ChunkInfo> out;
    int err = kErrNone;
    // Takes itself as a parameter to recurse. It descends only into a top-level XPCR, and stops at
    // the first error.
    auto walk = [&](auto&& self, std::size_t pos, std::size_t end, int depth) -> void {
        while (pos < end && err == kErrNone) {
            if (end - pos < kChunkOverhead) {
                err = kErrIllegal;
                return;
            }
            ChunkInfo info;
            info.tag.assign(reinterpret_cast<const char*>(data + pos), 4);
            info.version = Get16(data + pos + 4);
            info.revision = Get16(data + pos + 6);
            info.offset = pos;
            info.length = Get32(data + pos + 8);
            if (static_cast<uint64_t>(pos) + 12 + info.length + 4 > end ||
                Get32(data + pos + 12 + info.length) != ~Get32(data + pos)) {
                err = kErrIllegal;
                return;
            }
            info.depth = depth;
            out.push_back(info);
            // Entries found before an error stay in the result, so callers must check error and
            // not just the list.
            if (info.tag == "XPCR" && depth == 0) self(self, pos + 12, pos + 12 + info.length, depth + 1);
            pos += 12 + info.length + 4;
            if (depth == 0 && pos < end) {
                err = kErrIllegal;  // a file holds exactly one chunk
                return;
            }
        }
    };
    walk(walk, 0, size, 0);
    // An empty input makes the walk do nothing, so it is marked illegal here.
    if (size == 0) err = kErrIllegal;
    if (error) *error = err;
    return out;
}

int ParseChunkBytes(std::vector<uint8_t> bytes, int kind, int target, Banks& banks) {
    TransferRecord rec;
    rec.kind = kind;
    rec.target = target;
    // The length is the byte count, so BufferEnd covers the whole input.
    rec.length = static_cast<uint32_t>(bytes.size());
    rec.buffer = std::move(bytes);
    ParseChunk(rec, banks);
    return rec.error;
}

}  // namespace qsr

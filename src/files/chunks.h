#pragma once
// The chunk format of set files (*.xpc), preset files (*.qsr) and of the
// images that bulk transfers carry to and from the device.
//
// Chunk: tag (4 ASCII bytes), version (2, always 1), revision (2), payload
// length L (4), payload (L), end marker (4: the tag as a little-endian 32-bit
// number, inverted). All numbers little-endian.
//
//   XPRB  device words: setup 18, 19, 25, 20, 21 + 16 blanks      (26 bytes)
//   XSNP  one preset bank: 60 lock bytes, first slot, presets with
//         difference coding, closing 0                            (variable)
//   XCUR  current settings: preset, bank, edited, lock, name, image (2N+16)
//   XPRE  two words and two text fields                           (24 bytes)
//   XPCR  container: XPRB, XCUR, XPRE (any order when reading)     (2N+114)
//   IOSP  reserved, never written
//
// A set file is one XPCR chunk (1646 bytes), a preset file one XSNP chunk.
//
// Readers never read outside the buffer: every length, count, slot number and
// run length is checked, and any inconsistency is error 6 (illegal data).
// Each chunk is checked and decoded completely before anything is applied, so
// a refused file changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/banks.h"

namespace qsr {

// Kinds of transfer records.
constexpr int kKindPresetBank = 0;   // *.qsr, XSNP
constexpr int kKindSet = 1;          // *.xpc, XPCR
constexpr int kKindFirmware = 2;     // *.bin, IOSP (nothing to build or parse)
constexpr int kKindTestPattern = 127;

// Error codes of transfer records.
constexpr int kErrNone = 0;
constexpr int kErrNothing = 1;  // nothing to work on (cancelled, cannot open, empty)
constexpr int kErrMemory = 2;   // no memory, or a bank beyond 63488 bytes
constexpr int kErrTarget = 3;   // target outside 0..3
constexpr int kErrShort = 4;    // read or written short
constexpr int kErrCreate = 5;   // file cannot be created
constexpr int kErrIllegal = 6;  // illegal data

// Targets while a chunk is built or parsed.
constexpr int kTargetDisk = 0;     // also: XSNP uses the Card bank
constexpr int kTargetNoSync = 1;   // no SyncToPc after an XCUR load (and Internal bank)
constexpr int kTargetDeviceWords = 4;  // an XPRB load also sets setup 19 and 25
constexpr int kTargetFactory = 5;  // the factory bank (Internal)

constexpr std::size_t kChunkOverhead = 16;
constexpr std::size_t kMaxBankChunk = 63488;  // no preset is added beyond this
constexpr std::size_t kMaxBankPayload = 65520;
constexpr std::size_t kSetFileSize = 2 * kSnapshotWords + 130;  // 1646
constexpr std::size_t kTestPatternSize = 1000;

// A transfer record: one whole data image moving between the model, disk
// files and the device. Starts empty: kind, target, length, buffer and error 0.
struct TransferRecord {
    int kind = 0;
    int target = 0;
    std::string fileName;         // full path; empty = not chosen yet
    std::vector<uint8_t> buffer;  // the data image
    std::size_t position = 0;     // read/write position while a chunk is handled
    uint32_t length = 0;          // bytes of the image in the buffer
    int blockNumber = 0;          // current block of a device transfer
    int error = 0;                // 0 or kErr...; cleared after each report

    // Frees any old buffer and allocates size bytes (zeroed); error 2 when the
    // memory cannot be had. Sets length to size.
    bool Allocate(std::size_t size);
    void FreeBuffer();
    const uint8_t* data() const { return buffer.data(); }
};

// The four characters of a tag index, e.g. "XSNP".
const char* ChunkTagName(int tag);

// Builds the chunk of record.kind from the model and banks into the record's
// buffer (position 0, length = bytes written). Kind 0: the bank chosen by the
// target (non-zero Internal, 0 Card); kind 1: a set (XPCR); kind 2: nothing;
// kind 127: the 1000-byte test pattern (byte i = i / 7, no header). Other
// kinds: error 6.
void BuildChunk(TransferRecord& record, Banks& banks);

// Reads the chunk at the start of the buffer and applies it: kind 0 into the
// bank chosen by the target, kind 1 into the current settings, kind 2 frees
// the buffer, kind 127 checks the test pattern. Errors go to record.error;
// nothing is changed when the chunk is refused, also when bytes follow it
// (a file or data set holds exactly one chunk).
void ParseChunk(TransferRecord& record, Banks& banks);

// ParseChunk on bytes held in memory (a chunk built in the program or
// received whole): returns the error code.
int ParseChunkBytes(std::vector<uint8_t> bytes, int kind, int target, Banks& banks);

// The difference coding of an image P against the previous stored image Q,
// exactly as the writer's rule produces it (words, not bytes).
std::vector<uint16_t> EncodeDifference(const uint16_t* p, const uint16_t* q, std::size_t n);

// What a file holds, for inspection tools: the chunk tags found at the top
// level and inside an XPCR, with their revisions, offsets and lengths.
struct ChunkInfo {
    std::string tag;
    uint16_t version = 0;
    uint16_t revision = 0;
    std::size_t offset = 0;
    uint32_t length = 0;  // payload bytes
    int depth = 0;        // 0 top level, 1 inside XPCR
};
// Lists the chunks of a buffer without applying anything; error 6 when the
// structure is broken (the chunks found so far are still returned).
std::vector<ChunkInfo> ListChunks(const uint8_t* data, std::size_t size, int* error);

}  // namespace qsr

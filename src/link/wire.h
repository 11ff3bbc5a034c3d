#pragma once
// The QSR4800 wire format: frame, command codes, 7-bit number packing, bulk
// image packing and the block checksum, and one builder per message.
//
// Every message is F0, maker 00 20 32, device byte, model 0E, command, a body
// of 7-bit bytes, F7. The builders here are pure: they return the complete
// message bytes and never touch a port, so the editor (through MessageSender,
// sender.h) and the virtual device use the same code. Body bytes are always
// masked to 7 bits, so no builder can put a frame byte into a body.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qsr::wire {

using Bytes = std::vector<uint8_t>;

// Frame.
inline constexpr uint8_t kSysExStart = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;
inline constexpr uint8_t kMaker0 = 0x00;
inline constexpr uint8_t kMaker1 = 0x20;
inline constexpr uint8_t kMaker2 = 0x32;
inline constexpr uint8_t kModelCode = 0x0E;
inline constexpr size_t kHeaderLength = 7;  // F0, maker (3), device, model, command
inline constexpr size_t kFrameOverhead = 8; // header + F7

// Device byte: 0..15 address one unit, 0x20 all units.
inline constexpr uint8_t kAllDevices = 0x20;
inline constexpr int kMaxDevices = 16;

// Command codes (byte 6).
inline constexpr uint8_t SYS_EX_IDENTITY = 0x00;         // in: version, name
inline constexpr uint8_t SYS_EX_STATUS = 0x04;           // in: count, status bytes
inline constexpr uint8_t SYS_EX_BLOCK = 0x10;            // out, in: one bulk block
inline constexpr uint8_t SYS_EX_TRANSFER_NOTICE = 0x11;  // in: records, not evaluated
inline constexpr uint8_t SYS_EX_SEND_NAMED = 0x12;       // out: "about to send this data set"
inline constexpr uint8_t SYS_EX_PARAMS = 0x20;           // out, in: parameter entries
inline constexpr uint8_t SYS_EX_SET_DEVICE_NR = 0x22;    // out: new device number
inline constexpr uint8_t SYS_EX_SET_NAME = 0x25;         // out: 16-character name
inline constexpr uint8_t SYS_EX_LINK_MODE = 0x3F;        // out: linked mode on/off
inline constexpr uint8_t SYS_EX_SEARCH = 0x40;           // out: who is there (always to 0x20)
inline constexpr uint8_t SYS_EX_STATUS_REQUEST = 0x44;   // out: two page selectors
inline constexpr uint8_t SYS_EX_BLOCK_REQUEST = 0x50;    // out, in: kind, block number
inline constexpr uint8_t SYS_EX_SEND_REQUEST = 0x52;     // out: send me this; in: kind wanted

inline constexpr int SYS_EX_BLOCKSIZE = 1000;  // packed bytes per block at most
inline constexpr int kMaxParamsPerMessage = 79;
inline constexpr int kNameLength = 16;         // name bytes on the wire
inline constexpr int kStatusLength = 16;       // defined status bytes
inline constexpr uint8_t kNoNameMajor = 127;   // identity major of a unit without a name
inline constexpr uint8_t kLinkModeOn = 0x40;
inline constexpr uint8_t kLinkModeOff = 0x00;

// Data-set kinds on the wire (same numbers as the file kinds).
inline constexpr uint8_t kKindPresets = 0;
inline constexpr uint8_t kKindSet = 1;
inline constexpr uint8_t kKindFirmware = 2;

// One parameter entry: module, control, 14-bit step value.
struct ParamEntry {
    uint8_t modix = 0;
    uint8_t mcix = 0;
    uint16_t value = 0;
    friend bool operator==(const ParamEntry&, const ParamEntry&) = default;
};

// --- numbers ---------------------------------------------------------------

// 14-bit number as two 7-bit bytes, high part first; upper bits are lost.
inline uint8_t Hi7(unsigned x) { return static_cast<uint8_t>((x >> 7) & 0x7F); }
inline uint8_t Lo7(unsigned x) { return static_cast<uint8_t>(x & 0x7F); }
inline unsigned Decode14(uint8_t hi, uint8_t lo) { return (hi & 0x7Fu) * 128u + (lo & 0x7Fu); }

// One 8-bit value as two nibbles, high first.
inline uint8_t NibbleHi(uint8_t v) { return static_cast<uint8_t>((v >> 4) & 0x0F); }
inline uint8_t NibbleLo(uint8_t v) { return static_cast<uint8_t>(v & 0x0F); }
inline uint8_t DecodeNibbles(uint8_t hi, uint8_t lo) {
    return static_cast<uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
}

// --- frame -----------------------------------------------------------------

// A whole message: header with this device byte and command, the body (each
// byte masked to 7 bits), F7.
Bytes Frame(uint8_t device, uint8_t command, std::span<const uint8_t> body);

// --- editor to device ------------------------------------------------------

Bytes BuildSearch();                                                   // F0 00 20 32 20 0E 40 F7
Bytes BuildSetDeviceNr(uint8_t device, int newNumber);                 // newNumber 0..15
Bytes BuildSetName(uint8_t device, std::string_view name);
Bytes BuildLinkMode(uint8_t device, uint8_t mode);                     // kLinkModeOn / kLinkModeOff
// Entries beyond 127 are not representable in the count byte; callers send at
// most kMaxParamsPerMessage. Used by the device as well for front-panel changes.
Bytes BuildParams(uint8_t device, std::span<const ParamEntry> entries);
// dynChannel: channel shown on the dynamics page 2, -2 hidden; limOutput:
// output shown on the limiter page, -2 hidden, -1 limiter off.
Bytes BuildStatusRequest(uint8_t device, int dynChannel, int limOutput);

// A message built in place, for the messages the editor sends many times a
// second while linked (edits and status requests): no heap involved.
template <size_t N>
struct FixedMessage {
    uint8_t bytes[N];
    size_t length = 0;
    std::span<const uint8_t> span() const { return {bytes, length}; }
};
inline constexpr size_t kMaxParamsMessageLength = 9 + 4 * 127;
using ParamsMessage = FixedMessage<kMaxParamsMessageLength>;
using StatusRequestMessage = FixedMessage<10>;
// The same bytes as BuildParams and BuildStatusRequest.
void BuildParamsInto(ParamsMessage& out, uint8_t device, std::span<const ParamEntry> entries);
void BuildStatusRequestInto(StatusRequestMessage& out, uint8_t device, int dynChannel, int limOutput);
Bytes BuildSendNamed(uint8_t device, uint8_t kind);    // "PRESETS" data set
Bytes BuildSendRequest(uint8_t device, uint8_t kind);  // "PRESETS" data set
Bytes BuildBlockRequest(uint8_t device, uint8_t kind, unsigned blockNumber);
// One bulk block (either direction): kind, 0x01, count, number, data, checksum.
Bytes BuildBlock(uint8_t device, uint8_t kind, unsigned blockCount, unsigned blockNumber,
                 std::span<const uint8_t> packedData);

// The 16 name bytes of SYS_EX_SET_NAME: characters up to the first byte below
// 0x20 or above 0x7F, at most 16, then blanks.
std::string NameField(std::string_view name);

// --- device to editor ------------------------------------------------------

// Identity reply. With major == kNoNameMajor the name is left out (10 bytes);
// otherwise the name is written as 16 bytes, blank-padded, 7-bit.
Bytes BuildIdentity(uint8_t device, uint8_t major, uint8_t minor, std::string_view name);
// Status reply: count byte, then the status bytes (normally kStatusLength).
Bytes BuildStatus(uint8_t device, std::span<const uint8_t> status);
// The device asks for the data set of this kind from block 0.
Bytes BuildSendRequestReply(uint8_t device, uint8_t kind);

// --- bulk images -----------------------------------------------------------

// Packed length of an image: 8 * (1 + ceil(size / 7)).
size_t PackedLength(size_t imageSize);
// Number of blocks of at most SYS_EX_BLOCKSIZE packed bytes.
size_t BlockCount(size_t imageSize);
// Packs an image into 8-byte groups: a header group holding the size, then
// seven image bytes per group, each group ending with its high-bit byte.
Bytes PackImage(std::span<const uint8_t> image);

// The result of unpacking received blocks.
struct UnpackedImage {
    uint32_t declaredSize = 0;  // size from the header group
    Bytes data;                 // restored bytes, at most declaredSize
    bool complete = false;      // data holds declaredSize bytes
    bool valid = false;         // there was a header group at all
};
// Restores an image from the concatenated packed bytes. Never trusts the
// declared size beyond what the packed bytes hold.
UnpackedImage UnpackImage(std::span<const uint8_t> packed);

// Checksum of one block's packed data bytes: ~sum(d + 1) & 0x7F.
uint8_t BlockChecksum(std::span<const uint8_t> data);

// Version text of an identity id (major * 100 + minor): "V 1.05", "B 1.0".
std::string VersionText(int id);

}  // namespace qsr::wire

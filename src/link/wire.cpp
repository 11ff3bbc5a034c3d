/*
 * Builds every message of the wire protocol as a complete byte vector, and converts bulk images to
 * and from their 7-bit packed form. Most builders go through Frame, which writes the fixed header,
 * masks the device, command and body bytes to 7 bits and closes with F7. The params and
 * status-request builders fill a fixed-size message in place, and their vector forms copy that
 * out, so both paths give the same bytes. A bulk transfer packs an image with PackImage, splits it
 * with BlockCount, and wraps each block with BuildBlock and BlockChecksum; UnpackImage reverses
 * the packing on the receiving side.
 */
#include "link/wire.h"

#include <algorithm>
#include <cstdio>

namespace qsr::wire {

namespace {

// The eight-byte data-set name carried by the send announcements.
constexpr uint8_t kPresetsName[8] = {'P', 'R', 'E', 'S', 'E', 'T', 'S', 0x00};

// The body is ten bytes: the kind, the eight name bytes (the last of them 0x00) and a closing
// 0x00. With the frame around it, every announcement is 18 bytes long.
Bytes NamedDataSet(uint8_t device, uint8_t command, uint8_t kind) {
    uint8_t body[10];
    body[0] = kind;
    std::copy(std::begin(kPresetsName), std::end(kPresetsName), body + 1);
    body[9] = 0x00;
    return Frame(device, command, body);
}

}  // namespace

// Masking the body means a body byte of 0xF7 goes out as 0x77, so no body byte can end the frame
// early. The reserve makes the whole message fit in one allocation.
Bytes Frame(uint8_t device, uint8_t command, std::span<const uint8_t> body) {
    Bytes m;
    m.reserve(body.size() + kFrameOverhead);
    m.push_back(kSysExStart);
    m.push_back(kMaker0);
    m.push_back(kMaker1);
    m.push_back(kMaker2);
    m.push_back(device & 0x7F);
    m.push_back(kModelCode);
    m.push_back(command & 0x7F);
    for (uint8_t b : body) m.push_back(b & 0x7F);
    m.push_back(kSysExEnd);
    return m;
}

Bytes BuildSearch() { return Frame(kAllDevices, SYS_EX_SEARCH, {}); }

Bytes BuildSetDeviceNr(uint8_t device, int newNumber) {
    // Out-of-range numbers are clamped rather than refused: 20 is sent as 15, and -1 as 0.
    const uint8_t body[1] = {static_cast<uint8_t>(std::clamp(newNumber, 0, kMaxDevices - 1))};
    return Frame(device, SYS_EX_SET_DEVICE_NR, body);
}

std::string NameField(std::string_view name) {
    std::string field;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // 0x7F still passes this test. For example, "Mixer\n2" stops at the newline and keeps
        // "Mixer".
        if (u < 0x20 || u > 0x7F || field.size() >= static_cast<size_t>(kNameLength)) break;
        field.push_back(c);
    }
    // Pads with blanks to exactly 16 bytes, so the SetName body always has a fixed length and the
    // message is 24 bytes.
    field.resize(kNameLength, ' ');
    return field;
}

Bytes BuildSetName(uint8_t device, std::string_view name) {
    const std::string field = NameField(name);
    return Frame(device, SYS_EX_SET_NAME,
                 std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
}

Bytes BuildLinkMode(uint8_t device, uint8_t mode) {
    // The mode goes out as two nibbles, so kLinkModeOn (0x40) becomes the body 04 00.
    const uint8_t body[2] = {NibbleHi(mode), NibbleLo(mode)};
    return Frame(device, SYS_EX_LINK_MODE, body);
}

void BuildParamsInto(ParamsMessage& out, uint8_t device, std::span<const ParamEntry> entries) {
    // The count byte must fit in 7 bits, so entries past 127 are dropped. This matches the buffer
    // size, 9 + 4 * 127.
    const size_t n = std::min<size_t>(entries.size(), 127);
    uint8_t* m = out.bytes;
    size_t k = 0;
    for (uint8_t b : {kSysExStart, kMaker0, kMaker1, kMaker2, static_cast<uint8_t>(device & 0x7F), kModelCode,
                      SYS_EX_PARAMS, static_cast<uint8_t>(n)})
        m[k++] = b;
    // Each entry takes four bytes: module, control, then the value split into 7-bit halves. A
    // value of 300 goes out as 02 2C.
    for (size_t i = 0; i < n; ++i) {
        const ParamEntry& e = entries[i];
        m[k++] = e.modix & 0x7F;
        m[k++] = e.mcix & 0x7F;
        m[k++] = Hi7(e.value);
        m[k++] = Lo7(e.value);
    }
    m[k++] = kSysExEnd;
    // The length is 9 + 4n: eight header bytes including the count, then the entries, then F7. Two
    // entries give 17 bytes.
    out.length = k;
}

Bytes BuildParams(uint8_t device, std::span<const ParamEntry> entries) {
    ParamsMessage m;
    BuildParamsInto(m, device, entries);
    return Bytes(m.bytes, m.bytes + m.length);
}

void BuildStatusRequestInto(StatusRequestMessage& out, uint8_t device, int dynChannel, int limOutput) {
    // Each selector is sent offset by 2, so "hidden" (-2) becomes 0, "limiter off" (-1) becomes 1
    // and channel 0 becomes 2. Values below -2 clamp to 0.
    const uint8_t m[10] = {kSysExStart, kMaker0, kMaker1, kMaker2, static_cast<uint8_t>(device & 0x7F), kModelCode,
                           SYS_EX_STATUS_REQUEST, static_cast<uint8_t>(std::clamp(dynChannel + 2, 0, 0x7F)),
                           static_cast<uint8_t>(std::clamp(limOutput + 2, 0, 0x7F)), kSysExEnd};
    std::copy(std::begin(m), std::end(m), out.bytes);
    out.length = sizeof m;
}

Bytes BuildStatusRequest(uint8_t device, int dynChannel, int limOutput) {
    StatusRequestMessage m;
    BuildStatusRequestInto(m, device, dynChannel, limOutput);
    return Bytes(m.bytes, m.bytes + m.length);
}

Bytes BuildSendNamed(uint8_t device, uint8_t kind) {
    return NamedDataSet(device, SYS_EX_SEND_NAMED, kind);
}

Bytes BuildSendRequest(uint8_t device, uint8_t kind) {
    return NamedDataSet(device, SYS_EX_SEND_REQUEST, kind);
}

Bytes BuildBlockRequest(uint8_t device, uint8_t kind, unsigned blockNumber) {
    const uint8_t body[3] = {kind, Hi7(blockNumber), Lo7(blockNumber)};
    return Frame(device, SYS_EX_BLOCK_REQUEST, body);
}

Bytes BuildBlock(uint8_t device, uint8_t kind, unsigned blockCount, unsigned blockNumber,
                 std::span<const uint8_t> packedData) {
    // 13 fixed bytes (the 7-byte header, kind, 0x01, count hi/lo, number hi/lo), the data, the
    // checksum and F7 make 15 + size bytes.
    Bytes m(15 + packedData.size());
    size_t k = 0;
    for (uint8_t b : {kSysExStart, kMaker0, kMaker1, kMaker2, static_cast<uint8_t>(device & 0x7F), kModelCode,
                      SYS_EX_BLOCK, static_cast<uint8_t>(kind & 0x7F), uint8_t{0x01}, Hi7(blockCount),
                      Lo7(blockCount), Hi7(blockNumber), Lo7(blockNumber)})
        m[k++] = b;
    for (uint8_t b : packedData) m[k++] = b & 0x7F;
    // The checksum is computed over packedData as passed in, before the 7-bit masking of the loop
    // above.
    m[k++] = BlockChecksum(packedData);
    m[k] = kSysExEnd;
    return m;
}

Bytes BuildIdentity(uint8_t device, uint8_t major, uint8_t minor, std::string_view name) {
    uint8_t body[2 + kNameLength];
    body[0] = major;
    body[1] = minor;
    size_t len = 2;
    // The major is compared after masking, so 0xFF also leaves the name out. With a name, major 1,
    // minor 5 and "Unit" give a body of 01 05, "Unit" and 12 blanks: 18 body bytes, a 26-byte
    // message.
    if ((major & 0x7F) != kNoNameMajor) {
        for (int i = 0; i < kNameLength; ++i) {
            const auto c = i < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[i]) : ' ';
            // Only bytes above 0x7F are replaced by blanks here; control characters pass, unlike
            // NameField.
            body[len++] = c > 0x7F ? ' ' : c;
        }
    }
    return Frame(device, SYS_EX_IDENTITY, std::span(body, len));
}

Bytes BuildStatus(uint8_t device, std::span<const uint8_t> status) {
    // The count byte is 7-bit, so status bytes beyond 127 are dropped.
    const size_t n = std::min<size_t>(status.size(), 127);
    Bytes body;
    body.reserve(n + 1);
    body.push_back(static_cast<uint8_t>(n));
    body.insert(body.end(), status.begin(), status.begin() + static_cast<std::ptrdiff_t>(n));
    return Frame(device, SYS_EX_STATUS, body);
}

// The body is one byte, unlike BuildSendRequest, which also carries the name.
Bytes BuildSendRequestReply(uint8_t device, uint8_t kind) {
    const uint8_t body[1] = {kind};
    return Frame(device, SYS_EX_SEND_REQUEST, body);
}

// One 8-byte header group plus one group per started 7 image bytes. A 10-byte image packs to 8 *
// (1 + 2) = 24 bytes; an empty one packs to 8 bytes.
size_t PackedLength(size_t imageSize) { return 8 * (1 + (imageSize + 6) / 7); }

size_t BlockCount(size_t imageSize) {
    // Rounds up: a 7000-byte image packs to 8008 bytes, which makes 9 blocks.
    return (PackedLength(imageSize) + SYS_EX_BLOCKSIZE - 1) / SYS_EX_BLOCKSIZE;
}

Bytes PackImage(std::span<const uint8_t> image) {
    // Zero-filled, so header bytes 4..6 and the unused slots of a last partial group stay 0.
    Bytes out(PackedLength(image.size()), 0);
    const auto size = static_cast<uint32_t>(image.size());
    // Header group: the size, little-endian, top bits moved to the high-bit byte.
    uint8_t high = 0;
    // The size travels as four bytes, each with its top bit moved into out[7]. A size of 200
    // (0xC8) gives out[0] = 0x48 and out[7] = 0x01.
    for (int k = 0; k < 4; ++k) {
        const uint8_t b = static_cast<uint8_t>(size >> (8 * k));
        out[k] = b & 0x7F;
        if (b & 0x80) high |= static_cast<uint8_t>(1u << k);
    }
    out[7] = high;
    size_t o = 8;
    for (size_t i = 0; i < image.size(); i += 7, o += 8) {
        high = 0;
        for (size_t k = 0; k < 7 && i + k < image.size(); ++k) {
            const uint8_t b = image[i + k];
            out[o + k] = b & 0x7F;
            if (b & 0x80) high |= static_cast<uint8_t>(1u << k);
        }
        out[o + 7] = high;
    }
    return out;
}

UnpackedImage UnpackImage(std::span<const uint8_t> packed) {
    UnpackedImage r;
    // With fewer than 8 bytes there is no header group: the result is invalid, with no data and a
    // declared size of 0.
    if (packed.size() < 8) return r;
    r.valid = true;
    uint32_t size = 0;
    for (int k = 0; k < 4; ++k) {
        const uint8_t b = static_cast<uint8_t>((packed[k] & 0x7F) | ((packed[7] >> k) & 1 ? 0x80 : 0));
        size |= static_cast<uint32_t>(b) << (8 * k);
    }
    r.declaredSize = size;
    // A trailing partial group is ignored by the integer division. For example, 24 packed bytes
    // hold 14 data bytes. A declared size of 10 takes 10 and is complete; a declared size of 20
    // takes only 14 and is not complete.
    const size_t groups = (packed.size() - 8) / 8;
    const size_t available = groups * 7;
    const size_t take = std::min<size_t>(available, size);
    r.data.resize(take);
    for (size_t i = 0; i < take; ++i) {
        const size_t g = 8 + (i / 7) * 8;
        const size_t k = i % 7;
        r.data[i] = static_cast<uint8_t>((packed[g + k] & 0x7F) | (((packed[g + 7] >> k) & 1) ? 0x80 : 0));
    }
    r.complete = take == size;
    return r;
}

uint8_t BlockChecksum(std::span<const uint8_t> data) {
    unsigned sum = 0;
    // Each byte counts as its value plus one. For {0x00, 0x05} the sum is 7, giving ~7 & 0x7F =
    // 0x78; empty data gives 0x7F.
    for (uint8_t d : data) sum += d + 1u;
    return static_cast<uint8_t>(~sum & 0x7F);
}

// 105 gives "V 1.05", and 112 gives "V 1.12"; the format choice zero-pads minors below 10. Any id
// of 12700 or more gives "B 1.0", whatever its minor.
std::string VersionText(int id) {
    const int major = id / 100;
    const int minor = id % 100;
    if (major >= 127) return "B 1.0";
    char buf[32];
    std::snprintf(buf, sizeof buf, minor < 10 ? "V %d.0%d" : "V %d.%d", major, minor);
    return buf;
}

}  // namespace qsr::wire

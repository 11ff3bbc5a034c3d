// Byte-exact message builders, 14-bit and nibble numbers, bulk image packing
// and the block checksum.

#include <gtest/gtest.h>

#include <random>

#include "link/wire.h"

using namespace qsr;
using namespace qsr::wire;

namespace {

// Casts each int to a byte, so hex values and character literals can be mixed in one expected
// message.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// One builder call beside the bytes it must produce; what labels the case when they differ.
struct BuilderCase {
    const char* what;
    Bytes built;
    Bytes expected;
};

TEST(Wire, BuildersAreByteExact) {
    // The third value of each entry is sent as two 7-bit bytes, high first: 144 becomes 0x01, 0x10
    // (1 * 128 + 16), 16383 becomes 0x7F, 0x7F and 128 becomes 0x01, 0x00, as the params case
    // expects after the entry count 0x03.
    const ParamEntry entries[] = {{5, 3, 144}, {0, 5, 16383}, {10, 75, 128}};
    const uint8_t status[16] = {1, 2, 3, 4, 5, 6, 7, 0x27, 0, 9, 17, 11, 12, 55, 0, 3};
    // The identity name is padded with blanks to 16 characters, and with 127 as the second
    // argument the name is left out; the block request carries 300 as 0x02, 0x2C, that is 2 * 128
    // + 44.
    const BuilderCase cases[] = {
        {"search", BuildSearch(), B({0xF0, 0x00, 0x20, 0x32, 0x20, 0x0E, 0x40, 0xF7})},
        {"renumber 2 -> 5", BuildSetDeviceNr(2, 5), B({0xF0, 0x00, 0x20, 0x32, 0x02, 0x0E, 0x22, 0x05, 0xF7})},
        {"link on", BuildLinkMode(1, kLinkModeOn), B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x3F, 0x04, 0x00, 0xF7})},
        {"link off", BuildLinkMode(1, kLinkModeOff), B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x3F, 0x00, 0x00, 0xF7})},
        {"status request, pages hidden", BuildStatusRequest(0x20, -2, -2),
         B({0xF0, 0x00, 0x20, 0x32, 0x20, 0x0E, 0x44, 0x00, 0x00, 0xF7})},
        {"status request, channel 3, limiter off", BuildStatusRequest(4, 3, -1),
         B({0xF0, 0x00, 0x20, 0x32, 0x04, 0x0E, 0x44, 0x05, 0x01, 0xF7})},
        {"params", BuildParams(3, entries),
         B({0xF0, 0x00, 0x20, 0x32, 0x03, 0x0E, 0x20, 0x03, 5, 3, 0x01, 0x10, 0, 5, 0x7F, 0x7F, 10, 75, 0x01, 0x00,
            0xF7})},
        {"send named", BuildSendNamed(0, kKindPresets),
         B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x12, 0x00, 'P', 'R', 'E', 'S', 'E', 'T', 'S', 0x00, 0x00, 0xF7})},
        {"send request", BuildSendRequest(0, kKindPresets),
         B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x52, 0x00, 'P', 'R', 'E', 'S', 'E', 'T', 'S', 0x00, 0x00, 0xF7})},
        {"block request 300", BuildBlockRequest(7, kKindSet, 300),
         B({0xF0, 0x00, 0x20, 0x32, 0x07, 0x0E, 0x50, 0x01, 0x02, 0x2C, 0xF7})},
        {"identity", BuildIdentity(3, 1, 5, "AB"),
         B({0xF0, 0x00, 0x20, 0x32, 0x03, 0x0E, 0x00, 0x01, 0x05, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
            ' ', ' ', ' ', ' ', ' ', ' ', 0xF7})},
        {"identity without name", BuildIdentity(2, 127, 1, "ignored"),
         B({0xF0, 0x00, 0x20, 0x32, 0x02, 0x0E, 0x00, 0x7F, 0x01, 0xF7})},
        {"status", BuildStatus(0, status),
         B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x04, 16, 1, 2, 3, 4, 5, 6, 7, 0x27, 0, 9, 17, 11, 12, 55, 0, 3,
            0xF7})},
        {"send request from the device", BuildSendRequestReply(1, kKindSet),
         B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x52, 0x01, 0xF7})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

TEST(Wire, SetNameCutsAndPads) {
    struct Case {
        std::string typed;
        std::string field;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},  // 20 characters: first 16
        {"HI", "HI              "},                    // two letters, 14 blanks
        {std::string("AB\xC3\x84X"), "AB              "},  // cut before a byte above 0x7F
        {std::string("AB\tCD"), "AB              "},      // and before a control character
        {"", "                "},
    };
    for (const auto& c : cases) {
        // Each message is 24 bytes: seven before the name field, the 16 name bytes and the closing
        // 0xF7.
        const Bytes m = BuildSetName(1, c.typed);
        ASSERT_EQ(m.size(), 24u) << c.typed;
        // Copying stops at the first byte above 0x7F or the first control character, and the rest
        // of the field is blanks.
        EXPECT_EQ(std::string(m.begin() + 7, m.begin() + 23), c.field) << c.typed;
        EXPECT_EQ(m[6], SYS_EX_SET_NAME);
        EXPECT_EQ(m[23], 0xF7);
    }
}

TEST(Wire, NumbersAndFramingKeepBodiesSevenBit) {
    EXPECT_EQ(Hi7(16383), 0x7F);
    EXPECT_EQ(Lo7(16383), 0x7F);
    EXPECT_EQ(Hi7(128), 0x01);
    EXPECT_EQ(Lo7(128), 0x00);
    EXPECT_EQ(Decode14(0x01, 0x10), 144u);
    // 20000 needs 15 bits; only its low 14 survive, so the round trip gives 20000 - 16384 = 3616.
    EXPECT_EQ(Decode14(Hi7(20000), Lo7(20000)), 20000u & 0x3FFF);  // upper bits are lost
    EXPECT_EQ(DecodeNibbles(NibbleHi(0x40), NibbleLo(0x40)), 0x40);
    // Nothing a caller passes can put a frame byte into a body.
    const uint8_t body[] = {0xF0, 0xF7, 0x80, 0x7F};
    // The body bytes 0xF0, 0xF7 and 0x80 and the arguments 0x9F and 0xC4 all have the top bit set.
    const Bytes m = Frame(0x9F, 0xC4, body);
    // Every byte between the opening one and the final 0xF7 must be below 0x80.
    for (size_t i = 1; i + 1 < m.size(); ++i) EXPECT_LT(m[i], 0x80) << i;
    EXPECT_EQ(m.back(), 0xF7);
}

TEST(Wire, PackingExamplesAndChecksums) {
    struct Case {
        Bytes image;
        Bytes packed;
        uint8_t checksum;
    } cases[] = {
        {B({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}),
         B({0x07, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x00}), 0x0C},
        {B({0x80, 0xFF, 0x01}), B({0x03, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x7F, 0x01, 0, 0, 0, 0, 0x03}), 0x69},
    };
    // The first header byte is the image size (7 and 3 here). Each group holds the low seven bits
    // of seven bytes, then one byte of their top bits with the first byte in bit 0: 0x80, 0xFF,
    // 0x01 become 0x00, 0x7F, 0x01 and the top-bit byte 0x03.
    for (const auto& c : cases) {
        EXPECT_EQ(PackedLength(c.image.size()), c.packed.size());
        EXPECT_EQ(BlockCount(c.image.size()), 1u);
        const Bytes packed = PackImage(c.image);
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(BlockChecksum(packed), c.checksum);
        const Bytes block = BuildBlock(0, kKindSet, 1, 0, packed);
        // Thirteen bytes come before the packed data, and the checksum and one closing byte follow
        // it.
        ASSERT_EQ(block.size(), 15 + packed.size());
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 13),
                  B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00}));
        EXPECT_EQ(block[block.size() - 2], c.checksum);
        const UnpackedImage u = UnpackImage(packed);
        EXPECT_TRUE(u.complete);
        EXPECT_EQ(u.data, c.image);
    }
}

TEST(Wire, ImagesSurviveBlocksOfAnySize) {
    // A fixed seed makes the random images the same on every run.
    std::mt19937 rng(7);
    // Sizes 6, 7 and 8 fall around a seven-byte group boundary; 0 gives a header with no groups.
    for (size_t size : {size_t{0}, size_t{1}, size_t{6}, size_t{7}, size_t{8}, size_t{868}, size_t{875},
                        size_t{9698}, size_t{70000}}) {
        Bytes image(size);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        const Bytes packed = PackImage(image);
        // One eight-byte header group plus one group per seven image bytes, rounded up: 7 bytes
        // give 8 * (1 + 1) = 16, and 0 bytes give 8.
        ASSERT_EQ(packed.size(), 8 * (1 + (size + 6) / 7)) << size;
        // Cut into blocks as they travel and put together again.
        Bytes joined;
        const size_t blocks = BlockCount(size);
        for (size_t k = 0; k < blocks; ++k) {
            const size_t from = k * SYS_EX_BLOCKSIZE;
            const size_t n = std::min<size_t>(SYS_EX_BLOCKSIZE, packed.size() - from);
            ASSERT_GT(n, 0u);
            // Every block but the last must be full, so BlockCount has to agree with how
            // PackImage's output divides by SYS_EX_BLOCKSIZE.
            if (k + 1 < blocks) {
            ASSERT_EQ(n, size_t(SYS_EX_BLOCKSIZE));
        }
            joined.insert(joined.end(), packed.begin() + from, packed.begin() + from + n);
        }
        const UnpackedImage u = UnpackImage(joined);
        EXPECT_EQ(u.declaredSize, size);
        EXPECT_TRUE(u.complete) << size;
        EXPECT_EQ(u.data, image) << size;
    }
}

TEST(Wire, UnpackingNeverTrustsTheDeclaredSize) {
    // A header claiming 256 MB followed by one group: only 7 bytes come back,
    // marked incomplete, without reserving the claimed size.
    const Bytes packed = B({0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 0});
    const UnpackedImage u = UnpackImage(packed);
    EXPECT_TRUE(u.valid);
    // The header's first four bytes are read little-endian: 0x00, 0x00, 0x00, 0x10 give
    // 0x10000000, and 0x07 in the packing cases gives 7.
    EXPECT_EQ(u.declaredSize, 0x10000000u);
    EXPECT_FALSE(u.complete);
    EXPECT_EQ(u.data, B({1, 2, 3, 4, 5, 6, 7}));
    // Fewer bytes than a header group: nothing at all; a trailing partial group is ignored.
    EXPECT_FALSE(UnpackImage(B({1, 2, 3})).valid);
    // The header declares 10 bytes, the one full group yields 7, and the two trailing bytes are
    // fewer than a group, so the result is short and incomplete.
    const UnpackedImage partial = UnpackImage(B({0x0A, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 8, 9}));
    EXPECT_EQ(partial.data.size(), 7u);
    EXPECT_FALSE(partial.complete);
}

TEST(Wire, VersionTexts) {
    // Three-digit ids show as V, the hundreds, a point and two digits; both five-digit ids show B
    // 1.0.
    const std::pair<int, const char*> cases[] = {
        {105, "V 1.05"}, {112, "V 1.12"}, {0, "V 0.00"}, {12701, "B 1.0"}, {12700, "B 1.0"}, {210, "V 2.10"}};
    for (const auto& [id, text] : cases) EXPECT_EQ(VersionText(id), text) << id;
}

}  // namespace

#include "link/net_port.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qsr;
using namespace qsr::telnet;

namespace {

TEST(NetPortName, ReadsBothSchemesAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        NetPortName::Kind kind;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"socket://127.0.0.1:4001", true, NetPortName::Kind::Raw, "127.0.0.1", 4001},
        {"rfc2217://rack-left.local:7000", true, NetPortName::Kind::Rfc2217, "rack-left.local", 7000},
        {"RFC2217://Box:1", true, NetPortName::Kind::Rfc2217, "Box", 1},
        {"socket://[::1]:65535", true, NetPortName::Kind::Raw, "::1", 65535},
        {"socket://127.0.0.1", false, {}, "", 0},
        {"socket://127.0.0.1:0", false, {}, "", 0},
        {"socket://127.0.0.1:65536", false, {}, "", 0},
        {"socket://127.0.0.1:80x", false, {}, "", 0},
        {"socket://:4001", false, {}, "", 0},
        {"socket://::1:4001", false, {}, "", 0},
        {"socket://a b:4001", false, {}, "", 0},
        {"telnet://host:23", false, {}, "", 0},
        {"/dev/ttyUSB0", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto name = ParseNetPortName(c.text, &error);
        EXPECT_EQ(name.has_value(), c.ok) << c.text;
        if (!name) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(name->kind, c.kind) << c.text;
        EXPECT_EQ(name->host, c.host) << c.text;
        EXPECT_EQ(name->port, c.port) << c.text;
        // The text form reads back as the same port.
        const auto again = ParseNetPortName(name->text());
        ASSERT_TRUE(again) << name->text();
        EXPECT_EQ(again->host, name->host);
        EXPECT_EQ(again->port, name->port);
    }
    EXPECT_TRUE(LooksLikeNetPortName("Socket://x"));
    EXPECT_FALSE(LooksLikeNetPortName("COM3"));
}

// Addresses a user might mistype on the command line: each refused as it is
// read, with the reason (never read past the end of the port's digits).
TEST(NetPortName, MalformedListeningAddressesSayWhy) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"h:99999999999", "the port is a number 0..65535"},
        {"h:99999999999999999999999999999999", "the port is a number 0..65535"},
        {"h:065536", "the port is a number 0..65535"},
        {"a]:b:9001", "brackets hold a whole IPv6 address"},
        {"[::1:9001", "lacks its ']'"},
        {"[::1]x:9001", "wanted ':' and the port after the ']'"},
        {"[::1]", "wanted ':' and the port after the ']'"},
        {"[[::1]]:9001", "a bracket within the IPv6 address"},
        {"[]:9001", "wanted HOST:PORT"},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged", error;
        int port = -1;
        EXPECT_FALSE(ReadHostPort(c.text, host, port, &error)) << c.text;
        EXPECT_EQ(host, "unchanged") << c.text;
        EXPECT_EQ(error.rfind(std::string(c.text) + ": ", 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
    std::string host, error;
    int port = -1;
    EXPECT_TRUE(ReadHostPort("h:00065535", host, port, &error)) << error;
    EXPECT_EQ(port, 65535);
}

using Bytes = std::vector<uint8_t>;

// What a ser2net 4 server in telnet(rfc2217) mode sent to a client that
// offered COM-PORT-OPTION and binary mode, as captured on loopback: its own
// offers, a line-state mask answer, the answers to our five settings, then

TEST(NetPortName, ListeningAddressesAreHostAndPort) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:9000", true, "127.0.0.1", 9000}, {"[::1]:9001", true, "::1", 9001},
        {"localhost:0", true, "localhost", 0},        {"::1:9000", true, "::1", 9000},
        {"127.0.0.1", false, "", 0},                  {":9000", false, "", 0},
        {"127.0.0.1:", false, "", 0},                 {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:9x", false, "", 0},               {"[::1]9000", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged", error;
        int port = -1;
        EXPECT_EQ(ReadHostPort(c.text, host, port, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, "unchanged") << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// line data holding 0x0D, 0x00 and an escaped 0xFF.
const Bytes kServerStream = {
    0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x01, 0xff, 0xfe, 0x01, 0xff, 0xfd, 0x00, 0xff, 0xfb,
    0x00, 0xff, 0xfd, 0x2c,                                                   // options
    0xff, 0xfa, 0x2c, 0x6b, 0x00, 0xff, 0xf0,                                  // line-state mask
    0xff, 0xfa, 0x2c, 0x65, 0x00, 0x00, 0x96, 0x00, 0xff, 0xf0,                // 38400 baud
    0xff, 0xfa, 0x2c, 0x66, 0x08, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x67, 0x01, 0xff, 0xf0,
    0xff, 0xfa, 0x2c, 0x68, 0x01, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x69, 0x01, 0xff, 0xf0,
    0xf0, 0x0d, 0x00, 0xff, 0xff, 0x43, 0xf7,                                  // line data
};
const Bytes kServerData = {0xf0, 0x0d, 0x00, 0xff, 0x43, 0xf7};

// Our settings: 38400 baud, 8 bits, no parity, 1 stop bit, no flow control.
const Bytes kSettings = {0xff, 0xfa, 0x2c, 0x01, 0x00, 0x00, 0x96, 0x00, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x02,
                         0x08, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x03, 0x01, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x04,
                         0x01, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x05, 0x01, 0xff, 0xf0};

TEST(TelnetCodec, CapturedServerStreamGivesOnlyTheLineDataWhereverItIsCut) {
    // Fed whole, byte by byte, and cut at every place in two.
    for (size_t cut = 0; cut <= kServerStream.size(); ++cut) {
        TelnetCodec codec(TelnetCodec::Mode::Rfc2217);
        const Bytes offer = codec.reset();
        EXPECT_EQ(offer, (Bytes{0xff, 0xfb, 0x2c, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x00}));
        Bytes data, reply;
        codec.decode(kServerStream.data(), cut, data, reply);
        codec.decode(kServerStream.data() + cut, kServerStream.size() - cut, data, reply);
        ASSERT_EQ(data, kServerData) << "cut at " << cut;
        // Go-ahead suppression agreed both ways, echo refused, binary and the
        // COM port option already asked for by us (no second answer), then
        // our settings.
        Bytes want = {0xff, 0xfd, 0x03, 0xff, 0xfb, 0x03, 0xff, 0xfe, 0x01};
        want.insert(want.end(), kSettings.begin(), kSettings.end());
        ASSERT_EQ(reply, want) << "cut at " << cut;
        EXPECT_EQ(codec.comPort(), TelnetCodec::ComPort::Agreed);
        EXPECT_TRUE(codec.settled());
        EXPECT_EQ(codec.serverBaud(), 38400u);
    }
    TelnetCodec codec(TelnetCodec::Mode::Rfc2217);
    codec.reset();
    Bytes data, reply;
    for (uint8_t b : kServerStream) codec.decode(&b, 1, data, reply);
    EXPECT_EQ(data, kServerData);
    EXPECT_EQ(codec.takeNotes(), std::vector<std::string>{"Network port: RFC 2217, 38400 baud 8N1, no flow control"});
    // Agreed options repeated by the server get no answer: nothing ping-pongs.
    reply.clear();
    const Bytes again = {0xff, 0xfd, 0x2c, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x03};
    codec.decode(again.data(), again.size(), data, reply);
    EXPECT_TRUE(reply.empty());
}

TEST(TelnetCodec, EveryByteValueCrossesBothWays) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    all.insert(all.end(), {0xff, 0xff, 0xff});

    TelnetCodec rfc(TelnetCodec::Mode::Rfc2217);
    rfc.reset();
    Bytes wire;
    rfc.encode(all.data(), all.size(), wire);
    EXPECT_EQ(wire.size(), all.size() + 4);  // each 0xFF doubled
    EXPECT_EQ(std::count(wire.begin(), wire.end(), 0xff), 8);
    Bytes data, reply;
    rfc.decode(wire.data(), wire.size(), data, reply);
    EXPECT_EQ(data, all);
    EXPECT_TRUE(reply.empty());

    TelnetCodec raw(TelnetCodec::Mode::Raw);
    EXPECT_TRUE(raw.reset().empty());
    Bytes rawWire, rawData;
    raw.encode(all.data(), all.size(), rawWire);
    EXPECT_EQ(rawWire, all);
    raw.decode(all.data(), all.size(), rawData, reply);
    EXPECT_EQ(rawData, all);
    EXPECT_TRUE(raw.settled());
}

TEST(TelnetCodec, CommandsInsideTheDataNeverReachTheParser) {
    TelnetCodec codec(TelnetCodec::Mode::Rfc2217);
    codec.reset();
    // A message with commands between its bytes: NOP, a data mark, an
    // unknown subnegotiation holding an escaped 0xFF and an 0xF0, a
    // line-state notice, a long subnegotiation, and a request to echo.
    Bytes in = {0xf0, 0xff, 0xf1, 0x00, 0xff, 0xf2, 0x20, 0xff, 0xfa, 0x18, 0x01, 0xff, 0xff, 0xf0, 0xff, 0xf0,
                0x32, 0xff, 0xfa, 0x2c, 0x6b, 0x30, 0xff, 0xf0};
    in.insert(in.end(), {0xff, 0xfa, 0x05});
    in.insert(in.end(), 200, 0x41);
    in.insert(in.end(), {0xff, 0xf0, 0xff, 0xfb, 0x01, 0x0e, 0xf7});
    Bytes data, reply;
    codec.decode(in.data(), in.size(), data, reply);
    EXPECT_EQ(data, (Bytes{0xf0, 0x00, 0x20, 0x32, 0x0e, 0xf7}));
    EXPECT_EQ(reply, (Bytes{0xff, 0xfe, 0x01}));
}

TEST(TelnetCodec, ServerRefusingComPortControlIsUsedAsRaw) {
    TelnetCodec codec(TelnetCodec::Mode::Rfc2217);
    codec.reset();
    EXPECT_FALSE(codec.settled());
    const Bytes in = {0xff, 0xfe, 0x2c, 0xff, 0xfc, 0x00, 0xf0, 0x41, 0xf7};
    Bytes data, reply;
    codec.decode(in.data(), in.size(), data, reply);
    EXPECT_EQ(codec.comPort(), TelnetCodec::ComPort::Refused);
    EXPECT_TRUE(codec.settled());
    EXPECT_TRUE(reply.empty());  // refusals of what we only asked for need no answer
    EXPECT_EQ(data, (Bytes{0xf0, 0x41, 0xf7}));
    const auto notes = codec.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("refuses RFC 2217"), std::string::npos);
    EXPECT_NE(notes[0].find("raw"), std::string::npos);
}

}  // namespace

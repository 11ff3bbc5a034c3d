// Which hosts count as loopback: for the Host header of a browser's upgrade
// (a rebound DNS name must not pass) and for a listening address (a name
// that may lead to a real interface needs a token).

#include <gtest/gtest.h>

#include "control/server_settings.h"

using namespace qsr::control;

TEST(LoopbackHost, OnlyAddressLiteralsOfLoopbackAndLocalhost) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},         {"127.0.0.1:9001", true},       {"127.255.3.4", true},
        {"::1", true},               {"[::1]", true},                {"[::1]:9001", true},
        {"::ffff:127.0.0.1", true},  {"[0:0:0:0:0:0:0:1]:80", true}, {"localhost", true},
        {"LocalHost:9001", true},    {"127.evil.example", false},    {"127.evil.example:9001", false},
        {"127.0.0.1.example", false}, {"127.0.0.1x", false},          {"127.1", false},
        {"localhost.example", false}, {"[::1", false},               {"[::1]x:80", false},
        {"[::1]:", false},           {"128.0.0.1", false},           {"10.0.0.1", false},
        {"::2", false},              {"::ffff:10.0.0.1", false},     {"0.0.0.0", false},
        {"::", false},               {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

// A listening address that is not loopback for certain gets a token. The
// names here need no name server: localhost is the system's own, and
// ".invalid" never resolves.
TEST(LoopbackHost, ListeningBeyondLoopbackNeedsAToken) {
    const struct {
        const char* ws;
        bool token;
    } cases[] = {
        {"127.0.0.1", false}, {"localhost", false},     {"::1", false},      {"[::1]", false},
        {"127.0.0.9", false}, {"127.x.invalid", true}, {"0.0.0.0", true},   {"::", true},
        {"192.0.2.1", true},  {"127.0.0.1.invalid", true},
    };
    for (const auto& c : cases) {
        ServerSettings s;
        s.oscHost = "127.0.0.1";
        s.wsHost = c.ws;
        bool generated = false;
        std::string error;
        ASSERT_TRUE(PrepareSettings(s, generated, error)) << c.ws << ": " << error;
        EXPECT_EQ(generated, c.token) << c.ws;
        EXPECT_EQ(!s.token.empty(), c.token) << c.ws;
        // The same for OSC.
        ServerSettings o;
        o.oscHost = c.ws;
        o.wsOn = false;
        ASSERT_TRUE(PrepareSettings(o, generated, error)) << c.ws << ": " << error;
        EXPECT_EQ(generated, c.token) << c.ws;
    }
    // A token given is kept whatever the address.
    ServerSettings s;
    s.wsHost = "0.0.0.0";
    s.token = "mine";
    bool generated = true;
    std::string error;
    ASSERT_TRUE(PrepareSettings(s, generated, error));
    EXPECT_FALSE(generated);
    EXPECT_EQ(s.token, "mine");
}

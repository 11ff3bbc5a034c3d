// The remote control server's refusals that keep a show safe once the
// server leaves loopback: commands that arrive after their deadline, the
// control list to a sender that does not hear us, events to another port of
// a remote host, and a token in clear from beyond loopback. Times are the
// server's clock, given with each message as the transport does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/control_server.h"
#include "control/control_service.h"
#include "control/osc_codec.h"
#include "control_server_outputs.h"
#include "fake_control_host.h"
#include "model/banks.h"
#include "model/model.h"

using namespace qsr;
using namespace qsr::control;

namespace {

constexpr int kZeroDb = 150;  // output gain's raw value at 0 dB

struct ServerRig : ::testing::Test, ServerOutputs {
    FakeHost host;
    ControlService service{host};
    ControlServer server{service};
    int wrongTokens = 0;

    void SetUp() override {
        host.m.SetLinkState(LINK_LINKED);
        host.m.ProcessChanges();
        host.m.DiscardSends();
        RecordOscOf(server);
        server.onWrongToken = [this](ClientId) { ++wrongTokens; };
    }
    ClientId Json(ControlServer::Peer peer = ControlServer::Peer::Loopback, std::string_view urlToken = {}) {
        return server.OpenJsonClient(JsonSink(), urlToken, peer);
    }
    nlohmann::json Last() const { return jsonOut.empty() ? nlohmann::json() : nlohmann::json::parse(jsonOut.back()); }
    void Osc(const std::string& from, int port, const OscMessage& m, const ControlServer::OscArrival& at) {
        const auto bytes = EncodeOscMessage(m);
        server.OnOscPacket(from, port, bytes.data(), bytes.size(), at);
    }
    int Gain() const { return host.m.value(kFirstOutputModix, ctl::Gain); }
    void ResetGain() {
        host.m.control(kFirstOutputModix, ctl::Gain)->SetFromDevice(kZeroDb);
        host.m.ProcessChanges();
    }
    int Count(const std::string& address) const {
        int n = 0;
        for (const Sent& s : oscOut) n += s.m.address == address;
        return n;
    }
};

}  // namespace

// A request carries the client's clock when it was sent; from the client's
// clock messages the server knows its offset (the quickest message's, of
// the last minute). Past sent + offset + deadline it is refused and nothing
// of it happens, and so is a request sent after it arrived; without a clock
// or without "sent" it is taken as sent when it arrived.
TEST_F(ServerRig, ARequestPastItsDeadlineIsRefusedAndNotCarriedOut) {
    using Clocks = std::vector<std::pair<int64_t, double>>;  // (server ms, client ms)
    const struct {
        const char* name;
        Clocks clocks;
        const char* fields;  // added to the request
        int64_t arrivedMs;
        const char* code;    // "" carried out
    } cases[] = {
        {"on time, to the ms", {{10000, 9000}}, R"("sent":9500)", 11500, ""},
        {"a ms late", {{10000, 9000}}, R"("sent":9500)", 11501, "too_late"},
        {"no clock yet: taken as sent on arrival", {}, R"("sent":0)", 99999, ""},
        {"no sent: taken as sent on arrival", {{10000, 9000}}, "", 99999, ""},
        {"a longer deadline", {{10000, 9000}}, R"("sent":9500,"deadline":5000)", 15500, ""},
        {"a shorter deadline", {{10000, 9000}}, R"("sent":9500,"deadline":50)", 10551, "too_late"},
        {"fractions of a ms", {{10000, 9000.75}}, R"("sent":9500.9,"deadline":50.5)", 10551, "too_late"},
        // Differences 1000, 500, 1200: the offset is 500, whatever came last.
        {"offset of the quickest, in time", {{10000, 9000}, {11000, 10500}, {12000, 10800}}, R"("sent":11000)", 12500, ""},
        {"offset of the quickest, late", {{10000, 9000}, {11000, 10500}, {12000, 10800}}, R"("sent":11000)", 12501,
         "too_late"},
        // The client's clock was set back 2 s a minute ago: the old offset
        // (0) is forgotten, or its every command would be late.
        {"an offset older than a minute is forgotten", {{0, 0}, {70000, 68000}}, R"("sent":68500)", 71000, ""},
        {"deadline below 50 ms", {}, R"("deadline":49)", 0, "out_of_range"},
        {"deadline beyond a minute", {}, R"("deadline":60001)", 0, "out_of_range"},
        {"deadline as a text", {}, R"("deadline":"1s")", 0, "bad_message"},
        {"sent as a text", {}, R"("sent":"now")", 0, "bad_message"},
        {"sent beyond any clock", {}, R"("sent":1e300)", 0, "out_of_range"},
        // Sent after it arrived, by the client's clock as the server knows it
        // (arrived at 11000: the client's 10000): a made-up time would move
        // its deadline. The slack is the offsets' spread, at least 250 ms.
        {"sent 5 s ahead (during a freeze)", {{10000, 9000}}, R"("sent":15000)", 11000, "bad_value"},
        {"sent 2^53", {{10000, 9000}}, R"("sent":9007199254740992)", 11000, "bad_value"},
        {"sent 2^53 without a clock", {}, R"("sent":9007199254740992)", 11000, ""},
        {"ahead within the least slack", {{10000, 9000}}, R"("sent":10250)", 11000, ""},
        {"ahead beyond the least slack", {{10000, 9000}}, R"("sent":10251)", 11000, "bad_value"},
        // Differences 1000 and 1500: the spread is 500.
        {"ahead within the spread", {{10000, 9000}, {10500, 9000}}, R"("sent":10500)", 11000, ""},
        {"ahead beyond the spread", {{10000, 9000}, {10500, 9000}}, R"("sent":10501)", 11000, "bad_value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGain();
        const ClientId client = Json();
        for (const auto& [serverMs, clientMs] : c.clocks) {
            server.OnJson(client, R"({"command":"clock","time":)" + nlohmann::json(clientMs).dump() + "}", serverMs);
            ASSERT_EQ(Last()["result"], "ok") << jsonOut.back();
        }
        std::string request = R"({"id":7,"command":"set","path":"out/1/gain","value":-6)";
        if (*c.fields) request += std::string(",") + c.fields;
        server.OnJson(client, request + "}", c.arrivedMs);
        const nlohmann::json answer = Last();
        EXPECT_EQ(answer["id"], 7);
        if (*c.code) {
            EXPECT_EQ(answer["code"], c.code) << jsonOut.back();
            EXPECT_EQ(Gain(), kZeroDb);
        } else {
            EXPECT_EQ(answer["result"], "ok") << jsonOut.back();
            EXPECT_EQ(Gain(), kZeroDb - 60);
        }
        server.CloseClient(client);
    }

    // Nothing of a late request happens: a late subscription is none.
    const ClientId late = Json();
    server.OnJson(late, R"({"command":"clock","time":0})", 1000);
    server.OnJson(late, R"({"id":1,"command":"subscribe","sent":0})", 2001);
    EXPECT_EQ(Last()["code"], "too_late");
    EXPECT_EQ(server.subscriberCount(), 0);
}

// The clock is answered with the server's time, also before the token (the
// page tells its clock as it connects).
TEST_F(ServerRig, TheClockIsAnsweredWithTheServersTime) {
    server.setToken("s3cret");
    const ClientId client = Json();
    server.OnJson(client, R"({"id":1,"command":"clock","time":1702500000000})", 5000);
    EXPECT_EQ(jsonOut.back(), R"({"id":1,"result":"ok","time":5000})");
    server.OnJson(client, R"({"id":2,"command":"clock"})", 5000);
    EXPECT_EQ(Last()["code"], "bad_message");
    server.OnJson(client, R"({"id":3,"command":"get","path":"out/1/gain"})", 5000);
    EXPECT_EQ(Last()["code"], "token_required");
}

// OSC has no clock messages: a packet was sent when its bundle's time tag
// says, or at the latest when the system received it. One older than a
// second when it is read is refused, none of its messages carried out.
TEST_F(ServerRig, AnOscPacketOlderThanASecondIsRefused) {
    const int64_t now = 100000;
    const struct {
        const char* name;
        int64_t receivedMs;
        std::optional<int64_t> sentMs;
        bool done;
    } cases[] = {
        {"received as it is read", now, std::nullopt, true},
        {"waited a second in the buffer", now - 1000, std::nullopt, true},
        {"waited longer (a frozen server)", now - 1001, std::nullopt, false},
        {"a bundle sent half a second ago", now, now - 500, true},
        {"a bundle sent 1.5 s ago", now, now - 1500, false},
        {"a bundle from a clock ahead that waited", now - 1500, now - 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGain();
        oscOut.clear();
        Osc("127.0.0.1", 50000, {"/qsr/out/1/gain", {-6.0f}}, {now, c.receivedMs, c.sentMs});
        ASSERT_EQ(oscOut.size(), 1u);
        if (c.done) {
            EXPECT_EQ(oscOut[0].m.address, "/qsr/out/1/gain");
            EXPECT_EQ(Gain(), kZeroDb - 60);
        } else {
            EXPECT_EQ(DescribeOsc(oscOut[0].m).rfind("/qsr/error s \"/qsr/out/1/gain\" s \"Too late", 0), 0u)
                << DescribeOsc(oscOut[0].m);
            EXPECT_EQ(std::get<std::string>(oscOut[0].m.args.at(2)), "too_late");
            EXPECT_EQ(Gain(), kZeroDb);
        }
    }
}

// A list is some 3,000 times its request: it goes only to a sender whose
// subscription is live, and ends with it.
TEST_F(ServerRig, TheOscListGoesOnlyToASubscribedSender) {
    const ControlServer::OscArrival at{0, 0, std::nullopt};
    // Its refusal is no larger than what asked for it: a plain /qsr/list of
    // 16 bytes gets nothing; a bundle of eight (176 bytes) one refusal.
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    EXPECT_EQ(oscOut.size(), 0u);
    const std::vector<uint8_t> one = EncodeOscMessage({"/qsr/list", {}});
    ASSERT_EQ(one.size(), 16u);
    std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        bundle.insert(bundle.end(), {0, 0, 0, uint8_t(one.size())});
        bundle.insert(bundle.end(), one.begin(), one.end());
    }
    server.OnOscPacket("127.0.0.1", 50000, bundle.data(), bundle.size(), at);
    ASSERT_EQ(oscOut.size(), 1u);
    EXPECT_LE(EncodeOscMessage(oscOut[0].m).size(), bundle.size());
    EXPECT_EQ(oscOut[0].m.address, "/qsr/error");
    EXPECT_EQ(oscOut[0].m.args, (std::vector<OscArg>{std::string("/qsr/list"),
                                                     std::string("The list goes to subscribers only: send /qsr/subscribe "
                                                                 "from this port first"),
                                                     std::string("not_subscribed")}));

    Osc("127.0.0.1", 50000, {"/qsr/subscribe", {}}, at);
    oscOut.clear();
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    EXPECT_EQ(Count("/qsr/list/end"), 1);
    EXPECT_GT(Count("/qsr/list/item"), 100);
    for (const Sent& s : oscOut) EXPECT_EQ(s.port, 50000);
    // Another port of the same host is another sender.
    oscOut.clear();
    Osc("127.0.0.1", 50001, {"/qsr/list", {}}, at);
    EXPECT_EQ(Count("/qsr/list/end"), 0);

    // Not renewed: the subscription ends, and the list with it.
    server.Tick(ControlServer::kOscSubscriptionMs + 1);
    oscOut.clear();
    server.OnOscPacket("127.0.0.1", 50000, bundle.data(), bundle.size(), at);
    EXPECT_EQ(Count("/qsr/list/end"), 0);
    EXPECT_EQ(Count("/qsr/error"), 1);
}

// An error answer names what it refuses without echoing it whole: one for
// an address of 65,000 bytes still fits in a datagram (and is sent).
TEST_F(ServerRig, AnErrorToAHugeAddressFitsInADatagram) {
    const ControlServer::OscArrival at{0, 0, std::nullopt};
    for (const std::string& address : {"/qsr/" + std::string(65000, 'x'), "/other/" + std::string(65000, 'y'),
                                      "/qsr/out/1/gain/" + std::string(65000, 'z')}) {
        oscOut.clear();
        Osc("127.0.0.1", 50000, {address, {}}, at);
        ASSERT_EQ(oscOut.size(), 1u);
        EXPECT_EQ(oscOut[0].m.address, "/qsr/error");
        EXPECT_LT(EncodeOscMessage(oscOut[0].m).size(), 1024u);
        EXPECT_EQ(std::get<std::string>(oscOut[0].m.args.at(0)).substr(0, 5), address.substr(0, 5));
    }
}

// A list sent in parts is the list sent at once, message for message; no
// more than a part leaves at a time, lists under way take turns, a request
// while one is under way gets one more whole list after it (never more),
// and a sender that has gone gets no more of it.
TEST_F(ServerRig, AListSentInPartsIsTheWholeListAndPartsTakeTurns) {
    const ControlServer::OscArrival at{0, 0, std::nullopt};
    auto addresses = [&](int port) {
        std::vector<std::string> out;
        for (const Sent& s : oscOut)
            if (s.port == port) out.push_back(DescribeOsc(s.m));
        return out;
    };
    Osc("127.0.0.1", 50000, {"/qsr/subscribe", {}}, at);
    Osc("127.0.0.1", 50001, {"/qsr/subscribe", {}}, at);
    oscOut.clear();
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    const std::vector<std::string> whole = addresses(50000);
    ASSERT_GT(whole.size(), 100u);

    server.setOscListPart(10);
    oscOut.clear();
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    Osc("127.0.0.1", 50001, {"/qsr/list", {}}, at);
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);  // while its list is under way
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    EXPECT_TRUE(oscOut.empty());
    int calls = 0;
    while (server.ContinueLists(1) && ++calls < 10000) {
        ASSERT_LE(oscOut.size(), 11u * static_cast<size_t>(calls) + 1);
        // Turns: neither sender is more than a part ahead of the other
        // while both have lists under way.
        if (Count("/qsr/list/end") == 0) {
            const auto a = addresses(50000).size(), b = addresses(50001).size();
            ASSERT_LE(a > b ? a - b : b - a, 11u);
        }
    }
    std::vector<std::string> twice = whole;
    twice.insert(twice.end(), whole.begin(), whole.end());
    EXPECT_EQ(addresses(50000), twice);
    EXPECT_EQ(addresses(50001), whole);
    EXPECT_FALSE(server.listsUnderWay());

    // Gone halfway: the rest is not sent.
    oscOut.clear();
    Osc("127.0.0.1", 50000, {"/qsr/list", {}}, at);
    server.ContinueLists(1);
    server.Tick(ControlServer::kOscSubscriptionMs * 100);  // the sender is long silent and forgotten
    while (server.ContinueLists(1)) {
    }
    EXPECT_EQ(Count("/qsr/list/end"), 0);
}

// Events go to the port a subscription names only for a sender on this
// machine; a remote sender gets them on the port it sends from.
TEST_F(ServerRig, OnlyASenderOnThisMachineNamesAnotherPortForEvents) {
    const struct {
        const char* host;
        std::vector<OscArg> args;
        int eventsTo;  // 0: refused
    } cases[] = {
        {"127.0.0.1", {int32_t{0}, int32_t{9002}}, 9002},
        {"::1", {int32_t{0}, int32_t{9002}}, 9002},
        {"10.0.0.5", {int32_t{0}, int32_t{9002}}, 0},
        {"192.168.1.20", {int32_t{0}, int32_t{50000}}, 50000},  // its own port
        {"192.168.1.20", {int32_t{1}}, 50000},
        {"fe80::1", {int32_t{0}, int32_t{1}}, 0},
    };
    int64_t now = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + DescribeOsc({"/qsr/subscribe", c.args}));
        now += 100;
        server.Tick(now);
        oscOut.clear();
        Osc(c.host, 50000, {"/qsr/subscribe", c.args}, {now, now, std::nullopt});
        host.m.control(kFirstOutputModix, ctl::Gain)->SetFromDevice(static_cast<int>(now / 100));
        host.m.ProcessChanges();
        server.Tick(now + 50);
        if (!c.eventsTo) {
            ASSERT_EQ(oscOut.size(), 1u);
            EXPECT_EQ(oscOut[0].port, 50000);
            EXPECT_EQ(std::get<std::string>(oscOut[0].m.args.at(2)), "bad_value");
            EXPECT_EQ(server.subscriberCount(), 0);
        } else {
            ASSERT_EQ(Count("/qsr/out/1/gain"), 1);
            for (const Sent& s : oscOut) {
                if (s.m.address != "/qsr/out/1/gain") continue;
                EXPECT_EQ(s.host, c.host);
                EXPECT_EQ(s.port, c.eventsTo);
            }
        }
        Osc(c.host, 50000, {"/qsr/unsubscribe", {}}, {now, now, std::nullopt});
    }
}

// Beyond loopback the token never crosses the network: a token in clear
// (in a message or the URL) is refused, right or wrong alike, and only the
// challenge's answer logs in.
TEST_F(ServerRig, ATokenInClearIsTakenFromThisMachineOnly) {
    server.setToken("s3cret");
    using Peer = ControlServer::Peer;
    enum class Way { Message, Url, Challenge };
    const struct {
        const char* name;
        Peer peer;
        Way way;
        bool right;
        const char* code;  // "" logged in
        int wrong;         // counted as wrong tokens
    } cases[] = {
        {"remote, right token in a message", Peer::Remote, Way::Message, true, "challenge_required", 0},
        {"remote, wrong token in a message", Peer::Remote, Way::Message, false, "challenge_required", 0},
        {"remote, right token in the URL", Peer::Remote, Way::Url, true, "token_required", 0},
        {"remote, right answer to the challenge", Peer::Remote, Way::Challenge, true, "", 0},
        {"remote, wrong answer to the challenge", Peer::Remote, Way::Challenge, false, "wrong_token", 1},
        {"loopback, right token in a message", Peer::Loopback, Way::Message, true, "", 0},
        {"loopback, right token in the URL", Peer::Loopback, Way::Url, true, "", 0},
        {"loopback, wrong token in a message", Peer::Loopback, Way::Message, false, "wrong_token", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wrongTokens = 0;
        const ClientId client = Json(c.peer, c.way == Way::Url ? "s3cret" : "");
        if (c.way == Way::Message)
            server.OnJson(client, c.right ? R"({"id":1,"command":"auth","token":"s3cret"})"
                                          : R"({"id":1,"command":"auth","token":"guess"})");
        if (c.way == Way::Challenge) server.OnChallengeAnswer(client, "1", c.right);
        server.OnJson(client, R"({"id":2,"command":"get","path":"out/1/gain"})");
        const nlohmann::json get = Last();
        if (!*c.code) {
            EXPECT_TRUE(server.authorised(client));
            EXPECT_EQ(get["result"], "ok") << jsonOut.back();
        } else {
            EXPECT_FALSE(server.authorised(client));
            EXPECT_EQ(get["code"], "token_required");
            const nlohmann::json login = nlohmann::json::parse(jsonOut.size() >= 2 ? jsonOut[jsonOut.size() - 2] : "{}");
            if (c.way != Way::Url) {
                EXPECT_EQ(login["code"], c.code) << login.dump();
            }
        }
        EXPECT_EQ(wrongTokens, c.wrong);
        server.CloseClient(client);
    }
}

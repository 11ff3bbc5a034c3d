// One remote-control server for several units: names and groups of a
// system, requests routed by the unit they name, refusals for lost units,
// groups across units, fades on the server's tick, and events naming their
// unit. In-memory units (FakeHost); the server's clock is the test's.

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "control/control_server.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "control/json_codec.h"
#include "control/osc_codec.h"
#include "fake_control_host.h"
#include "model/banks.h"
#include "model/model.h"

using namespace qsr;
using namespace qsr::control;
using nlohmann::json;

namespace {

constexpr int kOut1 = kFirstOutputModix;
constexpr int kClientPort = 50000;

void Linked(FakeHost& h) {
    h.m.SetLinkState(LINK_LINKED);
    h.m.ProcessChanges();
    h.m.DiscardSends();
}

// The gain of a control in dB as the unit's step says (150 = 0 dB, 0.1 dB a step).
double GainDb(FakeHost& h, int modix) { return (h.m.value(modix, ctl::Gain) - 150) / 10.0; }

enum class Kind { Two, OneNamed, Plain };

// A server of units "left" and "right" (groups "mains": all of left and
// right's output 3; "ins": both inputs A), of one unit named "solo", or the
// plain server of one unit without a name.
struct Rig {
    FakeHost left, right;
    std::unique_ptr<ControlService> plainService;
    std::unique_ptr<ControlSystem> system;
    std::unique_ptr<ControlServer> server;
    std::vector<std::string> jsonOut;
    std::vector<OscMessage> oscOut;  // to the client's port
    std::vector<OscMessage> events;  // to the subscription's port
    ClientId client = 0;
    int64_t now = 0;

    explicit Rig(Kind kind) {
        Linked(left);
        Linked(right);
        right.name = "FOH RIGHT";
        std::string error;
        if (kind == Kind::Plain) {
            plainService = std::make_unique<ControlService>(left);
            server = std::make_unique<ControlServer>(*plainService);
        } else {
            system = std::make_unique<ControlSystem>();
            if (kind == Kind::OneNamed) {
                EXPECT_TRUE(system->AddUnit("solo", left, "/dev/ttyS0", error)) << error;
            } else {
                EXPECT_TRUE(system->AddUnit("left", left, "/dev/ttyUSB0", error)) << error;
                EXPECT_TRUE(system->AddUnit("right", right, "tcp:127.0.0.1:2217", error)) << error;
                EXPECT_TRUE(system->AddGroup("mains", {"left", "right/out/3"}, error)) << error;
                EXPECT_TRUE(system->AddGroup("ins", {"LEFT/in/a", "right/in/A"}, error)) << error;
            }
            server = std::make_unique<ControlServer>(*system);
        }
        server->setOscSend([this](const std::string&, int port, const std::vector<uint8_t>& bytes) {
            std::vector<OscMessage> ms;
            std::string e;
            ASSERT_TRUE(DecodeOscPacket(bytes.data(), bytes.size(), ms, e)) << e;
            for (auto& m : ms) (port == kClientPort ? oscOut : events).push_back(m);
        });
        client = server->OpenJsonClient([this](const std::string& t) { jsonOut.push_back(t); });
    }
    json Ask(const std::string& request) {
        jsonOut.clear();
        server->OnJson(client, request);
        EXPECT_EQ(jsonOut.size(), 1u) << request;
        return jsonOut.empty() ? json() : json::parse(jsonOut.back());
    }
    std::vector<OscMessage> Osc(const OscMessage& m) {
        oscOut.clear();
        const auto bytes = EncodeOscMessage(m);
        server->OnOscPacket("127.0.0.1", kClientPort, bytes.data(), bytes.size());
        return oscOut;
    }
    void Tick(int64_t ms = 50) {
        now += ms;
        server->Tick(now);
    }
    std::vector<json> JsonEvents() const {
        std::vector<json> out;
        for (const std::string& t : jsonOut) {
            json j = json::parse(t);
            if (j.contains("event")) out.push_back(std::move(j));
        }
        return out;
    }
};

// The unit an event is of: "unit", or inside the unit object of a unit event.
std::string UnitOfEvent(const json& e) {
    if (!e.contains("unit")) return "-";
    return e["unit"].is_object() ? e["unit"].value("unit", "-") : e["unit"].get<std::string>();
}

std::string CodeOf(const json& answer) { return answer.value("result", "") == "ok" ? "" : answer.value("code", "?"); }

}  // namespace

TEST(ControlSystemNames, UnitsAndGroupsAreCheckedAsTheyAreAdded) {
    FakeHost a, b;
    ControlSystem system;
    std::string error;
    ASSERT_TRUE(system.AddUnit("Left-1", a, "/dev/ttyUSB0", error)) << error;
    const struct {
        const char* name;
        const char* why;  // part of the refusal
    } units[] = {
        {"", "needed"},
        {"abcdefghijklmnopqrstuvwxyz0123456", "longer than 32"},  // 33
        {"front left", "letters, digits"},
        {"out", "word of the protocol"},
        {"Mute_All", "word of the protocol"},
        {"LEFT-1", "given twice"},
    };
    for (const auto& c : units) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(system.AddUnit(c.name, b, "", error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    EXPECT_EQ(system.unitCount(), 1u);
    ASSERT_TRUE(system.AddUnit("abcdefghijklmnopqrstuvwxyz012345", b, "", error)) << error;  // 32

    const struct {
        const char* name;
        std::vector<std::string> members;
        const char* why;  // nullptr: taken
    } groups[] = {
        {"mains", {"left-1", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345/OUT/3"}, nullptr},
        {"fills", {"left-1/in/A", "left-1"}, nullptr},  // inputs are not among a whole unit's outputs
        {"MAINS", {"left-1"}, "given twice"},
        {"left-1", {"left-1"}, "given twice"},
        {"subs", {"nobody"}, "no unit"},
        {"subs", {"left-1/out/7"}, "no channel"},
        {"subs", {"left-1/setup"}, "no channel"},
        {"subs", {"left-1", "left-1/out/2"}, "member twice"},
        {"subs", {}, "no members"},
        {"group", {"left-1"}, "word of the protocol"},
    };
    for (const auto& c : groups) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(system.AddGroup(c.name, c.members, error), c.why == nullptr) << error;
        if (c.why) {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
    ASSERT_EQ(system.groupCount(), 2u);
    EXPECT_EQ(system.group(0).members[1].unit, "abcdefghijklmnopqrstuvwxyz012345");
    EXPECT_EQ(system.group(0).members[1].channel, "out/3");
    EXPECT_EQ(system.FindUnit("LEFT-1"), std::optional<std::size_t>(0));
    EXPECT_TRUE(system.several());
    EXPECT_FALSE(ControlSystem(a).several());
}

// Which unit a request reaches, by the name it gives (or not), on a server of
// two units, of one named unit, and on the plain one-unit server.
TEST(ControlSystemAddressing, RequestsReachTheUnitTheyName) {
    const struct {
        Kind kind;
        const char* request;
        const char* code;    // "" ok
        char changed;        // 'L' left's out/1/gain, 'R' right's, '-' neither
        const char* unit;    // the answer's "unit"; nullptr none
    } cases[] = {
        {Kind::Two, R"({"command":"set","unit":"left","path":"out/1/gain","value":-1})", "", 'L', "left"},
        {Kind::Two, R"({"command":"set","unit":"RIGHT","path":"out/1/gain","value":-2})", "", 'R', "right"},
        {Kind::Two, R"({"command":"set","path":"out/1/gain","value":-3})", "unit_required", '-', nullptr},
        {Kind::Two, R"({"command":"set","unit":"right ","path":"out/1/gain","value":-3})", "unknown_unit", '-', nullptr},
        {Kind::Two, R"({"command":"set","unit":"mains","path":"out/1/gain","value":-3})", "unknown_unit", '-', nullptr},
        {Kind::Two, R"({"command":"set","unit":5,"path":"out/1/gain","value":-3})", "bad_message", '-', nullptr},
        {Kind::Two, R"({"command":"set","unit":"left","path":"out/9/gain","value":-3})", "unknown_path", '-', "left"},
        {Kind::Two, R"({"command":"mute_all"})", "unit_required", '-', nullptr},
        {Kind::Two, R"({"command":"get","path":"group/nobody/mute"})", "unknown_unit", '-', nullptr},
        {Kind::OneNamed, R"({"command":"set","path":"out/1/gain","value":-4})", "", 'L', nullptr},
        {Kind::OneNamed, R"({"command":"set","unit":"Solo","path":"out/1/gain","value":-5})", "", 'L', "solo"},
        {Kind::OneNamed, R"({"command":"set","unit":"left","path":"out/1/gain","value":-5})", "unknown_unit", '-', nullptr},
        {Kind::Plain, R"({"command":"set","path":"out/1/gain","value":-6})", "", 'L', nullptr},
        {Kind::Plain, R"({"command":"set","unit":"foh left","path":"out/1/gain","value":-7})", "", 'L', "FOH LEFT"},
        {Kind::Plain, R"({"command":"set","unit":"solo","path":"out/1/gain","value":-7})", "unknown_unit", '-', nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Rig rig(c.kind);
        const json answer = rig.Ask(c.request);
        EXPECT_EQ(CodeOf(answer), c.code) << answer.dump();
        EXPECT_EQ(GainDb(rig.left, kOut1) != 0, c.changed == 'L');
        EXPECT_EQ(GainDb(rig.right, kOut1) != 0, c.changed == 'R');
        if (c.unit) {
            EXPECT_EQ(answer.value("unit", ""), c.unit);
        } else {
            EXPECT_FALSE(answer.contains("unit")) << answer.dump();
        }
    }

    // OSC: the first word of the address names the unit, and the answer's does too.
    const struct {
        Kind kind;
        OscMessage request;
        const char* answer;  // DescribeOsc of the first answer
        char changed;
    } osc[] = {
        {Kind::Two, {"/qsr/LEFT/out/1/gain", {-3.0f}}, "/qsr/left/out/1/gain f -3 s \"-3 dB\"", 'L'},
        {Kind::Two, {"/qsr/right/out/1/gain/dec", {int32_t{10}}}, "/qsr/right/out/1/gain f -1 s \"-1 dB\"", 'R'},
        {Kind::Two, {"/qsr/right/preset", {}}, "/qsr/right/preset s \"i\" i 1 s \"DEFAULT\" i 0", '-'},
        {Kind::Two, {"/qsr/out/1/gain", {-3.0f}},
         "/qsr/error s \"/qsr/out/1/gain\" s \"Unit required: this server has several units\" s \"unit_required\"", '-'},
        {Kind::Two, {"/qsr/middle/out/1/gain", {-3.0f}},
         "/qsr/error s \"/qsr/middle/out/1/gain\" s \"Unknown unit middle\" s \"unknown_unit\"", '-'},
        {Kind::OneNamed, {"/qsr/out/1/gain", {-3.0f}}, "/qsr/out/1/gain f -3 s \"-3 dB\"", 'L'},
        {Kind::OneNamed, {"/qsr/SOLO/out/1/gain", {-3.0f}}, "/qsr/solo/out/1/gain f -3 s \"-3 dB\"", 'L'},
        {Kind::Plain, {"/qsr/out/1/gain", {-3.0f}}, "/qsr/out/1/gain f -3 s \"-3 dB\"", 'L'},
        {Kind::Plain, {"/qsr/nothing", {}}, "/qsr/error s \"/qsr/nothing\" s \"Unknown path nothing\" s \"unknown_path\"", '-'},
    };
    for (const auto& c : osc) {
        SCOPED_TRACE(DescribeOsc(c.request));
        Rig rig(c.kind);
        const std::vector<OscMessage> answers = rig.Osc(c.request);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(DescribeOsc(answers[0]), c.answer);
        EXPECT_EQ(GainDb(rig.left, kOut1) != 0, c.changed == 'L');
        EXPECT_EQ(GainDb(rig.right, kOut1) != 0, c.changed == 'R');
    }
}

// A named server of one unit answers requests that name no unit byte for
// byte as the plain server does (only its events name the unit).
TEST(ControlSystemAddressing, ARequestNamingNoUnitIsAnsweredAsByThePlainServer) {
    Rig named(Kind::OneNamed), plain(Kind::Plain);
    const char* requests[] = {
        R"({"id":1,"command":"set","path":"out/2/gain","value":-3.5})",
        R"({"id":2,"command":"get","path":"in/A/mute"})",
        R"({"id":3,"command":"unit"})",
        R"({"id":4,"command":"recall","preset":1})",
        R"({"id":5,"command":"recall","preset":9})",
        R"({"id":6,"command":"step","path":"out/1/gain","steps":-4})",
        R"({"id":7,"command":"presets"})",
    };
    for (const char* r : requests) {
        SCOPED_TRACE(r);
        EXPECT_EQ(named.Ask(r).dump(), plain.Ask(r).dump());
    }
    const OscMessage osc[] = {{"/qsr/out/1/gain", {-2.0f}}, {"/qsr/unit", {}}, {"/qsr/preset", {}}, {"/qsr/list", {}}};
    for (const OscMessage& m : osc) {
        SCOPED_TRACE(m.address);
        const auto a = named.Osc(m), b = plain.Osc(m);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(DescribeOsc(a[i]), DescribeOsc(b[i]));
    }
}

// A change for a unit that is not linked, or does not answer, is refused at
// once and nothing is held for it; the other unit goes on as before.
TEST(ControlSystemLostUnit, ChangesForALostUnitAreRefusedAtOnce) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked, silent" : "not linked");
        Rig rig(Kind::Two);
        rig.right.linked = linked;
        rig.right.answering = false;
        const char* code = linked ? "not_answering" : "no_unit";
        const char* requests[] = {
            R"({"command":"set","unit":"right","path":"out/1/gain","value":-3})",
            R"({"command":"step","unit":"right","path":"out/1/gain","steps":2})",
            R"({"command":"mute_all","unit":"right"})",
            R"({"command":"recall","unit":"right","preset":1})",
            R"({"command":"fade","unit":"right","path":"out/1/gain","value":-10,"seconds":2})",
        };
        for (const char* r : requests) {
            SCOPED_TRACE(r);
            const json answer = rig.Ask(r);
            EXPECT_EQ(CodeOf(answer), code);
            EXPECT_EQ(answer.value("unit", ""), "right");
        }
        EXPECT_EQ(rig.server->fadeCount(), 0);
        // Reading is still allowed; the other unit takes its changes.
        EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"get","unit":"right","path":"out/1/gain"})")), "");
        EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","unit":"left","path":"out/1/gain","value":-3})")), "");
        // A group reaching both: the left's part is done, the answer is the right's refusal.
        const json group = rig.Ask(R"({"command":"set","path":"group/mains/mute","value":1})");
        EXPECT_EQ(CodeOf(group), code);
        ASSERT_EQ(group["members"].size(), 2u) << group.dump();
        EXPECT_EQ(group["members"][0]["result"], "ok");
        EXPECT_EQ(group["members"][1]["unit"], "right");
        EXPECT_EQ(group["members"][1]["code"], code);
        EXPECT_EQ(rig.left.m.value(kOut1 + 5, ctl::Mute), 1);
        // Nothing was held for the lost unit: no value, no user step, no send.
        rig.right.m.ProcessChanges();
        EXPECT_EQ(rig.right.m.value(kOut1, ctl::Gain), 150);
        EXPECT_EQ(rig.right.m.value(kOut1 + 2, ctl::Mute), 0);
        EXPECT_TRUE(rig.right.steps.empty());
        EXPECT_FALSE(rig.right.m.HasSend());
    }
}

TEST(ControlSystemGroups, MuteReachesEveryMemberAndIsMutedWhenAllAre) {
    Rig rig(Kind::Two);
    json answer = rig.Ask(R"({"id":1,"command":"set","path":"group/MAINS/mute","value":1})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_EQ(answer["path"], "group/mains/mute");
    EXPECT_EQ(answer["number"], 1.0);
    EXPECT_EQ(answer["group"], "mains");
    EXPECT_FALSE(answer.contains("limited"));  // a trim's alone
    EXPECT_EQ(answer["members"], json::parse(R"([{"path":"mute_all","result":"ok","unit":"left"},
                                                 {"path":"out/3/mute","result":"ok","unit":"right"}])"));
    for (int modix = kOut1; modix <= kLastOutputModix; ++modix) EXPECT_EQ(rig.left.m.value(modix, ctl::Mute), 1);
    EXPECT_EQ(rig.right.m.value(kOut1 + 2, ctl::Mute), 1);
    EXPECT_EQ(rig.right.m.value(kOut1, ctl::Mute), 0);  // not a member
    // Each member's change is one user step of its own unit.
    EXPECT_EQ(rig.left.steps, std::vector<std::string>{"Remote: mute all outputs"});
    EXPECT_EQ(rig.right.steps.size(), 1u);
    // One member unmuted by hand: the group is no longer muted.
    rig.left.m.control(kOut1 + 4, ctl::Mute)->SetFromDevice(0);
    EXPECT_EQ(rig.Ask(R"({"command":"get","path":"group/mains/mute"})")["value"], "Off");
    const auto osc = rig.Osc({"/qsr/group/mains/mute", {}});
    ASSERT_EQ(osc.size(), 1u);
    EXPECT_EQ(DescribeOsc(osc[0]), "/qsr/group/mains/mute f 0 s \"Off\"");
    // Inputs as members; OSC sets alike.
    rig.Osc({"/qsr/group/ins/mute", {int32_t{1}}});
    EXPECT_EQ(rig.left.m.value(kInputAModix, ctl::Mute), 1);
    EXPECT_EQ(rig.right.m.value(kInputAModix, ctl::Mute), 1);
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","path":"group/ins/mute","value":2})")), "out_of_range");
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","path":"group/ins/solo","value":1})")), "unknown_path");
}

// The trim moves every member by the same difference, each clamped to its
// own range; members that hit an end are listed, and keep their offset when
// the trim comes back.
TEST(ControlSystemGroups, TrimKeepsOffsetsAndClampsEachMember) {
    Rig rig(Kind::Two);
    rig.left.m.control(kOut1, ctl::Gain)->SetFromDevice(150 + 120);    // +12 dB
    rig.right.m.control(kOut1 + 2, ctl::Gain)->SetFromDevice(150 - 60);  // -6 dB
    json answer = rig.Ask(R"({"command":"set","path":"group/mains/gain","value":6})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_EQ(answer["limited"], json::parse(R"(["left/out/1"])"));
    EXPECT_EQ(answer["members"].size(), 7u);
    EXPECT_EQ(answer["value"], "6 dB");
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), 15);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 1), 6);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), 0);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1), 0);  // not a member
    // Back down: the clamped member comes back to its offset.
    answer = rig.Ask(R"({"command":"set","path":"group/mains/gain","value":-1.5})");
    EXPECT_EQ(answer["limited"], json::array());
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), 10.5);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 1), -1.5);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), -7.5);
    // A member moved by someone else meanwhile moves on from where it is.
    rig.Ask(R"({"command":"set","unit":"right","path":"out/3/gain","value":-14})");
    rig.Osc({"/qsr/group/mains/gain", {-3.5f}});
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), -15);
    ASSERT_FALSE(rig.oscOut.empty());
    EXPECT_EQ(DescribeOsc(rig.oscOut[0]), "/qsr/group/mains/gain f -3.5 s \"-3.5 dB\"");
    ASSERT_EQ(rig.oscOut.size(), 2u);
    EXPECT_EQ(DescribeOsc(rig.oscOut[1]), "/qsr/group/mains/limited s \"right/out/3\"");
    // The trim's own range; true/false is no trim.
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","path":"group/mains/gain","value":21})")), "out_of_range");
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","path":"group/mains/gain","value":true})")), "bad_value");
    rig.Osc({"/qsr/group/mains/gain/fade", {true, 1.0f}});
    ASSERT_EQ(rig.oscOut.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rig.oscOut[0].args[2]), "bad_value");
    EXPECT_EQ(rig.server->fadeCount(), 0);
    EXPECT_EQ(rig.Ask(R"({"command":"get","path":"group/mains/gain"})")["number"], -3.5);
}

// The trim is what the members did, never more: a trim every member refused
// changes nothing, a group fade over a locked unit does not start, a member
// that missed a change catches up with the next one, and `limited` lists
// only members that moved.
TEST(ControlSystemGroups, TheTrimIsWhatTheMembersDid) {
    Rig rig(Kind::Two);
    rig.Tick();
    rig.left.m.control(kOut1, ctl::Gain)->SetFromDevice(150 + 120);  // +12 dB
    const auto trim = [&] { return rig.Ask(R"({"command":"get","path":"group/mains/gain"})")["number"].get<double>(); };
    rig.left.m.DeviceLock = LOCK_GLOBAL;
    rig.right.m.DeviceLock = LOCK_GLOBAL;
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","path":"group/mains/gain","value":-10})")), "locked");
    EXPECT_EQ(trim(), 0.0);
    json answer = rig.Ask(R"({"command":"fade","path":"group/mains/gain","value":-20,"seconds":1})");
    EXPECT_EQ(CodeOf(answer), "locked") << answer.dump();
    EXPECT_EQ(rig.server->fadeCount(), 0);
    for (int i = 0; i < 25; ++i) rig.Tick();
    EXPECT_EQ(trim(), 0.0);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), 0);

    // Only right takes it: the trim is right's; left, refused, is not listed
    // as limited though +6 would have clamped its output 1.
    rig.right.m.DeviceLock = 0;
    answer = rig.Ask(R"({"command":"set","path":"group/mains/gain","value":6})");
    EXPECT_EQ(CodeOf(answer), "locked");
    EXPECT_EQ(answer["limited"], json::array()) << answer.dump();
    EXPECT_EQ(trim(), 6.0);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), 6);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 1), 0);

    // Unlocked, left catches up by the whole difference from its own trim.
    rig.left.m.DeviceLock = 0;
    answer = rig.Ask(R"({"command":"set","path":"group/mains/gain","value":-2})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 1), -2);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), 10);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), -2);
    EXPECT_EQ(trim(), -2.0);

    // A fade refused because a member is briefly gone leaves the running one running.
    ASSERT_EQ(CodeOf(rig.Ask(R"({"command":"fade","path":"group/mains/gain","value":-6,"seconds":1})")), "");
    rig.Tick();
    rig.right.answering = false;
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"fade","path":"group/mains/gain","value":0,"seconds":1})")), "not_answering");
    rig.right.answering = true;
    EXPECT_EQ(rig.server->fadeCount(), 1);
    for (int i = 0; i < 25; ++i) rig.Tick();
    EXPECT_EQ(trim(), -6.0);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 1), -6);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), -6);

    // A unit locked during a fade ends it where the members are.
    ASSERT_EQ(CodeOf(rig.Ask(R"({"command":"fade","path":"group/mains/gain","value":-16,"seconds":1})")), "");
    for (int i = 0; i < 10; ++i) rig.Tick();
    rig.left.m.DeviceLock = LOCK_GLOBAL;
    rig.Tick();
    EXPECT_EQ(rig.server->fadeCount(), 0);
    const double held = trim();
    EXPECT_LT(held, -6.0);
    EXPECT_GT(held, -16.0);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1 + 2), GainDb(rig.left, kOut1 + 1));
}

TEST(ControlSystemGroups, RecallReachesEachUnitOfTheGroupOnce) {
    Rig rig(Kind::Two);
    rig.left.m.control(kOut1, ctl::Gain)->SetFromDevice(100);
    rig.right.m.control(kOut1, ctl::Gain)->SetFromDevice(100);
    // "mains" holds all of left and one channel of right: two units.
    const json answer = rig.Ask(R"({"command":"recall","group":"mains","preset":1})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_EQ(answer["members"], json::parse(R"([{"path":"recall","result":"ok","unit":"left"},
                                                 {"path":"recall","result":"ok","unit":"right"}])"));
    EXPECT_EQ(rig.left.steps, std::vector<std::string>{"Recall internal preset 1"});
    EXPECT_EQ(rig.right.steps, std::vector<std::string>{"Recall internal preset 1"});
    EXPECT_EQ(rig.left.m.value(kOut1, ctl::Gain), 150);
    EXPECT_EQ(rig.right.m.value(kOut1, ctl::Gain), 150);
    // OSC; an empty slot is each member's refusal.
    const auto osc = rig.Osc({"/qsr/group/mains/recall", {std::string("i"), int32_t{9}}});
    ASSERT_EQ(osc.size(), 1u);
    EXPECT_EQ(std::get<std::string>(osc[0].args[2]), "preset_empty");
}

// A fade moves one edit a tick, only toward its target, and reaches it when
// its time is up; a set of that control ends it where it is.
TEST(ControlSystemFades, AFadeReachesItsTargetOnTimeAndASetEndsIt) {
    Rig rig(Kind::Two);
    rig.Tick();
    json answer = rig.Ask(R"({"command":"fade","unit":"left","path":"out/1/gain","value":-6,"seconds":1})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_EQ(answer["value"], "0 dB");  // the value at the start
    EXPECT_EQ(answer["unit"], "left");
    int ticks = 0;
    double last = 0;
    while (rig.server->fadeCount() > 0 && ticks < 100) {
        rig.Tick();
        ++ticks;
        const double now = GainDb(rig.left, kOut1);
        EXPECT_LE(now, last);  // toward the target only
        EXPECT_GE(now, -6);
        last = now;
    }
    EXPECT_EQ(ticks, 20);  // 1 s of 50 ms ticks
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), -6);
    EXPECT_DOUBLE_EQ(GainDb(rig.right, kOut1), 0);

    // Halfway, a set of the control ends the fade.
    rig.Osc({"/qsr/left/out/1/gain/fade", {6.0f, 2.0f}});
    for (int i = 0; i < 20; ++i) rig.Tick();
    EXPECT_NEAR(GainDb(rig.left, kOut1), 0, 0.05);
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"set","unit":"left","path":"out/1/gain","value":-1})")), "");
    for (int i = 0; i < 30; ++i) rig.Tick();
    EXPECT_EQ(rig.server->fadeCount(), 0);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), -1);

    // A set to the value the control has just then ends it too: the client
    // meant that value to stay.
    rig.Ask(R"({"command":"fade","unit":"left","path":"out/1/gain","value":-11,"seconds":1})");
    for (int i = 0; i < 10; ++i) rig.Tick();
    const double held = GainDb(rig.left, kOut1);
    rig.Ask(R"({"command":"set","unit":"left","path":"out/1/gain","value":)" + std::to_string(held) + "}");
    for (int i = 0; i < 20; ++i) rig.Tick();
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), held);
    EXPECT_EQ(rig.server->fadeCount(), 0);
    rig.Ask(R"({"command":"set","unit":"left","path":"out/1/gain","value":-1})");

    // The unit stops answering: the fade ends where it is, and stays ended.
    rig.Ask(R"({"command":"fade","unit":"left","path":"out/1/gain","value":-11,"seconds":1})");
    for (int i = 0; i < 10; ++i) rig.Tick();
    rig.left.answering = false;
    rig.Tick();
    rig.left.answering = true;
    for (int i = 0; i < 20; ++i) rig.Tick();
    EXPECT_NEAR(GainDb(rig.left, kOut1), -6, 0.05);
    EXPECT_EQ(rig.server->fadeCount(), 0);

    // What a fade takes: a gain, 0..600 s (0 sets at once), a target in range.
    const struct {
        const char* request;
        const char* code;
    } refused[] = {
        {R"({"command":"fade","unit":"left","path":"out/1/mute","value":1,"seconds":1})", "bad_value"},
        {R"({"command":"fade","unit":"left","path":"out/1/gain","value":-6,"seconds":601})", "out_of_range"},
        {R"({"command":"fade","unit":"left","path":"out/1/gain","value":-30,"seconds":1})", "out_of_range"},
        {R"({"command":"fade","unit":"left","path":"out/1/gain","value":"-6 dB","seconds":1})", "bad_message"},
        {R"({"command":"fade","path":"group/mains/mute","value":1,"seconds":1})", "bad_value"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(CodeOf(rig.Ask(c.request)), c.code);
    }
    EXPECT_EQ(rig.server->fadeCount(), 0);
    EXPECT_EQ(CodeOf(rig.Ask(R"({"command":"fade","unit":"left","path":"out/1/gain","value":-2,"seconds":0})")), "");
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1), -2);
    EXPECT_EQ(rig.server->fadeCount(), 0);
}

TEST(ControlSystemFades, AGroupTrimFadesAndEndsItsMembersOwnFades) {
    Rig rig(Kind::Two);
    rig.Tick();
    rig.Ask(R"({"command":"fade","unit":"right","path":"out/3/gain","value":-10,"seconds":10})");
    const json answer = rig.Ask(R"({"command":"fade","path":"group/mains/gain","value":-4,"seconds":0.5})");
    ASSERT_EQ(CodeOf(answer), "") << answer.dump();
    EXPECT_EQ(rig.server->fadeCount(), 2);
    for (int i = 0; i < 10; ++i) rig.Tick();
    // The trim's first step moved right/out/3 too: its own fade ended there.
    EXPECT_EQ(rig.server->fadeCount(), 0);
    EXPECT_DOUBLE_EQ(GainDb(rig.left, kOut1 + 5), -4);
    EXPECT_NEAR(GainDb(rig.right, kOut1 + 2), -4, 0.15);
    EXPECT_EQ(rig.Ask(R"({"command":"get","path":"group/mains/gain"})")["number"], -4.0);
}

// Subscribers hear every unit, each event naming its unit, and the groups.
TEST(ControlSystemEvents, EventsNameTheirUnitAndGroupsTellTheirState) {
    Rig rig(Kind::Two);
    rig.Ask(R"({"command":"subscribe","meters":true})");
    rig.Osc({"/qsr/subscribe", {int32_t{1}, int32_t{9002}}});
    rig.Tick();
    rig.jsonOut.clear();
    rig.events.clear();
    rig.right.m.control(kOut1 + 1, ctl::Gain)->SetFromDevice(120);  // the right unit's front panel
    rig.right.meter.levels[0] = 4;
    rig.right.linked = false;
    rig.Tick();
    std::vector<std::string> jsonEvents, oscEvents;
    for (const json& e : rig.JsonEvents()) jsonEvents.push_back(e["event"].get<std::string>() + " " + UnitOfEvent(e));
    for (const OscMessage& m : rig.events) oscEvents.push_back(m.address);
    EXPECT_EQ(jsonEvents, (std::vector<std::string>{"change right", "unit right", "meters right"}));
    EXPECT_EQ(oscEvents, (std::vector<std::string>{"/qsr/right/out/2/gain", "/qsr/right/unit", "/qsr/right/meters",
                                                   "/qsr/right/limit"}));
    const json unitEvent = rig.JsonEvents()[1];
    EXPECT_EQ(unitEvent["unit"]["name"], "FOH RIGHT");  // the unit's own name beside the system's
    EXPECT_EQ(unitEvent["unit"]["linked"], false);

    // A group is heard when its state changes: muted once every member is.
    rig.right.linked = true;
    rig.Ask(R"({"command":"mute_all","unit":"left"})");
    rig.Tick();
    for (const json& e : rig.JsonEvents()) EXPECT_NE(e["event"], "group");
    rig.jsonOut.clear();
    rig.events.clear();
    rig.Ask(R"({"command":"set","unit":"right","path":"out/3/mute","value":1})");
    rig.Tick();
    bool group = false;
    for (const json& e : rig.JsonEvents())
        if (e["event"] == "group") {
            EXPECT_EQ(e, json::parse(R"({"event":"group","group":"mains","mute":true,"trim":0.0})"));
            group = true;
        }
    EXPECT_TRUE(group);
    bool oscGroup = false;
    for (const OscMessage& m : rig.events) oscGroup |= DescribeOsc(m) == "/qsr/group/mains/mute i 1";
    EXPECT_TRUE(oscGroup);

    // A unit added while the server runs is heard from its first change on.
    FakeHost late;
    Linked(late);
    std::string error;
    ASSERT_TRUE(rig.system->AddUnit("late", late, "", error)) << error;
    rig.Tick();
    rig.jsonOut.clear();
    late.m.control(kOut1, ctl::Mute)->SetFromDevice(1);
    rig.Tick();
    std::vector<std::string> lateEvents;
    for (const json& e : rig.JsonEvents()) lateEvents.push_back(e["event"].get<std::string>() + " " + UnitOfEvent(e));
    EXPECT_EQ(lateEvents, std::vector<std::string>{"change late"});
}

TEST(ControlSystemList, SystemListsUnitsAndGroupsInBothProtocols) {
    Rig rig(Kind::Two);
    rig.right.answering = false;
    const json answer = rig.Ask(R"({"id":7,"command":"system"})");
    EXPECT_EQ(answer["units"], json::parse(R"([
        {"name":"left","number":1,"port":"/dev/ttyUSB0","linked":true,"answering":true,"lock":"none"},
        {"name":"right","number":1,"port":"tcp:127.0.0.1:2217","linked":true,"answering":false,"lock":"none"}])"));
    EXPECT_EQ(answer["groups"], json::parse(R"([
        {"name":"mains","members":["left","right/out/3"],"mute":false,"trim":0.0},
        {"name":"ins","members":["left/in/A","right/in/A"],"mute":false,"trim":0.0}])"));
    std::vector<std::string> osc;
    for (const OscMessage& m : rig.Osc({"/qsr/system", {}})) osc.push_back(DescribeOsc(m));
    EXPECT_EQ(osc, (std::vector<std::string>{
                       "/qsr/system/unit s \"left\" i 1 i 1 i 1 s \"none\"",
                       "/qsr/system/unit s \"right\" i 1 i 1 i 0 s \"none\"",
                       "/qsr/system/group s \"mains\" s \"left,right/out/3\" i 0 f 0",
                       "/qsr/system/group s \"ins\" s \"left/in/A,right/in/A\" i 0 f 0",
                       "/qsr/system/end i 2 i 2",
                   }));
    // The plain server of one unit answers too, naming its unit as `unit` does.
    Rig plain(Kind::Plain);
    EXPECT_EQ(plain.Ask(R"({"command":"system"})")["units"][0]["name"], "FOH LEFT");
    EXPECT_EQ(plain.Ask(R"({"command":"system"})")["groups"], json::array());
}

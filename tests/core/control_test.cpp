// The remote control's core: control paths, commands carried out as the
// user's edits, the JSON and OSC codecs, and the server's clients and
// subscriptions.

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "control/control_paths.h"
#include "control_server_outputs.h"
#include "fake_control_host.h"
#include "control/control_server.h"
#include "control/control_service.h"
#include "control/json_codec.h"
#include "control/osc_codec.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/presets.h"

using namespace qsr;
using namespace qsr::control;

namespace {

// Exercises the remote control end to end: path strings map to model controls and back, and
// ControlService carries out Set, Step, Recall, Store and mute commands on a FakeHost's Model and
// Banks. The JSON and OSC codecs turn requests into Command values, and ControlServer routes
// client messages to the service and sends change and meter events to subscribers. Both fixtures
// share one FakeHost, whose recorded steps and syncs show what a command did; the server fixture
// also collects what it sends in jsonOut and oscOut. Refusals are checked both by their text and
// by their ErrorCode name. kOut1 is the first output's module index, so output n is kOut1 + n - 1.
constexpr int kOut1 = kFirstOutputModix;

// Fixture holding a FakeHost and a ControlService built on it; host is declared first, so it is
// constructed before the service that takes it.
struct ControlServiceTest : ::testing::Test {
    FakeHost host;
    ControlService service{host};
    void SetUp() override {
        // Link the model, apply that change and drop its queued sends, so each test starts from a
        // linked model with an empty send queue.
        host.m.SetLinkState(LINK_LINKED);
        host.m.ProcessChanges();
        host.m.DiscardSends();
    }
    // Only the number is filled in; the reply carries either the resulting value or the refusal.
    Reply SetNumber(const std::string& path, double v) {
        Command c;
        c.kind = CommandKind::Set;
        c.path = path;
        c.number = v;
        return service.Execute(c);
    }
    // Same as SetNumber, but the value is text as a user types it (e.g. "-3,5 dB"), which the
    // service reads in the control's own unit.
    Reply SetText(const std::string& path, const std::string& t) {
        Command c;
        c.kind = CommandKind::Set;
        c.path = path;
        c.text = t;
        return service.Execute(c);
    }
};

}  // namespace

// For every addressable control, the path must be non-empty and name a real editable control with
// at least two positions (max > 0). It must also be the only path for that (modix, mcix) pair and
// parse back to the same address.
TEST(ControlPaths, EveryPathNamesOneEditableControlAndBack) {
    Model m;
    std::set<std::pair<int, int>> seen;
    for (const ControlAddress& a : AddressableControls()) {
        const std::string path = ControlPath(a.modix, a.mcix);
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        const ModuleControl* c = m.control(a.modix, a.mcix);
        ASSERT_NE(c, nullptr);
        EXPECT_GT(c->max, 0);
        EXPECT_TRUE(c->IsEditable());
        EXPECT_TRUE(seen.insert({a.modix, a.mcix}).second) << "two paths for one control";
        EXPECT_EQ(FindControlPath(path), a);
    }
    // Gain and mute of every channel, every EQ band part.
    for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix) {
        EXPECT_TRUE(seen.count({modix, ctl::Gain}));
        EXPECT_TRUE(seen.count({modix, ctl::Mute}));
        EXPECT_TRUE(seen.count({modix, ctl::BandSlope(8)}));
    }
}

// Paths accept a leading slash and any letter case in names, and they count outputs and EQ bands
// from 1. A path is refused when the module, band or control does not exist, when a section does
// not apply (hp on an input), when the control is not addressable, or when extra parts follow.
TEST(ControlPaths, ReadsAsUsersWriteThem) {
    const struct {
        const char* path;
        std::optional<ControlAddress> expected;
    } cases[] = {
        {"out/1/gain", ControlAddress{kOut1, ctl::Gain}},
        {"/out/1/gain", ControlAddress{kOut1, ctl::Gain}},
        {"in/a/MUTE", ControlAddress{kInputAModix, ctl::Mute}},
        {"in/sum/gain", ControlAddress{kSumModix, ctl::Gain}},
        {"out/3/eq/2/freq", ControlAddress{kOut1 + 2, ctl::BandFreq(1)}},
        {"out/6/limiter/threshold", ControlAddress{kLastOutputModix, ctl::LimThres}},
        {"setup/sum_gain/b", ControlAddress{kSetupModix, setupctl::SumBGain}},
        {"out/7/gain", std::nullopt},
        {"in/A/hp/freq", std::nullopt},  // inputs have no crossover
        {"out/1/eq/10/freq", std::nullopt},
        {"out/1/selection", std::nullopt},
        {"", std::nullopt},
        {"out/1/gain/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FindControlPath(c.path), c.expected) << c.path;
}

// Each case gives a number or a text. When value is set it is the expected reply text; otherwise
// error must appear somewhere in the refusal. Text may use a comma as the decimal mark and an
// explicit sign, range errors name the path and the range in the control's unit, a switch takes
// "on" or exactly 0 or 1, and an unknown path is refused before any value is read.
TEST_F(ControlServiceTest, SetReadsNumbersAndTextsInTheControlsUnitAndRefusesWhatIsOutOfRange) {
    const struct {
        const char* path;
        std::optional<double> number;
        const char* text;
        const char* value;   // expected text, or nullptr for an error
        const char* error;   // part of the error
    } cases[] = {
        {"out/1/gain", -3.5, nullptr, "-3.5 dB", nullptr},
        {"out/1/gain", std::nullopt, "-3,5 dB", "-3.5 dB", nullptr},
        {"out/1/gain", 20, nullptr, nullptr, "out/1/gain: value out of range (-15 dB .. 15 dB)"},
        {"out/1/gain", std::nullopt, "+22 dB", nullptr, "value out of range (-15 dB .. 15 dB)"},
        {"out/1/gain", std::nullopt, "abc", nullptr, "cannot read"},
        {"out/1/hp/freq", std::nullopt, "1,5 kHz", "1.5 kHz", nullptr},
        {"out/1/hp/freq", 1500, nullptr, "1.5 kHz", nullptr},
        {"out/1/hp/freq", 25000, nullptr, nullptr, "value out of range (20 Hz .. 20 kHz)"},
        {"out/1/hp/type", std::nullopt, "Bes 24", "Bes 24", nullptr},
        {"out/1/hp/type", 99, nullptr, nullptr, "value out of range (0 .. "},
        {"in/A/mute", 1, nullptr, "On", nullptr},
        {"in/A/mute", 0.5, nullptr, nullptr, "value out of range (0 .. 1)"},
        {"in/A/mute", std::nullopt, "on", "On", nullptr},
        {"out/9/gain", 0, nullptr, nullptr, "Unknown path out/9/gain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.text ? c.text : std::to_string(*c.number)));
        // Every case without a number has a text, so neither an empty optional nor a null text is
        // read here.
        const Reply r = c.number ? SetNumber(c.path, *c.number) : SetText(c.path, c.text);
        if (c.value) {
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_TRUE(r.value);
            EXPECT_EQ(r.value->text, c.value);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
}

// A typed number lands on the nearest step, never on the one below.
TEST_F(ControlServiceTest, NumbersLandOnTheNearestStep) {
    // Worked cases for gain: -3.46 is nearer -3.5 than -3.4, and -3.5000629 lies just below -3.5,
    // where rounding down would give -3.6. On an EQ gain, -0.04 goes to 0 rather than -0.1.
    const struct {
        const char* path;
        double number;
        const char* value;
    } cases[] = {
        {"out/1/gain", -3.5000629, "-3.5 dB"},
        {"out/1/gain", -3.46, "-3.5 dB"},
        {"out/1/gain", 2.2999, "2.3 dB"},
        {"in/A/eq/1/gain", -0.04, "0 dB"},
        {"in/A/dyn/threshold", -12.36, "-12.4 dB"},
        {"out/1/limiter/threshold", -0.06, "-0.1 dB"},
        {"out/1/phase", 93, "95 °"},
        {"setup/temperature", 20.4, "20 °C"},
        {"out/1/short_delay", 0.0174, "0.02 ms"},
        {"out/1/hp/freq", 1012, "1.02 kHz"},
        {"in/A/dyn/attack", 73.9, "74 ms"},
        {"in/A/eq/1/q", 0.46, "0.45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.number));
        const Reply r = SetNumber(c.path, c.number);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value->text, c.value);
    }
}

// A stereo output configuration with output linking turned on is set up first. The test then
// checks that a Set counts as exactly one edit step for the host, that output 2 follows output 1,
// and that both gains are queued to send. The reply's raw value equals the model's stored value.
TEST_F(ControlServiceTest, ASetIsTheUsersEditOneStepWithLinksAndTheSendQueue) {
    Model& m = host.m;
    ASSERT_TRUE(SetText("setup/out_config", "LL MM HH").ok);  // a stereo configuration
    m.ProcessChanges();
    ASSERT_TRUE(SetText("setup/out_link", "On").ok);
    m.ProcessChanges();
    // Drop the sends and steps left by the setup, so the counts below see only the gain edit.
    m.DiscardSends();
    host.steps.clear();
    const Reply r = SetNumber("out/1/gain", -6);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value->number, -6);
    EXPECT_EQ(r.value->raw, m.value(kOut1, ctl::Gain));
    // The partner's value and the send queue are checked only after ProcessChanges, which is where
    // this test expects them to follow the edit.
    m.ProcessChanges();
    EXPECT_EQ(host.steps.size(), 1u);
    // Its stereo partner follows, and both go to the unit.
    EXPECT_EQ(m.value(kOut1 + 1, ctl::Gain), m.value(kOut1, ctl::Gain));
    std::set<std::pair<int, int>> sent;
    while (ModuleControl* c = m.TakeSend()) sent.insert({c->modix, c->mcix});
    EXPECT_TRUE(sent.count({kOut1, ctl::Gain}));
    EXPECT_TRUE(sent.count({kOut1 + 1, ctl::Gain}));
    // The same value again is no step and sends nothing.
    EXPECT_TRUE(SetNumber("out/1/gain", -6).ok);
    EXPECT_EQ(host.steps.size(), 1u);
    EXPECT_FALSE(m.HasSend());
}

// With no linked unit (lock 0, host.linked false), every changing command is refused with
// kNoUnitText. With a linked unit under page or global lock, the refusal is kLockedText. The gain,
// the host's steps and the device-error hook must all stay untouched, and a Get must still
// succeed.
TEST_F(ControlServiceTest, ChangesAreRefusedWithoutALinkedUnitOrWhileLocked) {
    // Counts onDeviceError calls, so the test can show that a remote refusal raises none.
    struct Hooks : ModelHooks {
        int errors = 0;
        void onDeviceError(int) override { ++errors; }
    } hooks;
    host.m.hooks = &hooks;
    const int before = host.m.value(kOut1, ctl::Gain);
    Command recall;
    recall.kind = CommandKind::Recall;
    recall.preset = 1;
    Command mute;
    mute.kind = CommandKind::MuteAll;
    Command step;
    step.kind = CommandKind::Step;
    step.path = "out/1/gain";
    for (int lock : {0, int{LOCK_PAGE}, int{LOCK_GLOBAL}}) {
        host.linked = lock != 0;
        host.m.DeviceLock = lock;
        const char* expected = lock ? kLockedText : kNoUnitText;
        // The initializer list builds all four replies before the loop body runs, so each command
        // is executed once per lock state.
        for (const Reply& r : {SetNumber("out/1/gain", -3), service.Execute(recall), service.Execute(mute), service.Execute(step)}) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, expected);
        }
    }
    EXPECT_EQ(host.m.value(kOut1, ctl::Gain), before);
    EXPECT_TRUE(host.steps.empty());
    EXPECT_EQ(hooks.errors, 0);  // no dialog for a remote command
    // Unhook before the local Hooks object goes out of scope, so the model is left holding no
    // pointer to it.
    host.m.hooks = nullptr;
    // Reading is always allowed.
    Command get;
    get.kind = CommandKind::Get;
    get.path = "out/1/gain";
    EXPECT_TRUE(service.Execute(get).ok);
}

// A Step moves the raw value by c.steps (1 when left unset, as the first call shows) and clamps at
// the control's max. From start, +1 gives start+1, then -3 gives start-2, and 10000 pins the value
// at max, where a further step stays at max.
TEST_F(ControlServiceTest, StepsMoveByTheUnitsStepAndStopAtTheEnds) {
    Command c;
    c.kind = CommandKind::Step;
    c.path = "out/1/gain";
    const int start = host.m.value(kOut1, ctl::Gain);
    Reply r = service.Execute(c);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value->raw, start + 1);
    c.steps = -3;
    EXPECT_EQ(service.Execute(c).value->raw, start - 2);
    c.steps = 10000;
    EXPECT_EQ(service.Execute(c).value->raw, host.m.control(kOut1, ctl::Gain)->max);
    EXPECT_EQ(service.Execute(c).value->raw, host.m.control(kOut1, ctl::Gain)->max);
}

// Store and Recall act without any confirmation. Store uppercases the name and reports the 1-based
// preset number, and recalling over unsaved edits succeeds as a single step. The refusals that
// follow cover an empty slot, a blank name and a locked slot.
TEST_F(ControlServiceTest, PresetsAreRecalledAndStoredWithoutQuestions) {
    Banks& b = host.b;
    // Internal 1 is DEFAULT; make the settings edited, store them as 2.
    ASSERT_TRUE(SetNumber("out/1/gain", -10).ok);
    host.m.ProcessChanges();
    Command store;
    store.kind = CommandKind::Store;
    store.preset = 2;
    store.text = "speech";
    Reply r = service.Execute(store);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset->name, "SPEECH");
    EXPECT_EQ(r.preset->preset, 2);
    // A store to a bank exchanged with the unit asks the host for one sync, with the internal-bank
    // and current-settings flags combined.
    EXPECT_EQ(host.syncs, std::vector<int>{kDataSetInternal | kDataSetCurrent});
    // Edited again, then recall 1: no "without storing?" question blocks it.
    ASSERT_TRUE(SetNumber("out/1/gain", 3).ok);
    host.m.ProcessChanges();
    Command recall;
    recall.kind = CommandKind::Recall;
    recall.preset = 1;
    host.steps.clear();
    r = service.Execute(recall);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset->name, "DEFAULT");
    EXPECT_EQ(host.steps.size(), 1u);
    recall.preset = 2;
    ASSERT_TRUE(service.Execute(recall).ok);
    Command get;
    get.kind = CommandKind::Get;
    get.path = "out/1/gain";
    // Recalling preset 2 brings back the -10 dB stored above, showing that the store kept the
    // edited settings.
    EXPECT_EQ(service.Execute(get).value->text, "-10 dB");

    // Refusals: an empty slot, a missing name, a locked slot.
    recall.preset = 9;
    EXPECT_EQ(service.Execute(recall).error, "Preset 9 is empty");
    store.text = "   ";
    EXPECT_EQ(service.Execute(store).error, kEnterPresetNameText);
    // Bank indexes here count from 0, so index 1 is preset 2. Locking it refuses the store and
    // keeps the earlier name, which the bank holds padded with spaces.
    b.SetLocked(kBankInternal, 1, true);
    store.text = "OTHER";
    EXPECT_EQ(service.Execute(store).error, "Preset 2 is locked");
    EXPECT_EQ(b.PresetName(kBankInternal, 1), "SPEECH  ");
    // A bank never exchanged with the unit is not sent over the unit's own.
    host.exchanged = false;
    host.syncs.clear();
    store.preset = 3;
    r = service.Execute(store);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(host.syncs.empty());
    EXPECT_NE(r.note.find("editor only"), std::string::npos);
}

// MuteAll and UnmuteAll each set the mute of every output from kOut1 to the last. Each counts as a
// single host step, two in all.
TEST_F(ControlServiceTest, MuteAllIsOneStepOverAllOutputs) {
    Command c;
    c.kind = CommandKind::MuteAll;
    ASSERT_TRUE(service.Execute(c).ok);
    for (int modix = kOut1; modix <= kLastOutputModix; ++modix) EXPECT_EQ(host.m.value(modix, ctl::Mute), 1);
    c.kind = CommandKind::UnmuteAll;
    ASSERT_TRUE(service.Execute(c).ok);
    for (int modix = kOut1; modix <= kLastOutputModix; ++modix) EXPECT_EQ(host.m.value(modix, ctl::Mute), 0);
    EXPECT_EQ(host.steps.size(), 2u);
}

// Each case checks the success flag, a fragment of the error, and the id. The id is kept as the
// JSON text of whatever the request held: a number, a quoted string or a compacted object. It is
// empty when absent or unreadable, and kept (7) even when the command is unknown.
TEST(JsonCodec, RequestsAndTheirFaults) {
    const struct {
        const char* text;
        bool ok;
        const char* error;  // part of it
        const char* id;
    } cases[] = {
        {R"({"id":1,"command":"set","path":"out/1/gain","value":"-3 dB"})", true, "", "1"},
        {R"({"id":"a","command":"set","path":"out/1/gain","value":-3})", true, "", "\"a\""},
        {R"({"id":{"x":[1]},"command":"get","path":"out/1/gain"})", true, "", "{\"x\":[1]}"},
        {R"({"command":"set","path":"out/1/gain"})", false, "set needs a value", ""},
        {R"({"id":7,"command":"explode"})", false, "Unknown command explode", "7"},
        {R"({"command":"recall","bank":"floppy","preset":1})", false, "bank is", ""},
        {R"({"command":"step","path":"out/1/gain","steps":1.5})", false, "steps is", ""},
        {R"([1,2])", false, "Not a JSON object", ""},
        {R"({"command":)", false, "Malformed JSON", ""},
        {"", false, "Malformed JSON", ""},
        {R"({"command":"get","path":5})", false, "needs a path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonRequest r;
        std::string error;
        EXPECT_EQ(CommandFromJson(c.text, r, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        EXPECT_EQ(r.id, c.id);
    }
    // Deep nesting is refused before it reaches the parser; too large too.
    JsonRequest r;
    std::string error;
    // The first input is refused by size with exactly kTooLargeText. The second, 2000 bytes of
    // balanced brackets, passes the size check and fails on its depth instead.
    EXPECT_FALSE(CommandFromJson(std::string(100000, '['), r, error));
    EXPECT_EQ(error, kTooLargeText);
    EXPECT_FALSE(CommandFromJson(std::string(1000, '[') + std::string(1000, ']'), r, error));
    EXPECT_NE(error.find("nested too deep"), std::string::npos);
}

// Encodes a message with one argument of each kind, decodes it, and checks that DescribeOsc shows
// the tags f, s, i, T and d in order with their values. It then wraps two copies in a bundle, and
// finally cuts and corrupts packets to see each one refused.
TEST(OscCodec, PacketsAndBundlesRoundTrip) {
    OscMessage m{"/qsr/out/1/gain", {-3.5f, std::string("x"), int32_t{4}, true, 2.5}};
    std::vector<uint8_t> bytes = EncodeOscMessage(m);
    std::vector<OscMessage> out;
    std::string error;
    ASSERT_TRUE(DecodeOscPacket(bytes.data(), bytes.size(), out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(DescribeOsc(out[0]), "/qsr/out/1/gain f -3.5 s \"x\" i 4 T d 2.5");
    // A bundle of two messages.
    std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 2; ++i) {
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        bundle.insert(bundle.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        bundle.insert(bundle.end(), bytes.begin(), bytes.end());
    }
    out.clear();
    ASSERT_TRUE(DecodeOscPacket(bundle.data(), bundle.size(), out, error)) << error;
    EXPECT_EQ(out.size(), 2u);
    // Damaged packets are refused, never read past their end.
    for (size_t cut : {size_t{3}, size_t{5}, bytes.size() - 4}) {
        out.clear();
        EXPECT_FALSE(DecodeOscPacket(bytes.data(), cut, out, error)) << cut;
    }
    // Bytes 16 to 19 hold the first element's length, highest byte first, so index 19 is its
    // lowest byte. Setting it to 0xFF makes the length at least 255, more than this bundle of a
    // 16-byte header and two length-prefixed copies of a short message holds.
    bundle[19] = 0xFF;  // an element longer than the bundle
    EXPECT_FALSE(DecodeOscPacket(bundle.data(), bundle.size(), out, error));
}

TEST(OscCodec, MessagesBecomeCommands) {
    const struct {
        OscMessage m;
        CommandKind kind;
        const char* error;  // nullptr: read
    } cases[] = {
        {{"/qsr/out/1/gain", {-3.5f}}, CommandKind::Set, nullptr},
        {{"/qsr/out/1/gain", {std::string("-3,5 dB")}}, CommandKind::Set, nullptr},
        {{"/qsr/out/1/gain", {}}, CommandKind::Get, nullptr},
        {{"/qsr/out/1/gain", {1.0f, 2.0f}}, CommandKind::Set, "one value expected"},
        {{"/qsr/out/1/gain/inc", {int32_t{3}}}, CommandKind::Step, nullptr},
        {{"/qsr/out/1/gain/dec", {}}, CommandKind::Step, nullptr},
        {{"/qsr/out/1/gain/inc", {2.0f}}, CommandKind::Step, nullptr},
        {{"/qsr/out/1/gain/inc", {1.5f}}, CommandKind::Step, "STEPS is a whole number"},
        {{"/qsr/subscribe", {0.5f}}, CommandKind::Subscribe, "METERS is 0 or 1"},
        {{"/qsr/preset/recall", {std::string("c"), int32_t{5}}}, CommandKind::Recall, nullptr},
        {{"/qsr/preset/recall", {int32_t{5}}}, CommandKind::Recall, nullptr},
        {{"/qsr/preset/recall", {std::string("x"), int32_t{5}}}, CommandKind::Recall, "bank is"},
        {{"/qsr/preset/store", {std::string("i"), int32_t{5}, std::string("SPEECH")}}, CommandKind::Store, nullptr},
        {{"/qsr/preset/store", {int32_t{5}}}, CommandKind::Store, "expected"},
        {{"/qsr/subscribe", {int32_t{1}, int32_t{9002}}}, CommandKind::Subscribe, nullptr},
        {{"/qsr/subscribe", {int32_t{1}, int32_t{70000}}}, CommandKind::Subscribe, "PORT"},
        {{"/qsr/mute_all", {}}, CommandKind::MuteAll, nullptr},
        {{"/other/thing", {}}, CommandKind::Get, "Unknown address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DescribeOsc(c.m));
        Command cmd;
        std::string error;
        const bool ok = CommandFromOsc(c.m, cmd, error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(cmd.kind, c.kind);
    }
    Command cmd;
    std::string error;
    // /dec negates the count, so dec with 2 yields steps -2, and the suffix is stripped from the
    // path.
    ASSERT_TRUE(CommandFromOsc({"/qsr/out/2/mute/dec", {int32_t{2}}}, cmd, error));
    EXPECT_EQ(cmd.path, "out/2/mute");
    EXPECT_EQ(cmd.steps, -2);
    // A bank may be spelled out ("card" gives bank 1), and a whole float 7.0f is read as preset 7.
    ASSERT_TRUE(CommandFromOsc({"/qsr/preset/recall", {std::string("card"), 7.0f}}, cmd, error));
    EXPECT_EQ(cmd.bank, 1);
    EXPECT_EQ(cmd.preset, 7);
}

namespace {

// Server fixture built on the service fixture. The server wraps the same service, and
// ServerOutputs records what it sends to JSON clients (jsonOut) and to OSC ports (oscOut). SetUp
// runs the service fixture's SetUp first, so the model is linked before OSC recording starts.
struct ControlServerTest : ControlServiceTest, ServerOutputs {
    ControlServer server{service};
    void SetUp() override {
        ControlServiceTest::SetUp();
        RecordOscOf(server);
    }
    // Opens a JSON client whose output goes to the recording sink. A non-empty urlToken is passed
    // as if it had been given in the connection URL.
    ClientId Json(std::string_view urlToken = {}) {
        return server.OpenJsonClient(JsonSink(), urlToken);
    }
    void Osc(int port, const OscMessage& m) {
        const auto bytes = EncodeOscMessage(m);
        server.OnOscPacket("127.0.0.1", port, bytes.data(), bytes.size());
    }
    // True if any recorded JSON output contains the fragment, wherever in the history it was sent.
    bool JsonSaw(const std::string& part) const {
        for (const auto& t : jsonOut)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// Once a token is set, a client's requests get token_required until it sends a matching auth. A
// wrong token gets "Wrong token" and changes nothing, and a client opened with the token in its
// URL is served at once. Replies are compared as whole strings, with keys in alphabetical order,
// as nlohmann::json's default object type writes them.
TEST_F(ControlServerTest, ATokenIsAskedForUntilGivenInTheUrlOrFirstMessage) {
    server.setToken("s3cret");
    const ClientId a = Json();
    server.OnJson(a, R"({"id":1,"command":"get","path":"out/1/gain"})");
    EXPECT_EQ(jsonOut.back(), R"({"code":"token_required","error":"Token required","id":1,"result":"error"})");
    server.OnJson(a, R"({"id":2,"command":"auth","token":"wrong"})");
    EXPECT_TRUE(JsonSaw("Wrong token"));
    server.OnJson(a, R"({"id":3,"command":"auth","token":"s3cret"})");
    server.OnJson(a, R"({"id":4,"command":"get","path":"out/1/gain"})");
    // Raw 150 reads 0 dB, and the next test shows raw 120 reading -3 dB, so one raw step of gain
    // is 0.1 dB.
    EXPECT_EQ(jsonOut.back(), R"({"id":4,"number":0.0,"path":"out/1/gain","raw":150,"result":"ok","value":"0 dB"})");
    const ClientId b = Json("s3cret");
    server.OnJson(b, R"({"id":5,"command":"get","path":"out/1/gain"})");
    EXPECT_NE(jsonOut.back().find("\"result\":\"ok\""), std::string::npos);
}

// Two JSON subscribers (one asking for meters) and one OSC subscriber on port 9002 all hear a
// change from the unit and one made by another client. Only meter subscribers get meter events,
// and an idle tick sends nothing. The OSC subscription lapses after kOscSubscriptionMs without
// renewal, while the JSON ones remain.
TEST_F(ControlServerTest, SubscribersHearEveryChangeWhoeverMadeItAndMetersWhenAskedFor) {
    const ClientId a = Json(), b = Json();
    server.OnJson(a, R"({"command":"subscribe","meters":true})");
    server.OnJson(b, R"({"command":"subscribe"})");
    // The OSC subscribe arguments are the meters flag 1 and the port events go to (9002), not the
    // port the packet came from (50000).
    Osc(50000, {"/qsr/subscribe", {int32_t{1}, int32_t{9002}}});
    jsonOut.clear();
    oscOut.clear();
    // A value from the unit (its front panel) and a change by another client.
    host.m.control(kOut1 + 2, ctl::Gain)->SetFromDevice(120);
    host.m.ProcessChanges();
    Osc(50001, {"/qsr/in/A/mute", {int32_t{1}}});
    // A meter level changes, so the meter subscribers have something new to receive on this tick.
    host.meter.levels[3] = 5;
    // Events are checked only after Tick, which sends what changed since the previous tick.
    server.Tick(50);
    EXPECT_TRUE(JsonSaw(R"("event":"change","number":-3.0,"path":"out/3/gain","raw":120,"value":"-3 dB")"));
    EXPECT_TRUE(JsonSaw(R"("path":"in/A/mute")"));
    int meters = 0;
    for (const auto& t : jsonOut) meters += t.find("\"event\":\"meters\"") != std::string::npos;
    EXPECT_EQ(meters, 1);  // only the client that asked
    bool oscGain = false, oscMeters = false;
    for (const Sent& s : oscOut) {
        if (s.port != 9002) continue;  // events go to the port the subscription named
        oscGain |= s.m.address == "/qsr/out/3/gain";
        oscMeters |= s.m.address == "/qsr/meters";
    }
    EXPECT_TRUE(oscGain);
    EXPECT_TRUE(oscMeters);
    // Nothing changed: nothing is sent, meters neither.
    jsonOut.clear();
    oscOut.clear();
    server.Tick(100);
    EXPECT_TRUE(jsonOut.empty());
    EXPECT_TRUE(oscOut.empty());
    // An OSC subscription ends unless renewed within 10 s.
    host.m.control(kOut1, ctl::Gain)->SetFromDevice(100);
    // This tick is past the OSC subscription's lifetime, so nothing goes to 9002 and only the two
    // JSON subscribers are still counted.
    server.Tick(100 + ControlServer::kOscSubscriptionMs);
    for (const Sent& s : oscOut) EXPECT_NE(s.port, 9002);
    EXPECT_EQ(server.subscriberCount(), 2);
}

// Undecodable bytes and a refused set each bring exactly one /qsr/error reply. A Get without
// arguments is answered with the float and the text, and malformed JSON gets bad_message with a
// null id. None of it moves the gain from raw 150.
TEST_F(ControlServerTest, BadMessagesAreAnsweredAndNothingElseHappens) {
    const uint8_t garbage[] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3};
    server.OnOscPacket("127.0.0.1", 50000, garbage, sizeof garbage);
    ASSERT_EQ(oscOut.size(), 1u);
    EXPECT_EQ(oscOut[0].m.address, "/qsr/error");
    oscOut.clear();
    Osc(50000, {"/qsr/out/1/gain", {99.0f}});
    ASSERT_EQ(oscOut.size(), 1u);
    EXPECT_EQ(DescribeOsc(oscOut[0].m),
              "/qsr/error s \"/qsr/out/1/gain\" s \"out/1/gain: value out of range (-15 dB .. 15 dB)\" s \"out_of_range\"");
    oscOut.clear();
    Osc(50000, {"/qsr/out/1/gain", {}});
    ASSERT_EQ(oscOut.size(), 1u);
    EXPECT_EQ(DescribeOsc(oscOut[0].m), "/qsr/out/1/gain f 0 s \"0 dB\"");
    const ClientId a = Json();
    server.OnJson(a, "{nope");
    EXPECT_EQ(jsonOut.back(), R"({"code":"bad_message","error":"Malformed JSON","id":null,"result":"error"})");
    EXPECT_EQ(host.m.value(kOut1, ctl::Gain), 150);
}

// The server must compare each control against what it last told this client, including the
// client's own answer, not just against the value at the last tick. Here the value is 1 at both
// ticks, yet the change is sent because the answer said 0.
TEST_F(ControlServerTest, AChangeUndoneWithinATickStillReachesAClientWhoseAnswerSaidOtherwise) {
    // The subscriber heard "muted"; its own unmute is answered 0; someone
    // else mutes again before the next tick. Its view must end muted.
    host.m.control(kOut1, ctl::Mute)->SetFromDevice(1);
    host.m.ProcessChanges();
    const ClientId a = Json();
    server.OnJson(a, R"({"command":"subscribe"})");
    server.Tick(50);
    server.OnJson(a, R"({"id":1,"command":"set","path":"out/1/mute","value":0})");
    // The set is answered at once with raw 0, before any tick.
    EXPECT_NE(jsonOut.back().find(R"("raw":0)"), std::string::npos);
    Command muteAll;
    muteAll.kind = CommandKind::MuteAll;
    ASSERT_TRUE(service.Execute(muteAll).ok);
    jsonOut.clear();
    server.Tick(100);
    EXPECT_TRUE(JsonSaw(R"("event":"change","number":1.0,"path":"out/1/mute","raw":1,"value":"On")"));
    // A client that was told nothing different hears nothing.
    jsonOut.clear();
    server.Tick(150);
    EXPECT_TRUE(jsonOut.empty());
}

// Every refusal carries its code beside the text, in JSON ("code") and in
// OSC (a third argument of /qsr/error after the address and the text).
TEST_F(ControlServerTest, EveryRefusalCarriesItsCode) {
    // Locking internal index 0 (preset 1) makes the store of preset 1 below fail as preset_locked.
    host.b.SetLocked(kBankInternal, 0, true);
    // Each JSON request must bring a reply with result "error" and the listed code. A field of the
    // wrong JSON type (a string step count) or a missing value is bad_message, while a readable
    // field with an unusable content ("loud", an unknown bank, a blank name, a boolean for a
    // non-switch) is bad_value.
    const struct {
        const char* request;
        const char* code;
    } json[] = {
        {R"({"id":1,"command":"get","path":"out/9/gain"})", "unknown_path"},
        {R"({"id":1,"command":"explode"})", "unknown_command"},
        {R"({"id":1,"command":"set","path":"out/1/gain","value":99})", "out_of_range"},
        {R"({"id":1,"command":"set","path":"out/1/gain","value":"loud"})", "bad_value"},
        {R"({"id":1,"command":"recall","preset":9})", "preset_empty"},
        {R"({"id":1,"command":"recall","preset":61})", "out_of_range"},
        {R"({"id":1,"command":"store","preset":1,"name":"X"})", "preset_locked"},
        {R"({"id":1,"command":"store","preset":2,"name":"  "})", "bad_value"},
        {R"({"id":1,"command":"recall","bank":"floppy","preset":1})", "bad_value"},
        {R"({"id":1,"command":"step","path":"out/1/gain","steps":10001})", "out_of_range"},
        {R"({"id":1,"command":"step","path":"out/1/gain","steps":"up"})", "bad_message"},
        {R"({"id":1,"command":"set","path":"out/1/gain"})", "bad_message"},
        // true/false is a switch's value, never a gain's number.
        {R"({"id":1,"command":"set","path":"out/1/gain","value":true})", "bad_value"},
        {R"({"id":1,"command":"set","path":"out/1/gain","value":false})", "bad_value"},
        {R"({"id":1,"command":"set","path":"out/1/hp/type","value":true})", "bad_value"},
        {"{nope", "bad_message"},
        {"[1]", "bad_message"},
    };
    const ClientId a = Json();
    for (const auto& c : json) {
        SCOPED_TRACE(c.request);
        server.OnJson(a, c.request);
        // The reply is parsed rather than compared as text, so key order does not matter here.
        const auto j = nlohmann::json::parse(jsonOut.back());
        EXPECT_EQ(j["result"], "error");
        EXPECT_EQ(j["code"], c.code) << jsonOut.back();
    }
    // A transport's own refusal (a message it would not read) has one too.
    EXPECT_EQ(nlohmann::json::parse(JsonError("", kTooLargeText))["code"], "too_large");

    // The unit's state: locked, then gone.
    host.m.DeviceLock = LOCK_GLOBAL;
    // Under a global lock mute_all is refused as locked; with no lock but no linked unit it is
    // refused as no_unit. Lock and link are restored afterwards, so later requests reach the
    // service.
    server.OnJson(a, R"({"id":1,"command":"mute_all"})");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["code"], "locked");
    host.m.DeviceLock = 0;
    host.linked = false;
    server.OnJson(a, R"({"id":1,"command":"mute_all"})");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["code"], "no_unit");
    host.linked = true;

    // Tokens.
    server.setToken("s3cret");
    const ClientId b = Json();
    server.OnJson(b, R"({"id":1,"command":"unit"})");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["code"], "token_required");
    server.OnJson(b, R"({"id":1,"command":"auth","token":"nope"})");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["code"], "wrong_token");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["error"], "Wrong token");

    // OSC: the code is the third argument.
    const struct {
        OscMessage m;
        const char* code;
    } osc[] = {
        {{"/qsr/out/9/gain", {}}, "unknown_path"},
        {{"/other/thing", {}}, "unknown_command"},
        {{"/qsr/out/1/gain", {99.0f}}, "out_of_range"},
        {{"/qsr/out/1/gain/inc", {int32_t{10001}}}, "out_of_range"},
        {{"/qsr/out/1/gain", {1.0f, 2.0f}}, "bad_message"},
        {{"/qsr/preset/recall", {int32_t{9}}}, "preset_empty"},
        // A preset number is whole, as JSON takes it; true/false is a switch's value.
        {{"/qsr/preset/recall", {5.5f}}, "bad_value"},
        {{"/qsr/preset/recall", {std::string("i"), 5.5}}, "bad_value"},
        {{"/qsr/out/1/gain", {true}}, "bad_value"},
        {{"/qsr/out/1/gain/fade", {true, 1.0f}}, "bad_value"},
    };
    const int gain = host.m.value(kOut1, ctl::Gain);
    for (const auto& c : osc) {
        SCOPED_TRACE(DescribeOsc(c.m));
        oscOut.clear();
        Osc(50000, c.m);
        ASSERT_EQ(oscOut.size(), 1u);
        const OscMessage& e = oscOut[0].m;
        ASSERT_EQ(e.address, "/qsr/error");
        ASSERT_EQ(e.args.size(), 3u);
        EXPECT_EQ(std::get<std::string>(e.args[0]), c.m.address);
        EXPECT_EQ(std::get<std::string>(e.args[2]), c.code);
    }
    // After all the refusals the gain is unchanged and the host recorded no step.
    EXPECT_EQ(host.m.value(kOut1, ctl::Gain), gain);
    EXPECT_EQ(host.steps, std::vector<std::string>{});  // nothing refused was carried out
    // A switch takes true and false in both protocols; a whole float is a preset number.
    server.OnJson(a, R"({"id":1,"command":"set","path":"out/2/mute","value":true})");
    EXPECT_EQ(nlohmann::json::parse(jsonOut.back())["result"], "ok") << jsonOut.back();
    Osc(50000, {"/qsr/out/2/mute", {false}});
    EXPECT_EQ(host.m.value(kOut1 + 1, ctl::Mute), 0);
    Command cmd;
    std::string error;
    ASSERT_TRUE(CommandFromOsc({"/qsr/preset/recall", {5.0f}}, cmd, error)) << error;
    EXPECT_EQ(cmd.preset, 5);
    oscOut.clear();
    // Undecodable bytes report bad_message as the third argument, the same code JSON uses for an
    // unreadable message.
    const uint8_t garbage[] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3};
    server.OnOscPacket("127.0.0.1", 50000, garbage, sizeof garbage);
    ASSERT_EQ(oscOut.size(), 1u);
    EXPECT_EQ(std::get<std::string>(oscOut[0].m.args[2]), "bad_message");
}

// Every code has a distinct name, and the names are the documented ones.
TEST(ControlCommands, CodeNamesAreStableAndDistinct) {
    // Walks the ErrorCode values from TokenRequired to Internal by integer, which relies on them
    // being consecutive and in this order. The list pins each name, so a renamed or reordered code
    // fails here.
    const std::vector<std::string> expected = {
        "token_required", "wrong_token", "challenge_required", "unknown_path", "unknown_command", "out_of_range",
        "bad_value", "locked", "no_unit", "not_answering", "preset_empty", "preset_locked", "not_recalled", "not_stored",
        "too_large", "bad_message", "too_late", "not_subscribed", "internal"};
    std::vector<std::string> names;
    for (int c = static_cast<int>(ErrorCode::TokenRequired); c <= static_cast<int>(ErrorCode::Internal); ++c)
        names.push_back(ErrorCodeName(static_cast<ErrorCode>(c)));
    EXPECT_EQ(names, expected);
}

// Each command is registered once, under one JSON name and at most one OSC
// address, and every one the service carries out has a handler.
TEST(ControlCommands, EachCommandIsRegisteredOnce) {
    // For each table entry, its kind, JSON name and any OSC address must be unique, and
    // FindJsonCommand and FindCommand must return that same entry. run must be null for exactly
    // the commands the server handles itself: subscribe, unsubscribe, auth, clock and system.
    std::set<CommandKind> kinds;
    std::set<std::string> jsonNames, oscNames;
    for (const CommandEntry& c : CommandTable()) {
        EXPECT_TRUE(kinds.insert(c.kind).second);
        EXPECT_TRUE(jsonNames.insert(c.json).second) << c.json;
        if (c.osc) {
            EXPECT_TRUE(oscNames.insert(c.osc).second) << c.osc;
        }
        EXPECT_EQ(FindJsonCommand(c.json), &c);
        EXPECT_EQ(FindCommand(c.kind), &c);
        const bool serversOwn = c.kind == CommandKind::Subscribe || c.kind == CommandKind::Unsubscribe ||
                                c.kind == CommandKind::Auth || c.kind == CommandKind::Clock ||
                                c.kind == CommandKind::System;
        EXPECT_EQ(c.run == nullptr, serversOwn) << c.json;
    }
    // Clock + 1 equals the number of kinds only if the enumerators start at 0, are consecutive and
    // Clock is last, so this checks that every kind has an entry.
    EXPECT_EQ(kinds.size(), static_cast<std::size_t>(CommandKind::Clock) + 1);
    // JSON names are matched with their case, so "Get" is unknown, and auth has no OSC address.
    EXPECT_EQ(FindJsonCommand("Get"), nullptr);
    EXPECT_EQ(FindOscCommand("auth"), nullptr);  // OSC carries no token
}

// Numbers that do not fit are refused, never wrapped: huge step counts
// (one past the unsigned and signed ends of 64 bits), and a key given twice
// (the request must not mean something other than it reads), its id kept.
TEST(JsonCodec, NumbersThatDoNotFitAndKeysGivenTwiceAreRefused) {
    const struct {
        const char* text;
        ErrorCode code;
        const char* id = "";  // the answer's id: kept, even when the request is refused
    } cases[] = {
        {R"({"command":"step","path":"out/1/gain","steps":18446744073709551615})", ErrorCode::OutOfRange},
        {R"({"command":"step","path":"out/1/gain","steps":-9223372036854775808})", ErrorCode::OutOfRange},
        {R"({"command":"step","path":"out/1/gain","steps":4294967297})", ErrorCode::OutOfRange},
        {R"({"command":"step","path":"out/1/gain","steps":10001})", ErrorCode::OutOfRange},
        {R"({"command":"step","path":"out/1/gain","steps":-10001})", ErrorCode::OutOfRange},
        {R"({"command":"get","command":"mute_all"})", ErrorCode::BadMessage},
        {R"({"command":"set","path":"out/1/gain","value":1,"value":-15})", ErrorCode::BadMessage},
        {R"({"id":{"a":1,"a":2},"command":"unit"})", ErrorCode::BadMessage, R"({"a":2})"},
        {R"({"id":7,"command":"get","path":"out/1/gain","path":"out/2/gain"})", ErrorCode::BadMessage, "7"},
        {R"({"command":"set","path":"out/1/gain","value":1,"value":-15,"id":"x"})", ErrorCode::BadMessage, R"("x")"},
        {R"({"id":1,"id":2,"command":"unit"})", ErrorCode::BadMessage, "2"},
    };
    // Each request must fail with the given code, while the reply's id still holds the id as read;
    // when id is given twice, the last value is kept. 18446744073709551615 is the largest unsigned
    // 64-bit value and -9223372036854775808 the smallest signed one. 4294967297 is 2^32 + 1, which
    // would read as 1 if cut to 32 bits, and ±10001 are just past the accepted step range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonRequest r;
        std::string error;
        ErrorCode code = ErrorCode::None;
        EXPECT_FALSE(CommandFromJson(c.text, r, error, &code));
        EXPECT_EQ(code, c.code) << error;
        EXPECT_EQ(r.id, c.id);
    }
    // The ends themselves, and the same key in two different objects, are fine.
    for (const char* ok : {R"({"command":"step","path":"out/1/gain","steps":10000})",
                           R"({"command":"step","path":"out/1/gain","steps":-10000})",
                           R"({"id":{"command":1},"command":"unit"})"}) {
        // ±10000 are the ends of the accepted range and pass. "command" inside the id object is in
        // a different object from the top-level key, so it is not a duplicate.
        JsonRequest r;
        std::string error;
        EXPECT_TRUE(CommandFromJson(ok, r, error)) << ok << ": " << error;
    }
    JsonRequest r;
    std::string error;
    ASSERT_TRUE(CommandFromJson(R"({"command":"step","path":"out/1/gain","steps":-10000})", r, error));
    // The lower end is read as exactly -10000, not clamped or shifted.
    EXPECT_EQ(r.command.steps, -10000);
}

// The service applies the step limit itself, so a Command built directly, without any codec, is
// refused with OutOfRange. This holds one past either end of kMaxSteps and at the int extremes,
// and the gain keeps its value.
TEST_F(ControlServiceTest, AStepBeyondItsRangeIsRefusedWhateverCarriedIt) {
    Command c;
    c.kind = CommandKind::Step;
    c.path = "out/1/gain";
    const int before = host.m.value(kOut1, ctl::Gain);
    for (int steps : {kMaxSteps + 1, -kMaxSteps - 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        c.steps = steps;
        const Reply r = service.Execute(c);
        EXPECT_FALSE(r.ok) << steps;
        EXPECT_EQ(r.code, ErrorCode::OutOfRange) << steps;
    }
    EXPECT_EQ(host.m.value(kOut1, ctl::Gain), before);
}

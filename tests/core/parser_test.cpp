// The receive parser: framing, faults on the line, dispatch by command code.

#include <gtest/gtest.h>

#include <regex>

#include <map>
#include <random>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "link/parser.h"
#include "link/transport.h"
#include "link/wire.h"

using namespace qsr;
using wire::Bytes;

namespace {

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Recorder : MessageHandler {
    std::vector<Bytes> messages;
    std::vector<wire::ParamEntry> params;
    bool paramsMatched = false;
    void onMessage(const Message& m) override {
        messages.emplace_back(m.bytes, m.bytes + m.length);
        MessageHandler::onMessage(m);
    }
    void onParams(const Message& m) override {
        paramsMatched = m.paramsCountMatches();
        if (paramsMatched)
            for (int i = 0; i < m.paramCount(); ++i) params.push_back(m.paramEntry(i));
    }
};

// A parser reading from an in-memory serial line through the program's port.
class ParserTest : public ::testing::Test {
protected:
    ParserTest() : port(line, log), parser(log, &rec) {
        log.setKeepLines(true);
        log.setVerbose(true);  // the parameter messages' sizes are detail lines
        port.setSelectedPort(1);
        port.OpenPort();
    }
    // Bytes arrive, then one pass runs.
    void Arrive(const Bytes& b) {
        line.inject(b);
        parser.PollReceive(port);
    }
    bool Logged(const std::string& line) const {
        for (const auto& l : log.lines())
            if (l == line) return true;
        return false;
    }

    CommLog log{""};
    MemoryTransport line;
    ComPort port;
    Recorder rec;
    ReceiveParser parser;
};

const Bytes kStatus = wire::BuildStatus(1, Bytes(16, 0x03));
const Bytes kIdentity = wire::BuildIdentity(2, 1, 5, "FRONT LEFT");

TEST_F(ParserTest, TwoMessagesInOneReadAreDispatchedInOrder) {
    Arrive(Cat({kIdentity, kStatus}));
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0], kIdentity);
    EXPECT_EQ(rec.messages[1], kStatus);
    EXPECT_EQ(parser.fillCount(), 0);
}

TEST_F(ParserTest, SplitMessageIsDispatchedAfterItsEndArrives) {
    Arrive(Bytes(kStatus.begin(), kStatus.begin() + 10));
    EXPECT_TRUE(rec.messages.empty());
    parser.PollReceive(port);  // nothing new: nothing happens
    EXPECT_TRUE(rec.messages.empty());
    Arrive(Bytes(kStatus.begin() + 10, kStatus.end()));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], kStatus);
}

TEST_F(ParserTest, ParamsCountIsCheckedAgainstTheLength) {
    Arrive(B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x20, 0x01, 0x05, 0x03, 0x01, 0x10, 0xF7}));
    ASSERT_TRUE(rec.paramsMatched);
    ASSERT_EQ(rec.params.size(), 1u);
    EXPECT_EQ(rec.params[0], (wire::ParamEntry{5, 3, 144}));
    EXPECT_TRUE(Logged("p 1, b 4"));

    rec.params.clear();
    Arrive(B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E, 0x20, 0x02, 0x05, 0x03, 0x01, 0x10, 0xF7}));
    EXPECT_FALSE(rec.paramsMatched);
    EXPECT_TRUE(rec.params.empty());
    EXPECT_TRUE(Logged("p 2, b 4"));
}

TEST_F(ParserTest, OtherMakersAreLoggedAsTextOnly) {
    Arrive(B({0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_TRUE(Logged("A B "));
    // Our maker with another model code, and a frame too short for a header.
    Arrive(B({0xF0, 0x00, 0x20, 0x32, 0x00, 0x0F, 0x40, 0xF7}));
    Arrive(B({0xF0, 0x00, 0x20, 0x32, 0xF7}));
    Arrive(B({0xF0, 0xF7}));
    EXPECT_TRUE(rec.messages.empty());
    // The line keeps working.
    Arrive(kStatus);
    EXPECT_EQ(rec.messages.size(), 1u);
}

TEST_F(ParserTest, StrayByteDiscardsEverythingBuffered) {
    Arrive(Cat({B({0x55}), kStatus, kIdentity}));
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_TRUE(Logged("Comm Error: command error 0 55 F0 0 20"));
    EXPECT_EQ(parser.fillCount(), 0);
    // A stray byte between two messages: the first is dispatched, the rest dropped.
    Arrive(Cat({kStatus, B({0x01, 0x02}), kIdentity}));
    ASSERT_EQ(rec.messages.size(), 1u);
    // A stray byte at the very end of the buffer is reported without reading past it.
    Arrive(B({0x33}));
    EXPECT_TRUE(Logged("Comm Error: command error 0 33 0 0 0"));
    Arrive(kIdentity);
    EXPECT_EQ(rec.messages.size(), 2u);
}

TEST_F(ParserTest, OverlongInputForcesABufferReset) {
    // 4000 bytes of an unfinished message are held, then 200 bytes arrive.
    Bytes held(4000, 0x01);
    held[0] = 0xF0;
    Arrive(held);
    EXPECT_EQ(parser.fillCount(), 4000);
    Bytes next(200, 0x02);
    Bytes status = wire::BuildStatus(0, Bytes(16, 1));
    std::copy(status.begin(), status.end(), next.end() - static_cast<long>(status.size()));
    next[0] = 0xF0;  // another unfinished message, interrupted by a complete status
    Arrive(next);
    EXPECT_TRUE(Logged("Read Comm Error: forced buffer reset"));
    EXPECT_TRUE(Logged("Comm Error: Sys start recursive"));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], status);
}

TEST_F(ParserTest, InterruptedMessageIsDroppedAndTheNextParsedAtOnce) {
    Arrive(Cat({B({0xF0, 0x00, 0x20, 0x32, 0x01}), kStatus}));
    EXPECT_TRUE(Logged("Comm Error: Sys start recursive"));
    // The complete message behind the interruption does not wait for more bytes.
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], kStatus);
}

TEST_F(ParserTest, SteadyStreamInOddChunksNeverOverflows) {
    // Reads that keep ending inside a message must not pile up towards the
    // read limit: 400 status replies arriving 37 bytes at a time all get through.
    Bytes stream;
    for (int i = 0; i < 400; ++i) stream = Cat({stream, kStatus});
    for (size_t i = 0; i < stream.size(); i += 37)
        Arrive(Bytes(stream.begin() + i, stream.begin() + std::min(stream.size(), i + 37)));
    EXPECT_EQ(rec.messages.size(), 400u);
    EXPECT_FALSE(Logged("Read Comm Error: forced buffer reset"));
}

TEST_F(ParserTest, ClosedPortOrNothingWaitingDoesNothing) {
    parser.PollReceive(port);
    line.inject(kStatus);
    port.ClosePort();
    parser.PollReceive(port);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(parser.fillCount(), 0);
}

TEST_F(ParserTest, RandomBytesNeverBreakTheParser) {
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        Bytes noise(rng() % 3000);
        for (auto& b : noise) {
            const unsigned r = rng() % 10;
            b = r == 0 ? 0xF0 : r == 1 ? 0xF7 : static_cast<uint8_t>(rng());
        }
        Arrive(noise);
        ASSERT_LE(parser.fillCount(), ReceiveParser::kBufferSize);
    }
    // After the noise, an F0 starts fresh: a clean message gets through.
    rec.messages.clear();
    Arrive(kStatus);
    Arrive(kStatus);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages.back(), kStatus);
}

// A handler that runs a nested event loop may trigger another pass while the
// first is still dispatching: that pass must leave the buffer alone.
TEST_F(ParserTest, PassFromInsideAHandlerDoesNotReenter) {
    struct Nested : MessageHandler {
        ReceiveParser* parser = nullptr;
        ByteSource* source = nullptr;
        MemoryTransport* line = nullptr;
        int seen = 0;
        void onMessage(const Message&) override {
            if (++seen == 1) {
                line->inject(kIdentity);
                parser->PollReceive(*source);
            }
        }
    } nested;
    nested.parser = &parser;
    nested.source = &port;
    nested.line = &line;
    parser.setHandler(&nested);
    Arrive(Cat({kStatus, kStatus}));
    EXPECT_EQ(nested.seen, 2);  // both buffered messages, in one pass
    parser.PollReceive(port);   // the bytes that came in meanwhile
    EXPECT_EQ(nested.seen, 3);
}

TEST(Identity, DecodesNamesAndShortReplies) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        int device, major, minor;
        bool hasName;
        std::string name;
    } cases[] = {
        {"full", wire::BuildIdentity(0x13, 1, 5, "ABCDEFGHIJKLMNOP"), true, 3, 1, 5, true, "ABCDEFGHIJKLMNOP"},
        {"no name", wire::BuildIdentity(2, 127, 1, ""), true, 2, 127, 1, false, ""},
        {"name cut short", B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x00, 1, 12, 'X', 'Y', 0xF7}), true, 1, 1, 12, true,
         "XY"},
        {"name ends at zero", B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x00, 1, 12, 'X', 0, 'Y', 0xF7}), true, 1, 1, 12,
         true, "X"},
        {"no version", B({0xF0, 0x00, 0x20, 0x32, 0x01, 0x0E, 0x00, 0x01, 0xF7}), false, 1, 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        const Message m{c.bytes.data(), c.bytes.size()};
        IdentityReply r;
        EXPECT_EQ(DecodeIdentity(m, r), c.ok) << c.what;
        EXPECT_EQ(r.deviceNumber, c.device) << c.what;
        EXPECT_EQ(r.major, c.major) << c.what;
        EXPECT_EQ(r.minor, c.minor) << c.what;
        EXPECT_EQ(r.hasName, c.hasName) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
    }
}

TEST(CommLogFile, StartEmptiesAndLinesAreCut) {
    const std::string path = ::testing::TempDir() + "comm_log_test.txt";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("old contents\n", f);
        std::fclose(f);
    }
    CommLog log(path);
    std::vector<std::string> shown;
    log.setSink([&](const std::string& l) { shown.push_back(l); });
    log.Start();
    log.Log("Connected thru COM port %d", 3);
    log.Log("%s", std::string(300, 'x').c_str());
    std::string contents;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) contents.append(buf, n);
        std::fclose(f);
    }
    // Each line of the file starts with the time of day; the text follows whole.
    const std::regex timed(R"(\d\d:\d\d:\d\d\.\d\d\d Connected thru COM port 3\n\d\d:\d\d:\d\d\.\d\d\d x{255}\n)");
    EXPECT_TRUE(std::regex_match(contents, timed)) << contents;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].size(), 255u);
    std::remove(path.c_str());
}

}  // namespace

namespace {

TEST(ComPortState, OpensOnlyWhatIsSelectedAndLogsOnlyRealCloses) {
    CommLog log("");
    log.setKeepLines(true);
    MemoryTransport line;
    ComPort port(line, log);
    EXPECT_FALSE(port.OpenPort());  // port 0: nothing is opened
    EXPECT_EQ(line.openCount, 0);
    port.ClosePort();
    EXPECT_TRUE(log.lines().empty());

    port.setSelectedPort(3);
    EXPECT_TRUE(port.OpenPort());
    EXPECT_TRUE(port.OpenPort());  // already open: nothing happens
    EXPECT_EQ(line.openCount, 1);
    EXPECT_EQ(port.openedPort(), 3);
    port.ClosePort();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Closing COM port."}));

    line.available = {3};
    port.setSelectedPort(4);
    EXPECT_FALSE(port.OpenPort());
    EXPECT_EQ(port.openedPort(), 3);  // the last port that did open
    port.WriteMessage(wire::BuildSearch());
    EXPECT_TRUE(line.written.empty());
}

TEST(PortNumbers, KnownPathsKeepTheirNumbersNewOnesTakeTheLowestFree) {
    std::map<int, std::string> ports{{1, "/dev/ttyUSB0"}, {3, "/dev/ttyS0"}};
    EXPECT_EQ(AssignPortNumber(ports, "/dev/ttyS0"), 3);
    EXPECT_EQ(AssignPortNumber(ports, "/dev/ttyUSB1"), 2);
    EXPECT_EQ(AssignPortNumber(ports, "/tmp/qsr-line"), 4);
    EXPECT_EQ(ports.at(2), "/dev/ttyUSB1");
    for (int n = 5; n <= 16; ++n) ports[n] = "/dev/x" + std::to_string(n);
    EXPECT_EQ(AssignPortNumber(ports, "/dev/one-too-many"), 0);
    EXPECT_EQ(ports.size(), 16u);

    const std::pair<const char*, int> names[] = {{"COM3", 3}, {"com 12", 12}, {"COM16", 16}, {"7", 7},
                                                 {"COM0", 0}, {"COM17", 0},   {"COMX", 0},   {"/dev/ttyS0", 0},
                                                 {"", 0},     {"COM", 0}};
    for (const auto& [text, n] : names) EXPECT_EQ(ParseComName(text).value_or(0), n) << text;
}

}  // namespace

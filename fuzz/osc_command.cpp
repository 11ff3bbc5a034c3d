// OSC packets from the network: the bytes are read as a packet (a message or
// a bundle), each message as a command, and the command carried out on a
// linked unit. Whatever arrives: no crash, an error with a text for what is
// refused and its code, answers that encode and read back (lists made in
// parts too), settings within range.

#include <cstdint>
#include <string>
#include <vector>

#include "control/osc_codec.h"
#include "control_host.h"
#include "fuzz_check.h"

using namespace qsr;
using namespace qsr::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxMessageBytes) return 0;
    std::vector<OscMessage> messages;
    std::string error;
    if (!DecodeOscPacket(data, size, messages, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    fuzz::FuzzHost host;
    ControlService service(host);
    for (const OscMessage& m : messages) {
        (void)DescribeOsc(m);
        Command command;
        ErrorCode code = ErrorCode::None;
        if (!CommandFromOsc(m, command, error, &code)) {
            FUZZ_CHECK(!error.empty() && code != ErrorCode::None);
            continue;
        }
        const Reply reply = service.Execute(command);
        FUZZ_CHECK(reply.ok || (!reply.error.empty() && reply.code != ErrorCode::None));
        for (const OscMessage& answer : OscReplies(command, reply)) {
            const std::vector<uint8_t> packet = EncodeOscMessage(answer);
            std::vector<OscMessage> back;
            FUZZ_CHECK(DecodeOscPacket(packet.data(), packet.size(), back, error));
            FUZZ_CHECK(back.size() == 1 && back[0].address == answer.address);
        }
        host.TickAndCheck();
    }

    // The same packet to a server of two units and their groups: every
    // answer and event encodes a message that reads back, units within range.
    fuzz::FuzzSystem system;
    system.server->setOscSend([](const std::string&, int, const std::vector<uint8_t>& packet) {
        std::vector<OscMessage> back;
        std::string why;
        FUZZ_CHECK(DecodeOscPacket(packet.data(), packet.size(), back, why));
        FUZZ_CHECK(back.size() == 1);
    });
    const std::vector<uint8_t> subscribe = EncodeOscMessage({"/qsr/subscribe", {int32_t{1}}});
    system.server->OnOscPacket("127.0.0.1", 9100, subscribe.data(), subscribe.size());
    system.server->OnOscPacket("127.0.0.1", 9000, data, size);
    system.TickAndCheck();
    // Lists made in parts, as the server's transport makes them: the same
    // packet again (its lists, if any, now under way) and every part sent.
    system.server->setOscListPart(7);
    system.server->OnOscPacket("127.0.0.1", 9000, data, size);
    for (int parts = 0; system.server->ContinueLists(2); ++parts) FUZZ_CHECK(parts < 100000);
    system.TickAndCheck();
    return 0;
}

#pragma once
// What a ControlServer sends, as the remote control's tests read it: every
// JSON text in order, and every OSC message with the host and port it went to.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/control_server.h"
#include "control/osc_codec.h"

namespace qsr::control {

struct ServerOutputs {
    struct Sent {
        std::string host;
        int port;
        OscMessage m;
    };
    std::vector<std::string> jsonOut;
    std::vector<Sent> oscOut;

    // The server's OSC packets, read back into oscOut (one that does not
    // read back fails the test).
    void RecordOscOf(ControlServer& server) {
        server.setOscSend([this](const std::string& h, int p, const std::vector<uint8_t>& bytes) {
            std::vector<OscMessage> ms;
            std::string e;
            ASSERT_TRUE(DecodeOscPacket(bytes.data(), bytes.size(), ms, e)) << e;
            for (auto& m : ms) oscOut.push_back({h, p, m});
        });
    }
    // For a JSON client: its texts go to jsonOut.
    std::function<void(const std::string&)> JsonSink() {
        return [this](const std::string& t) { jsonOut.push_back(t); };
    }
};

}  // namespace qsr::control

#pragma once
// Where the remote control listens and who may use it, as the editor's
// Options > Remote Control and `qsr-tool serve` set it.

#include <string>
#include <vector>

namespace qsr::control {

struct ServerSettings {
    bool enabled = false;               // the editor: off until the user turns it on
    bool oscOn = true;
    std::string oscHost = "127.0.0.1";
    int oscPort = 9000;
    bool wsOn = true;                   // WebSocket and the web remote page
    std::string wsHost = "127.0.0.1";
    int wsPort = 9001;
    std::string token;                  // "" = none; needed when a side listens beyond loopback
    std::vector<std::string> oscAllow;  // OSC senders accepted from beyond loopback (addresses)
};

// 127.0.0.1, ::1, localhost (and the rest of 127/8).
bool IsLoopbackHost(const std::string& host);
// True when a side that is on listens on an address that is not loopback.
bool ReachableFromNetwork(const ServerSettings& settings);
// 24 characters from [A-Za-z0-9], from the system's random source.
std::string GenerateToken();
// Checks the settings: ports 1..65535, a side on, addresses not empty.
// Gives a token where one is needed and none is set (generated = true then).
// false with the reason when they cannot be used.
bool PrepareSettings(ServerSettings& settings, bool& generated, std::string& error);

}  // namespace qsr::control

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

// An IP address of 127/8 or ::1 (also as ::ffff:127.x.y.z), or the name
// localhost; "HOST:PORT" and IPv6 in brackets with or without a port are
// read too. Any other name is not loopback here, whatever it resolves to.
bool IsLoopbackHost(const std::string& host);
// True when every address the host resolves to is loopback (a loopback
// address or localhost at once; a name that does not resolve: false).
// Asks the system's resolver, so it may wait for the name servers.
bool ListensOnLoopbackOnly(const std::string& host);
// True when a side that is on listens on an address that is not loopback
// (any name other than localhost counts; nothing is resolved).
bool ReachableFromNetwork(const ServerSettings& settings);
// True when a side that is on listens on a host that resolves to anything
// but loopback: such a server needs a token.
bool NeedsToken(const ServerSettings& settings);
// 24 characters from [A-Za-z0-9], from the system's random source.
std::string GenerateToken();
// Checks the settings: ports 1..65535, a side on, addresses not empty.
// Gives a token where one is needed (NeedsToken) and none is set (generated = true then).
// false with the reason when they cannot be used.
bool PrepareSettings(ServerSettings& settings, bool& generated, std::string& error);

}  // namespace qsr::control

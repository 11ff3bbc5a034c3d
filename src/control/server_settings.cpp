#include "control/server_settings.h"

#include <random>

namespace qsr::control {

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool ReachableFromNetwork(const ServerSettings& s) {
    return (s.oscOn && !IsLoopbackHost(s.oscHost)) || (s.wsOn && !IsLoopbackHost(s.wsHost));
}

std::string GenerateToken() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;  // the system's random source
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string token;
    for (int i = 0; i < 24; ++i) token += kChars[pick(rd)];
    return token;
}

bool PrepareSettings(ServerSettings& s, bool& generated, std::string& error) {
    generated = false;
    if (!s.oscOn && !s.wsOn) {
        error = "Neither OSC nor WebSocket is on";
        return false;
    }
    auto checkSide = [&](bool on, const std::string& host, int port, const char* what) {
        if (!on) return true;
        if (host.empty()) {
            error = std::string(what) + ": no address";
            return false;
        }
        // Port 0 picks a free port (tests); otherwise a port a client can name.
        if (port < 0 || port > 65535) {
            error = std::string(what) + ": port " + std::to_string(port) + " is not 1..65535";
            return false;
        }
        return true;
    };
    if (!checkSide(s.oscOn, s.oscHost, s.oscPort, "OSC") || !checkSide(s.wsOn, s.wsHost, s.wsPort, "WebSocket"))
        return false;
    if (s.oscOn && s.wsOn && s.oscPort != 0 && s.oscPort == s.wsPort && s.oscHost == s.wsHost) {
        // UDP and TCP may share a number; allowed, nothing to check.
    }
    if (ReachableFromNetwork(s) && s.token.empty()) {
        s.token = GenerateToken();
        generated = true;
    }
    return true;
}

}  // namespace qsr::control

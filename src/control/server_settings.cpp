/*
 * Decides whether the remote control's listening addresses stay on this machine, and prepares
 * settings for use. HostPart strips a port and brackets. IsLoopbackHost judges the result by its
 * text alone, while ListensOnLoopbackOnly also asks the resolver. ReachableFromNetwork uses the
 * first and NeedsToken the second. PrepareSettings checks both sides and, through NeedsToken, adds
 * a token when one is needed and none is set.
 */
#include "control/server_settings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <random>

namespace qsr::control {

namespace {

// The host of "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT" ("" when the
// brackets are broken). An address with more than one colon and no brackets
// is an IPv6 address without a port.
std::string HostPart(const std::string& text) {
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return {};
        const std::string rest = text.substr(close + 1);
        // After the bracket, only nothing or ':' followed by at least one character is taken, and
        // the loop then requires each of those characters to be a digit, so "[::1]:" and "[::1]x"
        // give "".
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) return {};
        for (size_t i = 1; i < rest.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return {};
        return text.substr(1, close - 1);
    }
    const size_t colon = text.find(':');
    // Exactly one colon means HOST:PORT ("localhost:9000" gives "localhost"); none, or two or more
    // as in "::1", leaves the text whole.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) return text.substr(0, colon);
    return text;
}

bool LoopbackV6(const in6_addr& a) {
    // s6_addr[12] is the first byte of the embedded IPv4 address.
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    // ::ffff:127.x.y.z, an IPv4 loopback address written as IPv6
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

// b must be in lower case: only a is folded.
bool EqualsNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

bool IsLoopbackHost(const std::string& text) {
    const std::string host = HostPart(text);
    if (host.empty()) return false;
    if (EqualsNoCase(host, "localhost")) return true;
    in_addr v4{};
    // The top byte of the address in host order decides 127/8.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return LoopbackV6(v6);
    return false;  // a name: where it leads is for the name servers to say
}

bool ListensOnLoopbackOnly(const std::string& text) {
    if (IsLoopbackHost(text)) return true;
    const std::string host = HostPart(text);
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup or an empty answer counts as not loopback, so a name that does not resolve
    // is treated as reachable and NeedsToken asks for a token.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool all = true;
    // Every resolved address must be loopback; a family other than IPv4 or IPv6 makes the answer
    // false.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            all = all && (ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        else if (a->ai_family == AF_INET6)
            all = all && LoopbackV6(reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
        else
            all = false;
    }
    ::freeaddrinfo(found);
    return all;
}

bool ReachableFromNetwork(const ServerSettings& s) {
    return (s.oscOn && !IsLoopbackHost(s.oscHost)) || (s.wsOn && !IsLoopbackHost(s.wsHost));
}

bool NeedsToken(const ServerSettings& s) {
    return (s.oscOn && !ListensOnLoopbackOnly(s.oscHost)) || (s.wsOn && !ListensOnLoopbackOnly(s.wsHost));
}

std::string GenerateToken() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;  // the system's random source
    // sizeof kChars counts the closing NUL, so 0..61 covers the 62 characters and never the NUL.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string token;
    for (int i = 0; i < 24; ++i) token += kChars[pick(rd)];
    return token;
}

// generated is reset first, so it is true only when this call made the token; a token already set
// is kept even when none is needed.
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
    if (s.token.empty() && NeedsToken(s)) {
        s.token = GenerateToken();
        generated = true;
    }
    return true;
}

}  // namespace qsr::control

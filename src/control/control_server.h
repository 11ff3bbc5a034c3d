#pragma once
// ControlServer: the clients of the remote control, whatever carries them.
// The transports (a UDP socket for OSC, a WebSocket server for JSON) hand it
// each message of a client; it answers through the client's send function,
// keeps the subscriptions, and on every Tick sends the subscribers what
// changed since the last one (controls, unit, preset, bank names) and, when
// they asked for them, the meters - at most once a tick (the owner ticks
// every 50 ms, so at most 20 times a second).
//
// Security: a server bound to an address other than loopback needs a token.
// A WebSocket client is authorised by the token in its URL or its first
// message (Auth); until then every other command is answered with "Token
// required". OSC carries no token: the OSC transport accepts only senders on
// its allow-list (OscAllowed).
//
// Plain C++; the transports live in control/qt.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_command.h"
#include "control/osc_codec.h"

namespace qsr::control {

class ControlService;
class ControlSystem;

using ClientId = uint64_t;

class ControlServer {
public:
    static constexpr int kOscSubscriptionMs = 10000;  // an OSC subscription lasts this long unless renewed

    // The plain server of one unit, through its service (nothing named).
    explicit ControlServer(ControlService& service);
    // The server of a system's units and groups (kept alive by the caller,
    // complete before the server is made).
    explicit ControlServer(ControlSystem& system);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // A token that clients must give; "" = none needed.
    void setToken(std::string token) { token_ = std::move(token); }
    const std::string& token() const { return token_; }

    // --- JSON clients (WebSocket) ---
    // A new client; authorised when no token is needed or urlToken matches.
    ClientId OpenJsonClient(std::function<void(const std::string& json)> send, std::string_view urlToken = {});
    void OnJson(ClientId client, std::string_view text);

    // --- OSC clients (UDP) ---
    // The client of a sender ("host:port"), made on its first message.
    // send gets the host and port to send to and the encoded packet.
    ClientId OscClient(const std::string& host, int port);
    void setOscSend(std::function<void(const std::string& host, int port, const std::vector<uint8_t>& packet)> send) {
        oscSend_ = std::move(send);
    }
    // One packet from a sender (a message or a bundle of them).
    void OnOscPacket(const std::string& host, int port, const uint8_t* data, size_t size);

    void CloseClient(ClientId client);
    // Whether a client may give commands (the token given, or none needed).
    bool authorised(ClientId client) const;

    // Sends what changed to the subscribers and drops OSC subscriptions that
    // were not renewed. nowMs: the owner's clock.
    void Tick(int64_t nowMs);

    // Counts for the status bar and the log.
    int clientCount() const { return static_cast<int>(clients_.size()); }
    int subscriberCount() const;

    // Log lines ("OSC 127.0.0.1:50123 /qsr/out/1/gain f -3.5 -> ok").
    std::function<void(const std::string& line)> onLog;
    // A client gave a wrong token (after its answer was sent): the
    // transport counts these by address and may close the client.
    std::function<void(ClientId client)> onWrongToken;

private:
    struct Client;
    struct Seen;
    Client* Find(ClientId id);
    void Prime();
    void NoteTouched(Client& c, const Command& command, const Reply& reply);
    void Subscribe(Client& c, bool on, bool meters);
    void HandleOsc(Client& c, const OscMessage& m);
    void SendJson(Client& c, const std::string& text);
    void SendOsc(Client& c, const OscMessage& m);
    void SendChangesTo(Client& c, const std::vector<ControlValue>& changes);

    std::unique_ptr<ControlSystem> ownSystem_;
    ControlSystem& system_;
    ControlService& service_;
    std::string token_;
    std::map<ClientId, std::unique_ptr<Client>> clients_;
    std::map<std::string, ClientId> oscClients_;  // "host:port" -> client
    ClientId nextId_ = 1;
    int64_t nowMs_ = 0;
    std::function<void(const std::string&, int, const std::vector<uint8_t>&)> oscSend_;
    std::unique_ptr<Seen> seen_;
};

}  // namespace qsr::control

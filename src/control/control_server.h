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
// required". A client beyond loopback logs in by the challenge only (the
// transport checks the answer: OnChallengeAnswer); a token in clear from it
// is refused. OSC carries no token: the OSC transport accepts only senders
// on its allow-list (OscAllowed).
//
// Deadlines: a command is carried out in time or not at all. Times are the
// server's clock in ms (the owner's: it passes them in, with each message
// and each tick). A JSON client tells its clock ("clock"); from these the
// server learns its offset and refuses a request whose "sent" + offset +
// "deadline" is past when it arrives. An OSC packet older than a second
// (its bundle's time tag, or when the system received it) is refused too.
//
// Several units (a ControlSystem): a request names its unit (JSON "unit",
// OSC /qsr/NAME/...) and is carried out by that unit's ControlService; the
// answer names the unit when the request did, and the events of a named
// system always do. Groups (group/NAME/mute, .../gain, .../recall) act on
// every member through the members' services. Fades of a gain or of a
// group's trim move one edit a tick (Tick) toward their target.
//
// Plain C++; the transports live in control/qt.

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_command.h"
#include "control/osc_codec.h"

namespace qsr::control {

class ControlService;
struct JsonRequest;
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

    static constexpr int64_t kClockWindowMs = 60000;  // a client's offset: the smallest of this long
    static constexpr std::size_t kMaxClockSamples = 64;
    // A request's "sent" may lie ahead of the client's clock as the server
    // knows it by the spread of its clock messages' offsets, at least this.
    static constexpr int64_t kMinAheadSlackMs = 250;

    // Where a client is: on this machine, or beyond it (a token in clear is
    // refused from there).
    enum class Peer { Loopback, Remote };

    // --- JSON clients (WebSocket) ---
    // A new client; authorised when no token is needed or urlToken matches
    // (a loopback client's only).
    ClientId OpenJsonClient(std::function<void(const std::string& json)> send, std::string_view urlToken = {},
                            Peer peer = Peer::Loopback);
    // A message that arrived at arrivedMs (the server's clock); without it,
    // at the time of the last tick.
    void OnJson(ClientId client, std::string_view text, int64_t arrivedMs);
    void OnJson(ClientId client, std::string_view text) { OnJson(client, text, nowMs_); }
    // The client answered the login challenge (checked by the transport):
    // rightly, or not (a wrong token, counted as one). idJson: the id of the
    // answer as JSON text ("" none).
    void OnChallengeAnswer(ClientId client, const std::string& idJson, bool right);

    // --- OSC clients (UDP) ---
    // The client of a sender ("host:port"), made on its first message.
    // send gets the host and port to send to and the encoded packet.
    ClientId OscClient(const std::string& host, int port);
    void setOscSend(std::function<void(const std::string& host, int port, const std::vector<uint8_t>& packet)> send) {
        oscSend_ = std::move(send);
    }
    // When a packet came, on the server's clock (ms).
    struct OscArrival {
        int64_t nowMs = 0;               // as it is read
        int64_t receivedMs = 0;          // when the system received it (nowMs when not known)
        std::optional<int64_t> sentMs;   // its bundle's time tag (the earliest); none for "immediately" or a message
    };
    // One packet from a sender (a message or a bundle of them); without an
    // arrival, read and received at the time of the last tick.
    void OnOscPacket(const std::string& host, int port, const uint8_t* data, size_t size, const OscArrival& arrival);
    void OnOscPacket(const std::string& host, int port, const uint8_t* data, size_t size) {
        OnOscPacket(host, port, data, size, OscArrival{nowMs_, nowMs_, std::nullopt});
    }

    // OSC lists (some 700 messages) are sent in parts of this many items,
    // one part of each list under way at every ContinueLists(), so that a
    // list does not hold up the server's other work; each item has its value
    // when its part is sent. 0, the default: a list is sent at once.
    void setOscListPart(std::size_t items) { oscListPart_ = items; }
    // Sends the next part of at most `lists` lists under way, in turn; true
    // while any are left.
    bool ContinueLists(std::size_t lists);
    bool listsUnderWay() const { return !oscListings_.empty(); }

    void CloseClient(ClientId client);
    // Whether a client may give commands (the token given, or none needed).
    bool authorised(ClientId client) const;

    // Moves the fades one step, sends what changed to the subscribers and
    // drops OSC subscriptions that were not renewed. nowMs: the owner's clock.
    void Tick(int64_t nowMs);

    // Fades under way (for the status and tests).
    int fadeCount() const;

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
    // A group's trim and, per member gain, where the trim put it: the value it
    // wanted (beyond the member's range, if clamped) and the step it got. A
    // member still at that step moves on from the wanted value, so a trim that
    // clamped a member and comes back restores its offset.
    // A group's trim: the last trim any member took. Each member keeps the
    // trim it took last itself, so that one that missed a change (locked,
    // lost) moves by the whole difference with the next one.
    struct GroupTrim {
        double trim = 0;
        struct Wanted {
            double db = 0;     // the gain the trim meant for it (unclamped)
            int raw = -1;      // the step it was left at (moved by someone else when it differs)
            double trim = 0;   // the trim it last took
        };
        std::map<std::pair<std::size_t, int>, Wanted> wanted;  // (unit, modix)
    };

    // A gain (of a unit, or a group's trim) on its way to a target.
    struct Fade {
        std::size_t unit = 0;                // a unit's gain: the unit
        std::optional<std::size_t> group;    // a group's trim: the group
        int modix = 0, mcix = 0;
        double from = 0, to = 0;
        int64_t startMs = 0, lengthMs = 0;
        int lastRaw = 0;                     // the step the fade left the control at
        bool ended = false;                  // ended by a command; removed on the next tick
    };
    Client* Find(ClientId id);
    void Prime(std::size_t unit);
    void NoteTouched(Client& c, std::size_t unit, const Command& command, const Reply& reply);
    // A client's command, routed to its unit or group (or the server's own `system`).
    Reply Run(Client& c, const Command& command);
    // A command carried out by one unit's service; a change ends the fades it touches.
    Reply RunOnUnit(std::size_t unit, const Command& command);
    std::optional<std::size_t> UnitOf(const Command& command, Reply& refusal) const;
    Reply SystemReply();
    Reply RunGroup(const Command& command);
    Reply RunGroupCommand(std::size_t group, const Command& command);
    Reply SetGroupMute(std::size_t group, bool mute);
    Reply SetGroupTrim(std::size_t group, double trim);
    Reply SetGroupTrimEndingFades(std::size_t group, double trim);
    Reply RecallGroup(std::size_t group, const Command& command);
    GroupState StateOfGroup(std::size_t group);
    ControlValue GroupValue(std::size_t group, bool mute);
    std::vector<std::pair<std::size_t, int>> GroupChannels(std::size_t group) const;  // (unit, modix)
    void EndFades(std::size_t unit, const Command& command);
    void EndGroupFades(std::size_t group);
    void StepFades();
    bool StepFade(Fade& fade);  // true when it has ended
    void TickUnit(std::size_t unit, bool anyone);
    const std::string& EventName(std::size_t unit) const;
    void Subscribe(Client& c, bool on, bool meters);
    void Login(Client& c, const std::string& idJson, bool right);
    void NoteClock(Client& c, int64_t serverMs, int64_t clientMs);
    // How far a request's "sent" lies ahead of the client's clock at its
    // arrival, when beyond the slack; none when it may be so.
    static std::optional<int64_t> AheadBy(const Client& c, const JsonRequest& request, int64_t arrivedMs);
    // How long past its deadline a request arrived; none when in time.
    static std::optional<int64_t> LateBy(const Client& c, const JsonRequest& request, int64_t arrivedMs);
    void HandleOsc(Client& c, const OscMessage& m);
    void SendJson(Client& c, const std::string& text);
    void SendOsc(Client& c, const OscMessage& m);
    void SendChangesTo(Client& c, const std::vector<ControlValue>& changes);

    std::unique_ptr<ControlSystem> ownSystem_;
    ControlSystem& system_;
    std::string token_;
    std::map<ClientId, std::unique_ptr<Client>> clients_;
    std::map<std::string, ClientId> oscClients_;  // "host:port" -> client
    ClientId nextId_ = 1;
    int64_t nowMs_ = 0;
    std::function<void(const std::string&, int, const std::vector<uint8_t>&)> oscSend_;
    std::vector<Seen> seen_;  // by unit
    std::map<std::pair<int, int>, std::size_t> index_;  // (modix, mcix) -> AddressableControls() index
    std::vector<GroupState> groupsSeen_;
    std::vector<GroupTrim> trims_;  // by group
    std::size_t refusalRoom_ = 0;   // bytes the not-subscribed refusals of the packet being read may take
    std::vector<Fade> fades_;
    // An OSC list being sent in parts.
    struct OscListing {
        ClientId client = 0;
        std::size_t unit = 0;
        std::string unitName;  // in the addresses ("" none)
        std::size_t next = 0;  // AddressableControls() index of the next part
        std::size_t count = 0; // items sent
        bool again = false;    // asked for again meanwhile: sent once more when done
    };
    std::deque<OscListing> oscListings_;
    std::size_t oscListPart_ = 0;
};

}  // namespace qsr::control

#include "control/control_server.h"

#include <algorithm>
#include <deque>

#include "control/control_paths.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "control/json_codec.h"
#include "control/server_settings.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::control {

namespace {

constexpr std::size_t kMaxOscClients = 256;
constexpr int64_t kIdleOscClientMs = 60000;
constexpr const char* kPortNotOwnText =
    "Events go to the sending port: only a sender on this machine may name another";

std::string LateText(int64_t byMs) { return std::string(kTooLateText) + " (" + std::to_string(byMs) + " ms late)"; }

bool SameToken(const std::string& a, std::string_view b) {
    // Compares every character, so the time taken does not tell how much matched.
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}

// Names and locks of both banks, to see when they change.
std::string BankSignature(const Banks& b) {
    std::string s;
    s.reserve(kSlotCount * 10);
    for (int bank : {kBankInternal, kBankCard})
        for (int n = 0; n < kSlotsPerBank; ++n) {
            s += b.slot(bank, n).empty ? '-' : '+';
            s += b.IsLocked(bank, n) ? 'L' : ' ';
            s += b.PresetName(bank, n);
        }
    return s;
}

}  // namespace

struct ControlServer::Client {
    ClientId id = 0;
    bool json = false;
    std::function<void(const std::string&)> sendJson;
    std::string host;  // OSC
    int port = 0;
    int replyPort = 0;  // OSC subscription: events to this port of the host
    bool authorised = false;
    bool onLoopback = true;  // JSON: a token in clear is taken from loopback only
    bool subscribed = false;
    bool meters = false;
    int64_t expiresMs = 0;   // OSC subscription
    int64_t lastSeenMs = 0;  // OSC
    // The value of every control as this client last heard it in an event;
    // a subscriber is sent what differs from it.
    std::vector<std::vector<int>> told;  // by unit
    // Controls its own commands set since the last tick: they are sent once
    // more whatever their value, so that the last word a client hears of a
    // control is the unit's, also when someone else undid its change within
    // the tick (its answer said otherwise then). (unit, control index)
    std::vector<std::pair<std::size_t, std::size_t>> touched;
    // JSON: (server time, server minus client time) of its recent clock
    // messages; the smallest difference is its clock's offset.
    std::deque<std::pair<int64_t, int64_t>> clocks;
};

// What subscribers were last told about one unit.
struct ControlServer::Seen {
    std::vector<int> values;  // by AddressableControls() index
    UnitState unit;
    std::string banks;
    MeterState meters;
    bool metersPrimed = false;
};

ControlServer::ControlServer(ControlService& service)
    : ownSystem_(std::make_unique<ControlSystem>(service)), system_(*ownSystem_) {
    Prime(0);
}

ControlServer::ControlServer(ControlSystem& system) : system_(system) {
    // What is there now is what subscribers start from: an edit made before
    // the first tick is a change like any other.
    for (std::size_t u = 0; u < system_.unitCount(); ++u) Prime(u);
    for (std::size_t g = 0; g < system_.groupCount(); ++g) groupsSeen_.push_back(StateOfGroup(g));
}

void ControlServer::Prime(std::size_t u) {
    const std::vector<ControlAddress>& all = AddressableControls();
    if (index_.empty())
        for (std::size_t i = 0; i < all.size(); ++i) index_[{all[i].modix, all[i].mcix}] = i;
    if (seen_.size() <= u) seen_.resize(u + 1);
    if (trims_.size() < system_.groupCount()) trims_.resize(system_.groupCount());
    Seen& seen = seen_[u];
    ControlService& service = *system_.unit(u).service;
    Model& model = service.host().model();
    seen.values.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) seen.values[i] = model.value(all[i].modix, all[i].mcix);
    seen.unit = service.Unit();
    seen.banks = BankSignature(service.host().banks());
}

const std::string& ControlServer::EventName(std::size_t u) const {
    static const std::string none;
    return system_.several() ? system_.unit(u).name : none;
}

int ControlServer::fadeCount() const {
    return static_cast<int>(std::count_if(fades_.begin(), fades_.end(), [](const Fade& f) { return !f.ended; }));
}
ControlServer::~ControlServer() = default;

ControlServer::Client* ControlServer::Find(ClientId id) {
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

bool ControlServer::authorised(ClientId id) const {
    const auto it = clients_.find(id);
    return it != clients_.end() && it->second->authorised;
}

int ControlServer::subscriberCount() const {
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                          [](const auto& c) { return c.second->subscribed; }));
}

ClientId ControlServer::OpenJsonClient(std::function<void(const std::string&)> send, std::string_view urlToken,
                                       Peer peer) {
    auto c = std::make_unique<Client>();
    c->id = nextId_++;
    c->json = true;
    c->sendJson = std::move(send);
    c->onLoopback = peer == Peer::Loopback;
    c->authorised = token_.empty() || (c->onLoopback && SameToken(token_, urlToken));
    const ClientId id = c->id;
    clients_[id] = std::move(c);
    return id;
}

void ControlServer::NoteTouched(Client& c, std::size_t unit, const Command& command, const Reply& reply) {
    if (!c.subscribed || !reply.value) return;
    if (command.kind != CommandKind::Set && command.kind != CommandKind::Step) return;
    const auto a = FindControlPath(reply.value->path);
    if (!a) return;
    const auto it = index_.find({a->modix, a->mcix});
    if (it != index_.end() && c.touched.size() < index_.size() * seen_.size()) c.touched.emplace_back(unit, it->second);
}

void ControlServer::Subscribe(Client& c, bool on, bool meters) {
    c.subscribed = on;
    c.meters = on && meters;
    // A new subscriber starts from the values of the last tick.
    if (on && c.told.empty())
        for (const Seen& seen : seen_) c.told.push_back(seen.values);
    if (!on) {
        c.told.clear();
        c.touched.clear();
    }
}

void ControlServer::SendJson(Client& c, const std::string& text) {
    if (c.sendJson) c.sendJson(text);
}

void ControlServer::SendOsc(Client& c, const OscMessage& m) {
    if (oscSend_) oscSend_(c.host, c.port, EncodeOscMessage(m));
}

void ControlServer::OnJson(ClientId id, std::string_view text, int64_t arrivedMs) {
    Client* c = Find(id);
    if (!c) return;
    JsonRequest request;
    std::string error;
    ErrorCode code = ErrorCode::None;
    if (!CommandFromJson(text, request, error, &code)) {
        SendJson(*c, JsonError(request.id, error, code));
        if (onLog) onLog("WebSocket client " + std::to_string(id) + ": " + error);
        return;
    }
    const Command& cmd = request.command;
    if (cmd.kind == CommandKind::Clock) {
        // Answered before the token too: it tells nothing but the time.
        NoteClock(*c, arrivedMs, static_cast<int64_t>(cmd.number.value_or(0)));
        Reply reply;
        reply.time = arrivedMs;
        SendJson(*c, JsonReply(request, reply));
        return;
    }
    if (cmd.kind == CommandKind::Auth) {
        if (!token_.empty() && !c->onLoopback) {
            // The token would have crossed the network in clear: refused
            // whether it is right or not, so the answer tells nothing.
            SendJson(*c, JsonError(request.id, kChallengeRequiredText, ErrorCode::ChallengeRequired));
            if (onLog) onLog("WebSocket client " + std::to_string(id) + ": token in clear from beyond loopback refused");
            return;
        }
        Login(*c, request.id, token_.empty() || SameToken(token_, cmd.text.value_or("")));
        return;
    }
    if (!c->authorised) {
        SendJson(*c, JsonError(request.id, kTokenRequiredText, ErrorCode::TokenRequired));
        return;
    }
    if (const auto ahead = AheadBy(*c, request, arrivedMs)) {
        // Sent after it arrived: a made-up time would move its deadline.
        const std::string text = "sent is " + std::to_string(*ahead) + " ms ahead of the client's clock: not carried out";
        SendJson(*c, JsonError(request.id, text, ErrorCode::BadValue));
        if (onLog) onLog("WebSocket client " + std::to_string(id) + ": " + text);
        return;
    }
    if (const auto late = LateBy(*c, request, arrivedMs)) {
        SendJson(*c, JsonError(request.id, LateText(*late), ErrorCode::TooLate));
        if (onLog) onLog("WebSocket client " + std::to_string(id) + ": " + LateText(*late));
        return;
    }
    if (cmd.kind == CommandKind::Subscribe || cmd.kind == CommandKind::Unsubscribe) {
        Subscribe(*c, cmd.kind == CommandKind::Subscribe, cmd.meters);
        SendJson(*c, JsonReply(request, Reply{}));
        if (onLog) onLog("WebSocket client " + std::to_string(id) + (c->subscribed ? " subscribed" : " unsubscribed"));
        return;
    }
    const Reply reply = Run(*c, cmd);
    SendJson(*c, JsonReply(request, reply));
    if (onLog && !reply.ok) onLog("WebSocket client " + std::to_string(id) + ": " + reply.error);
}

void ControlServer::OnChallengeAnswer(ClientId id, const std::string& idJson, bool right) {
    if (Client* c = Find(id)) Login(*c, idJson, right);
}

void ControlServer::Login(Client& c, const std::string& idJson, bool right) {
    JsonRequest request;
    request.id = idJson;
    request.command.kind = CommandKind::Auth;
    if (!right) {
        SendJson(c, JsonError(idJson, kWrongTokenText, ErrorCode::WrongToken));
        if (onLog) onLog("WebSocket client " + std::to_string(c.id) + ": wrong token");
        if (onWrongToken) onWrongToken(c.id);
        return;
    }
    c.authorised = true;
    SendJson(c, JsonReply(request, Reply{}));
}

void ControlServer::NoteClock(Client& c, int64_t serverMs, int64_t clientMs) {
    // Only the recent ones count, so a client whose clock was set back
    // (or a server that slept) is not judged by an old offset for ever.
    while (!c.clocks.empty() &&
           (c.clocks.size() >= kMaxClockSamples || serverMs - c.clocks.front().first > kClockWindowMs))
        c.clocks.pop_front();
    c.clocks.emplace_back(serverMs, serverMs - clientMs);
}

std::optional<int64_t> ControlServer::LateBy(const Client& c, const JsonRequest& request, int64_t arrivedMs) {
    if (!request.sentMs || c.clocks.empty()) return std::nullopt;  // taken as sent when it arrived
    // The quickest clock message is the one that waited least on the way:
    // its difference is the offset (the one-way time of the quickest trip
    // included, as it is in every request's).
    int64_t offset = c.clocks.front().second;
    for (const auto& [at, difference] : c.clocks) offset = std::min(offset, difference);
    const int64_t dueMs = *request.sentMs + offset + request.deadlineMs;
    if (arrivedMs <= dueMs) return std::nullopt;
    return arrivedMs - dueMs;
}

std::optional<int64_t> ControlServer::AheadBy(const Client& c, const JsonRequest& request, int64_t arrivedMs) {
    if (!request.sentMs || c.clocks.empty()) return std::nullopt;
    // The client's clock at arrival as the quickest clock message tells it;
    // a request may look sent a little after that by as much as the clock
    // messages' own differences vary (a quicker trip than theirs).
    int64_t offset = c.clocks.front().second, widest = offset;
    for (const auto& [at, difference] : c.clocks) {
        offset = std::min(offset, difference);
        widest = std::max(widest, difference);
    }
    const int64_t slack = std::max(widest - offset, kMinAheadSlackMs);
    const int64_t clientNowMs = arrivedMs - offset;
    if (*request.sentMs <= clientNowMs + slack) return std::nullopt;
    return *request.sentMs - clientNowMs;
}

ClientId ControlServer::OscClient(const std::string& host, int port) {
    const std::string key = host + ":" + std::to_string(port);
    const auto it = oscClients_.find(key);
    if (it != oscClients_.end()) return it->second;
    if (oscClients_.size() >= kMaxOscClients) {
        // Forget the sender heard from longest ago that has no subscription.
        Client* oldest = nullptr;
        for (auto& [id, c] : clients_)
            if (!c->json && !c->subscribed && (!oldest || c->lastSeenMs < oldest->lastSeenMs)) oldest = c.get();
        if (oldest) CloseClient(oldest->id);
    }
    auto c = std::make_unique<Client>();
    c->id = nextId_++;
    c->host = host;
    c->port = port;
    c->authorised = true;  // the transport admits only allowed senders
    c->lastSeenMs = nowMs_;
    const ClientId id = c->id;
    clients_[id] = std::move(c);
    oscClients_[key] = id;
    return id;
}

void ControlServer::OnOscPacket(const std::string& host, int port, const uint8_t* data, size_t size,
                                const OscArrival& arrival) {
    Client* c = Find(OscClient(host, port));
    if (!c) return;
    c->lastSeenMs = nowMs_;
    std::vector<OscMessage> messages;
    std::string error;
    ErrorCode code = ErrorCode::None;
    if (!DecodeOscPacket(data, size, messages, error, &code)) {
        SendOsc(*c, OscError("", error, code));
        if (onLog) onLog("OSC " + host + ":" + std::to_string(port) + ": " + error);
        return;
    }
    // Sent when its bundle says, or at the latest when the system received
    // it (a packet that waited while the server was frozen is old).
    const int64_t sentMs = std::min(arrival.receivedMs, arrival.sentMs.value_or(arrival.receivedMs));
    if (const int64_t late = arrival.nowMs - sentMs - kDefaultDeadlineMs; late > 0) {
        SendOsc(*c, OscError(messages.size() == 1 ? messages[0].address : "", LateText(late), ErrorCode::TooLate));
        if (onLog) onLog("OSC " + host + ":" + std::to_string(port) + ": " + LateText(late));
        return;
    }
    refusalRoom_ = size;
    for (const OscMessage& m : messages) HandleOsc(*c, m);
}

void ControlServer::HandleOsc(Client& c, const OscMessage& m) {
    Command cmd;
    std::string error;
    ErrorCode code = ErrorCode::None;
    const std::string who = "OSC " + c.host + ":" + std::to_string(c.port);
    if (!CommandFromOsc(m, cmd, error, &code)) {
        SendOsc(c, OscError(m.address, error, code));
        if (onLog) onLog(who + ": " + error);
        return;
    }
    if (cmd.kind == CommandKind::Subscribe && cmd.replyPort && cmd.replyPort != c.port && !IsLoopbackHost(c.host)) {
        // Beyond this machine a sender gets events where it listens itself,
        // never on another port of its host (another program's).
        SendOsc(c, OscError(m.address, kPortNotOwnText, ErrorCode::BadValue));
        if (onLog) onLog(who + ": " + DescribeOsc(m) + ": " + kPortNotOwnText);
        return;
    }
    if (cmd.kind == CommandKind::List && !c.subscribed) {
        // A list is some 3,000 times its request: only for a sender that
        // subscribed, which hears us at the port it asks from.
        // Nor is its refusal larger than what asked for it (the sender may
        // be forged): answered only while the packet's size allows.
        const std::vector<uint8_t> refusal =
            EncodeOscMessage(OscError(m.address, kNotSubscribedText, ErrorCode::NotSubscribed));
        if (refusal.size() <= refusalRoom_) {
            refusalRoom_ -= refusal.size();
            if (oscSend_) oscSend_(c.host, c.port, refusal);
        }
        if (onLog) onLog(who + ": " + DescribeOsc(m) + ": not subscribed");
        return;
    }
    if (cmd.kind == CommandKind::Subscribe) {
        if (!c.subscribed && onLog)
            onLog(who + " subscribed" + (cmd.replyPort ? " (events to port " + std::to_string(cmd.replyPort) + ")" : ""));
        Subscribe(c, true, cmd.meters);
        c.replyPort = cmd.replyPort;
        c.expiresMs = nowMs_ + kOscSubscriptionMs;
        return;
    }
    if (cmd.kind == CommandKind::Unsubscribe) {
        if (c.subscribed && onLog) onLog(who + " unsubscribed");
        Subscribe(c, false, false);
        return;
    }
    if (cmd.kind == CommandKind::List && oscListPart_ > 0 && cmd.group.empty()) {
        Reply refused;
        const auto u = UnitOf(cmd, refused);
        if (!u) {
            SendOsc(c, OscError(m.address, refused.error, refused.code));
            if (onLog) onLog(who + ": " + DescribeOsc(m) + ": " + refused.error);
            return;
        }
        // Asked again while its list of this unit is under way: one more
        // whole list follows it, however often it asked meanwhile.
        for (OscListing& l : oscListings_)
            if (l.client == c.id && l.unit == *u) {
                l.again = true;
                return;
            }
        OscListing l;
        l.client = c.id;
        l.unit = *u;
        if (!cmd.unit.empty()) l.unitName = system_.several() ? system_.unit(*u).name : system_.unit(*u).host->unit().name;
        oscListings_.push_back(std::move(l));
        return;
    }
    const Reply reply = Run(c, cmd);
    if (!reply.ok) {
        SendOsc(c, OscError(m.address, reply.error, reply.code));
        if (onLog) onLog(who + ": " + DescribeOsc(m) + ": " + reply.error);
        return;
    }
    for (const OscMessage& r : OscReplies(cmd, reply)) SendOsc(c, r);
}

bool ControlServer::ContinueLists(std::size_t lists) {
    for (std::size_t n = 0; n < lists && !oscListings_.empty(); ++n) {
        OscListing l = std::move(oscListings_.front());
        oscListings_.pop_front();
        Client* c = Find(l.client);
        if (!c || l.unit >= system_.unitCount()) continue;  // the client or the unit has gone
        std::size_t next = 0;
        const Reply part = system_.unit(l.unit).service->ListPart(l.next, oscListPart_, next);
        for (OscMessage& m : OscListItems(part.list)) SendOsc(*c, OscInUnit(std::move(m), l.unitName));
        l.count += part.list.size();
        l.next = next;
        if (next < AddressableControls().size()) {
            oscListings_.push_back(std::move(l));
            continue;
        }
        SendOsc(*c, OscInUnit(OscListEnd(l.count), l.unitName));
        if (l.again) {
            l.again = false;
            l.next = l.count = 0;
            oscListings_.push_back(std::move(l));
        }
    }
    return !oscListings_.empty();
}

void ControlServer::CloseClient(ClientId id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    if (!it->second->json) oscClients_.erase(it->second->host + ":" + std::to_string(it->second->port));
    clients_.erase(it);
}

void ControlServer::Tick(int64_t nowMs) {
    nowMs_ = nowMs;
    // Subscriptions that were not renewed, and senders long silent.
    std::vector<ClientId> gone;
    for (auto& [id, c] : clients_) {
        if (c->json) continue;
        if (c->subscribed && nowMs >= c->expiresMs) {
            Subscribe(*c, false, false);
            if (onLog) onLog("OSC " + c->host + ":" + std::to_string(c->port) + " subscription ended (not renewed)");
        }
        if (!c->subscribed && nowMs - c->lastSeenMs > kIdleOscClientMs) gone.push_back(id);
    }
    for (ClientId id : gone) CloseClient(id);

    // Units and groups added after the server was made start from now.
    for (std::size_t u = seen_.size(); u < system_.unitCount(); ++u) Prime(u);
    for (std::size_t g = groupsSeen_.size(); g < system_.groupCount(); ++g) groupsSeen_.push_back(StateOfGroup(g));

    StepFades();

    const bool anyone = subscriberCount() > 0;
    for (std::size_t u = 0; u < system_.unitCount(); ++u) TickUnit(u, anyone);

    // Groups: every subscriber hears a group whose mute or trim changed.
    for (std::size_t g = 0; g < system_.groupCount(); ++g) {
        const GroupState state = StateOfGroup(g);
        const bool mute = state.mute != groupsSeen_[g].mute, trim = state.trim != groupsSeen_[g].trim;
        groupsSeen_[g] = state;
        if (!anyone || !(mute || trim)) continue;
        const std::string json = JsonGroupEvent(state);
        const std::vector<OscMessage> osc = OscGroupEvents(state, mute, trim);
        for (auto& [id, c] : clients_) {
            if (!c->subscribed) continue;
            if (c->json) {
                SendJson(*c, json);
                continue;
            }
            const int port = c->replyPort ? c->replyPort : c->port;
            for (const OscMessage& m : osc)
                if (oscSend_) oscSend_(c->host, port, EncodeOscMessage(m));
        }
    }
}

void ControlServer::TickUnit(std::size_t u, bool anyone) {
    Seen& seen = seen_[u];
    ControlService& service = *system_.unit(u).service;
    const std::string& name = EventName(u);
    const std::vector<ControlAddress>& all = AddressableControls();
    Model& model = service.host().model();
    for (std::size_t i = 0; i < all.size(); ++i) seen.values[i] = model.value(all[i].modix, all[i].mcix);
    const UnitState unit = service.Unit();
    const bool unitChanged = !(unit == seen.unit);
    const bool presetChanged = !(unit.preset == seen.unit.preset);
    if (unitChanged) seen.unit = unit;
    std::string banks = BankSignature(service.host().banks());
    const bool banksChanged = banks != seen.banks;
    if (banksChanged) seen.banks = std::move(banks);
    const MeterState meters = service.host().meters();
    const bool metersChanged = !seen.metersPrimed || !(meters == seen.meters);
    seen.meters = meters;
    seen.metersPrimed = true;
    if (!anyone) return;

    // Values are described, and each event written, once a tick for
    // whichever subscribers need them.
    struct Described {
        ControlValue value;
        std::string json;
        std::vector<uint8_t> osc;
    };
    std::map<std::size_t, Described> described;
    std::vector<Described*> changes;
    std::string unitJson, presetsJson, metersJson;
    std::vector<std::vector<uint8_t>> unitOsc, metersOsc;
    const auto osc = [&name](const OscMessage& m) { return EncodeOscMessage(OscInUnit(m, name)); };
    for (auto& [id, c] : clients_) {
        if (!c->subscribed) continue;
        changes.clear();
        if (c->told.size() <= u) c->told.resize(u + 1, seen.values);
        std::vector<int>& told = c->told[u];
        for (const auto& [unitOf, i] : c->touched)
            if (unitOf == u) told[i] = seen.values[i] - 1;  // differs: sent below
        std::erase_if(c->touched, [u](const auto& t) { return t.first == u; });
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (told[i] == seen.values[i]) continue;
            told[i] = seen.values[i];
            auto it = described.find(i);
            if (it == described.end())
                it = described.emplace(i, Described{service.ValueOf(all[i].modix, all[i].mcix), {}, {}}).first;
            changes.push_back(&it->second);
        }
        if (c->json) {
            for (Described* d : changes) {
                if (d->json.empty()) d->json = JsonChangeEvent(d->value, name);
                SendJson(*c, d->json);
            }
            if (unitChanged) {
                if (unitJson.empty()) unitJson = JsonUnitEvent(unit, name);
                SendJson(*c, unitJson);
            }
            if (banksChanged) {
                if (presetsJson.empty()) presetsJson = JsonPresetsEvent(name);
                SendJson(*c, presetsJson);
            }
            if (c->meters && metersChanged) {
                if (metersJson.empty()) metersJson = JsonMetersEvent(meters, name);
                SendJson(*c, metersJson);
            }
            continue;
        }
        if (!oscSend_) continue;
        // OSC: events go to the subscription's port (or the sender's).
        const int port = c->replyPort ? c->replyPort : c->port;
        for (Described* d : changes) {
            if (d->osc.empty()) d->osc = osc(OscValue(d->value));
            oscSend_(c->host, port, d->osc);
        }
        if (unitOsc.empty()) {
            if (presetChanged) unitOsc.push_back(osc(OscPreset(unit.preset)));
            if (unitChanged) unitOsc.push_back(osc(OscUnit(unit)));
        }
        for (const auto& packet : unitOsc) oscSend_(c->host, port, packet);
        if (c->meters && metersChanged) {
            if (metersOsc.empty())
                for (const OscMessage& m : OscMeters(meters)) metersOsc.push_back(osc(m));
            for (const auto& packet : metersOsc) oscSend_(c->host, port, packet);
        }
    }
}

}  // namespace qsr::control

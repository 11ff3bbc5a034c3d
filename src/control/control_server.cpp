#include "control/control_server.h"

#include <algorithm>

#include "control/control_paths.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "control/json_codec.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::control {

namespace {

constexpr std::size_t kMaxOscClients = 256;
constexpr int64_t kIdleOscClientMs = 60000;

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
    bool subscribed = false;
    bool meters = false;
    int64_t expiresMs = 0;   // OSC subscription
    int64_t lastSeenMs = 0;  // OSC
    // The value of every control as this client last heard it in an event;
    // a subscriber is sent what differs from it.
    std::vector<int> told;
    // Controls its own commands set since the last tick: they are sent once
    // more whatever their value, so that the last word a client hears of a
    // control is the unit's, also when someone else undid its change within
    // the tick (its answer said otherwise then).
    std::vector<std::size_t> touched;
};

// What subscribers were last told about.
struct ControlServer::Seen {
    bool primed = false;
    std::map<std::pair<int, int>, std::size_t> index;  // (modix, mcix) -> AddressableControls() index
    std::vector<int> values;  // by AddressableControls() index
    UnitState unit;
    std::string banks;
    MeterState meters;
    bool metersPrimed = false;
};

ControlServer::ControlServer(ControlService& service)
    : ownSystem_(std::make_unique<ControlSystem>(service)), system_(*ownSystem_), service_(service),
      seen_(std::make_unique<Seen>()) {
    Prime();
}

ControlServer::ControlServer(ControlSystem& system)
    : system_(system), service_(*system.unit(0).service), seen_(std::make_unique<Seen>()) {
    // What is there now is what subscribers start from: an edit made before
    // the first tick is a change like any other.
    Prime();
}

void ControlServer::Prime() {
    Seen& seen = *seen_;
    const std::vector<ControlAddress>& all = AddressableControls();
    Model& model = service_.host().model();
    seen.values.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        seen.values[i] = model.value(all[i].modix, all[i].mcix);
        seen.index[{all[i].modix, all[i].mcix}] = i;
    }
    seen.unit = service_.Unit();
    seen.banks = BankSignature(service_.host().banks());
    seen.primed = true;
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

ClientId ControlServer::OpenJsonClient(std::function<void(const std::string&)> send, std::string_view urlToken) {
    auto c = std::make_unique<Client>();
    c->id = nextId_++;
    c->json = true;
    c->sendJson = std::move(send);
    c->authorised = token_.empty() || SameToken(token_, urlToken);
    const ClientId id = c->id;
    clients_[id] = std::move(c);
    return id;
}

void ControlServer::NoteTouched(Client& c, const Command& command, const Reply& reply) {
    if (!c.subscribed || !reply.value) return;
    if (command.kind != CommandKind::Set && command.kind != CommandKind::Step) return;
    const auto a = FindControlPath(reply.value->path);
    if (!a) return;
    const auto it = seen_->index.find({a->modix, a->mcix});
    if (it != seen_->index.end() && c.touched.size() < seen_->values.size()) c.touched.push_back(it->second);
}

void ControlServer::Subscribe(Client& c, bool on, bool meters) {
    c.subscribed = on;
    c.meters = on && meters;
    // A new subscriber starts from the values of the last tick.
    if (on && c.told.empty()) c.told = seen_->values;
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

void ControlServer::OnJson(ClientId id, std::string_view text) {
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
    if (cmd.kind == CommandKind::Auth) {
        if (!token_.empty() && !SameToken(token_, cmd.text.value_or(""))) {
            SendJson(*c, JsonError(request.id, kWrongTokenText, ErrorCode::WrongToken));
            if (onLog) onLog("WebSocket client " + std::to_string(id) + ": wrong token");
            if (onWrongToken) onWrongToken(id);
            return;
        }
        c->authorised = true;
        SendJson(*c, JsonReply(request, Reply{}));
        return;
    }
    if (!c->authorised) {
        SendJson(*c, JsonError(request.id, kTokenRequiredText, ErrorCode::TokenRequired));
        return;
    }
    if (cmd.kind == CommandKind::Subscribe || cmd.kind == CommandKind::Unsubscribe) {
        Subscribe(*c, cmd.kind == CommandKind::Subscribe, cmd.meters);
        SendJson(*c, JsonReply(request, Reply{}));
        if (onLog) onLog("WebSocket client " + std::to_string(id) + (c->subscribed ? " subscribed" : " unsubscribed"));
        return;
    }
    const Reply reply = service_.Execute(cmd);
    NoteTouched(*c, cmd, reply);
    SendJson(*c, JsonReply(request, reply));
    if (onLog && !reply.ok) onLog("WebSocket client " + std::to_string(id) + ": " + reply.error);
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

void ControlServer::OnOscPacket(const std::string& host, int port, const uint8_t* data, size_t size) {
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
    const Reply reply = service_.Execute(cmd);
    NoteTouched(c, cmd, reply);
    if (!reply.ok) {
        SendOsc(c, OscError(m.address, reply.error, reply.code));
        if (onLog) onLog(who + ": " + DescribeOsc(m) + ": " + reply.error);
        return;
    }
    for (const OscMessage& r : OscReplies(cmd, reply)) SendOsc(c, r);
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

    Seen& seen = *seen_;
    const std::vector<ControlAddress>& all = AddressableControls();
    Model& model = service_.host().model();
    const bool anyone = subscriberCount() > 0;
    if (!seen.primed) Prime();
    for (std::size_t i = 0; i < all.size(); ++i) seen.values[i] = model.value(all[i].modix, all[i].mcix);
    const UnitState unit = service_.Unit();
    const bool unitChanged = !(unit == seen.unit);
    const bool presetChanged = !(unit.preset == seen.unit.preset);
    if (unitChanged) seen.unit = unit;
    std::string banks = BankSignature(service_.host().banks());
    const bool banksChanged = banks != seen.banks;
    if (banksChanged) seen.banks = std::move(banks);
    const MeterState meters = service_.host().meters();
    const bool metersChanged = !seen.metersPrimed || !(meters == seen.meters);
    seen.meters = meters;
    seen.metersPrimed = true;
    if (!anyone) return;

    // Values are described once a tick, for whichever subscribers need them.
    std::map<std::size_t, ControlValue> described;
    std::vector<const ControlValue*> changes;
    for (auto& [id, c] : clients_) {
        if (!c->subscribed) continue;
        changes.clear();
        for (std::size_t i : c->touched) c->told[i] = seen.values[i] - 1;  // differs: sent below
        c->touched.clear();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (c->told[i] == seen.values[i]) continue;
            c->told[i] = seen.values[i];
            auto it = described.find(i);
            if (it == described.end()) it = described.emplace(i, service_.ValueOf(all[i].modix, all[i].mcix)).first;
            changes.push_back(&it->second);
        }
        if (c->json) {
            for (const ControlValue* v : changes) SendJson(*c, JsonChangeEvent(*v));
            if (unitChanged) SendJson(*c, JsonUnitEvent(unit));
            if (banksChanged) SendJson(*c, JsonPresetsEvent());
            if (c->meters && metersChanged) SendJson(*c, JsonMetersEvent(meters));
            continue;
        }
        // OSC: events go to the subscription's port (or the sender's).
        const int port = c->replyPort ? c->replyPort : c->port;
        auto send = [&, &c = c](const OscMessage& m) {
            if (oscSend_) oscSend_(c->host, port, EncodeOscMessage(m));
        };
        for (const ControlValue* v : changes) send(OscValue(*v));
        if (presetChanged) send(OscPreset(unit.preset));
        if (unitChanged) send(OscUnit(unit));
        if (c->meters && metersChanged)
            for (const OscMessage& m : OscMeters(meters)) send(m);
    }
}

}  // namespace qsr::control

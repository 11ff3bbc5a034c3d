#include "tools/emu/virtual_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "link/comm_log.h"
#include "link/transport.h"
#include "tools/emu/device_data_sets.h"
#include "link/wire.h"
#include "model/model.h"

namespace qsr::emu {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilenceDb = -200.0;

// Operation code reported with a refused parameter edit. The editor words
// reasons 12 and 13 as "Cannot change Parameter" whatever the operation.
constexpr uint8_t kOpParameter = 3;

// A transfer the editor abandoned is forgotten after this long (the editor's
// own transfer time-outs are 5000 ms).
constexpr int64_t kTransferIdleMs = 5000;

// Ratio table of the dynamics (index 0..15).
constexpr double kRatios[16] = {1.1, 1.2, 1.4, 1.6, 1.8, 2.0, 2.5, 3.0, 3.5, 4, 5, 6, 8, 10, 20, 100};

double gainDb(int step) { return (step - 150) / 10.0; }

// Power sum of two levels in dB.
double addDb(double a, double b) {
    if (a <= kSilenceDb) return b;
    if (b <= kSilenceDb) return a;
    return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0));
}

// Level meter value 0..7 of a level in dBFS.
uint8_t meterOf(double db) {
    static constexpr double kSteps[7] = {-45, -34, -26, -19, -13, -8, -4};
    uint8_t v = 0;
    for (double s : kSteps)
        if (db >= s) ++v;
    return v;
}

// value mapped linearly from [lo, hi] onto 0..35.
uint8_t scale35(double value, double lo, double hi) {
    const double v = std::round((value - lo) * 35.0 / (hi - lo));
    return static_cast<uint8_t>(std::clamp(v, 0.0, 35.0));
}

uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// MemoryDataSets
// ---------------------------------------------------------------------------

std::vector<uint8_t> MemoryDataSets::image(int kind, bool card) {
    if (kind < 0 || kind > 2) return {};
    return images_[kind][card ? 1 : 0];
}

bool MemoryDataSets::received(int kind, bool card, std::vector<uint8_t> image) {
    if (kind < 0 || kind > 2) return false;
    images_[kind][card ? 1 : 0] = std::move(image);
    return true;
}

// ---------------------------------------------------------------------------
// VirtualDevice
// ---------------------------------------------------------------------------

// One data set on its way, packed, in either direction.
struct VirtualDevice::Transfer {
    int kind = 0;
    bool card = false;
    wire::Bytes packed;          // outgoing: the whole packed image; incoming: blocks so far
    unsigned count = 0;          // number of blocks
    unsigned next = 0;           // incoming: block expected next
    std::vector<bool> sentOnce;  // outgoing: blocks sent at least once
    bool finished = false;       // outgoing: the last block went out
    int64_t lastActivityMs = 0;
};

VirtualDevice::VirtualDevice(const UnitSetup& setup, LockMode lock, const Faults& faults, uint32_t seed)
    : setup_(setup), lock_(lock), faults_(faults), model_(std::make_unique<Model>()) {
    setup_.deviceNr = std::clamp(setup_.deviceNr, 0, 15);
    setup_.id = std::clamp(setup_.id, 0, 12699);
    if (setup_.name.size() > wire::kNameLength) setup_.name.resize(wire::kNameLength);
    rng_ = hash32(seed * 2654435761U + static_cast<uint32_t>(setup_.deviceNr) * 40503U + 1U);
    if (rng_ == 0) rng_ = 1;
    for (int i = 0; i < 3; ++i) phase_[i] = (hash32(rng_ + 17U * static_cast<uint32_t>(i)) % 10000) / 10000.0 * 2 * kPi;
    // Power-on state: the configured output mode with its links, outputs
    // playing (the configuration mutes them; a unit in use has them open).
    model_->ApplyOutputMode();
    model_->ProcessChanges();
    for (int o = 0; o < kOutputCount; ++o) model_->output(o).control(ctl::Mute).value = 0;
    ownStore_ = std::make_unique<DeviceDataSets>(*model_);
    store_ = ownStore_.get();
}

VirtualDevice::~VirtualDevice() = default;

void VirtualDevice::log(const std::string& line) const {
    if (onLog) onLog(format("device %d: ", setup_.deviceNr + 1) + line);
}

bool VirtualDevice::addressed(const Message& m) const {
    const uint8_t d = m.device() & 0x7F;
    return d == wire::kAllDevices || d == setup_.deviceNr;
}

void VirtualDevice::send(wire::Bytes bytes) {
    if (faults_.silent || stalled() || !out_) return;
    if (faults_.garbageBetween) {
        // Another maker's message, then one torn off after its header.
        static constexpr uint8_t kNoise[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7,
                                             0xF0, 0x00, 0x20, 0x32, 0x00, 0x0E};
        out_->insert(out_->end(), std::begin(kNoise), std::end(kNoise));
    }
    out_->insert(out_->end(), bytes.begin(), bytes.end());
}

void VirtualDevice::handleMessage(const uint8_t* msg, size_t len, int64_t nowMs, std::vector<uint8_t>& out) {
    if (!msg || len < wire::kFrameOverhead || msg[0] != wire::kSysExStart || msg[len - 1] != wire::kSysExEnd ||
        msg[1] != wire::kMaker0 || msg[2] != wire::kMaker1 || msg[3] != wire::kMaker2 || msg[5] != wire::kModelCode)
        return;
    const Message m{msg, len};
    if (!addressed(m)) return;
    if (stalled()) return;  // hangs: hears nothing, says nothing
    now_ = nowMs;
    out_ = &out;
    onMessage(m);
    out_ = nullptr;
}

void VirtualDevice::onSearch(const Message&) {
    const bool named = setup_.reportsName;
    const auto major = static_cast<uint8_t>(named ? setup_.id / 100 : wire::kNoNameMajor);
    const auto minor = static_cast<uint8_t>(setup_.id % 100);
    send(wire::BuildIdentity(static_cast<uint8_t>(setup_.deviceNr), major, minor, named ? setup_.name : ""));
}

void VirtualDevice::onSetDeviceNr(const Message& m) {
    if (m.length < 9) return;
    const int n = m.at(7);
    if (n > 15) {
        log(format("device number %d refused (0..15)", n));
        return;
    }
    if (n != setup_.deviceNr) log(format("now device %d", n + 1));
    setup_.deviceNr = n;
}

void VirtualDevice::onSetName(const Message& m) {
    if (!setup_.reportsName) {
        log("has no name to change");
        return;
    }
    std::string name;
    for (size_t o = 7; o + 1 < m.length && name.size() < static_cast<size_t>(wire::kNameLength); ++o) {
        const uint8_t c = m.bytes[o];
        if (c < 0x20 || c > 0x7E) break;
        name.push_back(static_cast<char>(c));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != setup_.name) log("renamed to \"" + name + "\"");
    setup_.name = name;
}

void VirtualDevice::onLinkMode(const Message& m) {
    if (m.length < 10) return;
    const uint8_t v = wire::DecodeNibbles(m.at(7), m.at(8));
    if (v != wire::kLinkModeOn && v != wire::kLinkModeOff) {
        log(format("link mode 0x%02X ignored", v));
        return;
    }
    const bool on = v == wire::kLinkModeOn;
    if (on != linked_) log(on ? "linked" : "released");
    linked_ = on;
}

bool VirtualDevice::storeParam(int modix, int mcix, int value) {
    ModuleControl* c = model_->control(modix, mcix);
    // Only what the editor sends: defined, editable, sent controls.
    if (!c || mcix < 1 || c->max == 0 || !(c->flags & CF_EDIT) || !(c->flags & CF_SEND)) return false;
    if (modix == kSetupModix && mcix == setupctl::OpMode) {
        // A new output configuration reconfigures every output; an unknown
        // one is ignored rather than clamped into a reset of all settings.
        if (value > 3) return false;
        c->value = value;
        model_->ApplyOutputMode();
        model_->ProcessChanges();
        return true;
    }
    // A plain parameter store: the editor sends every consequence of an edit
    // (stereo partners, rings) itself, so nothing is propagated here.
    c->value = c->Clamp(value);
    return true;
}

void VirtualDevice::onParams(const Message& m) {
    if (!m.paramsCountMatches()) {
        log(format("parameters ignored: count %d for %d entry byte(s)", m.paramCount(),
                   std::max(0, static_cast<int>(m.length) - 9)));
        return;
    }
    if (lock_ != LockMode::None || faults_.errorReason != 0) {
        pendingReason_ = static_cast<uint8_t>(lock_ != LockMode::None ? kErrorLocked : faults_.errorReason);
        pendingOperation_ = kOpParameter;
        log(format("%d parameter(s) refused, reason %d", m.paramCount(), pendingReason_));
        return;
    }
    int skipped = 0;
    for (int i = 0; i < m.paramCount(); ++i) {
        const wire::ParamEntry e = m.paramEntry(i);
        if (!storeParam(e.modix, e.mcix, e.value)) ++skipped;
    }
    if (skipped) log(format("%d of %d parameter(s) skipped", skipped, m.paramCount()));
}

// ---------------------------------------------------------------------------
// Meters: a programme-like signal per input (a slow song structure, phrases,
// a beat and a little noise), shaped by the unit's gains, mutes, summing,
// routing and limiters.
// ---------------------------------------------------------------------------

double VirtualDevice::moduleLevelDb(int modix, int64_t nowMs) const {
    // Level at the module's input (before its fader).
    Model& mdl = *model_;
    if (modix >= 1 && modix <= 3) {
        const int i = modix - 1;
        const double t = nowMs / 1000.0;
        const double ph = phase_[i];
        const double section = 5.0 * std::sin(2 * kPi * t / 41.0 + ph);
        const double phrase = 2.5 * std::sin(2 * kPi * t / 5.3 + 1.7 * ph);
        const double beatPos = std::fmod(t + ph, 0.5) / 0.5;  // 120 beats a minute
        const double beat = 7.0 * std::exp(-6.0 * beatPos) - 2.0;
        const auto tick = static_cast<uint32_t>(static_cast<int64_t>(std::floor(t * 10.0)));
        const double noise = (hash32(tick * 3U + static_cast<uint32_t>(i) + rng_) % 1000) / 1000.0 * 3.0 - 1.5;
        return -22.0 - (i == 2 ? 4.0 : 0.0) + section + phrase + beat + noise;
    }
    if (modix == kSumModix) {
        // Sum: "Off", "A", "B", "C", "A+B", "A+C", "B+C", each through its sum gain.
        static constexpr int kSources[7][2] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {0, 1}, {0, 2}, {1, 2}};
        const int summer = std::clamp(mdl.value(kSetupModix, setupctl::Summer), 0, 6);
        double db = kSilenceDb;
        for (int src : kSources[summer]) {
            if (src < 0) continue;
            const Module& in = mdl.input(src);
            if (in.value(ctl::Mute)) continue;
            const double level = moduleLevelDb(1 + src, nowMs) + gainDb(in.value(ctl::Gain)) +
                                 gainDb(mdl.value(kSetupModix, setupctl::SumAGain + src));
            db = addDb(db, level);
        }
        return db;
    }
    if (IsOutputModix(modix)) {
        const Module& out = *mdl.modules[modix];
        const int src = std::clamp(out.value(ctl::Source), 0, 3);
        const Module& in = mdl.input(src);
        if (in.value(ctl::Mute)) return kSilenceDb;
        // Programme energy falls towards high frequencies: a band that starts
        // high (its high-pass frequency) carries less.
        const double tilt = -9.0 * out.value(ctl::HPFreq) / 320.0;
        return moduleLevelDb(1 + src, nowMs) + gainDb(in.value(ctl::Gain)) + tilt;
    }
    return kSilenceDb;
}

double VirtualDevice::outputLevelDb(int output, int64_t nowMs, bool limited) const {
    const Module& out = model_->output(output);
    if (out.value(ctl::Mute)) return kSilenceDb;
    double db = moduleLevelDb(kFirstOutputModix + output, nowMs) + gainDb(out.value(ctl::Gain));
    if (limited && out.value(ctl::LimOn)) db = std::min(db, (out.value(ctl::LimThres) - 240) / 10.0);
    return db;
}

int VirtualDevice::freeProcessing() const {
    // The same estimate as the editor's stand-alone figure.
    double total = model_->TotalProcessingLoad();
    if (model_->ActiveDynamicEqCount() > 1) total += 11.6;
    const int load = static_cast<int>(total + 4.5);
    return std::clamp(56 - load, 0, 100);
}

StatusBytes VirtualDevice::status(int dynSelector, int limSelector, int64_t nowMs) {
    Model& mdl = *model_;
    StatusBytes st;
    uint8_t* s = st.s;
    for (int i = 0; i < 3; ++i) {
        const Module& in = mdl.input(i);
        s[i] = in.value(ctl::Mute) ? 0 : meterOf(moduleLevelDb(1 + i, nowMs) + gainDb(in.value(ctl::Gain)));
    }
    for (int o = 0; o < kOutputCount; ++o) {
        const Module& out = mdl.output(o);
        const double pre = outputLevelDb(o, nowMs, false);
        const double thr = (out.value(ctl::LimThres) - 240) / 10.0;
        const bool limiting = out.value(ctl::LimOn) && !out.value(ctl::Mute) && pre >= thr;
        s[3 + o] = static_cast<uint8_t>(meterOf(outputLevelDb(o, nowMs, true)) | (limiting ? 0x20 : 0));
    }
    // Dynamics meters of channel dynSelector - 2 (0..9 = modix 1..10).
    const int channel = dynSelector - 2;
    s[10] = 17;  // no gain change
    if (channel >= 0 && channel <= 9) {
        const int modix = channel + 1;
        const Module& mod = *mdl.modules[modix];
        const double level = moduleLevelDb(modix, nowMs);
        s[9] = scale35(level, -90.0, 0.0);
        const double dynGain = gainDb(mod.value(ctl::DynGain));
        if (mod.value(ctl::DynEqOn) && dynGain != 0.0) {
            const double thr = (mod.value(ctl::DynThres) - 600) / 10.0;
            const double ratio = kRatios[std::clamp(mod.value(ctl::Ratio), 0, 15)];
            const double over = level - thr;
            if (over > 0) {
                const double amount = std::min(1.0, over * (1.0 - 1.0 / ratio) / std::fabs(dynGain));
                s[10] = static_cast<uint8_t>(std::clamp(17.0 + std::round(dynGain * amount * 17.0 / 15.0), 0.0, 35.0));
            }
        }
    }
    // Limiter meters of output limSelector - 2 (0..5).
    const int output = limSelector - 2;
    if (output >= 0 && output < kOutputCount) {
        const Module& out = mdl.output(output);
        const double pre = outputLevelDb(output, nowMs, false);
        const double thr = (out.value(ctl::LimThres) - 240) / 10.0;
        s[11] = scale35(pre, -36.0, 0.0);
        s[12] = out.value(ctl::LimOn) && pre > thr ? scale35(pre - thr, 0.0, 12.0) : 0;
    }
    s[13] = static_cast<uint8_t>(freeProcessing());
    s[14] = pendingReason_;
    s[15] = pendingReason_ ? pendingOperation_ : static_cast<uint8_t>(lock_);
    return st;
}

void VirtualDevice::onStatusRequest(const Message& m) {
    // A short request still gets an answer (the editor paces its edits by
    // the replies); its missing selectors count as hidden pages.
    const StatusBytes st = status(m.at(7), m.at(8), now_);
    // An error is reported once.
    pendingReason_ = 0;
    pendingOperation_ = 0;
    send(wire::BuildStatus(static_cast<uint8_t>(setup_.deviceNr), std::span<const uint8_t>(st.s, wire::kStatusLength)));
}

// ---------------------------------------------------------------------------
// Front panel: a knob turned now and then.
// ---------------------------------------------------------------------------

void VirtualDevice::setWiggle(int64_t periodMs, int64_t nowMs) {
    wigglePeriodMs_ = std::max<int64_t>(0, periodMs);
    nextWiggleMs_ = wigglePeriodMs_ > 0 ? nowMs + wigglePeriodMs_ : -1;
}

int64_t VirtualDevice::nextEventMs() const { return nextWiggleMs_; }

void VirtualDevice::advance(int64_t nowMs, std::vector<uint8_t>& out) {
    if (nextWiggleMs_ < 0 || nowMs < nextWiggleMs_) return;
    // One knob per due time; a clock that jumped far ahead does not cause a burst.
    nextWiggleMs_ += wigglePeriodMs_;
    if (nextWiggleMs_ <= nowMs) nextWiggleMs_ = nowMs + wigglePeriodMs_;
    now_ = nowMs;
    out_ = &out;
    wiggle();
    out_ = nullptr;
}

void VirtualDevice::wiggle() {
    if (lock_ == LockMode::Global) return;  // the front panel is locked too
    auto next = [this] {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        return rng_;
    };
    // Knobs of the front panel: input and output gains, limiter thresholds.
    struct Knob {
        int modix, mcix;
    };
    Knob knobs[3 + 6 + 6];
    int n = 0;
    for (int i = 0; i < 3; ++i) knobs[n++] = {kInputAModix + i, ctl::Gain};
    for (int o = 0; o < 6; ++o) knobs[n++] = {kFirstOutputModix + o, ctl::Gain};
    for (int o = 0; o < 6; ++o) knobs[n++] = {kFirstOutputModix + o, ctl::LimThres};
    const Knob k = knobs[next() % static_cast<uint32_t>(n)];
    ModuleControl& c = *model_->control(k.modix, k.mcix);
    const int step = 1 + static_cast<int>(next() % 8);
    int v = c.value + ((next() & 1) ? step : -step);
    if (v < 0 || v > c.max) v = c.value - (v - c.value);  // turn back at the end stop
    movePanelControl(c, v);
}

bool VirtualDevice::turnKnob(int modix, int mcix, int value, std::vector<uint8_t>& out) {
    if (lock_ == LockMode::Global) return false;
    ModuleControl* c = model_->control(modix, mcix);
    if (!c || mcix < 1 || c->max == 0 || !(c->flags & CF_SEND)) return false;
    out_ = &out;
    movePanelControl(*c, value);
    out_ = nullptr;
    return true;
}

void VirtualDevice::movePanelControl(ModuleControl& c, int value) {
    c.value = c.Clamp(value);
    // A knob of a stereo-linked channel turns its partners with it, and the
    // unit reports every control that moved.
    std::vector<wire::ParamEntry> moved;
    moved.push_back({static_cast<uint8_t>(c.modix), static_cast<uint8_t>(c.mcix), static_cast<uint16_t>(c.value)});
    for (ModuleControl* p : {c.partner1, c.partner2, c.partner3}) {
        if (!p) continue;
        p->value = p->Clamp(c.value);
        moved.push_back({static_cast<uint8_t>(p->modix), static_cast<uint8_t>(p->mcix), static_cast<uint16_t>(p->value)});
    }
    if (!linked_) return;
    send(wire::BuildParams(static_cast<uint8_t>(setup_.deviceNr), std::span<const wire::ParamEntry>(moved)));
}

// ---------------------------------------------------------------------------
// Bulk transfers. The receiving side pulls block by block; the unit answers
// block requests from its outgoing transfer and pulls the editor's blocks.
// ---------------------------------------------------------------------------

bool VirtualDevice::prepareOutgoing(int kind, bool card) {
    std::vector<uint8_t> image;
    if (store_) image = store_->image(kind, card);
    if (faults_.damagedCard && card && !image.empty()) image[0] ^= 0x20;  // "xSNP"
    if (image.empty()) {
        log(format("has no %s data set of kind %d to send", card ? "card" : "internal", kind));
        outgoing_.reset();
        return false;
    }
    auto t = std::make_unique<Transfer>();
    t->kind = kind;
    t->card = card;
    t->packed = wire::PackImage(image);
    t->count = static_cast<unsigned>(wire::BlockCount(image.size()));
    t->sentOnce.assign(t->count, false);
    t->lastActivityMs = now_;
    outgoing_ = std::move(t);
    log(format("sending %s data set of kind %d: %zu bytes in %u block(s)", card ? "card" : "internal", kind,
               image.size(), outgoing_->count));
    return true;
}

void VirtualDevice::sendBlock(int kind, unsigned block) {
    Transfer* t = outgoing_.get();
    if (!t || t->kind != kind || block >= t->count) {
        log(format("block %u of kind %d asked for, none to send", block, kind));
        return;
    }
    const size_t from = static_cast<size_t>(block) * wire::SYS_EX_BLOCKSIZE;
    const size_t n = std::min<size_t>(wire::SYS_EX_BLOCKSIZE, t->packed.size() - from);
    int wireKind = kind;
    unsigned wireCount = t->count;
    if (faults_.wrongBlock == Faults::BlockFault::Kind) wireKind = (kind + 1) % 3;
    if (faults_.wrongBlock == Faults::BlockFault::Count && block > 0) wireCount = t->count + 1;
    wire::Bytes msg = wire::BuildBlock(static_cast<uint8_t>(setup_.deviceNr), static_cast<uint8_t>(wireKind),
                                       wireCount, block, std::span<const uint8_t>(t->packed.data() + from, n));
    if (faults_.badChecksumAlways) msg[msg.size() - 2] ^= 0x01;
    // One wrong checksum per data set: remembered across a restart of the
    // same data set (the editor asks for a bad card block 0 by name again),
    // forgotten once its last block went out.
    bool& bad = badSent_[std::clamp(kind, 0, 2)][t->card ? 1 : 0];
    if (faults_.badChecksum && !bad && !t->sentOnce[block]) {
        msg[msg.size() - 2] ^= 0x01;  // stays 7-bit
        bad = true;
    }
    t->sentOnce[block] = true;
    t->lastActivityMs = now_;
    if (block + 1 == t->count) {
        t->finished = true;
        bad = false;
    }
    send(std::move(msg));
    ++blocksMoved_;  // counted once it went out: a unit stalling after N blocks sends N
}

void VirtualDevice::requestBlock(int kind, unsigned block) {
    const int wireKind = faults_.wrongBlock == Faults::BlockFault::RequestKind ? (kind + 1) % 3 : kind;
    send(wire::BuildBlockRequest(static_cast<uint8_t>(setup_.deviceNr), static_cast<uint8_t>(wireKind), block));
}

void VirtualDevice::onSendRequest(const Message& m) {
    // The editor asks for the named data set (the card preset bank).
    const int kind = m.at(7);
    if (faults_.noCard) {
        log("no card: request for the card presets left unanswered");
        return;
    }
    if (prepareOutgoing(kind, true)) sendBlock(kind, 0);
}

void VirtualDevice::onBlockRequest(const Message& m) {
    if (m.length < 11) return;
    const int kind = m.at(7);
    const unsigned block = wire::Decode14(m.at(8), m.at(9));
    Transfer* t = outgoing_.get();
    const bool current = t && t->kind == kind && !t->finished && now_ - t->lastActivityMs <= kTransferIdleMs;
    if (block == 0 && !current) {
        // A new data set from its first block: the internal bank or the
        // current settings. (Block 0 of a transfer under way is sent again.)
        if (!prepareOutgoing(kind, false)) return;
    }
    sendBlock(kind, block);
}

void VirtualDevice::onSendNamed(const Message& m) {
    // The editor is about to send the named data set (the card preset bank):
    // ask for it from block 0.
    const int kind = m.at(7);
    if (faults_.noCard) {
        log("no card: card presets cannot be received");
        return;
    }
    armedCardKind_ = kind;
    send(wire::BuildSendRequestReply(static_cast<uint8_t>(setup_.deviceNr), static_cast<uint8_t>(kind)));
}

void VirtualDevice::onBlock(const Message& m) {
    if (m.length < 15 || m.at(8) != 0x01) return;
    const int kind = m.at(7);
    const unsigned count = wire::Decode14(m.at(9), m.at(10));
    const unsigned block = wire::Decode14(m.at(11), m.at(12));
    const size_t n = m.length - 15;
    if (n > static_cast<size_t>(wire::SYS_EX_BLOCKSIZE) || count == 0 || block >= count) {
        log(format("block %u/%u of kind %d with %zu bytes dropped", block, count, kind, n));
        return;
    }
    const std::span<const uint8_t> data(m.bytes + 13, n);
    const bool retryOfFirst = incoming_ && incoming_->kind == kind && incoming_->count == count && incoming_->next == 0;
    if (block == 0 && !retryOfFirst) {
        auto t = std::make_unique<Transfer>();
        t->kind = kind;
        t->card = armedCardKind_ == kind;
        t->count = count;
        incoming_ = std::move(t);
        armedCardKind_ = -1;
    }
    Transfer* t = incoming_.get();
    if (!t || t->kind != kind || t->count != count) return;  // not ours: nothing under way
    t->lastActivityMs = now_;
    if (block != t->next) {
        requestBlock(kind, t->next);
        return;
    }
    const uint8_t expected = wire::BlockChecksum(data);
    if (m.bytes[m.length - 2] != expected) {
        log(format("block %u checksum error %d : %d, asked again", block, m.bytes[m.length - 2], expected));
        requestBlock(kind, block);
        return;
    }
    t->packed.insert(t->packed.end(), data.begin(), data.end());
    ++t->next;
    ++blocksMoved_;
    if (t->next < t->count) {
        requestBlock(kind, t->next);
        return;
    }
    wire::UnpackedImage img = wire::UnpackImage(t->packed);
    const bool card = t->card;
    incoming_.reset();
    if (!img.valid || !img.complete) {
        log(format("received data set of kind %d is incomplete (%zu of %u bytes)", kind, img.data.size(),
                   img.declaredSize));
        return;
    }
    log(format("received %s data set of kind %d: %zu bytes", card ? "card" : "internal", kind, img.data.size()));
    if (kind == wire::kKindFirmware) {
        log("firmware loaded; the unit restarts");
        linked_ = false;
    }
    std::vector<uint8_t> copy;
    if (onDataSetReceived) copy = img.data;
    const bool accepted = store_ && store_->received(kind, card, std::move(img.data));
    if (!accepted) log(format("received data set of kind %d refused: illegal data", kind));
    if (onDataSetReceived) onDataSetReceived(setup_.deviceNr, kind, card, copy, accepted);
}

bool VirtualDevice::loadDataSet(int kind, bool card, std::vector<uint8_t> image) {
    return store_ && !image.empty() && store_->received(kind, card, std::move(image));
}

// ---------------------------------------------------------------------------
// VirtualBus
// ---------------------------------------------------------------------------

// The line side of the bus: drops stray bytes between messages (a unit waits
// for the next F0), then the shared receive parser cuts messages and hands
// each to every unit.
class VirtualBus::Line : public MessageHandler {
public:
    explicit Line(VirtualBus& bus) : bus_(bus), log_(std::string()), parser_(log_, this, false) {}

    void onMessage(const Message& m) override {
        for (auto& u : bus_.units_) u->handleMessage(m.bytes, m.length, now_, bus_.out_);
    }

    void receive(const uint8_t* data, size_t n, int64_t nowMs) {
        now_ = nowMs;
        size_t stray = 0;
        uint8_t chunk[512];
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = data[i];
            if (!inFrame_ && b != wire::kSysExStart) {
                ++stray;
                continue;
            }
            if (b == wire::kSysExStart) inFrame_ = true;
            else if (b == wire::kSysExEnd) inFrame_ = false;
            chunk[k++] = b;
            // Small slices keep the parser far from its read limit, so a
            // message split across reads is never dropped by a buffer reset.
            if (k == sizeof chunk) {
                parser_.Feed(std::span<const uint8_t>(chunk, k));
                k = 0;
            }
        }
        if (k) parser_.Feed(std::span<const uint8_t>(chunk, k));
        if (stray) bus_.report(format("%zu stray byte(s) outside messages skipped", stray));
    }

    CommLog& log() { return log_; }

private:
    VirtualBus& bus_;
    CommLog log_;
    ReceiveParser parser_;
    bool inFrame_ = false;
    int64_t now_ = 0;
};

VirtualBus::VirtualBus(const BusSetup& setup) : line_(std::make_unique<Line>(*this)) {
    for (const UnitSetup& u : setup.units) {
        units_.push_back(std::make_unique<VirtualDevice>(u, setup.lock, setup.faults, setup.seed));
        if (setup.wiggleMs > 0) units_.back()->setWiggle(setup.wiggleMs, 0);
    }
    loadDataSets(setup, &setupError_);
}

VirtualBus::~VirtualBus() = default;

void VirtualBus::report(const std::string& line) const {
    if (log_) log_(line);
}

void VirtualBus::setLog(std::function<void(const std::string&)> sink) {
    log_ = std::move(sink);
    line_->log().setSink([this](const std::string& line) { report(line); });
    for (auto& u : units_) u->onLog = [this](const std::string& line) { report(line); };
}

void VirtualBus::setDataSetStore(DataSetStore* store) {
    for (auto& u : units_) u->setDataSetStore(store);
}

void VirtualBus::setOnDataSetReceived(DataSetReceivedFn fn) {
    for (auto& u : units_) u->onDataSetReceived = fn;
}

bool VirtualBus::loadDataSets(const BusSetup& setup, std::string* error) {
    struct Item {
        const std::vector<uint8_t>* bytes;
        int kind;
        bool card;
        const char* what;
    };
    const Item items[] = {{&setup.cardPresets, wire::kKindPresets, true, "card presets"},
                          {&setup.internalPresets, wire::kKindPresets, false, "internal presets"},
                          {&setup.currentSettings, wire::kKindSet, false, "current settings"}};
    for (const Item& it : items) {
        if (it.bytes->empty()) continue;
        for (auto& u : units_) {
            if (!u->loadDataSet(it.kind, it.card, *it.bytes)) {
                if (error) *error = std::string("the ") + it.what + " are not a valid data set";
                return false;
            }
        }
    }
    return true;
}

void VirtualBus::receive(const uint8_t* data, size_t n, int64_t nowMs) {
    if (data && n) line_->receive(data, n, nowMs);
}

void VirtualBus::advance(int64_t nowMs) {
    for (auto& u : units_) u->advance(nowMs, out_);
}

int64_t VirtualBus::nextEventMs() const {
    int64_t next = -1;
    for (const auto& u : units_) {
        const int64_t t = u->nextEventMs();
        if (t >= 0 && (next < 0 || t < next)) next = t;
    }
    return next;
}

void VirtualBus::consumeOutput(size_t n) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(std::min(n, out_.size())));
}

std::vector<uint8_t> VirtualBus::takeOutput() {
    std::vector<uint8_t> out;
    out.swap(out_);
    return out;
}

void VirtualBus::serve(Transport& line, int64_t nowMs) {
    uint8_t buf[4096];
    int n = 0;
    while ((n = line.read(buf, sizeof buf)) > 0) receive(buf, static_cast<size_t>(n), nowMs);
    advance(nowMs);
    const std::vector<uint8_t> out = takeOutput();
    if (!out.empty()) line.write(out.data(), static_cast<int>(out.size()));
}

}  // namespace qsr::emu

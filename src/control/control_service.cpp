#include "control/control_service.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "control/control_paths.h"
#include "model/banks.h"
#include "model/control_text.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/presets.h"

namespace qsr::control {

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Kinds whose number is the step index itself.
bool IndexKind(ControlKind k) {
    return k == ControlKind::Number || k == ControlKind::Switch || k == ControlKind::Enumeration ||
           k == ControlKind::Ratio || k == ControlKind::BandNumber || k == ControlKind::Undefined;
}

// The number at the start of a text and what follows it (trimmed).
struct NumberAndUnit {
    double number = 0;
    std::string unit;
};

std::optional<NumberAndUnit> SplitNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string digits;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
    bool any = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
        } else if ((c == '.' || c == ',') && !point) {
            digits += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!any) return std::nullopt;
    NumberAndUnit out;
    out.number = std::strtod(digits.c_str(), nullptr);
    out.unit = Trimmed(text.substr(i));
    if (!out.unit.empty() && (out.unit[0] == 'k' || out.unit[0] == 'K')) out.number *= 1000.0;
    return out;
}

std::string FormatNumber(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;  // always '.', whatever the locale: the parser reads '.' and ','
}

}  // namespace

std::optional<double> NumberOfText(const std::string& text) {
    const auto n = SplitNumber(text);
    if (!n) return std::nullopt;
    return n->number;
}

// Answers the preset questions as a show controller means its command: a
// recall is meant, a used slot may be overwritten; a locked slot is not
// unlocked remotely, and a bank the editor did not exchange with the unit
// is not sent over the unit's own.
class ControlService::Answers : public Prompter {
public:
    std::vector<std::string> asked;
    Button ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) override {
        asked.push_back(text);
        const bool offersYes = std::find(buttons.begin(), buttons.end(), Button::Yes) != buttons.end();
        if (text.find("is locked") != std::string::npos) return offersYes ? Button::No : Button::Cancel;
        if (text == kPresetsOverwrittenText) return Button::Cancel;
        if (offersYes) return Button::Yes;
        return *buttons.begin();
    }
    bool WasAsked(std::string_view part) const {
        for (const std::string& a : asked)
            if (a.find(part) != std::string::npos) return true;
        return false;
    }
};

ControlService::ControlService(ControlHost& host)
    : host_(host), answers_(std::make_unique<Answers>()),
      presets_(std::make_unique<PresetCommands>(host.banks(), *answers_)) {}

ControlService::~ControlService() = default;

TextOptions ControlService::Options() {
    TextOptions o;
    o.delayMode = host_.delayDisplayMode();
    return o;
}

ControlValue ControlService::ValueOf(int modix, int mcix) {
    Model& m = host_.model();
    ControlValue v;
    v.path = ControlPath(modix, mcix);
    const ModuleControl* c = m.control(modix, mcix);
    v.raw = c ? c->value : 0;
    v.text = Trimmed(ControlText(m, modix, mcix, v.raw, Options()));
    v.number = v.raw;
    if (!IndexKind(DescribeControl(modix, mcix).kind))
        if (const auto n = NumberOfText(v.text)) v.number = *n;
    return v;
}

PresetState ControlService::CurrentPreset() {
    Banks& b = host_.banks();
    PresetState p;
    p.bank = b.current.bank;
    p.preset = b.current.number + 1;
    p.name = Trimmed(NameFieldText(b.current.name));
    p.edited = b.IsEdited();
    return p;
}

UnitState ControlService::Unit() {
    UnitState u = host_.unit();
    u.preset = CurrentPreset();
    Banks& b = host_.banks();
    Model& m = host_.model();
    u.channels.clear();
    for (int i = 0; i < kInputCount; ++i) u.channels.push_back({ChannelPath(kInputAModix + i), Trimmed(b.InputName(i))});
    for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
        u.channels.push_back({ChannelPath(modix), Trimmed(ControlText(m, modix, ctl::BandName, m.value(modix, ctl::BandName)))});
    return u;
}

std::optional<Reply> ControlService::RefuseChange() {
    const UnitState u = host_.unit();
    if (!u.linked) return Reply::Error(kNoUnitText);
    // A change for a unit that does not answer would be held and carried out
    // whenever it answers again: refused now instead.
    if (!u.answering) return Reply::Error(kNotAnsweringText);
    if (host_.model().edits().LockRefuses(EditOrigin::Remote)) return Reply::Error(kLockedText);
    return std::nullopt;
}

Reply ControlService::Execute(const Command& c) {
    try {
        switch (c.kind) {
        case CommandKind::Get: return Get(c);
        case CommandKind::Set: return Set(c);
        case CommandKind::Step: return Step(c);
        case CommandKind::Recall: return Recall(c);
        case CommandKind::Store: return Store(c);
        case CommandKind::MuteAll: return MuteAll(true);
        case CommandKind::UnmuteAll: return MuteAll(false);
        case CommandKind::List: return List();
        case CommandKind::Presets: return Presets();
        case CommandKind::PresetInfo: {
            Reply r;
            r.preset = CurrentPreset();
            return r;
        }
        case CommandKind::Unit: {
            Reply r;
            r.unit = Unit();
            return r;
        }
        case CommandKind::Subscribe:
        case CommandKind::Unsubscribe:
        case CommandKind::Auth: return Reply{};
        }
    } catch (const std::bad_alloc&) {
        return Reply::Error("Out of memory");
    }
    return Reply::Error("Unknown command");
}

Reply ControlService::Get(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error("Unknown path " + c.path);
    Reply r;
    r.value = ValueOf(a->modix, a->mcix);
    return r;
}

Reply ControlService::Set(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error("Unknown path " + c.path);
    if (auto refused = RefuseChange()) return *refused;
    Model& m = host_.model();
    ModuleControl& ctl = *m.control(a->modix, a->mcix);
    const std::string path = ControlPath(a->modix, a->mcix);
    const ControlKind kind = DescribeControl(a->modix, a->mcix).kind;
    const TextOptions options = Options();
    const std::string lowText = Trimmed(ControlText(m, a->modix, a->mcix, 0, options));
    const std::string highText = Trimmed(ControlText(m, a->modix, a->mcix, ctl.max, options));
    const std::string range = " (" + lowText + " .. " + highText + ")";

    int target = ctl.value;
    if (c.number) {
        const double x = *c.number;
        if (!std::isfinite(x)) return Reply::Error(path + ": value out of range" + range);
        if (IndexKind(kind)) {
            if (x < 0 || x > ctl.max || x != std::floor(x))
                return Reply::Error(path + ": value out of range (0 .. " + std::to_string(ctl.max) + ")");
            target = static_cast<int>(x);
        } else {
            const auto lo = NumberOfText(lowText), hi = NumberOfText(highText);
            if (lo && hi) {
                const double a0 = std::min(*lo, *hi), a1 = std::max(*lo, *hi);
                const double slack = (a1 - a0) * 0.005;
                if (x < a0 - slack || x > a1 + slack) return Reply::Error(path + ": value out of range" + range);
            }
            std::string why;
            const auto v = ParseControlText(m, a->modix, a->mcix, FormatNumber(x), &why, options);
            if (!v) return Reply::Error(path + ": " + why);
            target = *v;
        }
    } else if (c.text) {
        std::string why;
        const auto v = ParseControlText(m, a->modix, a->mcix, *c.text, &why, options);
        if (!v) return Reply::Error(path + ": " + why);
        // A typed number in the control's own unit (or with none) must lie in
        // its range; other units are read and clamped as the editor's box does.
        if (!IndexKind(kind)) {
            const auto typed = SplitNumber(*c.text);
            const auto lo = SplitNumber(lowText), hi = SplitNumber(highText);
            if (typed && lo && hi) {
                const std::string unit = Lower(typed->unit);
                if (unit.empty() || unit == Lower(lo->unit) || unit == Lower(hi->unit)) {
                    const double a0 = std::min(lo->number, hi->number), a1 = std::max(lo->number, hi->number);
                    const double slack = (a1 - a0) * 0.005;
                    if (typed->number < a0 - slack || typed->number > a1 + slack)
                        return Reply::Error(path + ": value out of range" + range);
                }
            }
        }
        target = *v;
    } else {
        return Reply::Error(path + ": no value");
    }

    return Apply(a->modix, a->mcix, target);
}

Reply ControlService::Apply(int modix, int mcix, int target) {
    Model& m = host_.model();
    ModuleControl& ctl = *m.control(modix, mcix);
    if (const char* why = m.edits().RuleRefusal(ctl, target)) return Reply::Error(ControlPath(modix, mcix) + ": " + why);
    if (target != ctl.value)
        host_.runUserStep("Remote: " + ModuleName(modix) + " " + ControlName(modix, mcix),
                          [&] { m.edits().Set(ctl, target, EditOrigin::Remote); });
    Reply r;
    r.value = ValueOf(modix, mcix);
    return r;
}

Reply ControlService::Step(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error("Unknown path " + c.path);
    const ModuleControl& ctl = *host_.model().control(a->modix, a->mcix);
    const long long target = std::clamp<long long>(static_cast<long long>(ctl.value) + c.steps, 0, ctl.max);
    // A step is one of the unit's steps: a button never jumps a level.
    if (auto refused = RefuseChange()) return *refused;
    return Apply(a->modix, a->mcix, static_cast<int>(target));
}

Reply ControlService::Recall(const Command& c) {
    if (c.bank != kBankInternal && c.bank != kBankCard) return Reply::Error("Unknown bank");
    if (c.preset < 1 || c.preset > kSlotsPerBank)
        return Reply::Error("Preset " + std::to_string(c.preset) + " is not 1.." + std::to_string(kSlotsPerBank));
    if (auto refused = RefuseChange()) return *refused;
    Banks& b = host_.banks();
    const int n = c.preset - 1;
    if (b.slot(c.bank, n).empty) return Reply::Error("Preset " + std::to_string(c.preset) + " is empty");
    presets_->showDeviceError = nullptr;  // the lock was checked; no dialog for a remote command
    answers_->asked.clear();
    if (presets_->ConfirmRecall(c.bank, n) != PresetCommands::RecallOutcome::Recalled)
        return Reply::Error("Preset " + std::to_string(c.preset) + " was not recalled");
    bool recalled = false;
    host_.runUserStep(std::string("Recall ") + (c.bank == kBankCard ? "card" : "internal") + " preset " +
                          std::to_string(c.preset),
                      [&] { recalled = b.RecallPreset(c.bank, n); });
    if (!recalled) return Reply::Error("Preset " + std::to_string(c.preset) + " was not recalled");
    Reply r;
    r.preset = CurrentPreset();
    return r;
}

Reply ControlService::Store(const Command& c) {
    if (c.bank != kBankInternal && c.bank != kBankCard) return Reply::Error("Unknown bank");
    if (c.preset < 1 || c.preset > kSlotsPerBank)
        return Reply::Error("Preset " + std::to_string(c.preset) + " is not 1.." + std::to_string(kSlotsPerBank));
    if (auto refused = RefuseChange()) return *refused;
    const std::string name = c.text.value_or("");
    if (PresetNameToStore(name).empty()) return Reply::Error(kEnterPresetNameText);
    const int n = c.preset - 1;
    answers_->asked.clear();
    presets_->runDeviceSync = host_.deviceSync();
    presets_->bankExchangedWithUnit = [this](int bank) { return host_.bankExchangedWithUnit(bank); };
    if (!presets_->ConfirmStore(c.bank, n)) return Reply::Error("Preset " + std::to_string(c.preset) + " is locked");
    PresetCommands::StoreOutcome outcome = PresetCommands::StoreOutcome::BadSlot;
    host_.runUserStep(std::string("Store ") + (c.bank == kBankCard ? "card" : "internal") + " preset " +
                          std::to_string(c.preset),
                      [&] { outcome = presets_->Store(c.bank, n, name, false, true); });
    if (outcome == PresetCommands::StoreOutcome::NameMissing) return Reply::Error(kEnterPresetNameText);
    if (outcome != PresetCommands::StoreOutcome::Stored) return Reply::Error("Preset was not stored");
    Reply r;
    r.preset = CurrentPreset();
    if (answers_->WasAsked(kPresetsOverwrittenText))
        r.note = "Stored in the editor only: the unit's bank was not exchanged with the editor";
    return r;
}

Reply ControlService::MuteAll(bool mute) {
    if (auto refused = RefuseChange()) return *refused;
    Model& m = host_.model();
    host_.runUserStep(mute ? "Remote: mute all outputs" : "Remote: unmute all outputs", [&] {
        for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
            m.edits().Set(*m.control(modix, ctl::Mute), mute ? 1 : 0, EditOrigin::Remote);
    });
    return Reply{};
}

Reply ControlService::List() {
    Reply r;
    Model& m = host_.model();
    const TextOptions options = Options();
    for (const ControlAddress& a : AddressableControls()) {
        const ModuleControl* c = m.control(a.modix, a.mcix);
        if (!c || c->max == 0) continue;
        ListEntry e;
        e.value = ValueOf(a.modix, a.mcix);
        e.name = ModuleName(a.modix) + " " + ControlName(a.modix, a.mcix);
        e.min = Trimmed(ControlText(m, a.modix, a.mcix, 0, options));
        e.max = Trimmed(ControlText(m, a.modix, a.mcix, c->max, options));
        r.list.push_back(std::move(e));
    }
    return r;
}

Reply ControlService::Presets() {
    Reply r;
    Banks& b = host_.banks();
    for (int bank : {kBankInternal, kBankCard}) {
        auto& out = bank == kBankInternal ? r.internal : r.card;
        for (int n = 0; n < kSlotsPerBank; ++n) {
            if (b.slot(bank, n).empty) continue;
            out.push_back({n + 1, Trimmed(b.PresetName(bank, n)), b.IsLocked(bank, n)});
        }
    }
    return r;
}

}  // namespace qsr::control

/*
 * Carries out remote commands on the host's model and banks. Execute finds a command's handler and
 * calls it. Every handler that changes something first passes RefuseChange, then writes either
 * through Apply (the model's edit gateway inside one user step) or through PresetCommands and
 * Banks. Answers are built by ValueOf and CurrentPreset. Questions PresetCommands would put to the
 * user go to Answers, which records them; Recall and Store clear that record first, so Store can
 * tell afterwards whether the overwrite warning came up.
 */
#include "control/control_service.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "control/control_paths.h"
#include "model/banks.h"
#include "model/control_text.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/presets.h"

namespace qsr::control {

namespace {

// Strips trailing whitespace first, then skips leading whitespace, so an all-blank string ends as
// "" and "  -3 dB " becomes "-3 dB".
std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Each byte goes through unsigned char before tolower, since a negative char would be outside
// tolower's domain.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The number at the start of a text and what follows it (trimmed).
struct NumberAndUnit {
    double number = 0;
    std::string unit;
};

// Reads leading blanks, at most one sign, then digits with at most one point, where a comma counts
// as a point and is stored as '.'. The rest, trimmed, is the unit, and a unit starting with k or K
// multiplies the number by 1000. For example "1,02 kHz" gives digits "1.02", unit "kHz" and number
// 1020. "1.2.3" stops at the second point: 1.2 with unit ".3". Any unit beginning with k is
// scaled, not only kHz.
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
    // A sign or point without any digit ("-", ".", "dB") is no number.
    if (!any) return std::nullopt;
    NumberAndUnit out;
    out.number = std::strtod(digits.c_str(), nullptr);
    out.unit = Trimmed(text.substr(i));
    if (!out.unit.empty() && (out.unit[0] == 'k' || out.unit[0] == 'K')) out.number *= 1000.0;
    return out;
}

}  // namespace

// Keeps the k-scaled number and drops the unit, so "1.02 kHz" yields 1020.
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
    // Texts of every question asked since the last clear; Recall and Store clear it before asking.
    std::vector<std::string> asked;
    // The order of the tests decides the answer. A locked-slot question gets No when Yes is
    // offered and Cancel otherwise. The overwrite warning gets Cancel. Any other question gets Yes
    // when offered, else the first button, so buttons must not be empty.
    Button ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) override {
        asked.push_back(text);
        const bool offersYes = std::find(buttons.begin(), buttons.end(), Button::Yes) != buttons.end();
        if (text.find("is locked") != std::string::npos) return offersYes ? Button::No : Button::Cancel;
        if (text == kPresetsOverwrittenText) return Button::Cancel;
        if (offersYes) return Button::Yes;
        return *buttons.begin();
    }
    // Matches a part of a question, not the whole text.
    bool WasAsked(std::string_view part) const {
        for (const std::string& a : asked)
            if (a.find(part) != std::string::npos) return true;
        return false;
    }
};

// presets_ takes *answers_, which works because answers_ is declared before presets_ and is
// therefore constructed first.
ControlService::ControlService(ControlHost& host)
    : host_(host), answers_(std::make_unique<Answers>()),
      presets_(std::make_unique<PresetCommands>(host.banks(), *answers_)) {}

ControlService::~ControlService() = default;

// Only the delay display mode comes from the host; every other option keeps its default.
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
    // A path without a control reads as step 0.
    v.raw = c ? c->value : 0;
    // The text is trimmed so answers carry no padding.
    v.text = Trimmed(ControlText(m, modix, mcix, v.raw, Options()));
    v.number = v.raw;
    // The number as the text shows it ("1.02 kHz" is 1020), so that number and text agree.
    const auto range = ControlRange(m, modix, mcix, Options());
    if (range && !range->index)
        if (const auto n = NumberOfText(v.text)) v.number = *n;
    return v;
}

PresetState ControlService::CurrentPreset() {
    Banks& b = host_.banks();
    PresetState p;
    p.bank = b.current.bank;
    // Banks count slots from 0, answers from 1.
    p.preset = b.current.number + 1;
    p.name = Trimmed(NameFieldText(b.current.name));
    p.edited = b.IsEdited();
    return p;
}

UnitState ControlService::Unit() {
    // The host fills the unit fields; the preset and the whole channel list are replaced here,
    // hence the clear.
    UnitState u = host_.unit();
    u.preset = CurrentPreset();
    Banks& b = host_.banks();
    Model& m = host_.model();
    u.channels.clear();
    // Input channels take their names from the banks, output channels from the text of their
    // BandName control.
    for (int i = 0; i < kInputCount; ++i) u.channels.push_back({ChannelPath(kInputAModix + i), Trimmed(b.InputName(i))});
    for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
        u.channels.push_back({ChannelPath(modix), Trimmed(ControlText(m, modix, ctl::BandName, m.value(modix, ctl::BandName)))});
    return u;
}

// The tests run in order and the first that fails gives the refusal: no linked unit, then not
// answering, then the edit lock for remote edits.
std::optional<Reply> ControlService::RefuseChange() {
    const UnitState u = host_.unit();
    if (!u.linked) return Reply::Error(ErrorCode::NoUnit, kNoUnitText);
    // A change for a unit that does not answer would be held and carried out
    // whenever it answers again: refused now instead.
    if (!u.answering) return Reply::Error(ErrorCode::NotAnswering, kNotAnsweringText);
    if (host_.model().edits().LockRefuses(EditOrigin::Remote)) return Reply::Error(ErrorCode::Locked, kLockedText);
    return std::nullopt;
}

Reply ControlService::Execute(const Command& c) {
    const CommandEntry* entry = FindCommand(c.kind);
    // An entry without a handler is a command the server answers; here it gets an empty reply,
    // which is ok.
    if (!entry) return Reply::Error(ErrorCode::UnknownCommand, "Unknown command");
    if (!entry->run) return Reply{};
    // Only bad_alloc becomes a reply; any other exception leaves Execute.
    try {
        return (this->*entry->run)(c);
    } catch (const std::bad_alloc&) {
        return Reply::Error(ErrorCode::Internal, "Out of memory");
    }
}

Reply ControlService::PresetInfo(const Command&) {
    Reply r;
    r.preset = CurrentPreset();
    return r;
}

Reply ControlService::UnitInfo(const Command&) {
    Reply r;
    r.unit = Unit();
    return r;
}

Reply ControlService::Get(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    Reply r;
    r.value = ValueOf(a->modix, a->mcix);
    return r;
}

Reply ControlService::Set(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    if (auto refused = RefuseChange()) return *refused;
    Model& m = host_.model();
    // Error messages use the path rebuilt from the address rather than the text the client sent.
    const std::string path = ControlPath(a->modix, a->mcix);
    const TextOptions options = Options();
    const std::optional<ValueRange> range = ControlRange(m, a->modix, a->mcix, options);
    // A path that resolves but has no value range is reported like an unknown path.
    if (!range) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    // The refusal names the range: indexes by number, other controls by the
    // texts of their ends ("-15 dB .. 15 dB").
    const auto outOfRange = [&](bool asText = false) {
        // asText is set for non-finite numbers, so even an index control names its ends by their
        // texts there.
        const int max = m.control(a->modix, a->mcix)->max;
        const std::string ends = range->index && !asText
                                     ? "0 .. " + std::to_string(max)
                                     : Trimmed(ControlText(m, a->modix, a->mcix, 0, options)) + " .. " +
                                           Trimmed(ControlText(m, a->modix, a->mcix, max, options));
        return Reply::Error(ErrorCode::OutOfRange, path + ": value out of range (" + ends + ")");
    };
    // Numbers a hair beyond an end (the end's text rounds it) still count as in range.
    const double lo = std::min(range->lo, range->hi), hi = std::max(range->lo, range->hi);
    const double slack = range->index ? 0.0 : (hi - lo) * 0.005;
    const auto inRange = [&](double x) { return x >= lo - slack && x <= hi + slack; };

    // true/false is a switch's value; a gain of "true" is no number.
    if (c.truth && !(range->index && m.control(a->modix, a->mcix)->max == 1))
        return Reply::Error(ErrorCode::BadValue, path + ": true or false is the value of a switch only");
    int target = 0;
    if (c.number) {
        const double x = *c.number;
        if (!std::isfinite(x)) return outOfRange(true);
        // An index must also be whole: 2.5 is refused even inside 0..5.
        if (!inRange(x) || (range->index && x != std::floor(x))) return outOfRange();
        target = *ControlStepOfNumber(m, a->modix, a->mcix, x, options);
    } else if (c.text) {
        std::string why;
        const auto v = ParseControlText(m, a->modix, a->mcix, *c.text, &why, options);
        if (!v) return Reply::Error(ErrorCode::BadValue, path + ": " + why);
        // A typed number in the control's own unit (or with none) must lie in
        // its range; other units are read and clamped as the editor's box does.
        if (!range->index) {
            if (const auto typed = SplitNumber(*c.text)) {
                const std::string unit = Lower(typed->unit), own = Lower(range->unit);
                const bool ownUnit = unit.empty() || unit == own || (own == "hz" && (unit == "khz" || unit == "k"));
                if (ownUnit && !inRange(typed->number)) return outOfRange();
            }
        }
        target = *v;
    } else {
        // A command with neither a number nor a text carries no value.
        return Reply::Error(ErrorCode::BadMessage, path + ": no value");
    }

    return Apply(a->modix, a->mcix, target);
}

Reply ControlService::Apply(int modix, int mcix, int target) {
    Model& m = host_.model();
    ModuleControl& ctl = *m.control(modix, mcix);
    // The edit gateway's rule is checked before anything changes, and its text becomes the
    // refusal.
    if (const char* why = m.edits().RuleRefusal(ctl, target))
        return Reply::Error(ErrorCode::BadValue, ControlPath(modix, mcix) + ": " + why);
    // When the target equals the current step, no user step is run, so no empty undo step is made.
    // The reply reads the value back either way.
    if (target != ctl.value)
        host_.runUserStep("Remote: " + ModuleName(modix) + " " + ControlName(modix, mcix),
                          [&] { m.edits().Set(ctl, target, EditOrigin::Remote); });
    Reply r;
    r.value = ValueOf(modix, mcix);
    return r;
}

Reply ControlService::Fade(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    const std::string path = ControlPath(a->modix, a->mcix);
    // Only controls whose path ends in "gain" fade.
    if (!path.ends_with("gain")) return Reply::Error(ErrorCode::BadValue, path + ": only a gain fades");
    // Written as a negated test so that a NaN seconds value also fails.
    if (!(c.seconds >= 0 && c.seconds <= kMaxFadeSeconds))
        return Reply::Error(ErrorCode::OutOfRange, path + ": seconds is 0..600");
    if (!c.number) return Reply::Error(ErrorCode::BadMessage, path + ": fade needs a target number");
    if (c.truth) return Reply::Error(ErrorCode::BadValue, path + ": the target is a number of dB, not true or false");
    // A fade of 0 seconds becomes a Set, which makes its own refusal and range checks.
    if (c.seconds == 0) {
        Command set = c;
        set.kind = CommandKind::Set;
        return Set(set);
    }
    // Nothing is changed here; after the checks the reply carries the current value, and the
    // server moves the control.
    if (auto refused = RefuseChange()) return *refused;
    Model& m = host_.model();
    const TextOptions options = Options();
    const auto range = ControlRange(m, a->modix, a->mcix, options);
    if (!range) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    const double lo = std::min(range->lo, range->hi), hi = std::max(range->lo, range->hi);
    const double slack = (hi - lo) * 0.005;
    // Uses the same 0.5% slack as Set, without an index case.
    if (!std::isfinite(*c.number) || *c.number < lo - slack || *c.number > hi + slack) {
        const int max = m.control(a->modix, a->mcix)->max;
        return Reply::Error(ErrorCode::OutOfRange, path + ": value out of range (" +
                                                       Trimmed(ControlText(m, a->modix, a->mcix, 0, options)) + " .. " +
                                                       Trimmed(ControlText(m, a->modix, a->mcix, max, options)) + ")");
    }
    Reply r;
    r.value = ValueOf(a->modix, a->mcix);
    return r;
}

Reply ControlService::Step(const Command& c) {
    const auto a = FindControlPath(c.path);
    if (!a) return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + c.path);
    if (c.steps < -kMaxSteps || c.steps > kMaxSteps)
        return Reply::Error(ErrorCode::OutOfRange, "steps is a whole number -10000..10000");
    const ModuleControl& ctl = *host_.model().control(a->modix, a->mcix);
    // The sum is formed in long long so a large step count cannot overflow int, then clamped to
    // 0..max. Example: value 3, max 5, steps +10 gives 5.
    const long long target = std::clamp<long long>(static_cast<long long>(ctl.value) + c.steps, 0, ctl.max);
    // A step is one of the unit's steps: a button never jumps a level.
    if (auto refused = RefuseChange()) return *refused;
    return Apply(a->modix, a->mcix, static_cast<int>(target));
}

Reply ControlService::Recall(const Command& c) {
    // Bank and preset number are checked before the unit's state, so a malformed command gets its
    // own error even with no unit.
    if (c.bank != kBankInternal && c.bank != kBankCard) return Reply::Error(ErrorCode::BadValue, "Unknown bank");
    if (c.preset < 1 || c.preset > kSlotsPerBank)
        return Reply::Error(ErrorCode::OutOfRange,
                            "Preset " + std::to_string(c.preset) + " is not 1.." + std::to_string(kSlotsPerBank));
    if (auto refused = RefuseChange()) return *refused;
    Banks& b = host_.banks();
    const int n = c.preset - 1;
    // An empty slot is refused before PresetCommands is asked.
    if (b.slot(c.bank, n).empty)
        return Reply::Error(ErrorCode::PresetEmpty, "Preset " + std::to_string(c.preset) + " is empty");
    presets_->showDeviceError = nullptr;  // the lock was checked; no dialog for a remote command
    answers_->asked.clear();
    // ConfirmRecall must report Recalled; any other outcome is a refusal, and nothing is recalled.
    if (presets_->ConfirmRecall(c.bank, n) != PresetCommands::RecallOutcome::Recalled)
        return Reply::Error(ErrorCode::NotRecalled, "Preset " + std::to_string(c.preset) + " was not recalled");
    bool recalled = false;
    host_.runRecallStep(std::string("Recall ") + (c.bank == kBankCard ? "card" : "internal") + " preset " +
                          std::to_string(c.preset),
                      [&] { recalled = b.RecallPreset(c.bank, n); });
    if (!recalled)
        return Reply::Error(ErrorCode::NotRecalled, "Preset " + std::to_string(c.preset) + " was not recalled");
    Reply r;
    r.preset = CurrentPreset();
    return r;
}

Reply ControlService::Store(const Command& c) {
    if (c.bank != kBankInternal && c.bank != kBankCard) return Reply::Error(ErrorCode::BadValue, "Unknown bank");
    if (c.preset < 1 || c.preset > kSlotsPerBank)
        return Reply::Error(ErrorCode::OutOfRange,
                            "Preset " + std::to_string(c.preset) + " is not 1.." + std::to_string(kSlotsPerBank));
    if (auto refused = RefuseChange()) return *refused;
    const std::string name = c.text.value_or("");
    // A name that PresetNameToStore reduces to empty is refused before any question is asked.
    if (PresetNameToStore(name).empty()) return Reply::Error(ErrorCode::BadValue, kEnterPresetNameText);
    const int n = c.preset - 1;
    answers_->asked.clear();
    // Both hooks are set on every store, so they follow the host's current link state.
    presets_->runDeviceSync = host_.deviceSync();
    presets_->bankExchangedWithUnit = [this](int bank) { return host_.bankExchangedWithUnit(bank); };
    // ConfirmStore is false when Answers refused a locked slot, and that is how it is reported.
    if (!presets_->ConfirmStore(c.bank, n))
        return Reply::Error(ErrorCode::PresetLocked, "Preset " + std::to_string(c.preset) + " is locked");
    // Starts as BadSlot so that if the host never runs the edit, the reply is NotStored.
    PresetCommands::StoreOutcome outcome = PresetCommands::StoreOutcome::BadSlot;
    host_.runUserStep(std::string("Store ") + (c.bank == kBankCard ? "card" : "internal") + " preset " +
                          std::to_string(c.preset),
                      [&] { outcome = presets_->Store(c.bank, n, name, false, true); });
    if (outcome == PresetCommands::StoreOutcome::NameMissing)
        return Reply::Error(ErrorCode::BadValue, kEnterPresetNameText);
    if (outcome != PresetCommands::StoreOutcome::Stored)
        return Reply::Error(ErrorCode::NotStored, "Preset was not stored");
    Reply r;
    r.preset = CurrentPreset();
    // Answers cancels the overwrite warning, so when that warning came up the store reached only
    // the editor, and the reply says so.
    if (answers_->WasAsked(kPresetsOverwrittenText))
        r.note = "Stored in the editor only: the unit's bank was not exchanged with the editor";
    return r;
}

Reply ControlService::MuteAll(const Command&) { return SetAllMutes(true); }

Reply ControlService::UnmuteAll(const Command&) { return SetAllMutes(false); }

Reply ControlService::SetAllMutes(bool mute) {
    if (auto refused = RefuseChange()) return *refused;
    Model& m = host_.model();
    // All outputs change in one user step, and each output is set even if it already has that
    // value.
    host_.runUserStep(mute ? "Remote: mute all outputs" : "Remote: unmute all outputs", [&] {
        for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix)
            m.edits().Set(*m.control(modix, ctl::Mute), mute ? 1 : 0, EditOrigin::Remote);
    });
    return Reply{};
}

Reply ControlService::List(const Command&) {
    std::size_t next = 0;
    // The whole list as a single part; next is not used.
    return ListPart(0, AddressableControls().size(), next);
}

Reply ControlService::ListPart(std::size_t from, std::size_t items, std::size_t& next) {
    Reply r;
    Model& m = host_.model();
    const TextOptions options = Options();
    const std::vector<ControlAddress>& all = AddressableControls();
    // next is advanced by the loop itself, so it ends just past the last entry examined. Example:
    // from 0, items 2, entry 1 skipped: entries 0 and 2 are listed and next is 3.
    for (next = from; next < all.size() && r.list.size() < items; ++next) {
        const ControlAddress& a = all[next];
        const ModuleControl* c = m.control(a.modix, a.mcix);
        // Missing controls and controls with a single step (max 0) are skipped and do not count
        // toward items.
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

Reply ControlService::Presets(const Command&) {
    Reply r;
    Banks& b = host_.banks();
    for (int bank : {kBankInternal, kBankCard}) {
        auto& out = bank == kBankInternal ? r.internal : r.card;
        for (int n = 0; n < kSlotsPerBank; ++n) {
            // Empty slots are left out; the listed slot numbers count from 1.
            if (b.slot(bank, n).empty) continue;
            out.push_back({n + 1, Trimmed(b.PresetName(bank, n)), b.IsLocked(bank, n)});
        }
    }
    return r;
}

}  // namespace qsr::control

// The door of a person's edits: lock, rules of edits, store, record.

#include "model/edit_gateway.h"

#include "model/model.h"
#include "model/ports.h"
#include "model/presets.h"

namespace qsr {

namespace {

// One rule of edits: what a control's new value is refused for, and what it
// sets off once stored. Every door that lets a person change the control
// reaches it here; no page, command or tool repeats it.
struct EditRule {
    int modix;
    int mcix;
    // The text of a refusal of this value in the model's present state, or null.
    const char* (*refuse)(const Model& model, int value);
    // What follows once the new value is stored; true when it reset the outputs.
    bool (*after)(Model& model);
};

constexpr EditRule kEditRules[] = {
    // A new output configuration resets every module and configures the
    // outputs for it.
    {kSetupModix, setupctl::OpMode, nullptr,
     [](Model& m) {
         m.ApplyOutputMode();
         return true;
     }},
    // The Mono configuration has no stereo pairs of outputs.
    {kSetupModix, setupctl::StereoLink,
     [](const Model& m, int value) -> const char* {
         return value != 0 && m.OutputMode == 0 ? kNoStereoLinkInMonoText : nullptr;
     },
     nullptr},
};

const EditRule* RuleOf(const ModuleControl& c) {
    for (const EditRule& r : kEditRules)
        if (r.modix == c.modix && r.mcix == c.mcix) return &r;
    return nullptr;
}

// Origins whose refusals the editor shows itself (its device error dialog).
bool LocalOrigin(EditOrigin origin) { return origin != EditOrigin::Remote && origin != EditOrigin::CommandLine; }

}  // namespace

const char* OriginName(EditOrigin origin) {
    switch (origin) {
    case EditOrigin::Page: return "page";
    case EditOrigin::Remote: return "remote";
    case EditOrigin::CommandLine: return "command line";
    case EditOrigin::Undo: return "undo";
    case EditOrigin::Redo: return "redo";
    case EditOrigin::Paste: return "paste";
    case EditOrigin::Import: return "import";
    case EditOrigin::Compare: return "compare";
    case EditOrigin::Recall: return "recall";
    }
    return "?";
}

const char* FateName(EditFate fate) {
    switch (fate) {
    case EditFate::None: return "none";
    case EditFate::Local: return "kept in the editor";
    case EditFate::Queued: return "queued";
    case EditFate::Sent: return "sent";
    case EditFate::Answered: return "answered";
    case EditFate::Confirmed: return "confirmed";
    case EditFate::Unknown: return "unknown";
    case EditFate::Overruled: return "overruled by the unit";
    case EditFate::Refused: return "refused by the unit";
    }
    return "?";
}

EditGateway::EditGateway(Model& model) : model_(model) {
    int total = 0;
    firstIndex_.reserve(kModuleCount);
    for (const auto& m : model_.modules) {
        firstIndex_.push_back(total);
        total += m ? m->count : 0;
    }
    records_.resize(static_cast<size_t>(total));
    unit_.resize(static_cast<size_t>(total));
    NoteUnitHoldsAll();
}

int EditGateway::IndexOf(int modix, int mcix) const {
    if (modix < 0 || modix >= static_cast<int>(firstIndex_.size()) || mcix < 0) return -1;
    const int i = firstIndex_[static_cast<size_t>(modix)] + mcix;
    const int end = modix + 1 < static_cast<int>(firstIndex_.size()) ? firstIndex_[static_cast<size_t>(modix) + 1]
                                                                     : static_cast<int>(records_.size());
    return i < end ? i : -1;
}

int64_t EditGateway::Now() const { return clock_ ? clock_->nowMs() : 0; }

bool EditGateway::LockRefuses(EditOrigin origin, ModuleControl* reportOn) {
    if (model_.DeviceLock == 0) return false;
    if (LocalOrigin(origin)) {
        if (reportOn) reportOn->RefuseEdit();
        else if (model_.hooks) model_.hooks->onDeviceError(kErrorLocked);
    }
    return true;
}

const char* EditGateway::RuleRefusal(const ModuleControl& c, int value) const {
    const EditRule* rule = RuleOf(c);
    return rule && rule->refuse ? rule->refuse(model_, value) : nullptr;
}

EditResult EditGateway::Set(ModuleControl& c, int value, EditOrigin origin) { return Store(c, value, origin, false); }

EditResult EditGateway::SetShown(ModuleControl& c, int value, EditOrigin origin) {
    return Store(c, value, origin, true);
}

EditResult EditGateway::Toggle(ModuleControl& c, EditOrigin origin) {
    return Store(c, c.value == 0 ? 1 : 0, origin, false);
}

EditResult EditGateway::Store(ModuleControl& c, int value, EditOrigin origin, bool shown) {
    EditResult r;
    // A widget that shows the value the control has already changes nothing.
    if (shown && value == c.value) return r;
    // Whatever refuses the edit, a widget shows the model's value again.
    auto refused = [&](EditOutcome outcome, const char* reason = nullptr) {
        if (shown) c.Notify(REASON_REFRESH);
        r.outcome = outcome;
        r.reason = reason;
        return r;
    };
    if (LockRefuses(origin, &c)) return refused(EditOutcome::Locked);
    if (!c.IsEditable()) {
        if (!shown) c.RefuseEdit();
        return refused(EditOutcome::NotEditable);
    }
    const int target = c.Clamp(value);
    if (target == c.value) {
        // Past the end of the range: the widget shows the model's value again.
        if (shown) c.Notify(REASON_REFRESH);
        return r;
    }
    const EditRule* rule = RuleOf(c);
    if (rule && rule->refuse)
        if (const char* why = rule->refuse(model_, target)) return refused(EditOutcome::Refused, why);
    model_.WatchUserEdit(c);
    c.value = target;
    c.Notify(shown ? REASON_FROM_VIEW : REASON_USER);
    lastOrigin_ = origin;
    if (rule && rule->after) r.outputsReset = rule->after(model_);
    Note(c, origin);
    r.outcome = EditOutcome::Applied;
    if (onEdited) onEdited();
    return r;
}

void EditGateway::Note(const ModuleControl& c, EditOrigin origin) {
    const int i = IndexOf(c.modix, c.mcix);
    if (i < 0) return;
    EditRecord& rec = records_[static_cast<size_t>(i)];
    rec.origin = origin;
    rec.value = c.value;
    rec.timeMs = Now();
    rec.message = 0;
    rec.fate = (c.flags & PEND_SEND) ? EditFate::Queued : EditFate::Local;
}

const EditRecord& EditGateway::Record(int modix, int mcix) const {
    static const EditRecord kNone{};
    const int i = IndexOf(modix, mcix);
    return i < 0 ? kNone : records_[static_cast<size_t>(i)];
}

const EditRecord& EditGateway::Record(const ModuleControl& c) const { return Record(c.modix, c.mcix); }

int EditGateway::Count(EditFate fate) const {
    int n = 0;
    for (const EditRecord& r : records_)
        if (r.fate == fate) ++n;
    return n;
}

uint32_t EditGateway::NoteSent(const ModuleControl& c, uint32_t message) {
    if (message == 0) message = ++messages_;
    const int i = IndexOf(c.modix, c.mcix);
    if (i < 0) return message;
    EditRecord& rec = records_[static_cast<size_t>(i)];
    if (rec.fate != EditFate::Queued) {
        // Set off by an edit (a stereo partner, a ring, a configuration's
        // resets) or queued again by the link: it goes with the last origin.
        rec.origin = lastOrigin_;
        rec.timeMs = Now();
    }
    rec.fate = EditFate::Sent;
    rec.value = c.value;
    rec.message = message;
    return message;
}

void EditGateway::NoteStatusRequested() { asked_ = messages_; }

void EditGateway::NoteAnswered() {
    for (size_t i = 0; i < records_.size(); ++i) {
        EditRecord& r = records_[i];
        if (r.fate == EditFate::Sent && r.message <= asked_) r.fate = EditFate::Answered;
    }
}

bool RefusesParameters(int reason, int operation) {
    if (reason == 0) return false;
    // Operation 3 is a parameter change; the preset operations (recall 0,
    // store 1, copy 2, delete 4, lock 5, format 100) concern no edit.
    constexpr int kOperationParameter = 3;
    if (operation == kOperationParameter) return true;
    const bool presetOperation = operation == 0 || operation == 1 || operation == 2 || operation == 4 ||
                                 operation == 5 || operation == 100;
    return !presetOperation && (reason == kErrorParameterLocked || reason == kErrorNoEqBands);
}

void EditGateway::NoteRefused(int reason, int operation) {
    std::vector<UnitRefusal> refused;
    size_t i = 0;
    for (const auto& m : model_.modules) {
        for (int mcix = 0; m && mcix < m->count; ++mcix, ++i) {
            EditRecord& r = records_[i];
            if (r.fate != EditFate::Sent || r.message > asked_) continue;
            r.fate = EditFate::Refused;
            ModuleControl& c = m->controls[mcix];
            refused.push_back({c.modix, c.mcix, r.origin, r.value, unit_[i], reason, operation});
            c.SetFromDevice(unit_[i]);
        }
    }
    if (onRefusedByUnit)
        for (const UnitRefusal& x : refused) onRefusedByUnit(x);
}

int EditGateway::NoteLinkLost() {
    int n = 0;
    for (EditRecord& r : records_)
        if (r.fate == EditFate::Sent) {
            r.fate = EditFate::Unknown;
            ++n;
        }
    return n;
}

void EditGateway::ForgetRecords() {
    for (EditRecord& r : records_) r = EditRecord{};
}

int EditGateway::UnitValue(const ModuleControl& c) const {
    const int i = IndexOf(c.modix, c.mcix);
    return i < 0 ? c.value : unit_[static_cast<size_t>(i)];
}

void EditGateway::NoteUnitHoldsAll() {
    ForgetRecords();
    size_t i = 0;
    for (const auto& m : model_.modules)
        for (int mcix = 0; m && mcix < m->count; ++mcix) unit_[i++] = m->controls[mcix].value;
}

void EditGateway::NoteUnitValue(const ModuleControl& c) {
    const int i = IndexOf(c.modix, c.mcix);
    if (i < 0) return;
    unit_[static_cast<size_t>(i)] = c.value;
    EditRecord& r = records_[static_cast<size_t>(i)];
    if (r.fate == EditFate::Sent && c.value != r.value) {
        // The report crossed the message on the line: the unit may have
        // turned the knob before the message arrived (it holds the edit) or
        // after. The edit stays on its way; the read-back settles it.
        return;
    }
    if (r.fate == EditFate::Queued || r.fate == EditFate::Sent || r.fate == EditFate::Answered ||
        r.fate == EditFate::Unknown)
        r.fate = c.value == r.value ? EditFate::Confirmed : EditFate::Overruled;
}

void EditGateway::NoteQueuedAgain(const ModuleControl& c) {
    const int i = IndexOf(c.modix, c.mcix);
    if (i < 0) return;
    EditRecord& r = records_[static_cast<size_t>(i)];
    if (r.fate == EditFate::Sent || r.fate == EditFate::Answered || r.fate == EditFate::Unknown) {
        r.fate = EditFate::Queued;
        r.value = c.value;
    }
}

}  // namespace qsr

// Record keeping of the edit history: pictures of the model and their
// differences, and setting a step's values back or again.

#include "model/edit_journal.h"

#include <algorithm>

#include "model/control_text.h"
#include "model/edit_gateway.h"

namespace qsr {

std::string EditStep::Name() const {
    if (!name.empty()) return name;
    int modix = firstModix, mcix = firstMcix;
    if (modix < 0 && !entries.empty()) {
        modix = entries.front().modix;
        mcix = entries.front().mcix;
    }
    if (modix < 0) return {};
    return ModuleName(modix) + " " + ControlName(modix, mcix);
}

bool EditStep::SameControls(const EditStep& other) const {
    if (entries.size() != other.entries.size()) return false;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].modix != other.entries[i].modix || entries[i].mcix != other.entries[i].mcix) return false;
    return true;
}

void EditStep::MergeLater(const EditStep& later) {
    for (const EditEntry& e : later.entries) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const EditEntry& x) { return x.modix == e.modix && x.mcix == e.mcix; });
        if (it != entries.end()) it->after = e.after;
        else entries.push_back(e);
    }
    // A control that went back to where it started is no longer part of it.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const EditEntry& x) { return x.before == x.after; }),
                  entries.end());
}

EditJournal::EditJournal(Model& model) : model_(model) { model_.editWatcher = this; }

EditJournal::~EditJournal() {
    if (model_.editWatcher == this) model_.editWatcher = nullptr;
}

bool EditJournal::Tracked(const ModuleControl& c) {
    // Selection marks and the EQ page's selected band say what is being
    // looked at, not how the unit sounds: choosing a band is no step.
    if (c.mcix == ctl::Select) return false;
    if (IsChannelModix(c.modix) && c.mcix == ctl::SelBand) return false;
    return (c.flags & CF_EDIT) && c.max != 0;
}

void EditJournal::ProcessWaiting() {
    if (!model_.HasChanges() || model_.processingDepth != 0) return;
    Model::EditedKept kept(model_);
    model_.ProcessChanges();
}

void EditJournal::TakePicture() {
    // Values from the unit still waiting for their consequences (partners,
    // rings) are worked out first, so those consequences are in the picture.
    ProcessWaiting();
    picture_.clear();
    for (auto& m : model_.modules)
        for (int i = 0; i < m->count; ++i) picture_.push_back(m->controls[i].value);
    pictured_ = true;
}

void EditJournal::CompareWithPicture() {
    if (!pictured_) return;
    size_t k = 0;
    for (auto& m : model_.modules)
        for (int i = 0; i < m->count; ++i, ++k) {
            const ModuleControl& c = m->controls[i];
            if (k >= picture_.size()) break;
            if (!Tracked(c) || c.value == picture_[k]) continue;
            auto it = std::find_if(pending_.entries.begin(), pending_.entries.end(),
                                   [&](const EditEntry& x) { return x.modix == c.modix && x.mcix == c.mcix; });
            if (it != pending_.entries.end()) it->after = c.value;
            else pending_.entries.push_back({c.modix, c.mcix, picture_[k], c.value});
        }
    // A control the step moved and then set back (over two pictures) is no
    // longer part of it.
    pending_.entries.erase(std::remove_if(pending_.entries.begin(), pending_.entries.end(),
                                          [](const EditEntry& x) { return x.before == x.after; }),
                           pending_.entries.end());
    picture_.clear();
    pictured_ = false;
}

void EditJournal::Begin(const std::string& name) {
    if (!open_) {
        pending_ = EditStep{};
        open_ = true;
    }
    if (!pictured_) TakePicture();
    if (!name.empty()) pending_.name = name;
}

void EditJournal::BeforeDeviceValue(ModuleControl& c) {
    (void)c;
    if (!open_ || !pictured_ || applying_ || model_.processingDepth != 0) return;
    // The step ends where the unit's change begins: the user's edits and
    // what they set off are worked out and compared now.
    ProcessWaiting();
    CompareWithPicture();
}

void EditJournal::BeforeUserEdit(ModuleControl& c) {
    if (applying_) return;
    const bool wasOpen = open_;
    Begin();
    if (pending_.firstModix < 0 && Tracked(c)) {
        pending_.firstModix = c.modix;
        pending_.firstMcix = c.mcix;
    }
    if (!wasOpen && onOpened) onOpened();
}

// The main window's tick redraws graphs and the edited mark when it finds
// changes; work done here must not hide them from it, so one refresh of a
// changed control stays queued.
static void LeaveChangeForTick(Model& model, const EditStep& step) {
    if (step.entries.empty()) return;
    if (ModuleControl* c = model.control(step.entries.front().modix, step.entries.front().mcix))
        c->Notify(REASON_REFRESH);
}

std::optional<EditStep> EditJournal::End() {
    if (!open_) return std::nullopt;
    // Without a picture the step was compared when a value from the unit
    // came in; what is waiting now is the unit's and stays for the tick.
    const bool processed = pictured_ && model_.HasChanges();
    if (processed) model_.ProcessChanges();
    CompareWithPicture();
    open_ = false;
    EditStep step = std::move(pending_);
    pending_ = EditStep{};
    if (step.entries.empty()) return std::nullopt;
    if (processed) LeaveChangeForTick(model_, step);
    return step;
}

void EditJournal::Discard() {
    open_ = false;
    pending_ = EditStep{};
    picture_.clear();
    pictured_ = false;
}

bool EditJournal::Apply(const EditStep& step, bool undo) {
    if (step.entries.empty()) return true;
    EditGateway& edits = model_.edits();
    const EditOrigin origin = undo ? EditOrigin::Undo : EditOrigin::Redo;
    if (edits.LockRefuses(origin, model_.control(step.entries.front().modix, step.entries.front().mcix)))
        return false;
    if (model_.HasChanges()) model_.ProcessChanges();
    applying_ = true;
    auto target = [undo](const EditEntry& e) { return undo ? e.before : e.after; };
    // The configuration and the link switches first: they reset and relink
    // the channels, which the other values then overwrite.
    static constexpr int kFirst[] = {setupctl::OpMode, setupctl::InStereoLink, setupctl::StereoLink,
                                     setupctl::XOLink, setupctl::DelayLink};
    for (int mcix : kFirst)
        for (const EditEntry& e : step.entries)
            if (e.modix == kSetupModix && e.mcix == mcix) edits.Set(*model_.control(e.modix, e.mcix), target(e), origin);
    model_.ProcessChanges();
    // Rings and links move neighbours along; a few rounds settle every
    // control on its value (normally the first one does).
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (const EditEntry& e : step.entries) {
            ModuleControl* c = model_.control(e.modix, e.mcix);
            if (c && c->value != target(e)) {
                edits.Set(*c, target(e), origin);
                moved = true;
            }
        }
        model_.ProcessChanges();
        if (!moved) break;
    }
    applying_ = false;
    LeaveChangeForTick(model_, step);
    return true;
}

}  // namespace qsr

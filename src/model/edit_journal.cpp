// Record keeping of the edit history: pictures of the model and their
// differences, and setting a step's values back or again.

#include "model/edit_journal.h"

#include <algorithm>

#include "model/control_text.h"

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

void EditJournal::TakePicture() {
    picture_.clear();
    for (auto& m : model_.modules)
        for (int i = 0; i < m->count; ++i) picture_.push_back(m->controls[i].value);
}

void EditJournal::Begin(const std::string& name) {
    if (!open_) {
        TakePicture();
        pending_ = EditStep{};
        open_ = true;
    }
    if (!name.empty()) pending_.name = name;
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
    const bool processed = model_.HasChanges();
    if (processed) model_.ProcessChanges();
    open_ = false;
    EditStep step = std::move(pending_);
    pending_ = EditStep{};
    size_t k = 0;
    for (auto& m : model_.modules)
        for (int i = 0; i < m->count; ++i, ++k) {
            const ModuleControl& c = m->controls[i];
            if (k >= picture_.size()) break;
            if (Tracked(c) && c.value != picture_[k]) step.entries.push_back({c.modix, c.mcix, picture_[k], c.value});
        }
    picture_.clear();
    if (step.entries.empty()) return std::nullopt;
    if (processed) LeaveChangeForTick(model_, step);
    return step;
}

void EditJournal::Discard() {
    open_ = false;
    pending_ = EditStep{};
    picture_.clear();
}

bool EditJournal::Apply(const EditStep& step, bool undo) {
    if (step.entries.empty()) return true;
    if (model_.DeviceLock != 0) {
        if (ModuleControl* c = model_.control(step.entries.front().modix, step.entries.front().mcix)) c->RefuseEdit();
        return false;
    }
    if (model_.HasChanges()) model_.ProcessChanges();
    applying_ = true;
    auto target = [undo](const EditEntry& e) { return undo ? e.before : e.after; };
    // The configuration and the link switches first: they reset and relink
    // the channels, which the other values then overwrite.
    static constexpr int kFirst[] = {setupctl::OpMode, setupctl::InStereoLink, setupctl::StereoLink,
                                     setupctl::XOLink, setupctl::DelayLink};
    for (int mcix : kFirst)
        for (const EditEntry& e : step.entries)
            if (e.modix == kSetupModix && e.mcix == mcix) {
                model_.control(e.modix, e.mcix)->SetValue(target(e), REASON_USER);
                if (mcix == setupctl::OpMode) {
                    model_.ProcessChanges();
                    model_.ApplyOutputMode();
                }
            }
    model_.ProcessChanges();
    // Rings and links move neighbours along; a few rounds settle every
    // control on its value (normally the first one does).
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (const EditEntry& e : step.entries) {
            ModuleControl* c = model_.control(e.modix, e.mcix);
            if (c && c->value != target(e)) {
                c->SetValue(target(e), REASON_USER);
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

// Modules, controls and the change/send machinery of the device model.

#include "model/model.h"

#include "model/edit_gateway.h"

namespace qsr {

// ---------------------------------------------------------------------------
// Control operations
// ---------------------------------------------------------------------------

void ModuleControl::SetValue(int v, uint32_t reasons) {
    // A refused edit keeps the value. RefuseEdit reports an error only while the device lock word
    // is non-zero, so a non-editable control on an unlocked device drops the edit without any
    // report.
    if (!(flags & CF_EDIT)) {
        RefuseEdit();
        return;
    }
    v = Clamp(v);
    if (v != value) {
        // Only the exact REASON_USER combination reaches the edit watcher, so REASON_MODEL changes
        // get no "before" picture. WatchUserEdit itself stays quiet while processingDepth is above
        // zero.
        if (reasons == REASON_USER) model().WatchUserEdit(*this);
        value = v;
        Notify(reasons);
    }
}

void ModuleControl::SetFromView(int v) {
    // The widget echoing the model's own value back returns here before any lock or edit check.
    if (v == value) return;
    Model& m = model();
    // The lock is checked before editability, so even an editable control reports error 12 on a
    // locked device. REASON_REFRESH puts the control on the change list with only the view bit,
    // which redraws the widget at the model value.
    if (m.DeviceLock != 0) {
        RefuseEdit();
        Notify(REASON_REFRESH);
        return;
    }
    if (!(flags & CF_EDIT)) {
        Notify(REASON_REFRESH);
        return;
    }
    const int c = Clamp(v);
    // Example: max 300, value already 300, widget sends 305. Clamp gives 300, which equals value,
    // so only the refresh is queued and the widget snaps back to 300.
    if (c == value) {
        // The widget went past the end of the range: show the model value again.
        Notify(REASON_REFRESH);
        return;
    }
    m.WatchUserEdit(*this);
    value = c;
    // REASON_FROM_VIEW is 0x2D00: send, ring, link and handler but no PEND_VIEW, so the widget is
    // not redrawn with what it already shows.
    Notify(REASON_FROM_VIEW);
}

void ModuleControl::SetFromLink(int v) {
    // Partners have identical ranges; the clamp only guards against a damaged value.
    value = Clamp(v);
    // There is no change check here, so the reasons are queued even when the value did not move.
    // REASON_FROM_LINK is 0x3900, which lacks PEND_LINK, so this partner never forwards the value
    // back.
    Notify(REASON_FROM_LINK);
}

void ModuleControl::Toggle() {
    if (!(flags & CF_EDIT)) {
        RefuseEdit();
        return;
    }
    model().WatchUserEdit(*this);
    // Both branches always produce a value different from the old one, so Notify runs every time.
    value = value == 0 ? 1 : 0;
    Notify(REASON_USER);
}

// Work is done immediately and neither list nor any pending bit is touched, so nothing is sent.
// CF_EDIT is not checked, and a stored control marks the settings edited directly.
void ModuleControl::SetQuiet(int v, uint32_t work) {
    v = Clamp(v);
    if (v == value) return;
    if (flags & CF_STORE) model().editedFlag_ = true;
    value = v;
    // The value is stored first, so the handler, the view and the ring all see the new value.
    if ((work & PEND_HANDLER) && handler) (module->*handler)(mcix, value);
    if ((work & PEND_VIEW) && view) view->Update(value);
    // The delta is measured from this control's own ringBase. Example: base 150 and new value 160
    // give delta 10, so every other member goes to its own base plus 10.
    if ((work & PEND_RING) && (flags & CF_RING)) PropagateRing(ringNext, *this, value - ringBase);
    if (work & PEND_LINK) {
        // Partners go through SetFromLink, which queues their consequences, so those run only at
        // the next ProcessChanges.
        if (partner1) partner1->SetFromLink(value);
        if (partner2) partner2->SetFromLink(value);
        if (partner3) partner3->SetFromLink(value);
    }
}

void ModuleControl::ResetToDefault() {
    // CF_KEEP controls, such as Select (control 1), survive ResetAll and ApplyOutputMode-style
    // resets.
    if (flags & CF_KEEP) return;
    if (value != defaultValue) {
        value = defaultValue;
        Notify(REASON_MODEL);
    }
}

void ModuleControl::RefuseEdit() {
    Model& m = model();
    if (m.DeviceLock != 0 && m.hooks) m.hooks->onDeviceError(kErrorLocked);
}

void ModuleControl::Notify(uint32_t reasons) {
    Model& m = model();
    // The four change bits mark membership of the change list; a control joins
    // it once however many reasons pile up.
    if ((reasons & PEND_CHANGE_MASK) && !(flags & PEND_CHANGE_MASK)) m.AppendChange(*this);
    if (reasons & PEND_SEND) {
        if (!(flags & PEND_SEND)) {
            // Joining the send list needs the linked or queue link bit, CF_EDIT, CF_SEND and a
            // non-zero max. Otherwise PEND_SEND is stripped from the reasons, so the flags never
            // claim a place on the list.
            if ((m.linkState_ & (LINK_LINKED | LINK_QUEUE)) && (flags & CF_EDIT) && (flags & CF_SEND) &&
                max != 0)
                m.AppendSend(*this);
            else
                reasons &= ~static_cast<uint32_t>(PEND_SEND);
        }
        // An edit of a stored control marks the settings edited, also when the
        // control is still waiting on the send list from before a store.
        if (flags & CF_STORE) m.editedFlag_ = true;
    }
    // A change that is sent is no longer the unit's own value.
    if (reasons & PEND_SEND) flags &= ~static_cast<uint32_t>(PEND_FROM_UNIT);
    // Only pending bits are merged. PEND_FROM_UNIT is outside PEND_ALL and is set only by
    // SetFromDevice.
    flags |= reasons & PEND_ALL;
}

void ModuleControl::SetFromDevice(int v) {
    // Values for controls that are not sent are ignored completely, including the Unqueue below.
    if (!(flags & CF_EDIT) || !(flags & CF_SEND)) return;
    v = Clamp(v);
    Model& m = model();
    // The unit holds this value: whatever waited to go to it goes no more.
    m.Unqueue(*this);
    if (v != value) {
        if (m.editWatcher) m.editWatcher->BeforeDeviceValue(*this);
        value = v;
        // REASON_DEVICE is 0x1D00: view, ring, link and handler but no send, so the value is never
        // echoed to the unit.
        Notify(REASON_DEVICE);
        // Set after Notify to mark the queued change as the unit's. ProcessChanges then skips ring
        // and partner propagation for it and clears the bit afterwards.
        flags |= PEND_FROM_UNIT;
    }
    // Whatever the editor held, this is the unit's value now.
    m.edits().NoteUnitValue(*this);
}

// Step values are stored as 16-bit words; the largest defined range, Delay, tops out at 4000.
void ModuleControl::WriteTo(WordWriter& out) const { out.Put(static_cast<uint16_t>(value)); }

void ModuleControl::ReadFrom(WordReader& in) {
    // previous is overwritten even when no word is left or the control is not editable.
    previous = value;
    uint16_t w = 0;
    // A short image stops each remaining control here with its value unchanged, since the reader
    // stays exhausted.
    if (!in.Take(w)) return;
    // The word is consumed before the editability check, so later controls stay aligned with the
    // image.
    if (!(flags & CF_EDIT)) return;
    // Example: word 65535 for a 301-step gain clamps to 300.
    const int v = Clamp(w);
    if (v != value) {
        value = v;
        // REASON_SNAPSHOT is 0x1100: view and handler only, with no link, ring or send.
        Notify(REASON_SNAPSHOT);
    }
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

void RingJoin(ModuleControl& a, ModuleControl& b) {
    a.ringNext = &b;
    // The base is the value at join time, so ring moves are offsets from where each member stood
    // then.
    a.ringBase = a.value;
    a.flags |= CF_RING;
}

// Each member points at the other, so a walk starting after either one stops when it comes back to
// it.
void RingPair(ModuleControl& a, ModuleControl& b) {
    RingJoin(a, b);
    RingJoin(b, a);
}

void RingLeave(ModuleControl& a) {
    a.ringNext = nullptr;
    a.ringBase = 0;
    // Clearing CF_RING stops ProcessChanges and SetQuiet from propagating out of a.
    a.flags &= ~static_cast<uint32_t>(CF_RING);
}

void PropagateRing(ModuleControl* member, ModuleControl& origin, int delta) {
    // A ring never holds more members than there are outputs; the bound only
    // protects against a chain that does not lead back to its origin.
    int guard = 64;
    // The walk ends on a null link, on reaching origin, or after 64 steps. Members that are not
    // editable are passed over but still walked through.
    for (ModuleControl* m = member; m && m != &origin && guard > 0; m = m->ringNext, --guard) {
        if (!(m->flags & CF_EDIT)) continue;
        // Example: base 100 and delta -120 give -20, which clamps to 0.
        const int v = m->Clamp(m->ringBase + delta);
        if (v != m->value) {
            m->value = v;
            // REASON_MODEL queues the member's handler, view, ring step and send for the next
            // ProcessChanges.
            m->Notify(REASON_MODEL);
        }
    }
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------

Module::Module(Model& model, int modix_, int index_, ModuleKind kind_, int count_)
    : modix(modix_), index(index_), kind(kind_), count(count_),
      controls(std::make_unique<ModuleControl[]>(count_)), model_(&model) {
    // Back pointers are set before definitions. Any index that Define never touches keeps max 0
    // and flags 0, so it is neither editable nor sent.
    for (int i = 0; i < count; ++i) {
        ModuleControl& c = controls[i];
        c.modix = modix;
        c.mcix = i;
        c.module = this;
    }
    DefineControls();
    storedCount = 0;
    for (int i = 0; i < count; ++i)
        if (controls[i].flags & CF_STORE) ++storedCount;
}

void Module::Define(int mcix, int steps, int initial, uint32_t kindFlags, ControlHandler h) {
    ModuleControl& c = controls[mcix];
    // Example: 301 steps give the range 0..300, with 150 in the middle.
    c.max = steps - 1;
    c.value = initial;
    c.previous = initial;
    c.initial = initial;
    c.defaultValue = initial;
    // Only the low byte of kindFlags is kept, and every defined control becomes editable. Example:
    // 21 is STORE, KEEP and HANDLER, and CF_SEND is added because of STORE.
    c.flags = (kindFlags & 0xFF) | CF_EDIT;
    if (c.flags & CF_STORE) c.flags |= CF_SEND;
    c.handler = h;
}

void Module::DefineControls() {
    // Select flags are HANDLER, NOLINK and KEEP. It is not stored and so not sent.
    Define(ctl::Select, 4, 0, CF_HANDLER | CF_NOLINK | CF_KEEP, &Module::OnSelection);

    if (kind == KindSetup) {
        using namespace setupctl;
        Define(Summer, 7, 0, 21);
        Define(ABSource, 2, 0, 21);
        Define(Switch4, 2, 0, 21);
        Define(OpMode, 4, 1, 21);
        Define(StereoLink, 2, 0, 21, &Module::OnStereoLink);
        Define(InStereoLink, 4, 1, 20, &Module::OnInStereoLink);
        Define(DelayLink, 2, 0, 16, &Module::OnDelayLink);
        Define(XOLink, 2, 1, 17, &Module::OnXOLink);
        Define(TempCorr, 2, 0, 21);
        Define(Temp, 71, 40, 20);
        // Flags 5 (KEEP|HANDLER) and 4 (KEEP) make setup controls 12..19 and 25 neither stored nor
        // sent.
        Define(12, 2, 0, 5);
        Define(13, 2, 1, 5);
        Define(14, 2, 1, 5);
        Define(15, 2, 0, 5);
        Define(16, 2, 0, 4);
        Define(17, 2, 0, 4);
        Define(18, 10, 5, 4);
        Define(19, 16, 0, 4);
        Define(DelayUnit, 2, 0, 12);
        Define(MuteOuts, 2, 0, 12);
        Define(SumAGain, 301, 150, 18);
        Define(SumBGain, 301, 150, 18);
        Define(SumCGain, 301, 150, 18);
        Define(25, 3, 0, 4);
        return;
    }
    // Only setup, input and output get more than Select, so the spare module's other control stays
    // undefined.
    if (kind != KindInput && kind != KindOutput) return;

    using namespace ctl;
    Define(Gain, 301, 150, 16);
    // 27 is STORE, SEND, NOLINK and HANDLER. Outputs add KEEP (31), so output mutes survive
    // resets.
    Define(Mute, 2, 0, kind == KindInput ? 27 : 31);
    Define(EqOn, 2, 0, 16);
    Define(LastBand, 9, 0, 16);
    Define(SelBand, 9, 0, 16, &Module::OnBandSelect);
    Define(Attack, 110, 83, 16);
    Define(Release, 252, 151, 16);
    Define(ctl::Ratio, 16, 5, 16);
    Define(DynThres, 601, 600, 16);
    Define(DynEqOn, 2, 0, 16);
    Define(DynFreq, 321, 180, 16);
    Define(DynQ, 41, 20, 16);
    Define(DynGain, 301, 150, 16);
    Define(DynKind, 3, 1, 16);
    Define(DynEqdB, 2, 1, 16);
    // These fill controls 19..63, five per band.
    for (int k = 0; k < BandCount; ++k) {
        Define(BandFreq(k), 321, 180, 16);
        Define(BandQ(k), 41, 20, 16);
        Define(BandGain(k), 301, 150, 16);
        Define(BandKind(k), 3, 1, 16);
        Define(BandSlope(k), 2, 1, 16);
    }
    if (kind == KindInput) {
        Define(DelayOn, 2, 0, 16);
        Define(Delay, 4001, 0, 16);
        return;
    }
    Define(DelayOn, 2, 0, 16);
    // 18 is STORE|NOLINK, so an output's long delay is not copied to its stereo partners, unlike
    // the input delay.
    Define(Delay, 4001, 0, 18);
    Define(ctl::BandName, 28, 0, 22);
    Define(Source, 4, 0, 22);
    Define(HPType, 11, 6, 16);
    Define(HPFreq, 321, 180, 20);
    Define(LPType, 11, 6, 20);
    Define(LPFreq, 321, 180, 20);
    Define(LimOn, 2, 0, 16);
    Define(LimThres, 241, 240, 16);
    Define(LimRelease, 252, 141, 16);
    Define(Polarity, 2, 0, 16);
    Define(Phase, 37, 0, 16);
    Define(ShortDelay, 2001, 0, 16);
}

void Module::ResetAll() {
    for (int i = 0; i < count; ++i) controls[i].ResetToDefault();
}

void Module::WriteStored(WordWriter& out) const {
    for (int i = 0; i < count; ++i)
        if (controls[i].flags & CF_STORE) controls[i].WriteTo(out);
}

void Module::ReadStored(WordReader& in) {
    for (int i = 0; i < count; ++i)
        if (controls[i].flags & CF_STORE) controls[i].ReadFrom(in);
}

// ---------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------

Model::Model() {
    CreateModules();
    edits_ = std::make_unique<EditGateway>(*this);
}

Model::~Model() { DestroyModules(); }

ModuleControl* Model::control(int modix, int mcix) {
    Module* m = module(modix);
    return m ? m->find(mcix) : nullptr;
}

const ModuleControl* Model::control(int modix, int mcix) const {
    const Module* m = module(modix);
    return m ? m->find(mcix) : nullptr;
}

void Model::CreateModules() {
    // Old modules are dropped first, together with list heads that point into their controls.
    DestroyModules();
    modules[kSetupModix] = std::make_unique<Module>(*this, kSetupModix, 0, KindSetup, kSetupControlCount);
    for (int i = 0; i < kInputCount; ++i)
        modules[kInputAModix + i] =
            std::make_unique<Module>(*this, kInputAModix + i, i, KindInput, kInputControlCount);
    for (int i = 0; i < kOutputCount; ++i)
        modules[kFirstOutputModix + i] =
            std::make_unique<Module>(*this, kFirstOutputModix + i, i, KindOutput, kOutputControlCount);
    modules[kSpareModix] = std::make_unique<Module>(*this, kSpareModix, 6, KindSpare, kSpareControlCount);

    // Taken from OpMode's definition value, which is 1.
    OutputMode = setup().value(setupctl::OpMode);
    SelectedModule = kInputAModix;
    // The selected module shows its mark from the start.
    RestoreSelectionMarks();
    // The stereo-link switches start with values of their own (inputs A+B):
    // the modules are linked as those switches say, so that what the setup
    // page shows is what the model does.
    BuildStereoLinksFromSwitches();
}

void Model::DestroyModules() {
    // The lists are intrusive through the controls, so their heads must not outlive the modules
    // being reset.
    changeHead = changeTail = nullptr;
    sendHead = sendTail = nullptr;
    for (auto& m : modules) m.reset();
}

void Model::ResetAllModules() {
    for (auto& m : modules)
        if (m) m->ResetAll();
}

void Model::MuteAllOutputs() {
    // SetValue with REASON_USER reports each mute to the edit watcher and queues it for sending
    // when linked.
    for (int i = 0; i < kOutputCount; ++i) output(i).control(ctl::Mute).SetValue(1, REASON_USER);
}

int Model::StoredCount() const {
    int n = 0;
    for (const auto& m : modules)
        if (m) n += m->storedCount;
    return n;
}

void Model::AppendChange(ModuleControl& c) {
    c.nextChanged = nullptr;
    // Appends at the tail, so the list is first in, first out. Notify's pending-bit check keeps a
    // control from being appended twice.
    if (changeTail) changeTail->nextChanged = &c;
    else changeHead = &c;
    changeTail = &c;
}

void Model::AppendSend(ModuleControl& c) {
    c.nextToSend = nullptr;
    if (sendTail) sendTail->nextToSend = &c;
    else sendHead = &c;
    sendTail = &c;
}

void Model::ProcessChanges() {
    ++processingDepth;
    // Controls queued by handlers join the tail and are handled in this same call.
    while (ModuleControl* c = changeHead) {
        changeHead = c->nextChanged;
        if (!changeHead) changeTail = nullptr;
        // The link is cleared before the handler runs, so a re-append from inside it starts clean.
        c->nextChanged = nullptr;
        // The control's pending bits stay set while it is worked on, so a
        // handler that changes the control again does not queue it twice; the
        // steps below read the flags afresh and see such late reasons.
        if ((c->flags & PEND_HANDLER) && c->handler) (c->module->*(c->handler))(c->mcix, c->value);
        if ((c->flags & PEND_VIEW) && c->view) c->view->Update(c->value);
        // The unit's own value stays where the unit put it: partners and
        // ring members hold what the unit holds (and reports) for them.
        const bool fromUnit = (c->flags & PEND_FROM_UNIT) != 0;
        // While settlingImage is set, partner copies do not move ring neighbours.
        if ((c->flags & PEND_RING) && (c->flags & CF_RING) && !settlingImage && !fromUnit)
            PropagateRing(c->ringNext, *c, c->value - c->ringBase);
        if ((c->flags & PEND_LINK) && c->partner1 && !fromUnit) {
            c->partner1->SetFromLink(c->value);
            if (c->partner2) c->partner2->SetFromLink(c->value);
            if (c->partner3) c->partner3->SetFromLink(c->value);
        }
        // PEND_SEND survives, because send list membership is separate from the change list.
        c->flags &= ~static_cast<uint32_t>(PEND_CHANGE_MASK | PEND_FROM_UNIT);
    }
    --processingDepth;
}

void Model::SettleLoadedImage() {
    settlingImage = true;
    ProcessChanges();
    settlingImage = false;
    for (auto& m : modules)
        for (int i = 0; i < m->count; ++i) {
            ModuleControl& c = m->controls[i];
            // Rings are rebased after settling, so later moves are measured from the loaded
            // values.
            if (c.flags & CF_RING) c.ringBase = c.value;
        }
}

int Model::ChangeCount() const {
    int n = 0;
    for (const ModuleControl* c = changeHead; c; c = c->nextChanged) ++n;
    return n;
}

ModuleControl* Model::TakeSend() {
    ModuleControl* c = sendHead;
    if (!c) return nullptr;
    sendHead = c->nextToSend;
    if (!sendHead) sendTail = nullptr;
    c->nextToSend = nullptr;
    // Clearing the bit lets a later Notify append the control again.
    c->flags &= ~static_cast<uint32_t>(PEND_SEND);
    return c;
}

void Model::Unqueue(ModuleControl& c) {
    if (!(c.flags & PEND_SEND)) return;
    ModuleControl* before = nullptr;
    for (ModuleControl* p = sendHead; p; before = p, p = p->nextToSend) {
        if (p != &c) continue;
        (before ? before->nextToSend : sendHead) = p->nextToSend;
        if (sendTail == p) sendTail = before;
        p->nextToSend = nullptr;
        break;
    }
    // The bit is cleared even if the control was not found on the list.
    c.flags &= ~static_cast<uint32_t>(PEND_SEND);
}

void Model::DiscardSends() {
    while (TakeSend()) {
    }
}

void Model::QueueSend(ModuleControl& c, MarkEdited mark) {
    const int32_t state = linkState_;
    const bool edited = editedFlag_;
    // LINK_QUEUE is set only for the Notify call, so an unlinked model still admits c. CF_EDIT,
    // CF_SEND and a non-zero max are still required. No change-list bit is queued.
    linkState_ |= LINK_QUEUE;
    c.Notify(PEND_SEND);
    linkState_ = state;
    // Notify marks stored controls edited. MarkEdited::No undoes that by restoring the saved flag.
    if (mark == MarkEdited::No) editedFlag_ = edited;
}

int Model::SendCount() const {
    int n = 0;
    for (const ModuleControl* c = sendHead; c; c = c->nextToSend) ++n;
    return n;
}

void Model::NotifySelectionChanged() {
    // Without hooks, a selection change has no effect on the GUI.
    if (hooks) hooks->onSelectionChanged();
}

}  // namespace qsr

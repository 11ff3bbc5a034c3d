// What ties modules together: stereo links, crossover and delay rings, the
// output configurations, the selection marks, EQ band bookkeeping and the
// processing estimate.

#include "model/model.h"

namespace qsr {

namespace {

// Second-order sections per filter type ("Off", "But 6", ... "L-R 48").
constexpr int kFilterSections[11] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4};

int FilterSections(int type) { return type >= 0 && type < 11 ? kFilterSections[type] : 0; }

// Cost of a chain of n filter stages: 1.8 for the first, 0.7 for each further one.
double StageLoad(int n) { return n <= 0 ? 0.0 : 1.8 + 0.7 * (n - 1); }

// One output's settings in an output configuration.
struct OutputSetup {
    int bandName, source, lpType, hpFreq, lpFreq;
};

constexpr int A = 0, B = 1, C = 2;

constexpr OutputSetup kOutputSetups[4][6] = {
    // 0: Mono
    {{1, A, 6, 0, 64}, {2, A, 6, 64, 114}, {3, A, 6, 114, 166},
     {4, A, 6, 166, 216}, {5, A, 6, 216, 264}, {6, A, 0, 264, 319}},
    // 1: LMH LMH
    {{9, A, 6, 0, 124}, {11, A, 6, 124, 232}, {13, A, 0, 232, 319},
     {16, B, 6, 0, 124}, {18, B, 6, 124, 232}, {20, B, 0, 232, 319}},
    // 2: LL MM HH
    {{9, A, 6, 0, 124}, {16, B, 6, 0, 124}, {11, A, 6, 124, 232},
     {18, B, 6, 124, 232}, {13, A, 0, 232, 319}, {20, B, 0, 232, 319}},
    // 3: LH LH LH
    {{9, A, 6, 0, 180}, {13, A, 0, 180, 319}, {23, B, 6, 0, 180},
     {27, B, 0, 180, 319}, {16, C, 6, 0, 180}, {20, C, 0, 180, 319}},
};

// Crossover rings: (i, j) ties output j's high-pass to output i's low-pass
// frequency (outputs numbered 1..6; 0 ends a list).
struct Pair {
    int i, j;
};
constexpr Pair kXOPairs[4][6] = {
    {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {0, 0}},
    {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {0, 0}, {0, 0}},
    {{1, 3}, {3, 5}, {2, 4}, {4, 6}, {0, 0}, {0, 0}},
    {{1, 2}, {3, 4}, {5, 6}, {0, 0}, {0, 0}, {0, 0}},
};

// Delay rings: cycles of outputs (1..6), each `len` long, laid out one after another.
struct Cycles {
    int len;
    int outputs[6];
};
constexpr Cycles kDelayCycles[4] = {
    {6, {1, 2, 3, 4, 5, 6}},
    {3, {1, 2, 3, 4, 5, 6}},
    {3, {1, 3, 5, 2, 4, 6}},
    {2, {1, 2, 3, 4, 5, 6}},
};

void SetMark(Module& m, int mark) {
    m.control(ctl::Select).SetQuiet(mark, 0);
    m.selection = mark;
}

// Calls f for every stereo partner of m.
template <typename F>
void ForPartners(Model& model, const Module& m, F f) {
    for (int p : {m.linkA, m.linkB, m.linkC})
        if (Module* pm = model.module(p)) f(*pm);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stereo links
// ---------------------------------------------------------------------------

void Module::LinkWith(Module* p1, Module* p2, Module* p3) {
    Module* parts[3] = {p1, p2, p3};
    int n = 0;
    for (Module* p : parts)
        if (p && p != this && p->kind == kind && p->count == count) parts[n++] = p;
    for (int k = n; k < 3; ++k) parts[k] = nullptr;
    if (n == 0) return;

    linkA = parts[0]->modix;
    linkB = parts[1] ? parts[1]->modix : -1;
    linkC = parts[2] ? parts[2]->modix : -1;
    for (int k = 0; k < n; ++k) {
        Module* p = parts[k];
        int others[2] = {-1, -1};
        int o = 0;
        for (int q = 0; q < n; ++q)
            if (q != k) others[o++] = parts[q]->modix;
        p->linkA = modix;
        p->linkB = others[0];
        p->linkC = others[1];
    }

    for (int i = 0; i < count; ++i) {
        ModuleControl& mc = controls[i];
        if (mc.flags & CF_NOLINK) continue;
        ModuleControl* pc[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < n; ++k) pc[k] = &parts[k]->controls[i];
        mc.partner1 = pc[0];
        mc.partner2 = pc[1];
        mc.partner3 = pc[2];
        for (int k = 0; k < n; ++k) {
            ModuleControl* others[2] = {nullptr, nullptr};
            int o = 0;
            for (int q = 0; q < n; ++q)
                if (q != k) others[o++] = pc[q];
            pc[k]->partner1 = &mc;
            pc[k]->partner2 = others[0];
            pc[k]->partner3 = others[1];
        }
        for (int k = 0; k < n; ++k) pc[k]->SetFromLink(mc.value);
    }
}

void Module::Unlink() {
    for (int i = 0; i < count; ++i) {
        ModuleControl& c = controls[i];
        c.partner1 = c.partner2 = c.partner3 = nullptr;
    }
    linkA = linkB = linkC = -1;
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

void Model::ClearSelectionMarks() {
    if (!IsChannelModix(SelectedModule)) return;
    Module& sel = *modules[SelectedModule];
    SetMark(sel, 0);
    ForPartners(*this, sel, [](Module& p) { SetMark(p, 0); });
    NotifySelectionChanged();
}

void Model::RestoreSelectionMarks() {
    if (!IsChannelModix(SelectedModule)) return;
    Module& sel = *modules[SelectedModule];
    SetMark(sel, 1);
    ForPartners(*this, sel, [](Module& p) { SetMark(p, 3); });
    NotifySelectionChanged();
}

void Module::OnSelection(int, int v) {
    if (!IsChannelModix(modix) || v == selection) return;
    Model& m = model();
    if (v != 0) {
        if (!IsPartner(m.SelectedModule)) m.ClearSelectionMarks();
        m.SelectedModule = modix;
        m.RestoreSelectionMarks();
        return;
    }
    if (modix == m.SelectedModule || IsPartner(m.SelectedModule)) {
        // The selected module (or one linked to it) cannot be deselected by
        // itself: its marks come back.
        m.RestoreSelectionMarks();
        return;
    }
    SetMark(*this, 0);
    ForPartners(m, *this, [](Module& p) { SetMark(p, 0); });
    m.NotifySelectionChanged();
}

// ---------------------------------------------------------------------------
// Link switches of the setup module
// ---------------------------------------------------------------------------

void Module::OnInStereoLink(int, int v) {
    Model& m = model();
    m.ClearSelectionMarks();
    for (int i = 0; i < kInputCount; ++i) m.input(i).Unlink();
    Module& a = m.input(0);
    switch (v) {
    case 1: a.LinkWith(&m.input(1)); break;
    case 2: a.LinkWith(&m.input(1), &m.input(2)); break;
    case 3: a.LinkWith(&m.input(1), &m.input(2), &m.input(3)); break;
    default: break;
    }
    m.RestoreSelectionMarks();
}

void Module::OnStereoLink(int, int v) {
    Model& m = model();
    m.ClearSelectionMarks();
    for (int i = 0; i < kOutputCount; ++i) m.output(i).Unlink();
    if (v == 1) {
        auto out = [&m](int n) -> Module& { return m.output(n - 1); };
        switch (m.OutputMode) {
        case 1:
            out(1).LinkWith(&out(4));
            out(2).LinkWith(&out(5));
            out(3).LinkWith(&out(6));
            break;
        case 2:
            out(1).LinkWith(&out(2));
            out(3).LinkWith(&out(4));
            out(5).LinkWith(&out(6));
            break;
        case 3:
            out(1).LinkWith(&out(3), &out(5));
            out(2).LinkWith(&out(4), &out(6));
            break;
        default: break;
        }
    }
    m.RestoreSelectionMarks();
}

void Module::OnXOLink(int, int v) {
    Model& m = model();
    for (int i = 0; i < kOutputCount; ++i) {
        RingLeave(m.output(i).control(ctl::HPFreq));
        RingLeave(m.output(i).control(ctl::LPFreq));
    }
    if (!v || m.OutputMode < 0 || m.OutputMode > 3) return;
    for (const Pair& p : kXOPairs[m.OutputMode]) {
        if (p.i == 0) break;
        RingPair(m.output(p.j - 1).control(ctl::HPFreq), m.output(p.i - 1).control(ctl::LPFreq));
    }
}

void Module::OnDelayLink(int, int v) {
    Model& m = model();
    for (int i = 0; i < kOutputCount; ++i) RingLeave(m.output(i).control(ctl::Delay));
    if (!v || m.OutputMode < 0 || m.OutputMode > 3) return;
    const Cycles& cy = kDelayCycles[m.OutputMode];
    for (int start = 0; start < 6; start += cy.len)
        for (int k = 0; k < cy.len; ++k) {
            int from = cy.outputs[start + k];
            int to = cy.outputs[start + (k + 1) % cy.len];
            RingJoin(m.output(from - 1).control(ctl::Delay), m.output(to - 1).control(ctl::Delay));
        }
}

void Model::BuildStereoLinksFromSwitches() {
    const bool edited = editedFlag_;
    Module& s = setup();
    s.OnInStereoLink(setupctl::InStereoLink, s.value(setupctl::InStereoLink));
    s.OnStereoLink(setupctl::StereoLink, s.value(setupctl::StereoLink));
    // The crossover and delay switches start ticked or not as their boxes
    // show: their rings are built now, not first by a configuration change.
    s.OnXOLink(setupctl::XOLink, s.value(setupctl::XOLink));
    s.OnDelayLink(setupctl::DelayLink, s.value(setupctl::DelayLink));
    // The partners already hold their master's values: nothing is left to
    // show or send, and nothing was edited.
    ProcessChanges();
    editedFlag_ = edited;
}

// ---------------------------------------------------------------------------
// Output configuration
// ---------------------------------------------------------------------------

void Model::ApplyOutputMode() {
    // Whoever changed the mode (the user, a file, the device) is the origin
    // of what follows; the resets are not user edits of their own.
    ++processingDepth;
    Module& s = setup();
    ClearSelectionMarks();

    for (int i = 0; i < kOutputCount; ++i) output(i).control(ctl::Mute).SetValue(1, REASON_USER);
    ResetAllModules();

    s.control(setupctl::InStereoLink).SetValue(0, REASON_USER);
    for (int i = 0; i < kInputCount; ++i) input(i).Unlink();
    s.control(setupctl::StereoLink).SetValue(0, REASON_USER);
    for (int i = 0; i < kOutputCount; ++i) output(i).Unlink();
    s.control(setupctl::XOLink).SetValue(0, REASON_USER);
    s.control(setupctl::DelayLink).SetValue(0, REASON_USER);
    for (int i = 0; i < kOutputCount; ++i) {
        RingLeave(output(i).control(ctl::HPFreq));
        RingLeave(output(i).control(ctl::LPFreq));
        RingLeave(output(i).control(ctl::Delay));
    }

    // The mode may have been stored straight from an image or the device:
    // keep it to the four known configurations.
    ModuleControl& op = s.control(setupctl::OpMode);
    op.value = op.Clamp(op.value);
    OutputMode = op.value;
    // The mode may also have arrived without a notification (from the
    // device): let its widget show it.
    op.Notify(REASON_REFRESH);
    for (int i = 0; i < kOutputCount; ++i) {
        const OutputSetup& cfg = kOutputSetups[OutputMode][i];
        Module& o = output(i);
        o.control(ctl::BandName).SetValue(cfg.bandName, REASON_MODEL);
        o.control(ctl::Source).SetValue(cfg.source, REASON_MODEL);
        o.control(ctl::LPType).SetValue(cfg.lpType, REASON_MODEL);
        o.control(ctl::HPFreq).SetValue(cfg.hpFreq, REASON_MODEL);
        o.control(ctl::LPFreq).SetValue(cfg.lpFreq, REASON_MODEL);
    }

    if (OutputMode == 1 || OutputMode == 2) s.control(setupctl::InStereoLink).SetValue(1, REASON_USER);
    else if (OutputMode == 3) s.control(setupctl::InStereoLink).SetValue(2, REASON_USER);
    if (OutputMode != 0) s.control(setupctl::StereoLink).SetValue(1, REASON_USER);
    s.control(setupctl::XOLink).SetValue(1, REASON_USER);

    RestoreSelectionMarks();
    --processingDepth;
}

// ---------------------------------------------------------------------------
// EQ bands
// ---------------------------------------------------------------------------

void Module::OnBandSelect(int, int s) {
    if (kind != KindInput && kind != KindOutput) return;
    ModuleControl& lastCtl = control(ctl::LastBand);
    int last = lastCtl.value;
    int u = last;
    while (u >= 0 && value(ctl::BandGain(u)) == ctl::GainZero) --u;
    // Dropping flat bands is for a band chosen on the page or on the unit.
    // Settings being loaded (a file, a preset, the unit's own) keep the band
    // count they hold, so the editor shows what the unit has and a file reads
    // back as written.
    if (last > u + 1 && !model().settlingImage) {
        lastCtl.SetValue(u + 1, REASON_USER);
        last = lastCtl.value;
    }
    if (last < s) {
        if (u == last && last < ctl::BandCount - 1) {
            lastCtl.SetValue(last + 1, REASON_USER);
            last = lastCtl.value;
        }
        if (last != s) control(ctl::SelBand).SetValue(last, REASON_BAND_FOLLOW);
    }
}

void Module::DeleteBand(int b) {
    if (kind != KindInput && kind != KindOutput) return;
    const int last = value(ctl::LastBand);
    // Only bands in use can be deleted, and the only band is never removed.
    if (last <= 0 || b < 0 || b > last) return;
    for (int k = b + 1; k <= last; ++k) {
        control(ctl::BandFreq(k - 1)).SetValue(value(ctl::BandFreq(k)), REASON_USER);
        control(ctl::BandQ(k - 1)).SetValue(value(ctl::BandQ(k)), REASON_USER);
        control(ctl::BandGain(k - 1)).SetValue(value(ctl::BandGain(k)), REASON_USER);
        control(ctl::BandKind(k - 1)).SetValue(value(ctl::BandKind(k)), REASON_USER);
        control(ctl::BandSlope(k - 1)).SetValue(value(ctl::BandSlope(k)), REASON_USER);
    }
    // The band that falls out of use returns to 0 dB, also when it was the
    // deleted one itself, so it neither counts as processing nor comes back
    // with its old gain when a band is added again.
    control(ctl::BandGain(last)).SetValue(ctl::GainZero, REASON_USER);
    control(ctl::LastBand).SetValue(last - 1, REASON_USER);
    ModuleControl& sel = control(ctl::SelBand);
    if (sel.value != 0) sel.SetValue(sel.value - 1, REASON_USER);
}

// ---------------------------------------------------------------------------
// Processing estimate
// ---------------------------------------------------------------------------

bool Module::DynamicEqActive() const {
    if (kind != KindInput && kind != KindOutput) return false;
    return value(ctl::DynEqOn) != 0 && value(ctl::DynGain) != ctl::GainZero;
}

int Model::ActiveDynamicEqCount() const {
    int n = 0;
    for (int i = kInputAModix; i <= kLastOutputModix; ++i)
        if (modules[i] && modules[i]->DynamicEqActive()) ++n;
    return n;
}

double Module::ProcessingLoad() const {
    if (kind != KindInput && kind != KindOutput) return 0.0;
    double load = 0.0;
    if (value(ctl::EqOn) != 0) {
        int n = 0;
        for (int k = 0; k < ctl::BandCount; ++k)
            if (value(ctl::BandGain(k)) != ctl::GainZero) ++n;
        load += StageLoad(n);
    }
    if (DynamicEqActive()) load += model().ActiveDynamicEqCount() < 2 ? 11.6 : 1.75;
    if (kind == KindOutput)
        load += StageLoad(FilterSections(value(ctl::HPType)) + FilterSections(value(ctl::LPType)));
    return load;
}

double Model::TotalProcessingLoad() const {
    double total = 0.0;
    for (int i = kInputAModix; i <= kLastOutputModix; ++i)
        if (modules[i]) total += modules[i]->ProcessingLoad();
    return total;
}

}  // namespace qsr

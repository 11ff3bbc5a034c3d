/*
 * Builds and drives the tables that tie the editor's named widgets to model controls, with one
 * ScreenBindings list per screen, all owned by Screens. Each bound ControlBinding sets itself as
 * its control's view, so model changes reach it through Update and widget edits leave through
 * SetFromWidget into the model's edit gateway. Fixed bindings take their control in the
 * constructor and keep it, while bindings made with MODIX_SELECTED stay unbound until Rebind gives
 * them a module. Activate releases the following bindings of the previously active screen before
 * rebinding the new one. BuildScreens fills every table once and binds the Strips and Routing
 * screens.
 */
#include "model/screens.h"

#include <string>

#include "model/edit_gateway.h"

namespace qsr {

// ---------------------------------------------------------------------------
// ControlBinding
// ---------------------------------------------------------------------------

ControlBinding::ControlBinding(Screens& screens, ScreenBindings& scr, int modix_, int mcix_, UpdateKind kind_, std::string name_)
    : name(std::move(name_)), modix(modix_), mcix(mcix_), kind(kind_), screen(scr), screens_(screens) {
    // A following binding only marks itself here and gets a control on its first Rebind, so until
    // then control is null and SetFromWidget reports a message instead of editing.
    if (modix == MODIX_SELECTED) {
        flags |= BINDING_FOLLOWS;
        return;
    }
    BindFixed();
}

void ControlBinding::BindFixed() {
    // A fixed binding binds at once and for good.
    control = screens_.model.control(modix, mcix);
    // When the model has no such control the binding stays unbound, so Value and Max read 0 and
    // BoundModix reads -1.
    if (!control) return;
    // Setting view replaces any earlier view of this control, so the binding that bound a control
    // most recently is the one that receives its updates.
    control->view = this;
}

ControlBinding::~ControlBinding() {
    // Clears the view only if it still points here, so destroying a binding whose control was
    // taken over by another binding leaves that other binding attached.
    if (control && control->view == this) control->view = nullptr;
}

void ControlBinding::Update(int value) {
    // Without a handler the value is dropped silently; the widget side installs handlers after the
    // tables are built.
    if (updateHandler) updateHandler(*this, value);
}

void ControlBinding::SetFromWidget(int value) {
    if (control) {
        // The value goes through the edit gateway, tagged as coming from a page, rather than being
        // written into control->value here.
        screens_.model.edits().SetShown(*control, value, EditOrigin::Page);
        return;
    }
    // For example modix 3, mcix 7 and name DelayA give "No pmcw, modix 3, mcix 7, Name DelayA";
    // the model is not changed.
    screens_.ShowMessage("No pmcw, modix " + std::to_string(modix) + ", mcix " + std::to_string(mcix) +
                         ", Name " + name);
}

void ControlBinding::Rebind(int newModix) {
    if (!Follows()) {
        // Fixed bindings keep their control and only ask it to refresh its view, so rebinding a
        // whole screen also refreshes its fixed widgets.
        if (control) control->Notify(PEND_VIEW);
        return;
    }
    ModuleControl* c = screens_.model.control(newModix, mcix);
    // The old control is released only when it still names this binding as its view; rebinding to
    // the same control leaves view in place.
    if (control && control != c && control->view == this) control->view = nullptr;
    control = c;
    if (!control) return;
    control->view = this;
    // Pushes the current value at once, so the widget shows the new module without waiting for a
    // change of the control.
    Update(control->value);
}

void ControlBinding::Unbind() {
    // Fixed bindings are never released here, so leaving a screen keeps them attached and updated.
    if (!Follows() || !control) return;
    if (control->view == this) control->view = nullptr;
    control = nullptr;
}

// Reads the bound control's module rather than the modix field, so a following binding reports its
// real module instead of MODIX_SELECTED.
int ControlBinding::BoundModix() const { return control ? control->modix : -1; }
int ControlBinding::Value() const { return control ? control->value : 0; }
int ControlBinding::Max() const { return control ? control->max : 0; }

// ---------------------------------------------------------------------------
// ScreenBindings and Screens
// ---------------------------------------------------------------------------

ControlBinding& ScreenBindings::Add(int modix, int mcix, UpdateKind kind, std::string name) {
    // Bindings are held by unique_ptr so their addresses, which controls keep as their view, stay
    // valid when wins grows.
    wins.push_back(std::make_unique<ControlBinding>(screens_, *this, modix, mcix, kind, std::move(name)));
    return *wins.back();
}

ControlBinding* ScreenBindings::Find(const std::string& name) {
    // Linear search returning the first match; a later binding with the same name is never
    // returned.
    for (auto& w : wins)
        if (w->name == name) return w.get();
    return nullptr;
}

ControlBinding* ScreenBindings::FindControl(int modix, int mcix) {
    // A fixed binding matches on its own modix, a following one through the module it is bound to
    // at the moment.
    for (auto& w : wins)
        if (w->mcix == mcix && (w->modix == modix || (w->Follows() && w->BoundModix() == modix)))
            return w.get();
    return nullptr;
}

Screens::Screens(Model& m) : model(m) {
    // Each screen number 0 to SCREEN_COUNT - 1 gets an empty list whose number equals its array
    // index.
    for (int i = 0; i < SCREEN_COUNT; ++i) screens_[static_cast<size_t>(i)] = std::make_unique<ScreenBindings>(*this, i);
}

Screens::~Screens() = default;

void Screens::ShowMessage(const std::string& text) {
    // lastMessage is stored whether or not a callback is set, so the latest report can be read
    // back without a GUI.
    lastMessage = text;
    if (onMessage) onMessage(text);
}

// ---------------------------------------------------------------------------
// Screen operations
// ---------------------------------------------------------------------------

void Activate(Screens& screens, int screen, int modix) {
    // An out-of-range screen leaves the active screen and all bindings untouched.
    if (screen < 0 || screen >= SCREEN_COUNT) return;
    if (screens.active >= 0 && screens.active < SCREEN_COUNT) {
        ScreenBindings& prev = screens[screens.active];
        // Only following bindings let go, because Unbind returns early for fixed ones; activating
        // the screen that is already active unbinds it and then rebinds it.
        for (int i = 0; i < prev.Count(); ++i) prev[i].Unbind();
    }
    screens.active = screen;
    RebindAll(screens, screen, modix);
}

void RebindAll(Screens& screens, int screen, int modix) {
    // Neither reads nor changes active, so it can also bind the following bindings of a screen
    // that is not shown.
    if (screen < 0 || screen >= SCREEN_COUNT) return;
    ScreenBindings& s = screens[screen];
    for (int i = 0; i < s.Count(); ++i) s[i].Rebind(modix);
}

void Retarget(ControlBinding& binding, int modix, int mcix) {
    // A following binding keeps MODIX_SELECTED in its modix field; only mcix changes, and the
    // modix argument is the module to bind to now.
    if (binding.Follows()) {
        binding.Unbind();
        binding.mcix = mcix;
        binding.Rebind(modix);
        return;
    }
    // A fixed binding lets go of its control and takes the new one for good.
    if (binding.control && binding.control->view == &binding) binding.control->view = nullptr;
    binding.modix = modix;
    binding.mcix = mcix;
    // Cleared so that BindFixed starts unbound; if the model has no control (modix, mcix) the
    // binding is left without one.
    binding.control = nullptr;
    binding.BindFixed();
    // Asks the new control to refresh its view so the widget shows that control's value.
    if (binding.control) binding.control->Notify(PEND_VIEW);
}

namespace {

const char* const kFaders[10] = {"FaderA", "FaderB", "FaderC", "FaderSum", "Fader1",
                                 "Fader2", "Fader3", "Fader4", "Fader5",   "Fader6"};
const char* const kGainEdits[10] = {"InEditA",  "InEditB",  "InEditC",  "InEditSum", "OutEdit1",
                                    "OutEdit2", "OutEdit3", "OutEdit4", "OutEdit5",  "OutEdit6"};
const char* const kMutes[10] = {"MuteA", "MuteB", "MuteC", "MuteSum", "Mute1",
                                "Mute2", "Mute3", "Mute4", "Mute5",   "Mute6"};
const char* const kSelectors[10] = {"InA",  "InB",  "InC",  "InSum", "Out1",
                                    "Out2", "Out3", "Out4", "Out5",  "Out6"};

// For example Numbered("ImgX", 3) gives "ImgX3".
std::string Numbered(const char* stem, int n) { return std::string(stem) + std::to_string(n); }

void BuildStrips(ScreenBindings& s) {
    // Channel k is bound to modix k + 1 in the order A, B, C, Sum, outputs 1 to 6, giving 30 fixed
    // bindings: faders at indices 0 to 9, mutes 10 to 19 and selectors 20 to 29.
    for (int k = 0; k < 10; ++k) s.Add(k + 1, ctl::Gain, UpdateKind::Fader, kFaders[k]);
    for (int k = 0; k < 10; ++k) s.Add(k + 1, ctl::Mute, UpdateKind::CheckBox, kMutes[k]);
    for (int k = 0; k < 10; ++k) s.Add(k + 1, ctl::Select, UpdateKind::Selection, kSelectors[k]);
}

void BuildRouting(ScreenBindings& s) {
    // Six fixed bindings, Routing1 to Routing6, on the consecutive output modules that start at
    // kFirstOutputModix.
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::Source, UpdateKind::ListPageRefresh, Numbered("Routing", o + 1));
}

void BuildXOver(ScreenBindings& s) {
    s.Add(kSetupModix, setupctl::XOLink, UpdateKind::CheckBox, "cbXOLink");
    // The band name and filter types follow the selected module, while the crossover handles below
    // stay fixed to their outputs.
    s.Add(MODIX_SELECTED, ctl::BandName, UpdateKind::List, "BandName");
    s.Add(MODIX_SELECTED, ctl::LPType, UpdateKind::ListGraphRepaint, "LPType");
    s.Add(MODIX_SELECTED, ctl::HPType, UpdateKind::ListGraphRepaint, "HPType");
    for (int o = 0; o < 6; ++o) {
        // High-pass and low-pass handles interleave: output o uses ImgX(2o+1) and ImgX(2o+2), so
        // output 0 gets ImgX1 and ImgX2 and output 5 gets ImgX11 and ImgX12.
        s.Add(kFirstOutputModix + o, ctl::HPFreq, UpdateKind::CrossoverFreq, Numbered("ImgX", 2 * o + 1));
        s.Add(kFirstOutputModix + o, ctl::LPFreq, UpdateKind::CrossoverFreq, Numbered("ImgX", 2 * o + 2));
    }
}

void BuildEq(ScreenBindings& s) {
    s.Add(MODIX_SELECTED, ctl::EqOn, UpdateKind::CheckBox, "cbEqOn");
    s.Add(MODIX_SELECTED, ctl::LastBand, UpdateKind::BandCount, "PopupMenu1");
    // This binding has an empty component name, so it is reached by FindControl or by index rather
    // than through a widget's name.
    s.Add(MODIX_SELECTED, ctl::SelBand, UpdateKind::BandSelection, "");
    for (int b = 0; b < ctl::BandCount; ++b)
        s.Add(MODIX_SELECTED, ctl::BandGain(b), UpdateKind::BandPoint, Numbered("ImgBand", b + 1));
    for (int b = 0; b < ctl::BandCount; ++b)
        s.Add(MODIX_SELECTED, ctl::BandFreq(b), UpdateKind::BandPoint, Numbered("ImgBand", b + 1));
    // Q, slope and kind start on band 0's controls; Retarget can point them at another band's
    // mcix.
    s.Add(MODIX_SELECTED, ctl::BandQ(0), UpdateKind::QText, "EqQ");
    s.Add(MODIX_SELECTED, ctl::BandSlope(0), UpdateKind::ListGraphRepaint, "EqdB");
    s.Add(MODIX_SELECTED, ctl::BandKind(0), UpdateKind::ListSlopeGraphRepaint, "EqKind");
}

void BuildDyn1(ScreenBindings& s) {
    s.Add(MODIX_SELECTED, ctl::DynEqOn, UpdateKind::CheckBox, "cbDynEqOn");
    s.Add(MODIX_SELECTED, ctl::DynGain, UpdateKind::DynEqPoint, "DynGain");
    s.Add(MODIX_SELECTED, ctl::DynFreq, UpdateKind::DynEqPoint, "DynFreq");
    s.Add(MODIX_SELECTED, ctl::DynQ, UpdateKind::DynEqPoint, "DynQ");
    s.Add(MODIX_SELECTED, ctl::DynEqdB, UpdateKind::ListGraphRepaint, "DynEqdB");
    s.Add(MODIX_SELECTED, ctl::DynKind, UpdateKind::ListSlopeGraphRepaint, "DynKind");
}

void BuildDyn2(ScreenBindings& s) {
    s.Add(MODIX_SELECTED, ctl::DynThres, UpdateKind::ThresholdText, "DynThresDB");
    s.Add(MODIX_SELECTED, ctl::Ratio, UpdateKind::ListGraphRepaint, "Ratio");
    s.Add(MODIX_SELECTED, ctl::Attack, UpdateKind::AttackText, "AtckEdit");
    s.Add(MODIX_SELECTED, ctl::Release, UpdateKind::ReleaseText, "RelEdit");
}

void BuildLimiter(ScreenBindings& s) {
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::LimOn, UpdateKind::CheckBox, Numbered("LimitOn", o + 1));
    for (int o = 0; o < 6; ++o)
        s.Add(kFirstOutputModix + o, ctl::LimThres, UpdateKind::LimiterThresholdText, Numbered("ThresDB", o + 1));
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::LimRelease, UpdateKind::ReleaseText, Numbered("LimRel", o + 1));
}

void BuildShortDelay(ScreenBindings& s) {
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::ShortDelay, UpdateKind::DelayText, Numbered("SDelay", o + 1));
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::Polarity, UpdateKind::CheckBox, Numbered("InvPol", o + 1));
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::Phase, UpdateKind::PhaseText, Numbered("Phase", o + 1));
}

void BuildLongDelay(ScreenBindings& s) {
    const char* const inputs[4] = {"DelayA", "DelayB", "DelayC", "DelaySum"};
    // The four inputs are consecutive modules from kInputAModix, named DelayA, DelayB, DelayC and
    // DelaySum.
    for (int i = 0; i < 4; ++i) s.Add(kInputAModix + i, ctl::Delay, UpdateKind::DelayText, inputs[i]);
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::Delay, UpdateKind::DelayText, Numbered("LDelay", o + 1));
    for (int o = 0; o < 6; ++o) s.Add(kFirstOutputModix + o, ctl::DelayOn, UpdateKind::CheckBox, Numbered("cbOutDelOn", o + 1));
    // The input delay check boxes are numbered 1 to 4 for inputs A, B, C and Sum.
    for (int i = 0; i < 4; ++i) s.Add(kInputAModix + i, ctl::DelayOn, UpdateKind::CheckBox, Numbered("cbInDelOn", i + 1));
    s.Add(kSetupModix, setupctl::DelayLink, UpdateKind::CheckBox, "cbDelLinkOn");
}

void BuildUtility(ScreenBindings& s) {
    // Every Utility binding is fixed on the setup module, so this screen needs no selected module.
    s.Add(kSetupModix, setupctl::Summer, UpdateKind::List, "Summer");
    s.Add(kSetupModix, setupctl::OpMode, UpdateKind::List, "OpMode");
    s.Add(kSetupModix, setupctl::InStereoLink, UpdateKind::List, "InStereoLink");
    s.Add(kSetupModix, setupctl::ABSource, UpdateKind::List, "cbABSource");
    s.Add(kSetupModix, setupctl::DelayUnit, UpdateKind::List, "CbDelayUnit");
    s.Add(kSetupModix, setupctl::Temp, UpdateKind::Temperature, "TempEdit");
    s.Add(kSetupModix, setupctl::StereoLink, UpdateKind::CheckBox, "StereoLink");
    s.Add(kSetupModix, setupctl::TempCorr, UpdateKind::CheckBox, "cbTempCorr");
    s.Add(kSetupModix, setupctl::MuteOuts, UpdateKind::CheckBox, "MuteOuts");
    s.Add(kSetupModix, setupctl::SumAGain, UpdateKind::GainText, "SumAGain");
    s.Add(kSetupModix, setupctl::SumBGain, UpdateKind::GainText, "SumBGain");
    s.Add(kSetupModix, setupctl::SumCGain, UpdateKind::GainText, "SumCGain");
}

}  // namespace

// Channels outside 0 to 9 get an empty name instead of reading past the tables.
const char* FaderName(int channel) { return channel >= 0 && channel < 10 ? kFaders[channel] : ""; }
const char* GainEditName(int channel) { return channel >= 0 && channel < 10 ? kGainEdits[channel] : ""; }
const char* MuteName(int channel) { return channel >= 0 && channel < 10 ? kMutes[channel] : ""; }
const char* SelectorName(int channel) { return channel >= 0 && channel < 10 ? kSelectors[channel] : ""; }

void BuildScreens(Screens& screens) {
    // After a build the Strips screen is never empty, so its count stops a second call from adding
    // duplicate bindings.
    if (screens[SCREEN_STRIPS].Count() > 0) return;  // built once
    BuildStrips(screens[SCREEN_STRIPS]);
    // Strips and Routing bindings are fixed, so these RebindAll calls only ask their controls to
    // refresh their views.
    RebindAll(screens, SCREEN_STRIPS, kInputAModix);
    BuildRouting(screens[SCREEN_ROUTING]);
    // Set directly rather than through Activate, so no previous screen's bindings are released
    // here.
    screens.active = SCREEN_ROUTING;
    RebindAll(screens, SCREEN_ROUTING, kInputAModix);
    BuildXOver(screens[SCREEN_XOVER]);
    BuildEq(screens[SCREEN_EQ]);
    BuildDyn1(screens[SCREEN_DYN1]);
    BuildDyn2(screens[SCREEN_DYN2]);
    BuildLimiter(screens[SCREEN_LIMITER]);
    BuildShortDelay(screens[SCREEN_SHORTDELAY]);
    BuildLongDelay(screens[SCREEN_LONGDELAY]);
    BuildUtility(screens[SCREEN_UTILITY]);
    // Screen 10 (Display) has no bindings.
}

}  // namespace qsr

#pragma once
// Screens and bindings: how the editor's widgets reach the model.
//
// A `ControlBinding` binds one widget to one `ModuleControl`. The widget's own change
// goes in through `SetFromWidget`; a change of the control comes back out
// through `Update` (the model calls it from `ProcessChanges`, because the
// binding is the control's `view`). A `ScreenBindings` is the list of bindings of one
// page. Bindings of the processing pages follow the selected module (modix 15):
// they are bound only while their screen is the active one, so one set of
// widgets edits any input or output and hidden pages are never touched.
//
// This file is plain C++: a binding knows its widget only as an opaque pointer
// and its component name. The Qt side (src/ui/bindings.h) attaches real widgets
// and installs the update handlers.
//
// What the main window calls:
//   Screens screens(model);                 // once, after the modules exist
//   BuildScreens(screens);                  // all eleven screens, Routing active
//   screens.onMessage = ...;                // where "No pmcw, ..." goes
//   pages attach widgets: screens.Find(screenNo, "FaderA") -> ControlBinding*
//   on a tab change:       Activate(screens, screenNo, modix)
//   on a module change:    RebindAll(screens, screenNo, modix)

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"

namespace qsr {

class ScreenBindings;
class Screens;

// What a binding's update does with a value; the Qt side installs a handler per
// kind (faders, check boxes, lists, texts) and the pages install their own for
// the page-specific kinds.
enum class UpdateKind {
    None,
    Fader,                 // slider position = 300 - v when it differs
    CheckBox,              // ticked when v != 0, under the ViewUpdating guard
    Selection,             // v == 1: the strip's selector is clicked
    List,                  // item index = v when it differs, change handler under the guard
    ListPageRefresh,       // as List; refreshes the X-Over or Display page when shown
    ListGraphRepaint,      // as List; repaints the page's graph when it changed
    ListSlopeGraphRepaint, // as List; Q/slope label and graph repaint
    CrossoverFreq,         // crossover handle of one output side
    BandCount,             // EQ last band in use
    BandSelection,         // EQ selected band
    BandPoint,             // EQ band gain or frequency handle
    QText,                 // EQ Q text
    DynEqPoint,            // dynamic EQ gain, frequency or Q
    ThresholdText,         // dynamics threshold text (repaints the Dyn 2 graph)
    LimiterThresholdText,  // limiter threshold text (repaints the limiter graph)
    AttackText,
    ReleaseText,
    PhaseText,
    GainText,
    Temperature,
    DelayText,
};

// Bit 1 of a binding's flags: the binding follows the selected module.
constexpr int BINDING_FOLLOWS = 2;
// A binding's modix meaning "the selected module".
constexpr int MODIX_SELECTED = 15;

class ControlBinding : public ControlView {
public:
    using UpdateHandler = std::function<void(ControlBinding&, int)>;

    ControlBinding(Screens& screens, ScreenBindings& screen, int modix, int mcix, UpdateKind kind, std::string name);
    ~ControlBinding() override;
    ControlBinding(const ControlBinding&) = delete;
    ControlBinding& operator=(const ControlBinding&) = delete;

    // Shows a value in the widget through the update handler, if one is set.
    void Update(int value) override;
    // The widget's own change: SetFromView on the bound control; without a
    // control, reports "No pmcw, modix M, mcix C, Name N" and changes nothing.
    void SetFromWidget(int value);
    // Following binding: bind to control mcix of module modix and show its
    // value. Fixed binding: queue a widget refresh for the next ProcessChanges.
    void Rebind(int modix);
    // Following binding: let go of the control.
    void Unbind();

    bool Follows() const { return (flags & BINDING_FOLLOWS) != 0; }
    // Fixed binding: takes control (modix, mcix) as its own.
    void BindFixed();
    // The module of the bound control, or -1 when unbound.
    int BoundModix() const;
    // The bound control's value (0 when unbound).
    int Value() const;
    // The bound control's highest step value (0 when unbound).
    int Max() const;

    void* widget = nullptr;          // the bound widget (opaque here), or none
    std::string name;                // the widget's component name
    ModuleControl* control = nullptr;
    int modix;                       // MODIX_SELECTED for a following binding
    int mcix;
    int flags = 0;
    UpdateKind kind;
    UpdateHandler updateHandler;     // installed by the widget side
    ScreenBindings& screen;

private:
    Screens& screens_;
};

class ScreenBindings {
public:
    ScreenBindings(Screens& screens, int number) : number(number), screens_(screens) {}
    ScreenBindings(const ScreenBindings&) = delete;
    ScreenBindings& operator=(const ScreenBindings&) = delete;

    // Adds a binding (fixed unless modix is MODIX_SELECTED) and returns it.
    ControlBinding& Add(int modix, int mcix, UpdateKind kind, std::string name);
    int Count() const { return static_cast<int>(wins.size()); }
    ControlBinding& operator[](int i) { return *wins[static_cast<size_t>(i)]; }
    // The first binding whose widget has this component name, or null.
    ControlBinding* Find(const std::string& name);
    // The binding of this control, or null (fixed bindings and following
    // bindings with their mcix).
    ControlBinding* FindControl(int modix, int mcix);

    int number;
    std::vector<std::unique_ptr<ControlBinding>> wins;

private:
    Screens& screens_;
};

// Screen numbers.
enum ScreenNo {
    SCREEN_STRIPS = 0,
    SCREEN_ROUTING = 1,
    SCREEN_XOVER = 2,
    SCREEN_EQ = 3,
    SCREEN_DYN1 = 4,
    SCREEN_DYN2 = 5,
    SCREEN_LIMITER = 6,
    SCREEN_SHORTDELAY = 7,
    SCREEN_LONGDELAY = 8,
    SCREEN_UTILITY = 9,
    SCREEN_DISPLAY = 10,
    SCREEN_COUNT = 11,
};

// The eleven screens of one editor and the number of the active one.
class Screens {
public:
    explicit Screens(Model& model);
    ~Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    ScreenBindings& operator[](int n) { return *screens_[static_cast<size_t>(n)]; }
    ControlBinding* Find(int screen, const std::string& name) { return (*this)[screen].Find(name); }
    Model& model;
    int active = -1;
    // Where the "No pmcw" message goes (the GUI shows a message box). When not
    // set, the message is only remembered in lastMessage.
    std::function<void(const std::string&)> onMessage;
    std::string lastMessage;

    void ShowMessage(const std::string& text);

private:
    std::array<std::unique_ptr<ScreenBindings>, SCREEN_COUNT> screens_;
};

// Unbinds the previously active screen, makes this one active and rebinds all
// its bindings to modix.
void Activate(Screens& screens, int screen, int modix);
// Rebinds every binding of a screen without changing the active screen.
void RebindAll(Screens& screens, int screen, int modix);
// Points a binding at another control: Unbind, new modix/mcix, Rebind(modix).
void Retarget(ControlBinding& binding, int modix, int mcix);
// Builds all eleven screens with their binding tables; screen 0 is bound to
// module 1, screen 1 (Routing) is made active for module 1.
void BuildScreens(Screens& screens);

// Component names of the strip widgets by channel 0..9 (A, B, C, Sum, 1..6).
const char* FaderName(int channel);
const char* GainEditName(int channel);
const char* MuteName(int channel);
const char* SelectorName(int channel);

}  // namespace qsr

#pragma once
// The in-memory image of one device: twelve modules of controls, each control
// an unsigned step value addressed by (modix, mcix), plus the global state that
// ties them together (output configuration, selected module, change and send
// lists, edited flags, link and lock state).
//
// Every change goes through the control operations below. They store the
// value and queue its consequences (on-change handler, widget refresh,
// propagation to stereo partners and rings, transmission); ProcessChanges
// carries them out in one pass. Both work lists are intrusive lists through
// the controls, so nothing is allocated after CreateModules.
//
// Several Model objects may live in one process (editor, virtual device,
// tests); every control reaches its model through its module.
//
// Plain C++ only: the GUI reaches the model through ControlView (one widget
// binding) and ModelHooks (device error reports, selection marks).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qsr {

class EditGateway;
class Model;
class Module;
struct ModuleControl;

// ---------------------------------------------------------------------------
// Flag word of a control. Low byte: definition flags. 0x100..0x2000: pending
// work; the reasons given to Notify are combinations of the pending bits.
// ---------------------------------------------------------------------------
enum : uint32_t {
    CF_HANDLER = 0x01,  // its on-change handler does work (descriptive only)
    CF_NOLINK = 0x02,   // never joins a stereo link
    CF_KEEP = 0x04,     // kept by ResetToDefault
    CF_SEND = 0x08,     // sent to the device when changed by an edit
    CF_STORE = 0x10,    // part of a snapshot; an edit marks the settings edited
    CF_EDIT = 0x20,     // editable (every defined control)
    CF_RING = 0x40,     // member of a relative-link ring

    PEND_HANDLER = 0x100,  // handler call pending
    PEND_LINK = 0x400,     // propagation to stereo partners pending
    PEND_RING = 0x800,     // propagation through the ring pending
    PEND_VIEW = 0x1000,    // widget refresh pending
    PEND_SEND = 0x2000,    // on the send list
    // The pending change is the unit's own value: it moves no stereo partner
    // and no ring member (the unit reports each control it moved), and
    // nothing of it is sent back. A later edit's send reason clears it.
    PEND_FROM_UNIT = 0x4000,

    // The four bits that mark membership of the change list.
    PEND_CHANGE_MASK = PEND_HANDLER | PEND_LINK | PEND_RING | PEND_VIEW,
    PEND_ALL = PEND_CHANGE_MASK | PEND_SEND,
};

// Reason combinations in use.
enum : uint32_t {
    REASON_MODEL = 0x3100,     // SetValue from model code (configuration, reset, rings)
    REASON_FROM_LINK = 0x3900, // SetFromLink
    REASON_USER = 0x3D00,      // SetValue from user commands, Toggle
    REASON_BAND_FOLLOW = 0x3C00,  // EQ band selection follow-up
    REASON_FROM_VIEW = 0x2D00, // SetFromView (the widget already shows the value)
    REASON_SNAPSHOT = 0x1100,  // snapshot load
    REASON_REFRESH = 0x1000,   // refused edit: widget back to the model value
    REASON_DEVICE = 0x1D00,    // value received from the device (never echoed)
};

// Link state bits (owned by the link layer: Model::SetLinkState).
enum : int32_t {
    LINK_LINKED = 0x80,  // linked to a device: queued edits are sent
    LINK_QUEUE = 0x08,   // admits edits to the send list without being linked
};

// Device lock word bits (set by incoming status).
enum : int32_t {
    LOCK_PAGE = 0x01,
    LOCK_GLOBAL = 0x02,
};

// Error code reported through ModelHooks::onDeviceError when an edit is
// refused because the device is locked.
constexpr int kErrorLocked = 12;

// ---------------------------------------------------------------------------
// Module table.
// ---------------------------------------------------------------------------
enum ModuleKind : int32_t { KindSetup = 0, KindInput = 1, KindOutput = 2, KindSpare = 3 };

constexpr int kModuleCount = 12;
constexpr int kSetupModix = 0;
constexpr int kInputAModix = 1;   // inputs A, B, C, Sum: 1..4
constexpr int kSumModix = 4;
constexpr int kFirstOutputModix = 5;  // outputs 1..6: 5..10
constexpr int kLastOutputModix = 10;
constexpr int kSpareModix = 11;
constexpr int kSelectedModix = 15;  // in a widget binding: the selected module
constexpr int kInputCount = 4;
constexpr int kOutputCount = 6;

constexpr int kSetupControlCount = 26;
constexpr int kInputControlCount = 64;
constexpr int kOutputControlCount = 76;
constexpr int kSpareControlCount = 2;

// Number of stored controls of all modules (CF_STORE): the snapshot image
// holds 1 + kStoredControlCount + 12 + 40 words.
constexpr int kStoredControlCount = 705;

constexpr inline bool IsInputModix(int modix) { return modix >= 1 && modix <= 4; }
constexpr inline bool IsOutputModix(int modix) { return modix >= 5 && modix <= 10; }
// Inputs and outputs: the modules the editor pages can select.
constexpr inline bool IsChannelModix(int modix) { return modix >= 1 && modix <= 10; }

// Control indices of input and output modules (and control 1 of every module).
namespace ctl {
constexpr int Select = 1;      // selection mark: 0 none, 1 selected, 3 via a stereo link
constexpr int Gain = 2;        // fader, gain scale (150 = 0 dB)
constexpr int Mute = 3;
constexpr int DelayOn = 4;     // input delay on / output delay switch
constexpr int Delay = 5;       // input delay / output long delay
constexpr int EqOn = 6;
constexpr int LastBand = 7;    // index of the last EQ band in use (0..8)
constexpr int SelBand = 8;     // selected EQ band (0..8)
constexpr int Attack = 9;
constexpr int Release = 10;
constexpr int Ratio = 11;
constexpr int DynThres = 12;
constexpr int DynEqOn = 13;
constexpr int DynFreq = 14;
constexpr int DynQ = 15;
constexpr int DynGain = 16;
constexpr int DynKind = 17;
constexpr int DynEqdB = 18;
constexpr int BandCount = 9;   // EQ bands 0..8
constexpr int BandFirst = 19;  // band k occupies controls 19+5k .. 23+5k
constexpr int BandStride = 5;
constexpr inline int BandFreq(int k) { return 19 + 5 * k; }
constexpr inline int BandQ(int k) { return 20 + 5 * k; }
constexpr inline int BandGain(int k) { return 21 + 5 * k; }
constexpr inline int BandKind(int k) { return 22 + 5 * k; }
constexpr inline int BandSlope(int k) { return 23 + 5 * k; }
constexpr int GainZero = 150;  // 0 dB; a band with this gain is not in use
// Outputs only:
constexpr int BandName = 64;
constexpr int Source = 65;     // 0 A, 1 B, 2 C, 3 Sum
constexpr int HPType = 66;
constexpr int HPFreq = 67;
constexpr int LPType = 68;
constexpr int LPFreq = 69;
constexpr int LimOn = 70;
constexpr int LimThres = 71;
constexpr int LimRelease = 72;
constexpr int Polarity = 73;
constexpr int Phase = 74;
constexpr int ShortDelay = 75;
}  // namespace ctl

// Control indices of the setup module (modix 0).
namespace setupctl {
constexpr int Summer = 2;
constexpr int ABSource = 3;
constexpr int Switch4 = 4;
constexpr int OpMode = 5;        // output configuration 0..3
constexpr int StereoLink = 6;    // output stereo link
constexpr int InStereoLink = 7;  // 0 off, 1 A+B, 2 A+B+C, 3 A+B+C+Sum
constexpr int DelayLink = 8;
constexpr int XOLink = 9;
constexpr int TempCorr = 10;
constexpr int Temp = 11;         // air temperature, k - 20 degrees C
constexpr int DelayUnit = 20;
constexpr int MuteOuts = 21;
constexpr int SumAGain = 22;     // 22, 23, 24: SumAGain, SumBGain, SumCGain
constexpr int SumBGain = 23;
constexpr int SumCGain = 24;
}  // namespace setupctl

// ---------------------------------------------------------------------------
// GUI-facing interfaces (no Qt here).
// ---------------------------------------------------------------------------

// The widget binding of one control. ProcessChanges (or SetQuiet with the
// view bit) calls Update with the control's value.
class ControlView {
public:
    virtual ~ControlView() = default;
    virtual void Update(int value) = 0;
};

// Watches the edits the user makes (widget changes, user commands) before
// they are stored; the edit history takes its "before" picture here.
class EditWatcher {
public:
    virtual ~EditWatcher() = default;
    // Control c is about to take a new value from a user edit (not refused).
    // Edits queued by handlers while changes are processed are not reported.
    virtual void BeforeUserEdit(ModuleControl& c) = 0;
    // Control c is about to take a different value received from the unit.
    virtual void BeforeDeviceValue(ModuleControl& c) { (void)c; }
};

// Model-wide notifications towards the GUI. All default to doing nothing.
class ModelHooks {
public:
    virtual ~ModelHooks() = default;
    // An edit was refused because the device reports a lock (code 12): the
    // GUI opens its device error dialog.
    virtual void onDeviceError(int code) { (void)code; }
    // Selection marks (control 1 of modules 1..10, Module::selection) or
    // SelectedModule changed. Marks are set quietly, without view updates,
    // so the GUI redraws its strip highlights here.
    virtual void onSelectionChanged() {}
};

// ---------------------------------------------------------------------------
// Word cursors for snapshot images (16-bit words, one per stored control).
// Bounded: writing past `end` sets `overflow` and drops the word; reading past
// `end` sets `underflow` and leaves the remaining controls as they are.
// ---------------------------------------------------------------------------
struct WordWriter {
    uint16_t* pos = nullptr;
    uint16_t* end = nullptr;
    bool overflow = false;
    WordWriter() = default;
    WordWriter(uint16_t* p, size_t count) : pos(p), end(p + count) {}
    void Put(uint16_t w) {
        if (pos < end) *pos++ = w;
        else overflow = true;
    }
};

struct WordReader {
    const uint16_t* pos = nullptr;
    const uint16_t* end = nullptr;
    bool underflow = false;
    WordReader() = default;
    WordReader(const uint16_t* p, size_t count) : pos(p), end(p + count) {}
    // Takes the next word; false (and underflow set) when none is left.
    bool Take(uint16_t& w) {
        if (pos < end) {
            w = *pos++;
            return true;
        }
        underflow = true;
        return false;
    }
};

// On-change handler: a member function of the module, called with (mcix, value).
using ControlHandler = void (Module::*)(int mcix, int value);

// ---------------------------------------------------------------------------
// One parameter.
// ---------------------------------------------------------------------------
struct ModuleControl {
    int32_t modix = 0;
    int32_t mcix = 0;
    int32_t max = 0;           // highest step value; 0 = undefined control
    int32_t value = 0;         // current step value, 0..max
    int32_t previous = 0;      // value before the last snapshot load
    int32_t initial = 0;
    int32_t defaultValue = 0;  // restored by ResetToDefault
    ControlHandler handler = nullptr;  // null: no-op
    ControlView* view = nullptr;       // bound widget, or null
    ModuleControl* partner1 = nullptr; // stereo link partners
    ModuleControl* partner2 = nullptr;
    ModuleControl* partner3 = nullptr;
    ModuleControl* ringNext = nullptr; // next member of a relative-link ring
    int32_t ringBase = 0;              // value when it joined the ring
    ModuleControl* nextChanged = nullptr;  // change list link
    ModuleControl* nextToSend = nullptr;   // send list link
    uint32_t flags = 0;
    Module* module = nullptr;          // owning module (reaches the Model)

    ModuleControl() = default;
    ModuleControl(const ModuleControl&) = delete;
    ModuleControl& operator=(const ModuleControl&) = delete;

    Model& model() const;
    bool IsEditable() const { return (flags & CF_EDIT) != 0; }
    int Clamp(int v) const { return v < 0 ? 0 : (v > max ? max : v); }

    // Clamp and store; queue `reasons` when the value changed. A control that
    // is not editable refuses (RefuseEdit) and keeps its value.
    void SetValue(int v, uint32_t reasons);
    // The widget's own change. Equal value: nothing. Device locked: refused,
    // the widget is refreshed to the model value. Otherwise clamp, store and
    // queue handler, link, ring and send (the widget already shows it).
    void SetFromView(int v);
    // From a stereo partner (identical range): store and queue everything but
    // partner propagation, so the change does not bounce back.
    void SetFromLink(int v);
    // 0 -> 1, anything else -> 0, queued as a user command.
    void Toggle();
    // Clamp and store at once; when changed, do the `work` bits immediately
    // (PEND_HANDLER, PEND_VIEW, PEND_RING, PEND_LINK) without queueing.
    void SetQuiet(int v, uint32_t work);
    // Unless CF_KEEP, return to defaultValue (queued as model code).
    void ResetToDefault();
    // An edit was refused: while the device reports a lock, report error 12.
    void RefuseEdit();
    // Queue reasons (see the flag bits): joins the change list once, and the
    // send list once when linked and the control is sendable.
    void Notify(uint32_t reasons);
    // A value received from the device: only for editable, sent controls;
    // clamp, store, and queue refresh and handler, never send. The value is
    // the unit's: a queued send of this control is dropped (the unit would
    // get its own value back), and stereo partners and ring members are not
    // moved by it (the unit reports what it moved itself).
    void SetFromDevice(int v);

    // Snapshot serialisation of this control: one word, its value.
    void WriteTo(WordWriter& out) const;
    // previous = value, take one word; an editable control takes it (clamped
    // to 0..max, so a damaged image cannot put a value out of range) and,
    // when it changed, queues view and handler. No word left: unchanged.
    void ReadFrom(WordReader& in);
};

// Relative-link rings: members move by the same number of steps.
void RingJoin(ModuleControl& a, ModuleControl& b);  // a -> b, a's base = a's value
void RingPair(ModuleControl& a, ModuleControl& b);  // a <-> b
void RingLeave(ModuleControl& a);
// Moves every member after `origin` to its base + delta (clamped), until the
// ring returns to origin.
void PropagateRing(ModuleControl* member, ModuleControl& origin, int delta);

// ---------------------------------------------------------------------------
// One processing block.
// ---------------------------------------------------------------------------
class Module {
public:
    Module(Model& model, int modix, int index, ModuleKind kind, int count);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    int32_t modix;
    int32_t index;       // setup 0, inputs 0..3, outputs 0..5, spare 6
    int32_t kind;        // ModuleKind
    int32_t count;       // number of controls
    std::unique_ptr<ModuleControl[]> controls;
    int32_t selection = 0;  // mark last shown: 0 none, 1 selected, 3 via a link
    int32_t storedCount = 0;
    int32_t linkA = -1, linkB = -1, linkC = -1;  // stereo partners' modix
    int32_t moduleWord = 0;  // carried through snapshots

    Model& model() const { return *model_; }
    ModuleControl& control(int mcix) { return controls[mcix]; }
    const ModuleControl& control(int mcix) const { return controls[mcix]; }
    // Null when mcix is out of range.
    ModuleControl* find(int mcix) { return mcix >= 0 && mcix < count ? &controls[mcix] : nullptr; }
    const ModuleControl* find(int mcix) const { return mcix >= 0 && mcix < count ? &controls[mcix] : nullptr; }
    int value(int mcix) const { return controls[mcix].value; }
    // True when `modix` is one of this module's stereo partners.
    bool IsPartner(int modix) const { return modix >= 0 && (linkA == modix || linkB == modix || linkC == modix); }

    // Every control ResetToDefault.
    void ResetAll();
    // Stored controls (CF_STORE) in mcix order, one word each.
    void WriteStored(WordWriter& out) const;
    void ReadStored(WordReader& in);

    // Stereo link with up to three partners: the partners follow this module
    // (every control without CF_NOLINK), starting from this module's values.
    void LinkWith(Module* p1, Module* p2 = nullptr, Module* p3 = nullptr);
    // Drops every partner of this module's controls and linkA..C.
    void Unlink();

    // Removes EQ band b (0..last in use), moving the bands above it down; the
    // band that falls out of use returns to 0 dB. Only while at least two
    // bands are in use.
    void DeleteBand(int b);
    // This module's share of the processing estimate (inputs and outputs;
    // 0 for setup and spare).
    double ProcessingLoad() const;
    // True when dynamic EQ is on and its gain is not 0 dB.
    bool DynamicEqActive() const;

    // On-change handlers.
    void OnSelection(int mcix, int value);     // control 1
    void OnStereoLink(int mcix, int value);    // setup 6
    void OnInStereoLink(int mcix, int value);  // setup 7
    void OnDelayLink(int mcix, int value);     // setup 8
    void OnXOLink(int mcix, int value);        // setup 9
    void OnBandSelect(int mcix, int value);    // control 8 of inputs and outputs

private:
    friend class Model;
    void Define(int mcix, int steps, int initial, uint32_t kindFlags, ControlHandler h = nullptr);
    void DefineControls();
    Model* model_;
};

// ---------------------------------------------------------------------------
// The device image and its global state.
// ---------------------------------------------------------------------------
class Model {
public:
    // Builds the twelve modules with their definition values (CreateModules).
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // --- global state (plain fields) ---
    int32_t OutputMode = 1;      // mirror of setup control 5
    int32_t SelectedModule = 1;  // module edited on the pages, 1..10
    bool EditedFromFile = false; // edited byte of the last XCUR chunk read
    int32_t DeviceLock = 0;      // device lock word: LOCK_PAGE, LOCK_GLOBAL
    ModelHooks* hooks = nullptr; // not owned
    EditWatcher* editWatcher = nullptr;  // not owned
    int processingDepth = 0;     // > 0 while ProcessChanges or ApplyOutputMode runs
    bool settlingImage = false;  // inside SettleLoadedImage: no ring propagation, no band dropping

    // Change list and send list (intrusive, through the controls).
    ModuleControl* changeHead = nullptr;
    ModuleControl* changeTail = nullptr;
    ModuleControl* sendHead = nullptr;
    ModuleControl* sendTail = nullptr;

    // --- link state and the edited mark ---
    // The link state belongs to the link layer: the link session and the
    // transfer engine set it (SetLinkState); everyone else reads it. Whether
    // an edit is queued for the unit follows from it.
    int32_t linkState() const { return linkState_; }
    bool IsLinked() const { return (linkState_ & LINK_LINKED) != 0; }
    void SetLinkState(int32_t state) { linkState_ = state; }
    // The current settings were edited since the last store, recall or load.
    bool edited() const { return editedFlag_; }
    void SetEdited(bool edited) { editedFlag_ = edited; }

    // While one lives, values taken into the model (a load, a pull, a
    // settled image) are not queued for the unit; the link state is back as
    // it was when it ends.
    class SendsHeld {
    public:
        explicit SendsHeld(Model& m) : m_(m), saved_(m.linkState_) { m.linkState_ = 0; }
        ~SendsHeld() { m_.linkState_ = saved_; }
        SendsHeld(const SendsHeld&) = delete;
        SendsHeld& operator=(const SendsHeld&) = delete;

    private:
        Model& m_;
        int32_t saved_;
    };
    // While one lives, work done on the model's own behalf (processing what
    // a tick found, settling a loaded image) leaves both edited marks as
    // they were.
    class EditedKept {
    public:
        explicit EditedKept(Model& m) : m_(m), edited_(m.editedFlag_), fromFile_(m.EditedFromFile) {}
        ~EditedKept() {
            m_.editedFlag_ = edited_;
            m_.EditedFromFile = fromFile_;
        }
        EditedKept(const EditedKept&) = delete;
        EditedKept& operator=(const EditedKept&) = delete;

    private:
        Model& m_;
        bool edited_;
        bool fromFile_;
    };

    // --- modules ---
    std::array<std::unique_ptr<Module>, kModuleCount> modules;
    // Null when modix is out of range.
    Module* module(int modix) { return modix >= 0 && modix < kModuleCount ? modules[modix].get() : nullptr; }
    const Module* module(int modix) const {
        return modix >= 0 && modix < kModuleCount ? modules[modix].get() : nullptr;
    }
    Module& setup() { return *modules[kSetupModix]; }
    const Module& setup() const { return *modules[kSetupModix]; }
    Module& input(int i) { return *modules[kInputAModix + i]; }        // 0..3
    const Module& input(int i) const { return *modules[kInputAModix + i]; }
    Module& output(int i) { return *modules[kFirstOutputModix + i]; }  // 0..5
    const Module& output(int i) const { return *modules[kFirstOutputModix + i]; }
    // Null when either index is out of range.
    ModuleControl* control(int modix, int mcix);
    const ModuleControl* control(int modix, int mcix) const;
    // Unchecked: both indices must be valid.
    int value(int modix, int mcix) const { return modules[modix]->controls[mcix].value; }

    // (Re)builds all modules with their definition values and no links.
    void CreateModules();
    void DestroyModules();
    // Every module's ResetAll.
    void ResetAllModules();
    // Mute of all six outputs to 1 (queued as a user command).
    void MuteAllOutputs();
    // Number of stored controls of all modules (705).
    int StoredCount() const;

    // --- change processing ---
    // Runs every queued consequence (handlers, views, rings, links), including
    // those queued while it runs; the change list is empty afterwards.
    void ProcessChanges();
    bool HasChanges() const { return changeHead != nullptr; }
    // ProcessChanges after an image was loaded (file, preset, device): the
    // links copy each leader's values to its partners, but those copies do
    // not move ring neighbours, and every ring then starts from the settled
    // values. An image whose stereo partners disagree thus settles on the
    // leader's values in one step, and saving and loading the result gives it
    // back unchanged; a consistent image loads as it is.
    void SettleLoadedImage();
    int ChangeCount() const;

    // --- send list (drained by the send layer) ---
    // Takes the head of the send list and clears its PEND_SEND; null if empty.
    ModuleControl* TakeSend();
    // Empties the send list: nothing queued so far goes to the unit.
    void DiscardSends();
    // Puts c on the send list whatever the link state (sent once linked):
    // a value the unit may not have, or must get again. MarkEdited::No
    // leaves the edited mark alone (the settings did not change).
    enum class MarkEdited { No, Yes };
    void QueueSend(ModuleControl& c, MarkEdited mark);
    // Takes c off the send list (nothing when it is not on it).
    void Unqueue(ModuleControl& c);
    int SendCount() const;
    bool HasSend() const { return sendHead != nullptr; }

    // --- links, configuration, selection ---
    // Reconfigures all outputs for setup control 5 (mutes outputs, resets
    // every module to defaults, rebuilds links and rings). The handlers that
    // build links run with the next ProcessChanges.
    void ApplyOutputMode();
    // Builds the stereo links that the two stereo-link switches (setup 6
    // and 7) stand for with their present values, and carries out what that
    // queued (the partners take their master's values). Run once when the
    // modules are created.
    void BuildStereoLinksFromSwitches();
    // Selection marks of SelectedModule and its partners (only while it is
    // 1..10): clear sets them to 0, restore to 1 and 3.
    void ClearSelectionMarks();
    void RestoreSelectionMarks();
    // Sum of ProcessingLoad over the four inputs and six outputs.
    double TotalProcessingLoad() const;
    // Number of inputs and outputs whose dynamic EQ is active.
    int ActiveDynamicEqCount() const;

    // Internal: list plumbing used by the control operations.
    void AppendChange(ModuleControl& c);
    void AppendSend(ModuleControl& c);
    void NotifySelectionChanged();
    // Reports a user edit of c to the edit watcher (outside ProcessChanges).
    void WatchUserEdit(ModuleControl& c) {
        if (editWatcher && processingDepth == 0) editWatcher->BeforeUserEdit(c);
    }

    // The one door for a person's edits (pages, remote control, command
    // line, undo, paste, import, recall): see edit_gateway.h.
    EditGateway& edits() { return *edits_; }
    const EditGateway& edits() const { return *edits_; }

private:
    friend struct ModuleControl;
    int32_t linkState_ = 0;       // LINK_LINKED, LINK_QUEUE
    bool editedFlag_ = false;     // see edited()
    std::unique_ptr<EditGateway> edits_;
};

inline Model& ModuleControl::model() const { return module->model(); }

}  // namespace qsr

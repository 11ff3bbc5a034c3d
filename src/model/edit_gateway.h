#pragma once
// The one door for a person's edits.
//
// Every value a person sets — a page's box, fader or handle, a remote
// control command, `qsr-tool set`, undo and redo, a paste, an EQ import, the
// compare window's "Use This Value" — enters the model here, with where it
// came from (its origin). The gateway
//   - refuses it while the unit reports a lock (a local origin also gets the
//     editor's device error; a remote one only the refusal),
//   - applies the rules of edits, each written once in one table (a new
//     output configuration resets the outputs; no output stereo link in the
//     Mono configuration),
//   - stores the value through the model, which tells the edit watcher (the
//     undo step opens or is joined) and queues what follows from it,
//   - keeps a record of the edit: origin, time and fate (kept in the editor,
//     queued for the unit, sent in parameter message N, answered (the unit
//     answered the status request after it), confirmed (the unit's settings
//     show it), unknown (an answer was missed), refused by the unit, or
//     overruled by a change made at the unit).
//
// Values from the unit (ModuleControl::SetFromDevice), loads and pulls are
// other doors: they are not a person's edits and make no records.

#include <cstdint>
#include <functional>
#include <vector>

namespace qsr {

class Model;
class TimerPort;
struct ModuleControl;

enum class EditOrigin : uint8_t {
    Page,         // a page's widget
    Remote,       // a remote-control client (OSC, WebSocket)
    CommandLine,  // qsr-tool
    Undo,
    Redo,
    Paste,
    Import,   // an EQ import
    Compare,  // the compare window
    Recall,   // a preset recalled by the user
};
const char* OriginName(EditOrigin origin);

enum class EditFate : uint8_t {
    None,       // no edit recorded
    Local,      // kept in the editor (no unit linked)
    Queued,     // on the send list
    Sent,       // sent in a parameter message, not yet answered
    // The unit answered the status request that followed the message: it
    // was alive and heard the line. The protocol acknowledges no parameter,
    // so this is no proof that the message arrived: a read-back settles it.
    Answered,
    // The unit's own word shows the edit's value: its report, or its
    // settings read back (or pulled on a relink).
    Confirmed,
    Unknown,    // sent, and an answer was missed or the link was lost
    Overruled,  // the unit reported another value of its own before the edit took hold there
    Refused,    // the unit answered with an error report: it kept its value
};
const char* FateName(EditFate fate);

enum class EditOutcome : uint8_t {
    Applied,      // stored
    Unchanged,    // the control already had it
    Locked,       // the unit reports a lock
    NotEditable,  // no editable control
    Refused,      // a rule of edits refuses it (reason says which)
};

struct EditResult {
    EditOutcome outcome = EditOutcome::Unchanged;
    const char* reason = nullptr;  // Refused: the rule's text
    bool outputsReset = false;     // a new output configuration reset the outputs
    bool applied() const { return outcome == EditOutcome::Applied; }
    bool refused() const {
        return outcome == EditOutcome::Locked || outcome == EditOutcome::NotEditable || outcome == EditOutcome::Refused;
    }
};

// Whether a unit's error report (reason, operation) refuses parameter
// changes: a locked parameter, too few EQ bands, or a failed parameter
// operation. Other reports (a recall, a store) concern no edit.
bool RefusesParameters(int reason, int operation);

// An edit that the unit refused.
struct UnitRefusal {
    int modix = 0;
    int mcix = 0;
    EditOrigin origin = EditOrigin::Page;
    int value = 0;      // the value the edit asked for
    int unitValue = 0;  // the value the unit kept (the control holds it again)
    int reason = 0;     // the unit's codes; DescribeDeviceError gives their texts
    int operation = 0;
};

struct EditRecord {
    EditOrigin origin = EditOrigin::Page;
    EditFate fate = EditFate::None;
    int value = 0;         // the value the edit left
    int64_t timeMs = 0;    // when it was made
    uint32_t message = 0;  // Sent, Confirmed, Unknown: the parameter message that carried it
};

// The text of the Mono configuration's refusal of an output stereo link.
inline constexpr const char* kNoStereoLinkInMonoText = "no stereo link in the Mono configuration";

class EditGateway {
public:
    explicit EditGateway(Model& model);
    EditGateway(const EditGateway&) = delete;
    EditGateway& operator=(const EditGateway&) = delete;

    // A person sets c to value.
    EditResult Set(ModuleControl& c, int value, EditOrigin origin);
    // The same from a widget that already shows the value: a refused or
    // clamped value sends the model's value back to the widget.
    EditResult SetShown(ModuleControl& c, int value, EditOrigin origin);
    // 0 -> 1, anything else -> 0.
    EditResult Toggle(ModuleControl& c, EditOrigin origin);

    // True while the unit's lock refuses edits. A local origin tells the
    // editor (its device error, on reportOn when given); a remote one does not.
    bool LockRefuses(EditOrigin origin, ModuleControl* reportOn = nullptr);
    // The text of the rule that refuses this value now, or null.
    const char* RuleRefusal(const ModuleControl& c, int value) const;

    // Called after every edit stored (the link sends an edit made after a
    // quiet moment at once).
    std::function<void()> onEdited;

    // --- records ---
    // The clock of the records (milliseconds); without one the records carry 0.
    void SetClock(const TimerPort* clock) { clock_ = clock; }
    const EditRecord& Record(const ModuleControl& c) const;
    const EditRecord& Record(int modix, int mcix) const;
    // Number of records with this fate.
    int Count(EditFate fate) const;
    // The send layer packs c into the next parameter message; the first call
    // for a message numbers it (message is 0 for a new number).
    uint32_t NoteSent(const ModuleControl& c, uint32_t message);
    // Parameter messages numbered so far.
    uint32_t MessagesSent() const { return messages_; }
    // A status request goes to the unit: its answer answers every message
    // sent before it.
    void NoteStatusRequested();
    // The unit answered a status request: what it was sent before it is
    // answered (not yet confirmed).
    void NoteAnswered();
    // The unit answered a status request with an error report that refuses
    // parameter changes: what it was sent before the request did not take
    // hold. Each of those edits is refused, its control takes the unit's
    // value again, and onRefusedByUnit is told.
    void NoteRefused(int reason, int operation);
    // Each edit the unit refused, once its control holds the unit's value
    // again (the remote control answers its client with the unit's reason).
    std::function<void(const UnitRefusal&)> onRefusedByUnit;
    // The link was lost, or an answer missed: what was sent and not answered
    // has an unknown fate. Returns how many edits that made unknown.
    int NoteLinkLost();
    // The settings were replaced as a whole (a load, a pull, a recall sent
    // whole): no single edit is pending any more.
    void ForgetRecords();

    // --- what the unit holds, as far as the editor knows ---
    // The value the unit was last known to hold: taken from it, reported by
    // it, or seen in its settings. An edit that was only sent or answered
    // does not count as the unit's.
    int UnitValue(const ModuleControl& c) const;
    // The unit holds every value the editor has now (its settings were just
    // taken, or the editor's were all sent and arrived); records are cleared.
    void NoteUnitHoldsAll();
    // The unit reported this control's value (a knob on its front panel), or
    // its pulled settings showed it. An edit still on its way is settled by
    // it: the unit holds the edit's value (confirmed), or its own change
    // replaced the edit, which is then not sent (overruled). An edit sent and
    // not yet answered is not: the report may have crossed it on the line.
    void NoteUnitValue(const ModuleControl& c);
    // The unit's settings showed that an edit on its way had not arrived: it
    // is queued to go again.
    void NoteQueuedAgain(const ModuleControl& c);

private:
    int IndexOf(int modix, int mcix) const;
    EditResult Store(ModuleControl& c, int value, EditOrigin origin, bool shown);
    void Note(const ModuleControl& c, EditOrigin origin);
    int64_t Now() const;

    Model& model_;
    const TimerPort* clock_ = nullptr;
    std::vector<int> firstIndex_;     // per module, the index of its control 0
    std::vector<EditRecord> records_; // one per control
    std::vector<int> unit_;           // per control, the value the unit is known to hold
    uint32_t messages_ = 0;           // parameter messages numbered so far
    uint32_t asked_ = 0;              // messages sent before the last status request
    EditOrigin lastOrigin_ = EditOrigin::Page;
};

}  // namespace qsr

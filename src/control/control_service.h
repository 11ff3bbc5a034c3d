#pragma once
// ControlService carries out remote-control commands on the settings of the
// editor (or of `qsr-tool serve`) exactly as the user's own edits: a value
// goes through the model's edit gateway (stereo links, rings, the send
// queue and its pacing), presets through PresetCommands and Banks. Nothing
// here asks a question: where the editor would ask, the service answers as
// a show controller means it (a recall is meant, an overwrite of a used
// slot is meant, a locked slot or an unexchanged bank is refused).
//
// ControlHost is what the service needs of its owner: the model and banks,
// the unit, the meters, one user step per command (the editor's undo step)
// and the transfer that keeps the unit's bank in step after a store.

#include <functional>
#include <memory>
#include <string>

#include "control/control_command.h"
#include "model/ports.h"

namespace qsr {
class Banks;
class Model;
class PresetCommands;
struct TextOptions;
}  // namespace qsr

namespace qsr::control {

class ControlHost {
public:
    virtual ~ControlHost() = default;
    virtual Model& model() = 0;
    virtual Banks& banks() = 0;
    // The unit edits go to (name, number, version, lock, link state); the
    // preset and channel names are filled in by the service.
    virtual UnitState unit() = 0;
    virtual MeterState meters() = 0;
    // Runs edit as one step of the user (the editor's undo step). The model's
    // changes are processed by the host's next tick, as the user's are.
    virtual void runUserStep(const std::string& label, const std::function<void()>& edit) { (void)label; edit(); }
    // The same for a preset recall: a host with windows then shows the
    // recalled settings as its own recall does.
    virtual void runRecallStep(const std::string& label, const std::function<void()>& edit) { runUserStep(label, edit); }
    // PC -> unit run for the data-set bits (1 Card, 2 Internal, 4 current)
    // after a store; empty while no unit is linked.
    virtual std::function<void(int dataSetBits)> deviceSync() { return {}; }
    // Whether the bank was exchanged with the linked unit (so that sending
    // it overwrites nothing the editor has not seen).
    virtual bool bankExchangedWithUnit(int bank) { (void)bank; return false; }
    // Delays in time or distance, as the editor shows them.
    virtual int delayDisplayMode() { return 0; }
};

class ControlService {
public:
    explicit ControlService(ControlHost& host);
    ~ControlService();
    ControlService(const ControlService&) = delete;
    ControlService& operator=(const ControlService&) = delete;

    // Carries out a command by its handler in CommandTable(). Subscribe,
    // Unsubscribe and Auth are the server's (ControlServer); here they answer ok.
    Reply Execute(const Command& command);

    // The handlers (CommandTable()).
    Reply Get(const Command& c);
    Reply Set(const Command& c);
    Reply Step(const Command& c);
    Reply Recall(const Command& c);
    Reply Store(const Command& c);
    Reply MuteAll(const Command& c);
    Reply UnmuteAll(const Command& c);
    Reply List(const Command& c);
    // Part of the list: items of the controls from AddressableControls()[from]
    // on, at most `items` of them; next: where the part after it starts
    // (AddressableControls().size() when the list is done).
    Reply ListPart(std::size_t from, std::size_t items, std::size_t& next);
    Reply Presets(const Command& c);
    Reply PresetInfo(const Command& c);
    Reply UnitInfo(const Command& c);
    // Checks that a fade of a gain can start (the unit takes changes, the
    // target lies in the control's range) and answers the value now; a fade
    // of 0 seconds is a set. The server moves the control afterwards.
    Reply Fade(const Command& c);

    // The value of a control as answers and events carry it.
    ControlValue ValueOf(int modix, int mcix);
    UnitState Unit();
    PresetState CurrentPreset();

    ControlHost& host() { return host_; }

    // Why the unit takes no change now (no unit, not answering, locked), or
    // nullopt when it does: the refusal every changing command shares.
    std::optional<Reply> RefuseChange();

private:
    // The control to the step value target as the user's edit, one step.
    Reply Apply(int modix, int mcix, int target);
    Reply SetAllMutes(bool mute);
    TextOptions Options();

    ControlHost& host_;
    class Answers;
    std::unique_ptr<Answers> answers_;
    std::unique_ptr<PresetCommands> presets_;
};

// A number in the text of a control's value, in the control's unit: "-3.5
// dB" -> -3.5, "1.02 kHz" -> 1020, "4 :1" -> 4. nullopt without a number.
std::optional<double> NumberOfText(const std::string& text);

}  // namespace qsr::control

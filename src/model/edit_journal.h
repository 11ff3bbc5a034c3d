#pragma once
// The edit history's record keeping, without any GUI: which controls a user
// step changed, from what to what, and how to set them back or again.
//
// The journal watches the model (EditWatcher). The first user edit after a
// step was closed takes a picture of every editable control; End compares
// the model with that picture, so everything the step caused (stereo
// partners, rings, a configuration's resets, a recall) is one step, while
// changes from the unit before the step began are in the picture and thus
// not part of it. A value from the unit that arrives while a step is open
// closes the step's comparison first (the user's edits and what they set
// off are worked out and kept), so neither that value nor what follows from
// it joins the step; a further user edit of the same step takes a new
// picture. An edit the model refuses (lock) never reaches the watcher and
// makes no step.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/model.h"

namespace qsr {

struct EditEntry {
    int modix = 0;
    int mcix = 0;
    int before = 0;
    int after = 0;
};

struct EditStep {
    std::vector<EditEntry> entries;
    int firstModix = -1;  // the control the user touched first, or -1
    int firstMcix = -1;
    std::string name;     // given by a command, else made from the first control

    // "Output 3 EQ 2 Gain": the given name, or module and control of the first
    // edit, or of the first changed control.
    std::string Name() const;
    // True when both steps changed the same controls (a drag moving on).
    bool SameControls(const EditStep& other) const;
    // Takes the later step's new values (the earlier one keeps its old ones).
    void MergeLater(const EditStep& later);
};

class EditJournal : public EditWatcher {
public:
    explicit EditJournal(Model& model);
    ~EditJournal() override;
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    Model& model() { return model_; }
    // True while a step is open (edits since its picture was taken).
    bool IsOpen() const { return open_; }
    // Opens a step now (a menu command that will change several controls),
    // with a name; an open step keeps its picture and takes the name.
    void Begin(const std::string& name = {});
    // Closes the open step after processing pending changes. Nothing open, or
    // nothing different from the picture: no step.
    std::optional<EditStep> End();
    // Forgets an open step (a load or a new unit: there is nothing to go back to).
    void Discard();
    // Sets the step's old values (undo) or new values (redo) as user edits,
    // so they reach stereo partners and the unit's send list, and processes
    // them. Refused (false, nothing changed) while the unit reports a lock.
    bool Apply(const EditStep& step, bool undo);

    // Called when a user edit opens a step (the GUI schedules its End).
    std::function<void()> onOpened;

    void BeforeUserEdit(ModuleControl& c) override;
    void BeforeDeviceValue(ModuleControl& c) override;

private:
    // Controls taking part: editable, not the selection marks or the selected band.
    static bool Tracked(const ModuleControl& c);
    // Works out changes waiting in the model (as the main tick would) without
    // counting that work as an edit of its own.
    void ProcessWaiting();
    void TakePicture();
    // Adds what changed since the picture to the open step and drops the
    // picture (the step's comparison is done until a new picture is taken).
    void CompareWithPicture();

    Model& model_;
    bool open_ = false;
    bool applying_ = false;
    bool pictured_ = false;  // the open step has a picture to compare with
    EditStep pending_;
    std::vector<int> picture_;  // values of every control, module by module
};

}  // namespace qsr

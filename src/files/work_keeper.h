#pragma once
// Keeps a copy of the editor's work (current settings and both preset banks)
// while it goes, so a crash or a power cut loses nothing prepared, and decides
// at start whether the copy of the last session is offered back.
//
// The work is looked at every kLookMs; once it has changed and then stayed
// the same for kSettleMs, the copy is written (a drag of a fader writes once,
// when it ends). A copy that could not be written is tried again after
// kRetryMs. Writing and asking are the caller's (the Qt side writes the
// files, the editor asks through its Prompter).

#include <functional>
#include <memory>

#include "files/work_prints.h"
#include "model/ports.h"

namespace qsr {

class WorkKeeper {
public:
    static constexpr int kLookMs = 250;
    static constexpr int kSettleMs = 1500;
    static constexpr int kRetryMs = 30000;

    // What a start does with the copy of the last session.
    enum class Start {
        Offer,   // the last session did not end cleanly and left a copy: offer it back
        Fresh,   // nothing to offer: any old copy is dropped, copies are kept from now on
        Off,     // another editor keeps its copies in the folder: this one keeps none
    };
    static Start Decide(bool otherEditorRunning, bool lastEndedCleanly, bool copyFound);

    // look: the work's fingerprints now; write: writes the copy, false when
    // it could not. The work as it is now counts as kept.
    WorkKeeper(TimerPort& timers, std::function<WorkPrints()> look, std::function<bool()> write);
    ~WorkKeeper();
    WorkKeeper(const WorkKeeper&) = delete;
    WorkKeeper& operator=(const WorkKeeper&) = delete;

    // The work as it is now is what the copy holds (after a restore) or
    // needs no copy (after the old copy was dropped).
    void KeptAsIs();
    // Looks at the work now (the timer does it every kLookMs).
    void Look();
    // A change waits for its settle time (or for a retry).
    bool waiting() const;
    int writes() const { return writes_; }

private:
    void Settled();

    std::function<WorkPrints()> look_;
    std::function<bool()> write_;
    std::unique_ptr<Timer> lookTimer_;
    std::unique_ptr<Timer> settleTimer_;
    WorkPrints seen_;
    WorkPrints kept_;
    int writes_ = 0;
};

}  // namespace qsr

#pragma once
// LinkRecovery: a unit that stops answering while the editor is linked, and
// its return.
//
//   linked   --(kMissesForLoss status requests in a row unanswered)--> lost
//   lost     --(a status answer at the unit's number)--> checking: a search
//               request asks who answers there; status requests wait
//   checking --(at the end of the search window: the same unit, number,
//               version and name as it was found, and no other unit at that
//               number)--> relinking: link mode 04 00, the unit's current
//               settings pulled (not taken), compared --> linked
//   checking --(another unit)--> another unit: said once; linking to it is
//               left to the user (Connect); asked again now and then
//   relinking --(the unit's settings unlike those last known in
//               kWholesaleChanges controls or more)--> another unit: nothing
//               sent to it, said once, left to the user (Connect)
//   checking / relinking without an answer --> lost (tried again)
//   linked   --(an answer after missed ones, while edits sent into the
//               silence have an unknown fate)--> verifying: the unit's
//               settings pulled and compared as on a relink --> linked
//   linked   --(edits answered but not confirmed, and nothing sent or
//               queued for kReadBackAfterMs)--> verifying: the read-back
//
// The read-back. The protocol acknowledges no parameter message: the answer
// to the status request after it shows only that the unit is alive. Once
// the edits have settled, the unit's current settings are pulled and
// compared as on a relink: an edit the unit holds is confirmed, one that did
// not arrive goes again, a change made at the unit meanwhile is taken. It
// costs one pull of the current settings once per pause in the editing: two
// blocks, about 1950 bytes, 0.5 s of line time at 38400 baud, during which
// the meters pause and a new edit waits. A read-back that the unit does not
// answer is a loss.
//
// While the link is lost the editor keeps working: edits stay in the model
// and on the send list (LinkSession holds them), statuses are not applied
// (nor parameter reports, until the unit is known again), the view shows the
// loss once (caption, meters dropped and greyed, one status bar message) and
// the log gets one line. An edit is sent once: nothing is sent again because
// an answer was missed; what became of it is settled by the comparison.
//
// The comparison looks at three values of every stored control the unit
// takes: what the editor last knew the unit to hold (EditGateway::UnitValue:
// taken from it, or sent and confirmed), what the editor holds now and what
// the unit holds now. The unit unchanged: the editor's edit goes to it. The
// unit changed and the editor not: the unit's value is taken. Both changed
// to different values: the unit's value stays on the unit (it is what the
// audience hears, and someone set it there), the editor takes it, and the
// edit is listed as a conflict that the user can look at and send
// deliberately. An edit whose fate is unknown counts as an edit. A changed
// output configuration is not mixed: the user's goes whole to an unchanged
// unit; one the unit changed is taken whole.
//
// The steps are driven by the session's answers (or their absence) and its
// TimerPort, so they run the same with simulated time. A network port
// reports its own drops: ConnectionDropped() enters the loss at once (no
// waiting for missed answers) and ConnectionBack() asks who answers as soon
// as the transport has reconnected.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/sender.h"
#include "model/ports.h"

namespace qsr {

class Banks;
class LinkSession;
class Model;
class SyncEngine;
struct Message;
struct ModuleControl;

// What the main window shows of the link. Every function defaults to doing nothing.
class LinkRecoveryView {
public:
    virtual ~LinkRecoveryView() = default;
    // The caption, and whether the unit answers: false drops the meters to
    // nothing and greys them.
    virtual void showLinkHealth(const std::string& caption, bool answering) { (void)caption; (void)answering; }
    // The status bar's message (panel 0).
    virtual void showLinkMessage(const std::string& text) { (void)text; }
};

// " – No Response" (UTF-8), after "QSR4800 Remote: Connected To <name>".
inline constexpr const char* kNoResponseSuffix = " \xE2\x80\x93 No Response";

class LinkRecovery {
public:
    static constexpr int kMissesForLoss = 3;       // status requests of 4000 ms each
    static constexpr int kIdentityWaitMs = 1800;   // as long as a search
    static constexpr int kMessageHoldMs = 8000;    // the relink message before the figure returns
    static constexpr int kRecheckOtherMs = 10000;  // another unit is asked again after this
    static constexpr int kReadBackAfterMs = 1500;  // quiet time before answered edits are read back
    static constexpr int kReadBackCheckMs = 250;

    enum class State { Linked, Lost, Checking, Relinking, OtherUnit, Verifying };

    LinkRecovery(LinkSession& session, SyncEngine& engine, Banks& banks, TimerPort& timers);
    ~LinkRecovery();
    LinkRecovery(const LinkRecovery&) = delete;
    LinkRecovery& operator=(const LinkRecovery&) = delete;

    void setView(LinkRecoveryView* view) { view_ = view ? view : &noView_; }
    State state() const { return state_; }
    // The unit that was lost (valid while not Linked).
    const DeviceRecord& lostUnit() const { return unit_; }

    // The link is gone: edits are held, the loss is shown once.
    void LinkLost();
    // Something answered at the unit's number: ask who it is.
    void UnitAnswered();
    // The connection to the network serial server dropped while linked (the
    // port reconnects by itself): lost at once; a check or relink under way
    // starts over.
    void ConnectionDropped();
    // The connection is back: who answers is checked now.
    void ConnectionBack();
    // The port's device went away (an adapter pulled, the unit's terminal
    // closed, a network port down): lost at once, said at once; the port is
    // opened anew every kReopenMs (a network port reconnects by itself)
    // until it is back, then who answers is checked.
    void PortGone(bool gone);
    static constexpr int kReopenMs = 2000;
    // The connection dialog took the link over: back to plain linked.
    void Reset();

    // An edit of the user that the unit's own change overruled.
    struct Conflict {
        int modix = 0;
        int mcix = 0;
        int yours = 0;  // the editor's value before it took the unit's
        int unit = 0;   // the unit's value, kept
        bool operator==(const Conflict&) const = default;
    };
    // What the last relink (or check after missed answers) did.
    struct Merge {
        int sent = 0;   // user's edits sent to the unit
        int taken = 0;  // unit's changes taken into the editor
        bool wholeToUnit = false;    // output configuration changed by the user
        bool wholeFromUnit = false;  // output configuration changed on the unit
        std::vector<Conflict> conflicts;  // unit's changes kept over the user's edits
    };
    const Merge& lastMerge() const { return merge_; }
    // Called when a relink or check has compared and acted (after the view
    // was told).
    std::function<void(const Merge&)> onMerged;

    // Whether edits made while the unit does not answer are kept for it (the
    // editor's) or refused (`qsr-tool serve` refuses a remote change at once
    // rather than hold it): the messages of a loss say which, so that a log
    // never promises a change that will not come.
    void setEditsKept(bool kept) { editsKept_ = kept; }

    // Texts (also the log lines).
    static std::string LostText(const DeviceRecord& unit, bool editsKept = true);
    static std::string DroppedText(const DeviceRecord& unit, bool editsKept = true);
    static std::string PortGoneText(const DeviceRecord& unit, bool editsKept = true);
    static std::string BackText(const DeviceRecord& unit, const Merge& merge);
    static std::string OtherUnitText(int deviceNumber, const std::string& name);
    // The unit answered a relink with settings that differ from those last
    // known in this many stored controls (or more): not linked.
    static constexpr int kWholesaleChanges = 32;
    static std::string UnlikeText(const DeviceRecord& unit, int changes);
    // Stored controls that the unit's settings changed against those last
    // known, where the editor does not hold the same value.
    static int ChangesAtUnit(const Model& editor, const Model& unit);
    // "n changes at the unit kept over your edits".
    static std::string KeptText(size_t conflicts);
    // A read-back that found what the editor did not know.
    static std::string ReadBackText(const DeviceRecord& unit, const Merge& merge);

private:
    void OnMissed(int missed);
    void OnAnsweredAgain();
    void OnStatusWhileLost(const Message& m);
    bool OnIdentity(const Message& m);
    // The search window ended: who answered decides.
    void OnSearchEnded();
    void Relink();
    void Verify();
    void Compare(std::vector<uint8_t> image);
    void SetState(State state);
    void ShowLost(const std::string& text);
    bool Linked() const;
    std::string Caption(bool answering) const;

    LinkSession& session_;
    SyncEngine& engine_;
    Banks& banks_;
    TimerPort& timers_;
    LinkRecoveryView noView_;
    LinkRecoveryView* view_ = &noView_;
    State state_ = State::Linked;
    DeviceRecord unit_;
    // Answers to the search of a check: the lost unit, another unit at its number.
    bool sameAnswered_ = false;
    std::string otherAnswered_;
    int otherNumber_ = 0;
    std::string otherSaid_;   // the other unit last told about
    int64_t otherSince_ = 0;  // when it was asked
    // Until when the identity replies of the other units on the bus to this
    // recovery's own search may still come in (-1: no search out).
    int64_t searchEnds_ = -1;
    Merge merge_;
    bool editsKept_ = true;
    bool dropped_ = false;    // the loss came from the connection, not from silence
    std::unique_ptr<Timer> identityTimer_;
    std::unique_ptr<Timer> reopenTimer_;
    bool portGone_ = false;
    void TryReopen();
    std::unique_ptr<Timer> holdTimer_;
    // The read-back of answered edits.
    void CheckReadBack();
    std::unique_ptr<Timer> readBackTimer_;
    int64_t quietSince_ = 0;
    uint32_t messagesSeen_ = 0;  // parameter messages sent when last looked
    bool readingBack_ = false;
    // Edits were sent into the answers missed since the last check: the
    // unit's settings are compared once it answers again. Edits whose fate
    // stayed unknown after a check (a control the settings do not hold) do
    // not start another one.
    bool doubt_ = false;
};

}  // namespace qsr

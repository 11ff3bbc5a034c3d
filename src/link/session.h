#pragma once
// LinkSession: the editor's whole device link in one object - the port, the
// receive parser with its 50 ms poll timer, the message sender, discovery,
// the connection dialog's timers, the last device status and where it goes.
// One instance lives as long as the main window; the connection dialog and
// the transfers reach their parts through it.
//
// The main window's timer tick (mainTimer) calls MainTick():
//
//     switch (session.MainTick(isVisible(), dialogIsActive && deviceSelected)) {
//     case LinkSession::Tick::Blocked:      return;            // a dialog timer runs
//     case LinkSession::Tick::Linked:       interval 120 ms;   // batch + status sent
//     case LinkSession::Tick::DialogStatus: interval 1000 ms;  // status request only
//     case LinkSession::Tick::StandAlone:   interval 120 ms; show the processing estimate
//     }
//
// An edit made after a quiet tick (linked, no parameter message sent) does
// not wait for the next tick: it leaves as soon as the event that made it is
// done (a zero-delay timer, so that the edits of one gesture go together),
// and its status request follows at once, or once the answer to the quiet
// tick's own request is in. The next tick then sends no parameters, so the
// pace stays one parameter message a tick, each followed by its status
// request, the next only after its answer; a fader ride never has a quiet
// tick and goes with the ticks as before.
//
// MainTick does nothing at all while any of VuTimer, TimeoutTimer,
// UploadTimer, DownloadTimer or SendTimer runs, so a search or a transfer has
// the line to itself and each batch of edits waits for the status reply to
// the previous one (or for VuTimer's 4000 ms). Otherwise it runs the model's
// ProcessChanges (both edited marks are kept as they were), and
// while linked sends one batch of queued edits and one status request.
//
// Incoming messages are dispatched by command code: identity replies and the
// echo of our own search to Discovery; SYS_EX_STATUS stops VuTimer and is
// applied to the StatusSink; SYS_EX_PARAMS of the chosen unit goes to the
// model (another unit's, left in link mode on the same bus, is only logged,
// once per unit); blocks, block
// requests, send requests and transfer notices go to the transfer handler,
// which alone decides whether the message was expected and stops its timer
// (UploadTimer or DownloadTimer) only then. Without a handler they just stop
// their timer.

#include <functional>
#include <memory>
#include <vector>

#include "link/comm_log.h"
#include "link/discovery.h"
#include "link/incoming.h"
#include "link/parser.h"
#include "link/sender.h"
#include "link/transport.h"
#include "model/ports.h"

namespace qsr {

class Model;
struct ModuleControl;

class LinkSession : public MessageHandler {
public:
    static constexpr int kCommIntervalMs = 50;
    static constexpr int kVuIntervalMs = 4000;
    static constexpr int kTransferTimeoutMs = 5000;

    LinkSession(Model& model, Transport& transport, TimerPort& timers, Prompter& prompter,
                CommLog& log = DefaultCommLog());
    ~LinkSession() override;
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // --- parts ---
    Model& model() { return model_; }
    CommLog& log() { return log_; }
    ComPort& port() { return port_; }
    ReceiveParser& parser() { return parser_; }
    MessageSender& sender() { return sender_; }
    Discovery& discovery() { return discovery_; }
    // The device all messages are addressed to.
    DeviceRecord& current() { return current_; }
    DeviceStatus& status() { return status_; }
    // Set by the dynamics page 2 and the limiter page while they show.
    PageSelectors& pages() { return pages_; }

    void setStatusSink(StatusSink* sink) { sink_ = sink ? sink : &noSink_; }
    // Receives SYS_EX_BLOCK, 0x11, SYS_EX_BLOCK_REQUEST, SYS_EX_SEND_REQUEST,
    // and every SYS_EX_PARAMS and SYS_EX_STATUS after it was applied.
    void setTransferHandler(MessageHandler* handler) { transfer_ = handler; }

    // --- the connection dialog's timers ---
    Timer& commTimer() { return *comm_; }
    Timer& vuTimer() { return *vu_; }
    Timer& uploadTimer() { return *upload_; }
    Timer& downloadTimer() { return *download_; }
    Timer& sendTimer() { return *send_; }
    // Expiry handlers of the transfer timers (set by the connection dialog).
    std::function<void()> onUploadTimeout;
    std::function<void()> onDownloadTimeout;
    std::function<void()> onSendTimer;
    // True while VuTimer, TimeoutTimer, UploadTimer, DownloadTimer or SendTimer runs.
    bool DialogTimersRunning() const;

    // Whether the editor's edits go to the unit: linked, they are queued and
    // sent with the main tick; unlinked, they stay in the editor.
    void SetLinked(bool linked);
    // Nothing queued so far goes to the unit (settings just taken from it).
    void DiscardSends();

    // --- main timer ---
    enum class Tick { Blocked, Linked, DialogStatus, StandAlone };
    Tick MainTick(bool mainWindowVisible, bool dialogActiveWithDevice);
    // One batch of queued edits (see send_queue.h); returns the entries sent.
    int SendQueuedParams();
    // Sends the status request with the page selectors and starts VuTimer;
    // nothing when the port cannot be opened.
    void RequestStatus();

    // One pass of the receive parser (what CommTimer runs).
    void PollReceive();

    // --- answers to the status requests of the link ---
    // A status request of the link that VuTimer saw go unanswered is counted
    // (an edit is sent once: what became of those sent since the last answer
    // is settled by LinkRecovery when the unit answers again). After a few
    // misses LinkRecovery (sync/link_recovery.h) declares the link lost;
    // from then on edits are held on the send list until the unit is back.
    int missedReplies() const { return missed_; }
    bool editsHeld() const { return lost_; }
    // While lost, edits stay held and statuses are not applied: they go to
    // onStatusWhileLost (the unit may be another one).
    void setLinkLost(bool lost);
    // While held, the main tick sends no status requests (a search is heard out).
    void setStatusHeld(bool held) { statusHeld_ = held; }
    // The port's device went away and the port was let go: the status
    // requests do not open it again (LinkRecovery tries every two seconds).
    void setPortLetGo(bool letGo) { portLetGo_ = letGo; }
    bool linkLost() const { return lost_; }
    // Parameter reports are not applied (while it is not known which unit
    // answers at the number).
    void setParamsIgnored(bool ignored) { paramsIgnored_ = ignored; }
    // VuTimer ran out while linked; the count of misses in a row.
    std::function<void(int missed)> onReplyMissed;
    // The unit answered a status request after one or more went unanswered.
    std::function<void()> onAnsweredAgain;
    // The port's device went away while open (true), or is back (false);
    // seen by the receive pass.
    std::function<void(bool gone)> onPortGone;
    std::function<void(const Message&)> onStatusWhileLost;
    // Sees every identity reply first; returns true when it took the reply
    // (discovery does not see it then).
    std::function<bool(const Message&)> identityTaker;

    // --- MessageHandler ---
    void onIdentity(const Message& m) override;
    void onStatus(const Message& m) override;
    void onBlock(const Message& m) override;
    void onTransferNotice(const Message& m) override;
    void onParams(const Message& m) override;
    void onSearch(const Message& m) override;
    void onBlockRequest(const Message& m) override;
    void onSendRequest(const Message& m) override;

private:
    Model& model_;
    CommLog& log_;
    ComPort port_;
    ReceiveParser parser_;
    DeviceRecord current_;
    MessageSender sender_;
    Discovery discovery_;
    DeviceStatus status_;
    PageSelectors pages_;
    StatusSink noSink_;
    StatusSink* sink_ = &noSink_;
    MessageHandler* transfer_ = nullptr;
    std::unique_ptr<Timer> comm_, vu_, upload_, download_, send_;
    void ReplyMissed();
    // The isolated edit (see above).
    std::unique_ptr<Timer> edit_;
    void SendIsolatedEdit();
    bool quietTick_ = false;          // the last main tick was linked and sent no parameters
    bool sentEarly_ = false;          // a parameter message left since the last main tick
    bool statusAfterAnswer_ = false;  // its status request waits for the answer in flight
    // Whether a report comes from the unit the editor is linked to.
    bool FromLinkedUnit(const Message& m);
    uint16_t othersReported_ = 0;  // units whose ignored reports were logged
    int missed_ = 0;
    bool lost_ = false;
    bool paramsIgnored_ = false;
    // Controls sent since the last status answer: sent again when it misses.
    bool statusHeld_ = false;
    bool portLetGo_ = false;
    bool portGone_ = false;
};

}  // namespace qsr

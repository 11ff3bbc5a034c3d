#pragma once
// SyncEngine: the editor's side of every bulk transfer with a unit and the
// runs built from them - pulling and pushing the card presets, the internal
// presets and the current settings, the firmware update, and the link-mode
// part of opening and closing the connection dialog.
//
// It sits on a LinkSession: it installs itself as the session's transfer
// handler (SYS_EX_BLOCK, 0x11, SYS_EX_BLOCK_REQUEST, SYS_EX_SEND_REQUEST, and
// SYS_EX_PARAMS after the session applied it: front-panel changes reported
// while the current settings move are kept or sent again; SYS_EX_STATUS) and
// as the expiry handler of UploadTimer, DownloadTimer and SendTimer. Time and
// questions go through the session's TimerPort and the Prompter; what a
// window shows goes to a SyncView. So every run works the same in the GUI, in
// `qsr-tool` and in tests with simulated time.
//
// One run at a time. While a run is active:
//   - SyncToPc() (send the current settings: recall, loads, mutes, delay unit,
//     input names, device error 13, ...) is remembered once and runs after
//     the active run has ended well (StartResult::Coalesced);
//   - SyncToQSR() is remembered the same way (StartResult::Queued);
//   - every other start is refused (StartResult::Busy), nothing is changed.
//
// Typical use by the connection dialog:
//
//   SyncEngine engine(session, banks, prompter);
//   engine.setView(&dialogView);
//   engine.DialogOpened();                          // ConnectionWindow::onShowing: edits stop
//   engine.StartRun(SyncEngine::ButtonRun(bits, pcToDevice));
//   engine.CancelTransfer();                        // progress dialog's Cancel
//   auto c = engine.DialogClosed(stayInSync);       // ConnectionWindow::onClosing
//   mainWindow.setWindowTitle(c.caption);
//
// and by the command line (no dialogs):
//
//   engine.setMedium(1);                   // a unit answered (or --device given)
//   engine.onRunEnded = [&](const SyncResult& r) { ok = r.ok(); loop.quit(); };
//   engine.StartRun(SyncEngine::ToPcRun(kDataSetAll));   // backup; the
//       // view's imageReceived() gets every data set byte for byte
//   SyncEngine::RunRequest r = SyncEngine::StoreDialogRun(bits);
//   r.images = {{kDataSetCard, cardBytes}, ...};               // restore
//   engine.StartRun(r);
//   engine.SendFirmware(bytes, "update.bin");                // firmware
//
// The unit must be chosen (deviceChosen()): an entry of the discovery list is
// selected and is not the stand-alone entry, or, with an empty list, the
// session's current device has an id other than 0 and a number 0..15.
// The receive pass (LinkSession::PollReceive) should run when bytes arrive as
// well as on CommTimer: each block's request leaves from within the pass that
// took the previous block, so transfers run at the speed of the line.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/chunks.h"
#include "link/parser.h"
#include "model/ports.h"
#include "model/presets.h"
#include "model/snapshot.h"

namespace qsr {

class Banks;
class CommLog;
class FileDialogs;
class LinkSession;
class Model;
struct ModuleControl;

// Data-set bits of a run, in the order a run handles them: kDataSetCard
// (card presets, wire kind 0 by name), kDataSetInternal (internal presets,
// wire kind 0), kDataSetCurrent (current settings, wire kind 1), from
// model/presets.h, which the store dialog's rules share.
constexpr int kDataSetAll = kDataSetCard | kDataSetInternal | kDataSetCurrent;

// Texts of the runs.
inline constexpr const char* kCaptionCard = "Synchronizing Card Presets";
inline constexpr const char* kCaptionInternal = "Synchronizing Internal Presets";
inline constexpr const char* kCaptionCurrent = "Synchronizing Current Settings";
inline constexpr const char* kCaptionFirmware = "Updating Software..";
inline constexpr const char* kNoCardText = "No Card Presets Found";
inline constexpr const char* kOverwriteText = "QSR-presets will be overwritten!";
inline constexpr const char* kLockedSuffix = "\n\nis locked !";
inline constexpr const char* kSendingNotCompletedText = "!! File sending not completed !!\nCheck connection.";
inline constexpr const char* kRestartText = "Please Restart the QSR4800";
inline constexpr const char* kOverwriteProgramText = "This will overwrite the QSR4800\nwith a new program";
inline constexpr const char* kConnectedCaptionPrefix = "QSR4800 Remote: Connected To ";
inline constexpr const char* kStandAloneCaption = "QSR4800 Remote: Stand Alone Mode";

// How a start request was taken.
enum class StartResult {
    Started,    // the run is under way (or, with nothing to do, already over)
    Coalesced,  // SyncToPc while a run is active: runs once after it
    Queued,     // SyncToQSR while a run is active: runs once after it
    Busy,       // another run is active: refused, nothing changed
    NoDevice,   // no unit chosen (nothing selected, or the stand-alone entry)
    NotLinked,  // SyncToQSR / SyncToPc while not linked
    Locked,     // the unit reports a lock: "<name>\n\nis locked !" was shown
    Declined,   // the user answered Cancel (overwrite question, firmware confirmation)
    Refused,    // bad input (an image or file of the wrong kind, empty, too large): reported, nothing sent
};
const char* StartResultText(StartResult r);

// How a run ended.
struct SyncResult {
    enum class Outcome {
        Ok,         // every data set moved (a unit without card presets still counts as Ok on a pull)
        Cancelled,  // the progress dialog's Cancel
        Timeout,    // the unit fell silent (no answer, no block request)
        Error,      // checksum retries exhausted, illegal data (also of one data set of
                    // a pull that went on with the others), a block that could not be written
    };
    Outcome outcome = Outcome::Ok;
    bool ok() const { return outcome == Outcome::Ok; }
    std::string message;    // what was shown or logged for a failure ("" when Ok)
    int received = 0;       // data-set bits that arrived completely (and parsed)
    int sent = 0;           // data-set bits whose last block went out
    int noCard = 0;         // kDataSetCard when the unit had no card presets
    int failed = 0;         // data-set bits that arrived but could not be read (illegal data)
    bool firmware = false;  // the run was a firmware update
    // The run moved the caller's images (its `aside`, or `images` given to
    // send), not the editor's settings and banks.
    bool aside = false;
};

// What a window shows of the runs. Every function defaults to doing nothing.
class SyncView {
public:
    virtual ~SyncView() = default;
    // Busy: the connection dialog and its syncNowButton, firmwareUpdateButton, closeButton,
    // staySyncCheck, portBox and searchButton disabled, hourglass cursor.
    virtual void setBusy(bool busy) { (void)busy; }
    // Hourglass (true) or default cursor (false) for small transfers that
    // show no progress dialog.
    virtual void setBusyCursor(bool on) { (void)on; }
    // The progress dialog is shown with this caption. cancelOffered: the
    // Cancel button (not during a firmware update); barShown: bar and
    // percentage (always for transfers; a search shows only "Please wait..").
    virtual void showProgress(const std::string& caption, bool cancelOffered, bool barShown) {
        (void)caption; (void)cancelOffered; (void)barShown;
    }
    // Block `block` (0-based) of `count` is under way: bar maximum count,
    // position block + 1, percentage text "<percent>%".
    virtual void updateProgress(int count, int block, int percent) { (void)count; (void)block; (void)percent; }
    virtual void closeProgress() {}
    // A data set arrived whole, before it is parsed: the bytes exactly as
    // the unit sent them (command-line backups write these).
    virtual void imageReceived(int dataSet, const std::vector<uint8_t>& image) { (void)dataSet; (void)image; }
    // A run ended (also a plain SyncToQSR / SyncToPc / firmware update).
    virtual void runEnded(const SyncResult& result) { (void)result; }
};

class SyncEngine : private MessageHandler {
public:
    // Transfer limits.
    static constexpr int kTransferTimeoutMs = 5000;
    static constexpr int kMaxRetriesPerBlock = 8;
    static constexpr unsigned kMaxBlockCount = 16383;  // 14 bits on the wire

    // A run's request.
    struct RunRequest {
        int dataSets = kDataSetAll;  // kDataSet... bits
        bool toDevice = false;       // PC -> unit; false: unit -> PC
        // A click on "Synchronize": the overwrite question is asked for
        // presets going to the unit. False: no question (the store dialog's
        // "Keep QSR synchronized", which goes to the unit, or the command line).
        bool fromButton = true;
        // PC -> unit: send these images (chunk bytes, by data-set bit)
        // instead of building them from the model. Each is checked (chunk
        // parse into scratch banks) before anything is sent.
        std::map<int, std::vector<uint8_t>> images;
        // Unit -> PC: each data set that arrives whole and reads well goes
        // here, byte for byte as the unit sent it, instead of into the
        // editor's settings and banks (the backup of every unit on the bus).
        std::function<void(int dataSet, const std::vector<uint8_t>& image)> aside;
        // Unit -> PC: a unit without card presets is told with "No Card
        // Presets Found" (OK button). False: only result.noCard says so (a
        // run over every unit reports them together at its end).
        bool noCardQuestion = true;
        // Asked for while a pull of the current settings (a check of the
        // unit's settings) is under way: started once it has ended
        // (StartRun answers Queued) instead of refused as Busy.
        bool afterCheck = false;
    };
    // "Synchronize" with the dialog's check boxes and direction.
    static RunRequest ButtonRun(int dataSets, bool toDevice);
    // No sender: the given data sets to the unit, no overwrite question;
    // after a check of the settings under way.
    static RunRequest StoreDialogRun(int dataSets);
    // Unit -> PC without questions (command-line backup).
    static RunRequest ToPcRun(int dataSets);

    SyncEngine(LinkSession& session, Banks& banks, Prompter& prompter);
    ~SyncEngine() override;
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    void setView(SyncView* view);
    // The view set (nullptr when none).
    SyncView* view() const { return view_ == &noView_ ? nullptr : view_; }
    // Called when a run ends, after the view's runEnded.
    std::function<void(const SyncResult&)> onRunEnded;

    // --- the transport medium (one owner; the configuration and discovery read it) ---
    int medium() const { return medium_; }
    void setMedium(int medium) { medium_ = medium; }

    // --- runs ---
    // StartRun: needs a chosen unit; towards the unit it refuses a locked
    // unit ("<name>\n\nis locked !") and, from the button with presets,
    // asks "QSR-presets will be overwritten!".
    StartResult StartRun(const RunRequest& request);
    // Quick synchronisation from the unit (only while linked).
    StartResult SyncToQSR();
    // Sends the current settings (only while linked and not locked).
    StartResult SyncToPc();
    // Pulls the unit's current settings without taking them (LinkRecovery
    // compares them with the editor's): `done` gets the image as the unit
    // sent it, or an empty one when the pull failed. Nothing is asked or
    // shown for a failure; one log line tells it.
    // A run asked for with afterCheck while such a pull is under way (a
    // preset stored right after a read-back began) starts as soon as the
    // pull has ended. A pull is never given up half way: the unit would
    // serve the rest of that image to the next one.
    StartResult PullCurrentImage(std::function<void(std::vector<uint8_t>)> done);
    // Within `done`: puts the front-panel changes that the unit reported while
    // the image was on the way over the image, held in a model of its own
    // (the unit built the image before them; they are what it holds now).
    void OverlayPullReports(Model& unitModel) const;
    // Firmware update of a whole *.bin image already read: refused with
    // "File has Illegal data" when empty, when the name is not a *.bin or
    // when it needs more than 16383 blocks. No confirmation is asked.
    StartResult SendFirmware(std::vector<uint8_t> image, const std::string& fileName);
    // ProgUpdate: the firmware update with the open dialog and the
    // confirmation "This will overwrite the QSR4800\nwith a new program".
    StartResult ProgUpdate(FileDialogs& dialogs);
    // The progress dialog's Cancel.
    void CancelTransfer();

    // --- state ---
    bool active() const;          // a run or transfer is under way
    bool busy() const { return busy_; }  // the dialog is busy
    bool connectMustWait() const { return active(); }  // Connect waits while a transfer runs
    bool syncToPcPending() const { return pendingToPc_; }
    bool syncToQSRPending() const { return pendingToQSR_; }
    int uploadPhase() const { return uploadPhase_; }
    int downloadPhase() const { return downloadPhase_; }
    int moreSteps() const { return moreSteps_; }
    int dataSets() const { return dataSets_; }
    bool sendingCancelled() const { return sendingCancelled_; }
    bool receivingCancelled() const { return receivingCancelled_; }
    const TransferRecord& receiveRecord() const { return recv_; }
    const TransferRecord& sendRecord() const { return send_; }
    // SendTimer's interval for the free processing figure F: 4500 - 200 * min(F, 20).
    static int SendPauseMs(int freeProcessing);

    // --- the connection dialog's opening and closing ---
    // ConnectionWindow::onShowing: LinkState 0, edits are no longer sent. What the editor sent
    // while linked is what the unit holds now.
    void DialogOpened();
    // Called by DialogOpened (a link being recovered is given up).
    std::function<void()> onDialogOpened;
    struct CloseOutcome {
        bool linked = false;   // LinkState is 0x80
        bool pulling = false;  // the unit's current settings are being taken (see DialogClosed)
        std::string caption;   // the main window's caption
    };
    // ConnectionWindow::onClosing: with stayInSync and a unit selected (never the stand-alone
    // entry) the editor links (LinkState 0x80) and the unit is put into link
    // mode (04 00) on every close; a unit linked before that is not the one
    // chosen now (another number or another port) is released (00 00) first.
    // When the editor's current settings are not known to be the unit's
    // (never taken from or sent to this unit, or changed since), the unit's
    // settings are then taken quietly (SyncToQSR): the unit's sound never
    // changes by linking, and the next edit does not mix the two.
    // Otherwise a unit in link mode is released (00 00), LinkState becomes 0
    // and the port closes. The current device becomes the last device.
    // (Writing the configuration and showing the main window are the dialog's.)
    CloseOutcome DialogClosed(bool stayInSync);
    // Whether a unit was put into link mode and not released since.
    bool unitInLinkMode() const { return linked_.number >= 0; }

    // --- linking to a unit whose settings differ from the editor's ---
    // On a close that links while the editor's settings are not known to be
    // the unit's, the unit's settings are pulled and compared first. Equal:
    // linked without a word. Different: the user decides.
    enum class LinkDecision { TakeUnit, SendEditor, Cancel };
    struct LinkQuestion {
        std::string unitName;
        int differences = 0;            // stored parameters (and input names) that differ
        std::vector<uint8_t> unitSet;   // the unit's settings as a set file
        std::vector<uint8_t> editorSet; // the editor's settings as a set file
    };
    // The question's "Compare…" button: shows the two settings side by side
    // while the question stays open (unset: no such button).
    std::function<void(const LinkQuestion&)> compareLinkSettings;
    // Keeps the settings a decision replaces (a set file; `whose` is "editor"
    // or the unit's name) where the user can open them again.
    std::function<void(const std::string& whose, const std::vector<uint8_t>& setFile)> keepReplacedSettings;
    // Runs `take` (the unit's settings put into the editor) as one step the
    // user can undo; unset: `take` runs as it is.
    std::function<void(const std::string& stepName, const std::function<void()>& take)> takeAsUserStep;
    // The decision was carried out; a Cancel leaves the editor stand-alone
    // (the outcome says so, with the caption).
    std::function<void(LinkDecision, const CloseOutcome&)> onLinkDecided;
    // "Take <unit>'s settings", "Send the editor's settings to <unit>", and
    // the question that offers them.
    static std::string TakeUnitText(const std::string& unitName);
    static std::string SendEditorText(const std::string& unitName);
    static std::string LinkQuestionText(const LinkQuestion& q);
    // Whether the editor's current settings are known to be those of the
    // chosen unit (taken from it or sent to it, unchanged since).
    bool inStepWithUnit() const;
    // A unit is chosen: an entry is selected and it is not the stand-alone one.
    bool deviceChosen() const;

    // --- the run steps (public for the dialog and tests) ---
    void UploadStep(int previous);
    void DownloadStep(int previous);
    void OnSendPauseEnd();
    void OnUploadTimeout();
    void OnDownloadTimeout();

private:
    struct Impl;
    // Unit -> PC: asks for a data set, block 0 (the card bank by name).
    void RequestDataSet(int medium, int phase);
    // Asks for a block (block 0 of the card bank by name); starts UploadTimer.
    bool RequestNextBlock(int phase, unsigned block);
    void ReceiveBlock(unsigned count, const uint8_t* data, size_t n, uint8_t checksum);
    void FinishReceiveImage();
    // Parses a data set that arrived into the editor; false (after failing
    // the data set) when it cannot be read.
    bool TakeImage(int phase, std::vector<uint8_t> image);
    void FailReceive();
    // PC -> unit: builds (or takes the given) image and starts it.
    void SendDataSet(int medium, int phase);
    void SendBlockNr(int kind, unsigned block);
    void SendBlock();
    void FailSend();
    void ShowProgress(const TransferRecord& record, int count, int block);
    void CloseProgress();
    // Run bookkeeping.
    void QueuePending(bool toQSR);
    void BeginRun();
    // The run asked for during a quiet pull, started once it ended.
    void StartRunAfterPull();
    // A run that pulls the unit's current settings, started now.
    void StartCurrentPull();
    void SetBusy(bool busy);
    // The end state of every run: timers stopped, phases and more steps 0,
    // both cancelled flags set, buffers freed, progress closed, not busy.
    void EndState();
    void FinishRun();
    void FailRun(SyncResult::Outcome outcome, const std::string& message);
    void Notify(SyncResult result);
    void LogConnected();
    // A data set that arrived could not be read: noted, the run goes on with
    // the next one and reports it at its end.
    void DataSetFailed(int phase, int error);
    // Sends 00 00 to the unit put into link mode, on its port.
    void ReleaseLinkedUnit();
    // The chosen unit was renumbered (Discovery::onRenumbered): the units
    // remembered as linked and as known follow it to its new number.
    void UnitRenumbered(int from, int to);
    // The unit whose current settings the editor holds now (see inStepWithUnit).
    void NoteInStep();
    // The unit's settings pulled on a close that links: compared, decided.
    void DecideLink(std::vector<uint8_t> unitImage);
    struct UnitKey {
        int port = 0;
        int number = -1;
        int id = 0;
        bool operator==(const UnitKey&) const = default;
    };
    UnitKey ChosenUnit() const;
    // MessageHandler: the transfer messages handed over by the session.
    void onBlock(const Message& m) override;
    void onTransferNotice(const Message& m) override;
    void onBlockRequest(const Message& m) override;
    void onSendRequest(const Message& m) override;
    // Parameter reports, after the session applied them, and status replies
    // (see Impl::reported).
    void onParams(const Message& m) override;
    void onStatus(const Message& m) override;
    // Puts a control on the send list, also while the link is off.
    void QueueForUnit(ModuleControl& c);

    LinkSession& session_;
    Banks& banks_;
    Prompter& prompter_;
    SyncView noView_;
    SyncView* view_ = &noView_;

    int medium_ = 0;
    TransferRecord recv_;
    TransferRecord send_;
    int dataSets_ = 0;
    int uploadPhase_ = 0;
    int downloadPhase_ = 0;
    int moreSteps_ = 0;
    bool sendingCancelled_ = true;
    bool receivingCancelled_ = true;
    bool busy_ = false;
    bool pendingToPc_ = false;
    bool pendingToQSR_ = false;
    UnitKey linked_;       // the unit put into link mode (number -1: none)
    UnitKey knownUnit_;    // whose settings knownImage_ holds (number -1: none)
    Snapshot knownImage_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qsr

#include "sync/sync_engine.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>

#include "link/comm_log.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "sync/transfer.h"

namespace qsr {

namespace {

int KindOfPhase(int phase) { return phase == kDataSetCurrent ? kKindSet : kKindPresetBank; }

// A unit's name as a log line shows it: without the blanks that pad it to its
// sixteen characters.
std::string NameForLog(const DeviceRecord& unit) {
    std::string name = unit.name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

const char* CaptionOfPhase(int phase) {
    switch (phase) {
        case kDataSetCard: return kCaptionCard;
        case kDataSetInternal: return kCaptionInternal;
        default: return kCaptionCurrent;
    }
}

}  // namespace

// Run state that only this file needs.
struct SyncEngine::Impl {
    // What the engine waits for from the unit while UploadTimer runs.
    enum class Waiting { Nothing, CardBank, Block, SendRequest };

    bool running = false;       // a run (or a plain transfer) is under way
    uint64_t serial = 0;        // changes whenever a run starts or ends
    SyncResult result;
    int failedError = 0;        // error of the first data set that could not be read
    std::map<int, std::vector<uint8_t>> images;  // PC -> unit: images given by the caller
    std::string caption;        // progress dialog caption of the data set under way
    bool progressShown = false;
    bool cursorBusy = false;
    bool firmware = false;

    // Receiving (unit -> PC).
    bool receiving = false;
    Waiting waiting = Waiting::Nothing;
    unsigned count = 0;         // block count announced by block 0
    bool anyBlock = false;      // a block of this data set came (good or bad)
    int retries = 0;            // repetitions of the block asked for now
    size_t lastBlockBytes = 0;

    // Sending (PC -> unit).
    bool sending = false;
    wire::Bytes packed;         // the packed image of the data set being sent
    unsigned sendCount = 0;
    bool lastBlockSent = false; // its last block went out once (the run moved on)

    // Work asked for while a run was active, in the order asked.
    enum class Pending { ToPc, ToQSR };
    std::deque<Pending> pending;

    // Front-panel changes the unit reported while its current settings were
    // on the way (see onParams): newer than a pulled image, lost by the unit
    // when a pushed image replaces its settings.
    enum class Reports { Off, Pull, Push, PushTail };
    Reports recordReports = Reports::Off;
    std::vector<std::pair<ModuleControl*, int>> reported;  // control, value reported
    // Those of the quiet pull whose caller is being told (OverlayPullReports).
    std::vector<std::pair<ModuleControl*, int>> pullReports;

    // RunRequest::aside and noCardQuestion of the run under way.
    std::function<void(int, const std::vector<uint8_t>&)> aside;
    bool noCardQuestion = true;
    // PullCurrentImage: the image goes here instead of into the model.
    std::function<void(std::vector<uint8_t>)> quietPull;
    // StartRun asked for while a quiet pull was under way.
    std::optional<RunRequest> afterPull;
    // Ends a quiet pull: the caller learns the outcome (empty: failed).
    bool EndQuietPull(SyncEngine& engine, std::vector<uint8_t> image);
};

const char* StartResultText(StartResult r) {
    switch (r) {
        case StartResult::Started: return "started";
        case StartResult::Coalesced: return "will follow the transfer under way";
        case StartResult::Queued: return "queued after the transfer under way";
        case StartResult::Busy: return "a transfer is under way";
        case StartResult::NoDevice: return "no QSR4800 chosen";
        case StartResult::NotLinked: return "not linked to a QSR4800";
        case StartResult::Locked: return "the QSR4800 is locked";
        case StartResult::Declined: return "cancelled";
        case StartResult::Refused: return "refused";
    }
    return "";
}

SyncEngine::RunRequest SyncEngine::ButtonRun(int dataSets, bool toDevice) {
    RunRequest r;
    r.dataSets = dataSets;
    r.toDevice = toDevice;
    r.fromButton = true;
    return r;
}

SyncEngine::RunRequest SyncEngine::StoreDialogRun(int dataSets) {
    RunRequest r;
    r.dataSets = dataSets;
    r.toDevice = true;
    r.fromButton = false;
    r.afterCheck = true;
    return r;
}

SyncEngine::RunRequest SyncEngine::ToPcRun(int dataSets) {
    RunRequest r;
    r.dataSets = dataSets;
    r.toDevice = false;
    r.fromButton = false;
    return r;
}

SyncEngine::SyncEngine(LinkSession& session, Banks& banks, Prompter& prompter)
    : session_(session), banks_(banks), prompter_(prompter), impl_(std::make_unique<Impl>()) {
    session_.discovery().bindMedium(&medium_);
    session_.setTransferHandler(this);
    session_.onUploadTimeout = [this] { OnUploadTimeout(); };
    session_.onDownloadTimeout = [this] { OnDownloadTimeout(); };
    session_.onSendTimer = [this] { OnSendPauseEnd(); };
    session_.discovery().onRenumbered = [this](int from, int to) { UnitRenumbered(from, to); };
}

SyncEngine::~SyncEngine() {
    session_.onUploadTimeout = nullptr;
    session_.onDownloadTimeout = nullptr;
    session_.onSendTimer = nullptr;
    session_.discovery().onRenumbered = nullptr;
    session_.setTransferHandler(nullptr);
    session_.discovery().bindMedium(nullptr);
}

void SyncEngine::setView(SyncView* view) { view_ = view ? view : &noView_; }

bool SyncEngine::active() const { return impl_->running; }

int SyncEngine::SendPauseMs(int f) { return 4500 - 200 * std::clamp(f, 0, 20); }

bool SyncEngine::deviceChosen() const {
    const Discovery& d = session_.discovery();
    const DeviceRecord& cur = session_.current();
    if (cur.deviceNumber < 0 || cur.deviceNumber > 15 || cur.id == 0 || d.portMissing()) return false;
    const int sel = d.selectedIndex();
    if (sel >= 0) return d.entries()[static_cast<size_t>(sel)].record.id != 0;
    // No list (the command line chose the unit itself).
    return d.entries().empty();
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

namespace {
bool FromUnit(const Message& m, const DeviceRecord& current) {
    return current.deviceNumber > 15 || m.deviceNumber() == current.deviceNumber;
}
}  // namespace

// ---------------------------------------------------------------------------
// Runs: start, steps, end
// ---------------------------------------------------------------------------

StartResult SyncEngine::StartRun(const RunRequest& request) {
    const bool afterPull = request.afterCheck && active() && impl_->quietPull && !impl_->afterPull;
    if (active() && !afterPull) return StartResult::Busy;
    if (!deviceChosen()) return StartResult::NoDevice;
    const int bits = request.dataSets & kDataSetAll;
    Model& model = banks_.model;
    if (request.toDevice) {
        if (model.DeviceLock != 0) {
            prompter_.ask(Severity::Error, kPromptTitle, DisplayName(session_.current()) + kLockedSuffix, {Button::Ok});
            return StartResult::Locked;
        }
        if (request.fromButton && (bits & (kDataSetCard | kDataSetInternal))) {
            if (prompter_.ask(Severity::Warning, kPromptTitle, kOverwriteText, {Button::Ok, Button::Cancel}) !=
                Button::Ok)
                return StartResult::Declined;
        }
        // Images handed over by the caller are checked before anything leaves.
        for (const auto& [bit, image] : request.images) {
            if (!(bits & bit)) continue;
            Model scratchModel;
            Banks scratch(scratchModel);
            const int target = bit == kDataSetCard ? kTargetDisk : kTargetNoSync;
            if (image.empty() || ParseChunkBytes(image, KindOfPhase(bit), target, scratch) != kErrNone) {
                TransferRecord rec;
                rec.error = kErrIllegal;
                TransferContext ctx;
                ctx.prompter = &prompter_;
                ctx.log = &session_.log();
                ReportFileError(rec, 1, ctx);
                return StartResult::Refused;
            }
        }
    }
    if (afterPull && active() && impl_->quietPull && !impl_->afterPull) {
        // Its questions are answered: it starts when the pull has ended.
        RunRequest queued = request;
        queued.fromButton = false;
        impl_->afterPull = std::move(queued);
        return StartResult::Queued;
    }
    // A modal question lets other work run meanwhile (a recall, a timer):
    // something may have started a transfer in the time.
    if (active()) return StartResult::Busy;
    BeginRun();
    dataSets_ = bits;
    moreSteps_ = 1;
    impl_->images = request.images;
    if (!request.toDevice) impl_->aside = request.aside;
    impl_->noCardQuestion = request.noCardQuestion;
    impl_->result.aside = request.toDevice ? !request.images.empty() : request.aside != nullptr;
    if (request.toDevice) {
        sendingCancelled_ = false;
        DownloadStep(-1);
    } else {
        receivingCancelled_ = false;
        UploadStep(-1);
    }
    return StartResult::Started;
}

StartResult SyncEngine::SyncToQSR() {
    if (banks_.model.linkState() == 0) return StartResult::NotLinked;
    if (active()) {
        QueuePending(true);
        return StartResult::Queued;
    }
    StartCurrentPull();
    return StartResult::Started;
}

void SyncEngine::StartCurrentPull() {
    BeginRun();
    dataSets_ = kDataSetCurrent;
    receivingCancelled_ = false;
    moreSteps_ = 0;
    uploadPhase_ = kDataSetCurrent;
    impl_->caption = kCaptionCurrent;
    RequestDataSet(medium_, kDataSetCurrent);
}

StartResult SyncEngine::SyncToPc() {
    if (banks_.model.linkState() == 0) return StartResult::NotLinked;
    if (active()) {
        QueuePending(false);
        return StartResult::Coalesced;
    }
    if (banks_.model.DeviceLock != 0) {
        prompter_.ask(Severity::Error, kPromptTitle, DisplayName(session_.current()) + kLockedSuffix, {Button::Ok});
        return StartResult::Locked;
    }
    BeginRun();
    dataSets_ = kDataSetCurrent;
    sendingCancelled_ = false;
    moreSteps_ = 0;
    downloadPhase_ = kDataSetCurrent;
    impl_->caption = kCaptionCurrent;
    SendDataSet(medium_, kDataSetCurrent);
    return StartResult::Started;
}

void SyncEngine::StartRunAfterPull() {
    if (!impl_->afterPull) return;
    const RunRequest request = std::move(*impl_->afterPull);
    impl_->afterPull.reset();
    const StartResult r = StartRun(request);
    if (r != StartResult::Started)
        session_.log().Log("Transfer asked for during a check of the settings: %s", StartResultText(r));
}

StartResult SyncEngine::PullCurrentImage(std::function<void(std::vector<uint8_t>)> done) {
    if (active()) return StartResult::Busy;
    if (!deviceChosen()) return StartResult::NoDevice;
    impl_->quietPull = std::move(done);
    StartCurrentPull();
    return StartResult::Started;
}

void SyncEngine::OverlayPullReports(Model& unitModel) const {
    for (const auto& [c, value] : impl_->pullReports)
        if (ModuleControl* u = unitModel.control(c->modix, c->mcix)) u->value = u->Clamp(value);
}

bool SyncEngine::Impl::EndQuietPull(SyncEngine& engine, std::vector<uint8_t> image) {
    if (!quietPull) return false;
    auto done = std::move(quietPull);
    quietPull = nullptr;
    SyncResult r = result;
    r.outcome = image.empty() ? SyncResult::Outcome::Timeout : SyncResult::Outcome::Ok;
    r.received = 0;  // nothing was taken into the editor
    if (image.empty()) engine.session_.log().Log("No current settings from the QSR4800");
    pullReports.clear();
    if (!image.empty() && recordReports == Reports::Pull) pullReports.swap(reported);
    engine.EndState();
    // The caller compares first; work queued meanwhile (a recall's SyncToPc)
    // follows that, and a run asked for meanwhile starts then.
    done(std::move(image));
    pullReports.clear();
    engine.Notify(r);
    engine.StartRunAfterPull();
    return true;
}

void SyncEngine::QueuePending(bool toQSR) {
    const Impl::Pending p = toQSR ? Impl::Pending::ToQSR : Impl::Pending::ToPc;
    auto& q = impl_->pending;
    if (std::find(q.begin(), q.end(), p) == q.end()) q.push_back(p);
    pendingToPc_ = std::find(q.begin(), q.end(), Impl::Pending::ToPc) != q.end();
    pendingToQSR_ = std::find(q.begin(), q.end(), Impl::Pending::ToQSR) != q.end();
}

void SyncEngine::BeginRun() {
    Impl& s = *impl_;
    s.running = true;
    ++s.serial;
    s.result = SyncResult{};
    s.failedError = 0;
    s.images.clear();
    s.aside = nullptr;
    s.noCardQuestion = true;
    s.firmware = false;
    s.progressShown = false;
    s.cursorBusy = false;
    s.receiving = s.sending = false;
    s.waiting = Impl::Waiting::Nothing;
    uploadPhase_ = downloadPhase_ = 0;
    SetBusy(true);
}

void SyncEngine::SetBusy(bool busy) {
    busy_ = busy;
    view_->setBusy(busy);
}

void SyncEngine::EndState() {
    Impl& s = *impl_;
    if (s.recordReports == Impl::Reports::Push) {
        // The unit takes the pushed settings in place of what it had: what it
        // reported meanwhile goes to it again (the editor holds it), and so
        // does what it reports until it has surely taken the last block -
        // until its next status reply, which it sends only after that block.
        for (const auto& [c, value] : s.reported) QueueForUnit(*c);
        s.recordReports = Impl::Reports::PushTail;
    } else if (s.recordReports != Impl::Reports::PushTail) {
        s.recordReports = Impl::Reports::Off;
    }
    s.reported.clear();
    session_.uploadTimer().stop();
    session_.downloadTimer().stop();
    session_.sendTimer().stop();
    uploadPhase_ = downloadPhase_ = 0;
    moreSteps_ = 0;
    sendingCancelled_ = receivingCancelled_ = true;
    s.receiving = s.sending = false;
    s.waiting = Impl::Waiting::Nothing;
    s.packed.clear();
    s.images.clear();
    recv_.FreeBuffer();
    CloseProgress();
    const bool wasRunning = s.running;
    s.running = false;
    ++s.serial;
    if (busy_ || wasRunning) SetBusy(false);
    // A quiet pull ended another way (Cancel): its caller learns it failed,
    // and a run asked for meanwhile starts.
    if (s.quietPull) {
        auto done = std::move(s.quietPull);
        s.quietPull = nullptr;
        done({});
        StartRunAfterPull();
    }
}

void SyncEngine::CloseProgress() {
    Impl& s = *impl_;
    if (s.progressShown) view_->closeProgress();
    if (s.cursorBusy) view_->setBusyCursor(false);
    s.progressShown = s.cursorBusy = false;
}

void SyncEngine::LogConnected() {
    if (medium_ == 1) session_.port().LogConnected();
    else session_.log().Log("Connected thru MIDI");
}

void SyncEngine::Notify(SyncResult result) {
    view_->runEnded(result);
    if (onRunEnded) onRunEnded(result);
    auto& q = impl_->pending;
    if (!result.ok()) {
        if (!q.empty()) session_.log().Log("Queued synchronisation dropped");
        q.clear();
    }
    pendingToPc_ = pendingToQSR_ = false;
    while (!q.empty() && !active()) {
        const Impl::Pending p = q.front();
        q.pop_front();
        pendingToPc_ = std::find(q.begin(), q.end(), Impl::Pending::ToPc) != q.end();
        pendingToQSR_ = std::find(q.begin(), q.end(), Impl::Pending::ToQSR) != q.end();
        if (p == Impl::Pending::ToPc) SyncToPc();
        else SyncToQSR();
    }
}

void SyncEngine::FinishRun() {
    SyncResult result = impl_->result;
    const int failedError = impl_->failedError;
    result.outcome = SyncResult::Outcome::Ok;
    if (result.failed) {
        result.outcome = SyncResult::Outcome::Error;
        result.message = FileErrorText(recv_.target, failedError, 0);
    }
    const int target = recv_.target;
    EndState();
    if (result.failed) {
        // Reported once the run is over, naming what could not be read.
        TransferRecord rec;
        rec.target = target;
        rec.error = failedError;
        for (const auto& [bit, name] : {std::pair{kDataSetCard, "Card Presets"}, std::pair{kDataSetInternal, "Internal Presets"},
                                        std::pair{kDataSetCurrent, "Current Set"}})
            if (result.failed & bit) rec.fileName += (rec.fileName.empty() ? "" : ", ") + std::string(name);
        TransferContext ctx;
        ctx.prompter = &prompter_;
        ctx.log = &session_.log();
        ReportFileError(rec, 0, ctx);
    }
    Notify(result);
}

void SyncEngine::DataSetFailed(int phase, int error) {
    Impl& s = *impl_;
    session_.uploadTimer().stop();
    s.waiting = Impl::Waiting::Nothing;
    s.receiving = false;
    recv_.FreeBuffer();
    CloseProgress();
    s.result.failed |= phase;
    if (s.failedError == kErrNone) s.failedError = error;
    if (moreSteps_) {
        UploadStep(phase);
        return;
    }
    uploadPhase_ = 0;
    FinishRun();
}

void SyncEngine::FailRun(SyncResult::Outcome outcome, const std::string& message) {
    SyncResult result = impl_->result;
    result.outcome = outcome;
    result.message = message;
    EndState();
    Notify(result);
}

void SyncEngine::UploadStep(int previous) {
    int p = previous;
    if (p == -1) {
        if (dataSets_ & kDataSetCard) {
            impl_->caption = kCaptionCard;
            uploadPhase_ = kDataSetCard;
            RequestDataSet(medium_, kDataSetCard);
            return;
        }
        p = kDataSetCard;
    }
    if (p == kDataSetCard) {
        if (dataSets_ & kDataSetInternal) {
            impl_->caption = kCaptionInternal;
            uploadPhase_ = kDataSetInternal;
            RequestDataSet(medium_, kDataSetInternal);
            return;
        }
        p = kDataSetInternal;
    }
    if (p == kDataSetInternal) {
        if (dataSets_ & kDataSetCurrent) {
            impl_->caption = kCaptionCurrent;
            uploadPhase_ = kDataSetCurrent;
            moreSteps_ = 0;
            RequestDataSet(medium_, kDataSetCurrent);
            return;
        }
    }
    moreSteps_ = 0;
    FinishRun();
}

void SyncEngine::DownloadStep(int previous) {
    const int pause = SendPauseMs(session_.status().freeProcessing);
    const bool first = previous == -1;
    auto next = [&](int phase) {
        impl_->caption = CaptionOfPhase(phase);
        downloadPhase_ = phase;
        if (first) {
            SendDataSet(medium_, phase);
        } else {
            session_.sendTimer().start(pause);
            session_.log().Log("Waiting for QSR finished");
        }
    };
    int p = previous;
    if (p == -1) {
        if (dataSets_ & kDataSetCard) {
            impl_->caption = kCaptionCard;
            downloadPhase_ = kDataSetCard;
            SendDataSet(medium_, kDataSetCard);
            return;
        }
        p = kDataSetCard;
    }
    if (p == kDataSetCard) {
        if (dataSets_ & kDataSetInternal) return next(kDataSetInternal);
        p = kDataSetInternal;
    }
    if (p == kDataSetInternal) {
        if (dataSets_ & kDataSetCurrent) return next(kDataSetCurrent);
    }
    moreSteps_ = 0;
    session_.sendTimer().start(pause);
    session_.log().Log("Waiting for QSR finished");
}

void SyncEngine::OnSendPauseEnd() {
    session_.sendTimer().stop();
    if (!active()) return;
    if (moreSteps_ == 0) {
        session_.log().Log("Ok..");
        FinishRun();
        return;
    }
    SendDataSet(medium_, downloadPhase_);
}

// ---------------------------------------------------------------------------
// Unit -> PC
// ---------------------------------------------------------------------------

void SyncEngine::RequestDataSet(int medium, int phase) {
    Impl& s = *impl_;
    CommLog& log = session_.log();
    log.Log("Sync QSR4800 -> PC ..");
    recv_.error = kErrNone;
    recv_.blockNumber = 0;
    recv_.target = medium;
    recv_.kind = KindOfPhase(phase);
    recv_.FreeBuffer();
    s.count = 0;
    s.anyBlock = false;
    s.retries = 0;
    if (medium < 1 || medium > 3) {
        log.Log("No communications port selected");
        FailRun(SyncResult::Outcome::Error, "No communications port selected");
        return;
    }
    s.receiving = true;
    if (!RequestNextBlock(phase, 0)) {
        FailRun(SyncResult::Outcome::Error, "  No serial device");
        return;
    }
}

bool SyncEngine::RequestNextBlock(int phase, unsigned block) {
    Impl& s = *impl_;
    MessageSender& out = session_.sender();
    bool sent;
    if (phase == kDataSetCard && block == 0) {
        // Block 0 of kind 0 asked for by number means the internal bank to a
        // unit: the card bank is asked for by name, also when it comes again.
        sent = out.SendSendRequest(wire::kKindPresets);
        s.waiting = Impl::Waiting::CardBank;
    } else {
        sent = out.SendBlockRequest(static_cast<uint8_t>(recv_.kind), block);
        s.waiting = Impl::Waiting::Block;
    }
    if (sent) session_.uploadTimer().start(kTransferTimeoutMs);
    return sent;
}

void SyncEngine::onBlock(const Message& m) {
    Impl& s = *impl_;
    if (!s.running || !s.receiving || receivingCancelled_ || uploadPhase_ == 0) return;
    if (m.length < 16 || m.at(8) != 0x01 || !FromUnit(m, session_.current())) return;
    if (m.at(7) != recv_.kind) {
        // The unit answers with another kind of data than was asked for.
        if (s.waiting == Impl::Waiting::Nothing) return;
        // A late block of a transfer cancelled before (not the block asked
        // for now) is no answer: the one asked for follows.
        if (wire::Decode14(m.at(11), m.at(12)) != static_cast<unsigned>(recv_.blockNumber)) return;
        session_.log().Log("Comm Error: block of kind %d where kind %d was asked for", m.at(7), recv_.kind);
        DataSetFailed(uploadPhase_, kErrIllegal);
        return;
    }
    const unsigned count = wire::Decode14(m.at(9), m.at(10));
    const unsigned block = wire::Decode14(m.at(11), m.at(12));
    if (count == 0 || block >= count || block != static_cast<unsigned>(recv_.blockNumber)) return;
    if (block > 0 && count != s.count) return;
    // Accepted: the request is answered.
    session_.uploadTimer().stop();
    ReceiveBlock(count, m.bytes + 13, m.length - 15, m.bytes[m.length - 2]);
}

void SyncEngine::ReceiveBlock(unsigned count, const uint8_t* data, size_t n, uint8_t checksum) {
    Impl& s = *impl_;
    CommLog& log = session_.log();
    const unsigned block = static_cast<unsigned>(recv_.blockNumber);
    s.anyBlock = true;  // the unit answered: it has this data set
    bool bad = false;
    if (n > static_cast<size_t>(wire::SYS_EX_BLOCKSIZE)) {
        log.Log("nrbytes > SYS_EX_BLOCKSIZE");
        bad = true;
    } else if (block + 1 < count && n != static_cast<size_t>(wire::SYS_EX_BLOCKSIZE)) {
        // Only the last block may be shorter; anything else would leave a gap.
        log.Log("    %d bytes in block %u of %u", static_cast<int>(n), block, count);
        bad = true;
    }
    if (!bad && block == 0) {
        log.Log("  Receiving file");
        s.count = count;
        if (recv_.kind == kKindSet) {
            // The unit built the image when it sent this block: what it
            // reports from now on is newer than the image.
            s.recordReports = Impl::Reports::Pull;
            s.reported.clear();
        }
        if (!recv_.Allocate(static_cast<size_t>(count) * wire::SYS_EX_BLOCKSIZE)) {
            recv_.error = kErrMemory;
            FailReceive();
            return;
        }
    }
    if (!bad) {
        if (recv_.kind != kKindTestPattern) ShowProgress(recv_, static_cast<int>(count), static_cast<int>(block));
        const uint8_t expected = wire::BlockChecksum(std::span<const uint8_t>(data, n));
        if (expected != checksum) {
            log.Log("    %d Checksum error %d : %d", static_cast<int>(n), checksum, expected);
            bad = true;
        }
    }
    if (bad) {
        if (++s.retries > kMaxRetriesPerBlock) {
            recv_.error = kErrIllegal;
            FailReceive();
            return;
        }
        if (!RequestNextBlock(uploadPhase_, block)) FailRun(SyncResult::Outcome::Error, "  No serial device");
        return;
    }
    s.retries = 0;
    std::copy(data, data + n, recv_.buffer.begin() + static_cast<std::ptrdiff_t>(block) * wire::SYS_EX_BLOCKSIZE);
    if (block + 1 < count) {
        ++recv_.blockNumber;
        if (!RequestNextBlock(uploadPhase_, block + 1)) FailRun(SyncResult::Outcome::Error, "  No serial device");
        return;
    }
    s.lastBlockBytes = n;
    FinishReceiveImage();
}

void SyncEngine::FinishReceiveImage() {
    Impl& s = *impl_;
    s.waiting = Impl::Waiting::Nothing;
    const size_t packedLength = static_cast<size_t>(s.count - 1) * wire::SYS_EX_BLOCKSIZE + s.lastBlockBytes;
    // Only the bytes received are unpacked; a header promising more is illegal data.
    wire::UnpackedImage img = wire::UnpackImage(std::span<const uint8_t>(recv_.buffer.data(), packedLength));
    if (!img.valid || !img.complete) {
        DataSetFailed(uploadPhase_, kErrIllegal);
        return;
    }
    const int phase = uploadPhase_;
    if (s.quietPull) {
        s.receiving = false;
        recv_.FreeBuffer();
        s.EndQuietPull(*this, std::move(img.data));
        return;
    }
    view_->imageReceived(phase, img.data);
    if (s.aside) {
        // Checked in banks of its own; the editor's stay as they are.
        Model scratchModel;
        Banks scratch(scratchModel);
        const int err = ParseChunkBytes(img.data, recv_.kind, phase == kDataSetCard ? kTargetDisk : kTargetNoSync,
                                        scratch);
        s.recordReports = Impl::Reports::Off;
        s.reported.clear();
        recv_.FreeBuffer();
        if (err != kErrNone) {
            DataSetFailed(phase, err);
            return;
        }
        s.aside(phase, img.data);
    } else if (!TakeImage(phase, std::move(img.data))) {
        return;
    }
    s.receiving = false;
    s.result.received |= phase;
    CloseProgress();
    if (moreSteps_) {
        UploadStep(phase);
        return;
    }
    uploadPhase_ = 0;
    LogConnected();
    FinishRun();
}

bool SyncEngine::TakeImage(int phase, std::vector<uint8_t> image) {
    Impl& s = *impl_;
    TransferRecord rec;
    rec.kind = recv_.kind;
    rec.target = phase == kDataSetCard ? kTargetDisk : kTargetNoSync;
    rec.length = static_cast<uint32_t>(image.size());
    rec.buffer = std::move(image);
    rec.fileName = recv_.fileName;
    // What came from the unit is never sent back, and the unit's current
    // settings are kept exactly as it sent them: a pull never changes what
    // the unit plays.
    Model& model = banks_.model;
    {
        Model::SendsHeld held(model);
        banks_.loadAsSent = rec.kind == kKindSet;
        ParseChunk(rec, banks_);
        banks_.loadAsSent = false;
        if (rec.error == kErrNone && s.recordReports == Impl::Reports::Pull) {
            // Front-panel changes that came after the image stay.
            for (const auto& [c, value] : s.reported) c->SetFromDevice(value);
            if (model.HasChanges()) model.ProcessChanges();
        }
    }
    s.recordReports = Impl::Reports::Off;
    s.reported.clear();
    recv_.FreeBuffer();
    if (rec.error != kErrNone) {
        DataSetFailed(phase, rec.error);
        return false;
    }
    if (rec.kind == kKindSet) NoteInStep();
    return true;
}

void SyncEngine::FailReceive() {
    if (impl_->EndQuietPull(*this, {})) {
        recv_.error = kErrNone;
        return;
    }
    // The run ends first; then the error is shown.
    TransferRecord rec;
    rec.target = recv_.target;
    rec.error = recv_.error;
    rec.fileName = recv_.fileName;
    recv_.error = kErrNone;
    const std::string text = FileErrorText(rec.target, rec.error, 0);
    SyncResult result = impl_->result;
    result.outcome = SyncResult::Outcome::Error;
    result.message = text;
    EndState();
    TransferContext ctx;
    ctx.prompter = &prompter_;
    ctx.log = &session_.log();
    ReportFileError(rec, 0, ctx);
    Notify(result);
}

void SyncEngine::QueueForUnit(ModuleControl& c) {
    // Queued also while the dialog has the link off; sent once linked.
    banks_.model.QueueSend(c, Model::MarkEdited::Yes);
}

void SyncEngine::onStatus(const Message& m) {
    Impl& s = *impl_;
    if (s.recordReports == Impl::Reports::PushTail && FromUnit(m, session_.current()))
        s.recordReports = Impl::Reports::Off;
}

void SyncEngine::onParams(const Message& m) {
    Impl& s = *impl_;
    if (s.recordReports == Impl::Reports::Off || !m.paramsCountMatches() || !FromUnit(m, session_.current())) return;
    Model& model = banks_.model;
    for (int i = 0; i < m.paramCount(); ++i) {
        const wire::ParamEntry e = m.paramEntry(i);
        Module* mod = model.module(e.modix);
        if (!mod || e.mcix < 1 || e.mcix >= mod->count) continue;
        if (e.modix == kSetupModix && e.mcix == setupctl::OpMode) continue;  // reconfigures; not replayed
        ModuleControl* c = &mod->control(e.mcix);
        if (!(c->flags & CF_EDIT) || !(c->flags & CF_SEND)) continue;
        if (s.recordReports == Impl::Reports::PushTail) {
            QueueForUnit(*c);
            continue;
        }
        auto it = std::find_if(s.reported.begin(), s.reported.end(), [&](const auto& r) { return r.first == c; });
        if (it != s.reported.end()) it->second = e.value;
        else if (s.reported.size() < 4096) s.reported.emplace_back(c, e.value);
    }
}

void SyncEngine::onTransferNotice(const Message& m) {
    // The unit tells what it is doing: it is alive, so the wait for its
    // answer starts again (stopping it would leave a run waiting forever).
    Impl& s = *impl_;
    if (!s.running || s.waiting == Impl::Waiting::Nothing || !FromUnit(m, session_.current())) return;
    if (session_.uploadTimer().isActive()) session_.uploadTimer().start(kTransferTimeoutMs);
}

void SyncEngine::OnUploadTimeout() {
    Impl& s = *impl_;
    session_.uploadTimer().stop();
    if (!s.running) return;
    const Impl::Waiting waiting = s.waiting;
    // Asked for its card presets, a unit without a card stays silent: the
    // run goes on with the next data set. A unit that does not ask for the
    // card presets it was offered has taken nothing: that is no success.
    const bool noCard = waiting == Impl::Waiting::CardBank && !s.anyBlock;
    if (noCard) {
        s.result.noCard |= kDataSetCard;
        s.receiving = s.sending = false;
        s.waiting = Impl::Waiting::Nothing;
        recv_.FreeBuffer();
        CloseProgress();
        const int more = moreSteps_;
        uploadPhase_ = downloadPhase_ = 0;
        moreSteps_ = 0;
        const uint64_t serial = s.serial;
        if (s.noCardQuestion) {
            prompter_.ask(Severity::Warning, kPromptTitle, kNoCardText, {Button::Ok});
            if (serial != s.serial || !s.running) return;  // ended meanwhile (Cancel)
        }
        moreSteps_ = more;
        if (!more) {
            FinishRun();
        } else {
            uploadPhase_ = kDataSetCard;
            UploadStep(kDataSetCard);
        }
        return;
    }
    if (s.EndQuietPull(*this, {})) return;
    const std::string text = "No response from " + DisplayName(session_.current()) + " !!\nCheck connection.";
    SyncResult result = s.result;
    result.outcome = SyncResult::Outcome::Timeout;
    result.message = text;
    EndState();
    prompter_.ask(Severity::Error, kPromptTitle, text, {Button::Abort});
    session_.log().Log("Check connection.");
    Notify(result);
}

// ---------------------------------------------------------------------------
// PC -> unit
// ---------------------------------------------------------------------------

void SyncEngine::SendDataSet(int medium, int phase) {
    Impl& s = *impl_;
    CommLog& log = session_.log();
    log.Log("Sync Pc -> QSR4800..");
    send_.error = kErrNone;
    send_.kind = KindOfPhase(phase);
    send_.target = phase == kDataSetCard ? kTargetDisk : kTargetNoSync;
    auto given = s.images.find(phase);
    if (given != s.images.end()) {
        send_.buffer = given->second;
        send_.length = static_cast<uint32_t>(send_.buffer.size());
        send_.position = 0;
    } else {
        send_.length = 0;
        BuildChunk(send_, banks_);
        if (send_.kind == kKindSet) {
            s.recordReports = Impl::Reports::Push;
            s.reported.clear();
        }
    }
    if (send_.error == kErrNone && send_.length == 0) send_.error = kErrNothing;
    if (send_.error != kErrNone) {
        const std::string text = FileErrorText(send_.target, send_.error, 1);
        SyncResult result = s.result;
        result.outcome = SyncResult::Outcome::Error;
        result.message = text;
        EndState();
        TransferContext ctx;
        ctx.prompter = &prompter_;
        ctx.log = &log;
        ReportFileError(send_, 1, ctx);
        Notify(result);
        return;
    }
    log.Log("  Sending ...");
    send_.target = medium;
    send_.blockNumber = 0;
    if (medium < 1 || medium > 3) {
        log.Log("No communications port selected");
        FailRun(SyncResult::Outcome::Error, "No communications port selected");
        return;
    }
    s.packed = wire::PackImage(std::span<const uint8_t>(send_.buffer.data(), send_.length));
    s.sendCount = static_cast<unsigned>(wire::BlockCount(send_.length));
    s.lastBlockSent = false;
    s.sending = true;
    // The unit's settings are unknown until the last block is out.
    if (phase == kDataSetCurrent) knownUnit_ = UnitKey{};
    if (phase == kDataSetCard) {
        // The card bank is announced by name; the unit answers with its send request.
        s.waiting = Impl::Waiting::SendRequest;
        if (!session_.sender().SendSendNamed(wire::kKindPresets)) {
            FailRun(SyncResult::Outcome::Error, "  No serial device");
            return;
        }
        session_.uploadTimer().start(kTransferTimeoutMs);
        return;
    }
    SendBlockNr(send_.kind, 0);
}

void SyncEngine::SendBlockNr(int kind, unsigned block) {
    send_.error = kErrNone;
    if (!session_.port().OpenPort()) {
        session_.log().Log("  No COM port");
        FailSend();
        return;
    }
    if (kind != send_.kind) return;  // callers check; never another kind's block
    send_.blockNumber = static_cast<int>(block);
    SendBlock();
}

void SyncEngine::SendBlock() {
    Impl& s = *impl_;
    const unsigned block = static_cast<unsigned>(send_.blockNumber);
    if (s.packed.empty() || block >= s.sendCount) return;
    const size_t from = static_cast<size_t>(block) * wire::SYS_EX_BLOCKSIZE;
    const size_t n = std::min<size_t>(wire::SYS_EX_BLOCKSIZE, s.packed.size() - from);
    ShowProgress(send_, static_cast<int>(s.sendCount), static_cast<int>(block));
    const bool written = session_.sender().SendBlock(static_cast<uint8_t>(send_.kind), s.sendCount, block,
                                                     std::span<const uint8_t>(s.packed.data() + from, n));
    if (!written) {
        session_.log().Log("  No COM port");
        FailSend();
        return;
    }
    // Asked for again after the data set was complete (during the pause
    // before the next): the unit gets its block, the run goes on as it was.
    if (s.lastBlockSent) return;
    if (block + 1 < s.sendCount) {
        session_.downloadTimer().start(kTransferTimeoutMs);
        return;
    }
    // The last block went out.
    s.lastBlockSent = true;
    CloseProgress();
    if (s.firmware) {
        SyncResult result = s.result;
        result.outcome = SyncResult::Outcome::Ok;
        result.firmware = true;
        EndState();
        banks_.model.SetLinkState(0);
        linked_ = UnitKey{};  // the unit restarts
        knownUnit_ = UnitKey{};
        prompter_.ask(Severity::Information, kPromptTitle, kRestartText, {Button::Ok});
        Notify(result);
        return;
    }
    s.result.sent |= downloadPhase_;
    // Settings built from the editor's: the unit holds them now.
    if (downloadPhase_ == kDataSetCurrent && !s.images.count(kDataSetCurrent)) NoteInStep();
    if (moreSteps_) {
        DownloadStep(downloadPhase_);
        return;
    }
    sendingCancelled_ = true;
    downloadPhase_ = 0;
    LogConnected();
    FinishRun();
}

void SyncEngine::FailSend() {
    SyncResult result = impl_->result;
    result.outcome = SyncResult::Outcome::Error;
    result.message = kSendingNotCompletedText;
    EndState();
    prompter_.ask(Severity::Error, kPromptTitle, kSendingNotCompletedText, {Button::Abort});
    Notify(result);
}

void SyncEngine::onBlockRequest(const Message& m) {
    Impl& s = *impl_;
    if (m.length < 11 || !s.running || !s.sending || sendingCancelled_) return;
    if (s.waiting == Impl::Waiting::SendRequest || !FromUnit(m, session_.current())) return;
    const int kind = m.at(7);
    const unsigned block = wire::Decode14(m.at(8), m.at(9));
    if (kind != send_.kind) {
        // The unit asks for data of another kind than is being sent.
        session_.downloadTimer().stop();
        TransferRecord rec;
        rec.target = send_.target;
        rec.error = kErrIllegal;
        rec.fileName = send_.fileName;
        SyncResult result = s.result;
        result.outcome = SyncResult::Outcome::Error;
        result.message = FileErrorText(rec.target, rec.error, 1);
        session_.log().Log("Comm Error: block request %u of kind %d while kind %d is sent", block, kind, send_.kind);
        EndState();
        TransferContext ctx;
        ctx.prompter = &prompter_;
        ctx.log = &session_.log();
        ReportFileError(rec, 1, ctx);
        Notify(result);
        return;
    }
    if (block >= s.sendCount) {
        session_.log().Log("Comm Error: block request %u of kind %d ignored", block, kind);
        return;
    }
    session_.downloadTimer().stop();
    SendBlockNr(kind, block);
}

void SyncEngine::onSendRequest(const Message& m) {
    Impl& s = *impl_;
    if (m.length < 9 || !s.running || !s.sending || sendingCancelled_) return;
    if (s.waiting != Impl::Waiting::SendRequest || !FromUnit(m, session_.current())) return;
    if (m.at(7) != send_.kind) return;
    s.waiting = Impl::Waiting::Nothing;
    session_.uploadTimer().stop();
    send_.target = 1;
    SendBlockNr(send_.kind, 0);
}

void SyncEngine::OnDownloadTimeout() {
    Impl& s = *impl_;
    session_.downloadTimer().stop();
    if (!s.running) return;
    SyncResult result = s.result;
    result.outcome = SyncResult::Outcome::Timeout;
    result.message = kSendingNotCompletedText;
    EndState();
    const uint64_t serial = s.serial;
    const Button answer =
        prompter_.ask(Severity::Error, kPromptTitle, kSendingNotCompletedText, {Button::Abort, Button::Retry});
    if (serial == s.serial && !s.running) {
        if (answer == Button::Retry) {
            session_.discovery().ChoosePort(session_.port().selectedPort());
        } else {
            LogConnected();
            session_.log().Log("Check connection.");
        }
    }
    Notify(result);
}

// ---------------------------------------------------------------------------
// Firmware
// ---------------------------------------------------------------------------

StartResult SyncEngine::SendFirmware(std::vector<uint8_t> image, const std::string& fileName) {
    if (active()) return StartResult::Busy;
    if (!deviceChosen()) return StartResult::NoDevice;
    TransferContext ctx;
    ctx.prompter = &prompter_;
    ctx.log = &session_.log();
    TransferRecord check;
    check.fileName = fileName;
    check.target = kTargetDisk;
    if (KindOfFileName(fileName) != kKindFirmware || wire::BlockCount(image.size()) > kMaxBlockCount) {
        check.error = kErrIllegal;
    } else if (image.empty()) {
        check.error = kErrNothing;
        check.target = 1;  // nothing to send: "No File to Send"
    }
    if (check.error != kErrNone) {
        ReportFileError(check, 1, ctx);
        return StartResult::Refused;
    }
    BeginRun();
    Impl& s = *impl_;
    s.firmware = true;
    s.caption = kCaptionFirmware;
    sendingCancelled_ = false;
    moreSteps_ = 0;
    send_.kind = kKindFirmware;
    send_.target = 1;
    send_.fileName = fileName;
    send_.length = static_cast<uint32_t>(image.size());
    send_.buffer = std::move(image);
    send_.blockNumber = 0;
    s.packed = wire::PackImage(std::span<const uint8_t>(send_.buffer.data(), send_.length));
    s.sendCount = static_cast<unsigned>(wire::BlockCount(send_.length));
    s.lastBlockSent = false;
    s.sending = true;
    SendBlockNr(kKindFirmware, 0);
    return StartResult::Started;
}

StartResult SyncEngine::ProgUpdate(FileDialogs& dialogs) {
    if (active()) return StartResult::Busy;
    if (!deviceChosen()) return StartResult::NoDevice;
    CommLog& log = session_.log();
    log.Log("ProgUpdate..");
    TransferContext ctx;
    ctx.prompter = &prompter_;
    ctx.log = &log;
    ctx.dialogs = &dialogs;
    TransferRecord rec;
    rec.fileName = send_.fileName;
    rec.target = kTargetDisk;
    rec.kind = kKindFirmware;
    dialogs.openTitle = "Update QSR4800 with file...";
    LoadData(rec, ctx);  // cancelled: 1, another kind: 6
    if (rec.error == kErrNone) ReadWhole(rec);
    if (rec.error == kErrNone && rec.length == 0) {
        rec.error = kErrNothing;
        rec.target = 1;  // an empty file: "No File to Send", before the question
    }
    if (rec.error == kErrNone &&
        prompter_.ask(Severity::Warning, kPromptTitle, kOverwriteProgramText, {Button::Ok, Button::Cancel}) !=
            Button::Ok)
        rec.error = kErrNothing;
    if (rec.error != kErrNone) {
        const StartResult r = rec.error == kErrNothing && rec.target == kTargetDisk ? StartResult::Declined
                                                                                   : StartResult::Refused;
        ReportFileError(rec, 1, ctx);
        return r;
    }
    std::vector<uint8_t> image(rec.buffer.begin(), rec.buffer.begin() + rec.length);
    return SendFirmware(std::move(image), rec.fileName);
}

// ---------------------------------------------------------------------------
// Progress and Cancel
// ---------------------------------------------------------------------------

void SyncEngine::ShowProgress(const TransferRecord& rec, int count, int block) {
    Impl& s = *impl_;
    if (ShowsProgressDialog(rec.length)) {
        if (!s.progressShown) {
            view_->showProgress(s.caption, !s.firmware, true);
            s.progressShown = true;
        }
    } else if (!s.cursorBusy) {
        view_->setBusyCursor(true);
        s.cursorBusy = true;
    }
    view_->updateProgress(count, block, ProgressPercent(count, block));
}

void SyncEngine::CancelTransfer() {
    const bool wasRunning = active();
    SyncResult result = impl_->result;
    result.outcome = SyncResult::Outcome::Cancelled;
    result.message = "Cancelled";
    EndState();
    LogConnected();
    if (wasRunning) Notify(result);
}

// ---------------------------------------------------------------------------
// The connection dialog's opening and closing
// ---------------------------------------------------------------------------

void SyncEngine::DialogOpened() {
    Model& model = banks_.model;
    // Every edit made while linked went to the unit: it holds the editor's settings.
    // Not while the unit is lost: what changed at it meanwhile is not known,
    // and the editor's settings are not the unit's.
    if (model.IsLinked() && !session_.linkLost() && knownUnit_.number >= 0 && knownUnit_ == ChosenUnit())
        banks_.CaptureCurrent(knownImage_);
    model.SetLinkState(0);
    if (onDialogOpened) onDialogOpened();
}

SyncEngine::UnitKey SyncEngine::ChosenUnit() const {
    const DeviceRecord& cur = session_.current();
    return UnitKey{session_.port().selectedPort(), cur.deviceNumber, cur.id};
}

std::string SyncEngine::TakeUnitText(const std::string& unitName) { return "Take " + unitName + "'s settings"; }

std::string SyncEngine::SendEditorText(const std::string& unitName) {
    return "Send the editor's settings to " + unitName;
}

std::string SyncEngine::LinkQuestionText(const LinkQuestion& q) {
    return "The editor's settings and " + q.unitName + "'s differ in " + std::to_string(q.differences) +
           (q.differences == 1 ? " parameter" : " parameters") +
           ".\n\nWhich settings should the link start from? The settings replaced are kept in a file.";
}

void SyncEngine::DecideLink(std::vector<uint8_t> unitImage) {
    Model& model = banks_.model;
    const DeviceRecord& cur = session_.current();
    const std::string name = DisplayName(cur);
    if (!model.IsLinked()) return;  // the connection window took over meanwhile
    if (unitImage.empty()) {
        // Nothing came: taken the usual way, with its own report of a failure.
        session_.log().Log("Taking the current settings of %s", NameForLog(cur).c_str());
        SyncToQSR();
        return;
    }
    // The unit's settings in a model of their own, and the differences.
    Model unitModel;
    Banks unit(unitModel);
    if (ParseChunkBytes(unitImage, kKindSet, kTargetNoSync, unit) != kErrNone) {
        session_.log().Log("Taking the current settings of %s", NameForLog(cur).c_str());
        SyncToQSR();
        return;
    }
    OverlayPullReports(unitModel);
    LinkQuestion q;
    q.unitName = name;
    for (int modix = 0; modix < kModuleCount; ++modix) {
        const Module* m = model.module(modix);
        for (int mcix = 1; m && mcix < m->count; ++mcix) {
            const ModuleControl& c = m->control(mcix);
            if ((c.flags & (CF_STORE | CF_EDIT)) != (CF_STORE | CF_EDIT) || c.max == 0) continue;
            if (c.value != unitModel.value(modix, mcix)) ++q.differences;
        }
    }
    for (int i = 0; i < kInputNameCount; ++i)
        if (banks_.InputName(i) != unit.InputName(i)) ++q.differences;
    if (q.differences == 0) {
        // Alike: linked without a word.
        NoteInStep();
        return;
    }
    TransferRecord editorSet;
    editorSet.kind = kKindSet;
    BuildChunk(editorSet, banks_);
    editorSet.buffer.resize(editorSet.length);
    q.editorSet = std::move(editorSet.buffer);
    q.unitSet = unitImage;
    std::function<void()> compare;
    if (compareLinkSettings) compare = [this, &q] { compareLinkSettings(q); };
    // The question is asked from within the receive pass, which waits for
    // it: no status requests meanwhile, so that none goes unanswered and
    // the unit is not taken for lost while the user thinks.
    session_.setStatusHeld(true);
    const int answer = prompter_.choose(Severity::Question, "Connect", LinkQuestionText(q),
                                        {TakeUnitText(name), SendEditorText(name), "Cancel"},
                                        compare ? "Compare\xE2\x80\xA6" : "", compare);
    session_.setStatusHeld(false);
    const LinkDecision decision =
        answer == 0 ? LinkDecision::TakeUnit : answer == 1 ? LinkDecision::SendEditor : LinkDecision::Cancel;
    CloseOutcome out;
    out.linked = true;
    out.caption = std::string(kConnectedCaptionPrefix) + name;
    switch (decision) {
    case LinkDecision::TakeUnit: {
        session_.log().Log("Taking the current settings of %s", NameForLog(cur).c_str());
        if (keepReplacedSettings) keepReplacedSettings("editor", q.editorSet);
        auto take = [&] {
            Model::SendsHeld held(model);
            banks_.loadAsSent = true;
            ParseChunkBytes(std::move(unitImage), kKindSet, kTargetNoSync, banks_);
            banks_.loadAsSent = false;
        };
        if (takeAsUserStep) takeAsUserStep(TakeUnitText(name), take);
        else take();
        NoteInStep();
        break;
    }
    case LinkDecision::SendEditor:
        session_.log().Log("Sending the editor's settings to %s", NameForLog(cur).c_str());
        if (keepReplacedSettings) keepReplacedSettings(name, q.unitSet);
        SyncToPc();
        break;
    case LinkDecision::Cancel:
        // Stand-alone, the unit released as on a close without a link.
        ReleaseLinkedUnit();
        model.SetLinkState(0);
        session_.port().ClosePort();
        out.linked = false;
        out.caption = kStandAloneCaption;
        break;
    }
    if (onLinkDecided) onLinkDecided(decision, out);
}

void SyncEngine::NoteInStep() {
    knownUnit_ = ChosenUnit();
    banks_.CaptureCurrent(knownImage_);
    banks_.model.edits().NoteUnitHoldsAll();
}

bool SyncEngine::inStepWithUnit() const {
    if (knownUnit_.number < 0 || !(knownUnit_ == ChosenUnit())) return false;
    Snapshot now;
    banks_.CaptureCurrent(now);
    return now == knownImage_;
}

void SyncEngine::UnitRenumbered(int from, int to) {
    // The unit in link mode and the unit whose settings are known are the
    // same unit under its new number: a later release (00 00) must reach it
    // there, not whoever answers to the old number now.
    const UnitKey was{session_.port().selectedPort(), from, session_.current().id};
    for (UnitKey* unit : {&linked_, &knownUnit_})
        if (*unit == was) unit->number = to;
}

void SyncEngine::ReleaseLinkedUnit() {
    if (linked_.number < 0) return;
    const UnitKey unit = linked_;
    linked_ = UnitKey{};
    ComPort& port = session_.port();
    const wire::Bytes message = wire::BuildLinkMode(static_cast<uint8_t>(unit.number), wire::kLinkModeOff);
    const int chosen = port.selectedPort();
    if (unit.port == chosen) {
        if (port.OpenPort()) port.WriteMessage(message);
        return;
    }
    // The unit is on another port than the one chosen now: that port is
    // opened for the message alone.
    const bool wasOpen = port.isOpen();
    port.ClosePort();
    port.setSelectedPort(unit.port);
    if (port.OpenPort()) {
        port.WriteMessage(message);
        port.ClosePort();
    }
    port.setSelectedPort(chosen);
    if (wasOpen) port.OpenPort();
}

SyncEngine::CloseOutcome SyncEngine::DialogClosed(bool stayInSync) {
    Model& model = banks_.model;
    ComPort& port = session_.port();
    const DeviceRecord& cur = session_.current();
    CloseOutcome out;
    if (stayInSync && deviceChosen()) {
        port.OpenPort();
        if (port.isOpen()) {
            const UnitKey chosen = ChosenUnit();
            // Another unit, or the same number on another port: the unit
            // linked before is released first.
            if (linked_.number >= 0 && (linked_.port != chosen.port || linked_.number != chosen.number))
                ReleaseLinkedUnit();
            // The unit may have been restarted or replaced meanwhile: link
            // mode is said on every close that links.
            if (model.linkState() != LINK_LINKED) {
                model.SetLinkState(LINK_LINKED);
                if (session_.sender().SendLinkMode(wire::kLinkModeOn)) linked_ = chosen;
            }
            if (!inStepWithUnit() && !active()) {
                // The unit's settings are looked at before anything is taken or sent.
                out.pulling = PullCurrentImage([this](std::vector<uint8_t> image) { DecideLink(std::move(image)); }) ==
                              StartResult::Started;
            }
        }
    } else {
        ReleaseLinkedUnit();
        model.SetLinkState(0);
        port.ClosePort();
    }
    // The device used now is the one to look for next time.
    session_.discovery().last() = cur;
    out.linked = model.linkState() != 0;
    out.caption = out.linked ? std::string(kConnectedCaptionPrefix) + DisplayName(cur) : std::string(kStandAloneCaption);
    return out;
}

}  // namespace qsr

#include "sync/sync_engine.h"

#include "link/session.h"
#include "model/banks.h"
#include "sync/transfer.h"

namespace qsr {

struct SyncEngine::Impl {};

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
}
SyncEngine::~SyncEngine() {
    session_.setTransferHandler(nullptr);
    session_.discovery().bindMedium(nullptr);
}
void SyncEngine::setView(SyncView* view) { view_ = view ? view : &noView_; }
StartResult SyncEngine::SyncNowClick(const RunRequest&) { return StartResult::NoDevice; }
StartResult SyncEngine::SyncToQSR() { return StartResult::NotLinked; }
StartResult SyncEngine::SyncToPc() { return StartResult::NotLinked; }
StartResult SyncEngine::SendFirmware(std::vector<uint8_t>, const std::string&) { return StartResult::Refused; }
StartResult SyncEngine::ProgUpdate(FileDialogs&) { return StartResult::Refused; }
void SyncEngine::CancelTransfer() {}
bool SyncEngine::active() const { return false; }
int SyncEngine::SendPauseMs(int f) { return 4500 - 200 * (f < 0 ? 0 : f > 20 ? 20 : f); }
void SyncEngine::DialogOpened() {}
SyncEngine::CloseOutcome SyncEngine::DialogClosed(bool) { return {}; }
bool SyncEngine::deviceChosen() const { return false; }
void SyncEngine::UploadStep(int) {}
void SyncEngine::DownloadStep(int) {}
void SyncEngine::SendTimerTimer() {}
void SyncEngine::UploadTimerTimer() {}
void SyncEngine::DownloadTimerTimer() {}
void SyncEngine::onBlock(const Message&) {}
void SyncEngine::onTransferNotice(const Message&) {}
void SyncEngine::onBlockRequest(const Message&) {}
void SyncEngine::onSendRequest(const Message&) {}

}  // namespace qsr

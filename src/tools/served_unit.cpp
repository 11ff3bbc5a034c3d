#include "tools/served_unit.h"

#include <algorithm>

#include "control/headless_host.h"
#include "link/discovery.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"

namespace qsr::tool {

namespace {
constexpr int kPullLimitMs = 600000;
// How long a release waits for changes still queued to leave.
constexpr int64_t kReleaseSendMs = 5000;

// A question's text on one line: breaks made blanks, runs of blanks one.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? ' ' : c;
    while (line.find("  ") != std::string::npos) line.erase(line.find("  "), 1);
    return line;
}
}  // namespace

// What the editor shows in its status bar of a lost unit, serve logs.
struct ServedUnit::Health : LinkRecoveryView {
    std::function<void(const std::string&)> say;
    void showLinkMessage(const std::string& text) override { say(text); }
};

ServedUnit::ServedUnit(std::string name, const DeviceLinkOptions& options, Log log, bool jsonLog, bool quietErrors)
    : name_(std::move(name)), log_(std::move(log)), quietErrors_(quietErrors), link_("serve", options) {
    if (quietErrors_) {
        // Said once per fault: a unit tried again every few seconds does
        // not fill the log with the same complaint.
        link_.setErrorSink([this](const std::string& text) {
            if (text == lastFault_) return;
            lastFault_ = text;
            Say(text, "warning");
        });
    }
    if (jsonLog || quietErrors_) {
        // The link's own lines (its questions, answered without a user, and
        // with --verbose the communication log) through the log too.
        if (options.verbose) link_.log().setSink([this](const std::string& line) { Say(line, "debug"); });
        link_.prompter().answer = [this](const std::string& text, std::initializer_list<Button> buttons) {
            if (text != kNoDeviceText) Say(OneLine(text), "warning");
            for (Button want : {Button::Ok, Button::Abort, Button::Cancel})
                if (std::find(buttons.begin(), buttons.end(), want) != buttons.end()) return want;
            return Button::None;
        };
    }
    recovery_ = std::make_unique<LinkRecovery>(link_.session(), link_.engine(), link_.banks(), link_.timers());
    health_ = std::make_unique<Health>();
    health_->say = [this](const std::string& text) { Say(text, "warning"); };
    recovery_->setView(health_.get());
    // Remote changes for a unit that does not answer are refused at once.
    recovery_->setEditsKept(false);
    host_ = std::make_unique<control::HeadlessHost>(link_.model(), link_.banks(), link_.session(), link_.engine(),
                                                    link_.timers(), recovery_.get());
    host_->onLog = [this](const std::string& line) { Say(line); };
}

ServedUnit::~ServedUnit() {
    host_.reset();
    recovery_.reset();
}

void ServedUnit::Say(const std::string& text, const char* level) {
    if (log_) log_(name_.empty() ? text : name_ + ": " + text, level);
}

std::string ServedUnit::deviceName() const { return link_.deviceName(); }

int ServedUnit::deviceNumber() { return link_.session().current().deviceNumber + 1; }

void ServedUnit::CancelTransfer() {
    if (link_.engine().active()) link_.engine().CancelTransfer();
}

void ServedUnit::RestartTick() {
    if (!linked_) return;
    host_->Stop();
    host_->Start();
}

int ServedUnit::Link(const std::function<bool()>& stopAsked) {
    if (linked_ || linking_) return kExitOk;
    linking_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{linking_};
    if (const int rc = link_.Connect()) {
        // Let go of the line, so that a device that went away can come back.
        link_.session().port().ClosePort();
        return rc;
    }
    if (stopAsked()) return kExitOk;
    lastFault_.clear();
    Model& model = link_.model();
    SyncEngine& engine = link_.engine();
    const std::string unitName = link_.deviceName();

    // The whole unit, as the connection window's Sync takes it: both preset
    // banks and the current settings. A unit without a card goes on without
    // the card bank.
    Say("taking the presets and current settings of " + unitName);
    engine.setMedium(1);
    // What arrived counts, whatever else failed: the result says which.
    link_.Run(SyncEngine::ToPcRun(kDataSetAll), kPullLimitMs);
    const SyncResult pull = link_.result();
    if (stopAsked()) return kExitOk;  // interrupted while taking the unit: nothing was linked
    if (!(pull.received & kDataSetCurrent)) {
        Say("the current settings of " + unitName + " could not be taken", "error");
        link_.session().port().ClosePort();
        return kExitDevice;
    }
    if (pull.noCard) Say("the unit has no card presets: serving without the card bank", "warning");
    else if (!(pull.received & kDataSetCard)) Say("the card presets could not be taken: serving without them", "warning");
    if (!(pull.received & kDataSetInternal)) Say("the internal presets could not be taken: serving without them", "warning");

    // Link mode on, as the connection window does on closing with "stay in sync".
    const SyncEngine::CloseOutcome outcome = engine.DialogClosed(true);
    if (!outcome.linked) {
        Say("cannot link to " + unitName, "error");
        link_.session().port().ClosePort();
        return kExitDevice;
    }
    // Nothing of the settings just taken goes back.
    model.ProcessChanges();
    model.DiscardSends();
    host_->Start();
    linked_ = true;
    if (model.DeviceLock != 0)
        Say(unitName + " is locked" + std::string(model.DeviceLock & LOCK_GLOBAL ? " (global)" : " (page)") +
                ": changes will be refused",
            "warning");
    return kExitOk;
}

void ServedUnit::StopTick() {
    if (linked_) host_->Stop();
}

void ServedUnit::Release() {
    if (!linked_) {
        link_.session().port().ClosePort();
        return;
    }
    host_->Stop();
    LinkSession& session = link_.session();
    SyncEngine& engine = link_.engine();
    Model& model = link_.model();
    const std::string unitName = link_.deviceName();
    bool answering = session.port().isOpen() && !session.port().gone() && !session.linkLost();

    // Changes already answered go out before the unit is let go, at the pace
    // the unit takes them (each message after the answer to the one before),
    // for a bounded time.
    {
        Model::EditedKept kept(model);
        model.ProcessChanges();
    }
    int sent = 0;
    if (answering && model.HasSend()) {
        Say("sending " + std::to_string(model.SendCount()) + " change(s) still queued for " + unitName);
        const int64_t start = link_.timers().nowMs();
        while (model.HasSend() && link_.timers().nowMs() - start < kReleaseSendMs) {
            sent += session.SendQueuedParams();
            if (!link_.RefreshStatus()) {
                answering = false;
                break;
            }
        }
    }
    const int unsent = model.SendCount();
    if (unsent > 0)
        Say(std::to_string(unsent) + " change(s) were not sent to " + unitName +
                (sent > 0 ? " (" + std::to_string(sent) + " sent)" : std::string()),
            "warning");

    // Link mode off, then a status request: the unit reads its line in
    // order, so its answer shows that it has read the release. Closing the
    // port right after a write can lose the write on the way (a network
    // serial server that flushes its line on closing, a terminal reopened
    // meanwhile).
    bool heard = false;
    if (answering && session.sender().SendLinkMode(wire::kLinkModeOff)) heard = link_.RefreshStatus();
    engine.DialogOpened();
    engine.DialogClosed(false);  // link mode off (00 00) once more, the port closed
    linked_ = false;
    if (heard) Say("released " + unitName);
    else Say(unitName + " was not answering: it may still be in link mode", "warning");
}

}  // namespace qsr::tool

#include "link/discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "link/comm_log.h"
#include "link/parser.h"
#include "link/transport.h"
#include "link/wire.h"

namespace qsr {

namespace {
// The list is sorted by caption, ignoring case; equal captions keep the order
// in which they arrived.
bool CaptionLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

Discovery::Discovery(ComPort& port, MessageSender& sender, CommLog& log, TimerPort& timers, Prompter& prompter,
                     DeviceRecord& current)
    : port_(port), sender_(sender), log_(log), prompter_(prompter), current_(current), last_(current) {
    timeout_ = timers.createTimer([this] { OnSearchWindowEnd(); }, true);
}

Discovery::~Discovery() = default;

bool Discovery::searchWindowOpen() const { return timeout_->isActive(); }

void Discovery::ClearList() {
    entries_.clear();
    selected_ = -1;
    view_->listChanged();
}

int Discovery::AddEntry(const std::string& caption, const DeviceRecord& rec) {
    auto it = std::upper_bound(entries_.begin(), entries_.end(), caption,
                               [](const std::string& c, const Entry& e) { return CaptionLess(c, e.caption); });
    const int index = static_cast<int>(it - entries_.begin());
    entries_.insert(it, Entry{caption, rec});
    if (selected_ >= index) ++selected_;
    view_->listChanged();
    return index;
}

void Discovery::ChoosePort(int port) {
    view_->clearDeviceInfo();
    ClearList();
    if (port < 1 || port > kMaxComPorts) return;
    portMissing_ = false;
    port_.setSelectedPort(port);
    port_.ClosePort();
    view_->setBusy(true);
    StartSearch();
}

void Discovery::PortMissing() {
    view_->clearDeviceInfo();
    ClearList();
    port_.ClosePort();
    port_.setSelectedPort(0);
    portMissing_ = true;
    view_->setDeviceControlsEnabled(false);
}

int Discovery::ReSearch(int selectedPort) {
    if (selectedPort >= 1 && selectedPort <= kMaxComPorts) {
        ChoosePort(selectedPort);
        return selectedPort;
    }
    for (int n = 1; n <= kMaxComPorts; ++n) {
        if (port_.foundMask() & (1u << (n - 1))) {
            view_->selectPort(n);
            ChoosePort(n);
            return n;
        }
    }
    return 0;
}

bool Discovery::StartSearch() {
    if (!port_.OpenPort()) {
        view_->setBusy(false);
        return false;
    }
    log_.Log("Searching for QSR4800.");
    sender_.SendSearch();
    timeout_->start(searchWindowMs_);
    searching_ = true;
    view_->showSearchProgress("Scanning Port " + port_.PortText(port_.openedPort()) + " for QSRs");
    return true;
}

void Discovery::OnIdentity(const Message& m) {
    IdentityReply reply;
    if (!DecodeIdentity(m, reply)) {
        log_.Log("Comm Error: identity reply too short");
        return;
    }
    // Version 0.00 is what the list's stand-alone entry carries: such a
    // reply (line noise) names no unit the editor could link to, and could
    // not be told apart from that entry.
    if (reply.id() == 0) {
        log_.Log("Comm Error: identity reply without a version");
        return;
    }
    DeviceRecord rec = current_;
    rec.deviceNumber = reply.deviceNumber;
    rec.id = reply.id();
    if (!reply.hasName) {
        rec.name = "Device " + std::to_string(reply.deviceNumber + 1) + " @ " + port_.PortText(port_.openedPort());
    } else {
        rec.name = reply.name;
    }
    rec.dev = FormatDeviceKey(rec.id, rec.deviceNumber, port_.openedPort());
    *medium_ = 1;
    if (!searchWindowOpen()) {
        // A reply after the search window is listed for the user to pick,
        // but never changes the device the editor addresses now.
        log_.Log("Late reply from %s", DisplayName(rec).c_str());
        ListReply(rec);
        return;
    }
    searching_ = false;
    port_.LogConnected();
    current_ = rec;
    const int index = ListReply(current_);
    if (current_.deviceNumber == last_.deviceNumber && current_.id == last_.id) Select(index);
}

int Discovery::ListReply(const DeviceRecord& rec) {
    // A unit that answers again (or a line that repeats a reply) is listed
    // once: its entry is brought up to date instead of a second one, so the
    // list never grows beyond one entry per device number. The stand-alone
    // entry (version 0) is no unit's.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const DeviceRecord& known = entries_[i].record;
        if (known.id == 0 || known.deviceNumber != rec.deviceNumber) continue;
        if (known == rec && entries_[i].caption == DisplayName(rec)) return static_cast<int>(i);
        const bool wasSelected = selected_ == static_cast<int>(i);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        if (selected_ > static_cast<int>(i)) --selected_;
        if (wasSelected) selected_ = -1;
        const int index = AddEntry(DisplayName(rec), rec);
        if (wasSelected) selected_ = index;  // the selection stays on this unit; current is unchanged
        return index;
    }
    return AddEntry(DisplayName(rec), rec);
}

void Discovery::OnSearchEcho() {
    if (!searching_) return;
    prompter_.ask(Severity::Error, kPromptTitle, kLoopModeText, {Button::Ok});
}

void Discovery::OnSearchWindowEnd() {
    timeout_->stop();
    // The window is over: a late echo of our own search is no longer a loop.
    searching_ = false;
    view_->closeSearchProgress();
    view_->setBusy(false);
    if (!entries_.empty()) {
        Select(selected_ >= 0 ? selected_ : 0);
        view_->setDeviceControlsEnabled(true);
        return;
    }
    const Button answer = prompter_.ask(Severity::Error, kPromptTitle, kNoDeviceText, {Button::Abort, Button::Retry});
    if (answer == Button::Retry) {
        ChoosePort(port_.selectedPort());
        view_->showDialog();
        return;
    }
    log_.Log("Check connection.");
    current_ = last_;
    current_.id = 0;
    current_.dev = "DEV0";
    current_.name = "Virtual";
    view_->showDialog();
    Select(AddEntry(current_.name, current_));
    view_->setDeviceControlsEnabled(false);
}

void Discovery::Select(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    selected_ = index;
    current_ = entries_[index].record;
    last_ = current_;
    view_->listChanged();
    view_->showDeviceInfo(current_.deviceNumber, wire::VersionText(current_.id), DisplayName(current_));
    log_.Log("Connected to %s", DisplayName(current_).c_str());
}

void Discovery::Click() {
    if (selected_ < 0 && !entries_.empty()) Select(0);
}

void Discovery::ChangeDeviceNumber(int k) {
    if (k < 0 || k >= wire::kMaxDevices || current_.id == 0) return;
    const int from = current_.deviceNumber;
    sender_.SendSetDeviceNr(k);  // still addressed to the old number
    current_.deviceNumber = k;
    if (selected_ >= 0) entries_[selected_].record = current_;
    if (onRenumbered && from != k) onRenumbered(from, k);
}

std::string Discovery::Rename(const std::string& text) {
    std::string name = text.substr(0, wire::kNameLength);
    current_.name = name;
    if (selected_ >= 0) {
        Entry e{DisplayName(current_), current_};
        entries_.erase(entries_.begin() + selected_);
        selected_ = -1;
        selected_ = AddEntry(e.caption, e.record);
        sender_.SendSetName(name);
    }
    return name;
}

}  // namespace qsr

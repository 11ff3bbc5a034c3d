/*
 * Sets up and drives one connection from a command-line tool to a unit on a serial or network bus.
 * ReadDeviceLinkOptions checks the options, and ResolvePortNumber turns the port argument into a
 * COM number from the configuration's port map. DeviceLink builds the model, banks, timers, serial
 * port, counting transport, session and sync engine, each taking references to objects built
 * before it. Connect calls Search, which opens the port and runs discovery, then picks one unit
 * and asks for its status. Run and RunFirmware reset the shared ToolSyncView, start a job on the
 * engine and pump the Qt event loop through RunUntil until the view reports the end or the timeout
 * passes.
 */
#include "tools/device_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/config.h"
#include "files/qt/config_location.h"
#include "link/net_port.h"
#include "link/qt/qt_timer_port.h"
#include "link/qt/serial_port_qt.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"

namespace qsr::tool {

// ---------------------------------------------------------------------------
// options
// ---------------------------------------------------------------------------

void AddDeviceLinkOptions(QCommandLineParser& parser) {
    parser.addOption({"port", "Serial device path, COMn, socket://HOST:PORT or rfc2217://HOST:PORT of the bus.", "PORT"});
    parser.addOption({"device", "Device ID 1..16 of the unit (default: the one unit that answers).", "N"});
    parser.addOption({"log", "Write the communication log to FILE.", "FILE"});
    parser.addOption({"verbose", "Print the communication log to stderr."});
}

bool ReadDeviceLinkOptions(const QCommandLineParser& parser, const char* command, DeviceLinkOptions& out,
                           int& exitCode) {
    // The exit code is set to bad usage first, so every early false return carries it; only a full
    // pass sets kExitOk.
    exitCode = kExitBadUsage;
    out.port = parser.value("port").toStdString();
    if (out.port.empty()) {
        std::fprintf(stderr, "qsr-tool %s: --port PORT is required (a device path, COMn or a network port)\n", command);
        return false;
    }
    if (parser.isSet("device")) {
        bool ok = false;
        // trimmed() lets " 3 " through, while text such as "3x" or an empty value leaves ok false.
        const int n = parser.value("device").trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 16) {
            std::fprintf(stderr, "qsr-tool %s: --device wants a device ID 1..16\n", command);
            return false;
        }
        // Stored 1-based as typed; Connect compares it with a record's deviceNumber plus one,
        // because records count from 0.
        out.device = n;
    }
    out.logFile = parser.value("log").toLocal8Bit().toStdString();
    if (!out.logFile.empty()) {
        // A log that cannot be written is said at once, not lost silently.
        std::FILE* f = std::fopen(out.logFile.c_str(), "a");
        if (!f) {
            std::fprintf(stderr, "qsr-tool %s: --log %s: %s\n", command, out.logFile.c_str(), std::strerror(errno));
            return false;
        }
        std::fclose(f);
    }
    out.verbose = parser.isSet("verbose");
    exitCode = kExitOk;
    return true;
}

int ResolvePortNumber(const std::string& portArg, std::map<int, std::string>& ports, std::string& error) {
    // A network name that does not parse stops here with the parser's own message in error; one
    // that parses falls through and gets a number like a device path.
    if (LooksLikeNetPortName(portArg) && !ParseNetPortName(portArg, &error)) return 0;
    // A name shaped like COMn that ParseComName rejects gets the range message instead of being
    // treated as a path.
    if (LooksLikeComName(portArg) && !ParseComName(portArg)) {
        error = portArg + ": COM numbers are 1..16";
        return 0;
    }
    if (const auto com = ParseComName(portArg)) {
        // A COM number missing from the map triggers a port scan with its own separate CommLog,
        // which may add the number; the scan mask is not used afterwards.
        if (!ports.count(*com)) {
            CommLog quiet("");
            uint16_t mask = 0;
            ScanPorts(ports, mask, quiet);
        }
        if (!ports.count(*com)) {
            error = "COM " + std::to_string(*com) + " is not assigned to a serial device";
            return 0;
        }
        return *com;
    }
    // Any other argument (a device path or a parsed network name) gets a number from
    // AssignPortNumber, where 0 means none was free.
    int number = AssignPortNumber(ports, portArg);
    if (number == 0) {
        // All sixteen numbers are taken: borrow the last one for this run.
        number = kMaxComPorts;
        // Overwrites whatever path the last number held in this map.
        ports[number] = portArg;
    }
    return number;
}

// ---------------------------------------------------------------------------
// prompter, progress bar
// ---------------------------------------------------------------------------

bool ToolPrompter::wasAsked(const std::string& text) const {
    // Matches only the whole question text exactly.
    return std::any_of(asked.begin(), asked.end(), [&](const Question& q) { return q.text == text; });
}

Button ToolPrompter::ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) {
    // With no answer callback, or one that returns None, the first button offered is taken, or Ok
    // when none is offered; each question is recorded with the answer actually given.
    Button b = answer ? answer(text, buttons) : Button::None;
    if (b == Button::None) b = buttons.size() ? *buttons.begin() : Button::Ok;
    asked.push_back({text, b});
    return b;
}

// Drawing stays off when stderr goes to a file or pipe unless setEnabled turns it on.
ProgressBar::ProgressBar() : enabled_(::isatty(STDERR_FILENO) == 1) {}
ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::setCaption(const std::string& caption) {
    // Repeating the same caption keeps the current percentage, so nothing is redrawn.
    if (caption == caption_) return;
    // With oneLine the old line is kept open and the next draw overwrites it after "\r".
    if (drawn_ && !oneLine) finish();
    caption_ = caption;
    // Resetting to -1 makes the next setPercent draw even when its value, such as 0, equals the
    // old one.
    percent_ = -1;
}

void ProgressBar::setPercent(int percent) {
    // 150 becomes 100 and -5 becomes 0; an unchanged value draws nothing.
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_) return;
    percent_ = percent;
    draw();
}

void ProgressBar::draw() {
    if (!enabled_) return;
    constexpr int kWidth = 30;
    // overall maps the percentage of the current data set to one for the whole run.
    const int percent = overall ? std::clamp(overall(percent_), 0, 100) : percent_;
    // With 30 cells, 60% fills 18 and leaves 12 blank, and 99% fills 29.
    const int filled = percent * kWidth / 100;
    // "\033[K" clears what a longer line drawn before left behind.
    std::fprintf(stderr, "\r%s%-32.32s [%s%s] %3d%%%s%s", prefix.c_str(), caption_.c_str(),
                 std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), percent,
                 detail ? detail().c_str() : "", oneLine ? "\033[K" : "");
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    // A newline goes out only if something was drawn, so repeated finish calls, or one on a bar
    // that never drew, print nothing.
    if (drawn_ && enabled_) std::fprintf(stderr, "\n");
    drawn_ = false;
}

// ---------------------------------------------------------------------------
// the link
// ---------------------------------------------------------------------------

// The serial port with a byte count and the times of the traffic.
class DeviceLink::CountingTransport : public Transport {
public:
    // Holds references only: the port, clock and counter are members of DeviceLink and must
    // outlive the transport.
    CountingTransport(SerialPortQt& port, TimerPort& clock, LineCounter& counter)
        : port_(port), clock_(clock), counter_(counter) {}
    bool open(int port) override { return port_.open(port); }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    int bytesWaiting() override { return port_.bytesWaiting(); }
    int read(uint8_t* buffer, int max) override {
        const int n = port_.read(buffer, max);
        // Only reads that returned bytes count, so lastInMs is the time of the latest such read.
        if (n > 0) {
            counter_.bytesIn += n;
            counter_.lastInMs = clock_.nowMs();
        }
        return n;
    }
    int write(const uint8_t* data, int length) override {
        // The first write after a reset stamps firstOutMs once, before writing, even if that write
        // then fails.
        if (counter_.firstOutMs < 0) counter_.firstOutMs = clock_.nowMs();
        const int n = port_.write(data, length);
        if (n > 0) counter_.bytesOut += n;
        return n;
    }
    std::string lastError() const override { return port_.lastError(); }
    std::string networkName(int port) const override { return port_.networkName(port); }
    bool gone() override { return port_.gone(); }
    bool reconnectsItself() const override { return port_.reconnectsItself(); }

private:
    SerialPortQt& port_;
    TimerPort& clock_;
    LineCounter& counter_;
};

DeviceLink::DeviceLink(std::string command, DeviceLinkOptions options)
    : command_(std::move(command)), options_(std::move(options)), log_(options_.logFile) {
    log_.Start();
    // --verbose shows every line, the reported values among them.
    log_.setVerbose(options_.verbose);
    if (options_.verbose) {
        // The sink ends the progress line first, so log lines never run on after a half-drawn bar.
        log_.setSink([this](const std::string& line) {
            progress_.finish();
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    LinkSettings settings;
    LoadLinkSettingsFile(ConfigFilePathLocal(), settings);
    // ports_ is the tool's own copy, which ResolvePortNumber may extend during this run.
    ports_ = settings.ports;
    // Questions are answered without a user: OK where offered (a missing
    // card bank, the restart notice), else Abort (a unit that falls silent),
    // never Retry. Their texts go to stderr on one line each.
    prompter_.answer = [this](const std::string& text, std::initializer_list<Button> buttons) {
        // The no-device question is answered like any other but not printed.
        if (text != kNoDeviceText) {
            std::string line;
            // "FOH LEFT   \nis locked" becomes "FOH LEFT is locked"; an empty line adds no extra
            // blank.
            for (char c : text) {
                if (c == '\n') {
                    // A name padded with blanks ends where its text ends.
                    while (!line.empty() && line.back() == ' ') line.pop_back();
                    if (!line.empty()) line += ' ';
                } else {
                    line += c;
                }
            }
            progress_.finish();
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        // Ok is preferred over Abort, Abort over Cancel; with none of them offered None is
        // returned, and ask() then takes the first button offered.
        for (Button want : {Button::Ok, Button::Abort, Button::Cancel})
            if (std::find(buttons.begin(), buttons.end(), want) != buttons.end()) return want;
        return Button::None;
    };
    // The order matters: the session needs the model, transport and timers, and the engine needs
    // the session and banks.
    model_ = std::make_unique<Model>();
    banks_ = std::make_unique<Banks>(*model_);
    timers_ = std::make_unique<QtTimerPort>();
    serial_ = std::make_unique<SerialPortQt>(ports_, &log_);
    transport_ = std::make_unique<CountingTransport>(*serial_, *timers_, counter_);
    session_ = std::make_unique<LinkSession>(*model_, *transport_, *timers_, prompter_, log_);
    session_->setStatusSink(&statusSink_);
    engine_ = std::make_unique<SyncEngine>(*session_, *banks_, prompter_);
    engine_->setView(&view_);
    view_.captionNow = [this]() -> std::string {
        if (view_.firmwareRun) return kCaptionFirmware;
        // A nonzero upload phase wins over the download phase; any phase other than card or
        // internal shows the current-settings caption.
        const int phase = engine_->uploadPhase() ? engine_->uploadPhase() : engine_->downloadPhase();
        return phase == kDataSetCard ? kCaptionCard : phase == kDataSetInternal ? kCaptionInternal : kCaptionCurrent;
    };
    // The receive pass also runs as soon as bytes arrive, not only on the
    // 50 ms tick, so the answer to a block leaves at once. It is queued, never
    // run inside another pass: passes never overlap.
    serial_->setOnReadyRead([this] { QueueReceivePass(); });
}

DeviceLink::~DeviceLink() {
    // The engine goes before the port is closed, while the session it refers to still exists; the
    // port is closed explicitly through the session.
    progress_.finish();
    engine_.reset();
    if (session_) session_->port().ClosePort();
}

TimerPort& DeviceLink::timers() { return *timers_; }

void DeviceLink::QueueReceivePass() {
    // One pending pass absorbs a burst of ready-read signals; the flag is cleared inside the pass
    // before polling, so bytes arriving during the poll queue another pass.
    if (passQueued_) return;
    passQueued_ = true;
    // A zero-delay single shot runs on a later loop turn, and with the port object as context it
    // is dropped if that object is destroyed first.
    QTimer::singleShot(0, &serial_->qport(), [this] {
        passQueued_ = false;
        session_->PollReceive();
    });
}

std::string DeviceLink::deviceName() const { return DisplayName(session_->current()); }

void DeviceLink::Error(const std::string& text) {
    // With a sink set, nothing reaches stderr and the progress line is left as it is.
    if (errorSink_) return errorSink_(text);
    progress_.finish();
    std::fprintf(stderr, "qsr-tool %s: %s\n", command_.c_str(), text.c_str());
}

void DeviceLink::Say(const std::string& text) {
    progress_.finish();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

bool DeviceLink::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The timer only posts an event at the deadline so that WaitForMoreEvents returns even when
    // the line stays silent.
    QTimer guard;  // wakes the loop at the deadline
    guard.setSingleShot(true);
    guard.start(timeoutMs);
    // done() is checked before the first wait, so a condition that already holds returns true at
    // once, and one that holds at the deadline still counts as success.
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool DeviceLink::WaitForRun(StartResult started, int timeoutMs) {
    if (started != StartResult::Started) {
        // Locked and declined runs have said why through the prompter.
        if (started != StartResult::Locked) Error(std::string("not started: ") + StartResultText(started));
        return false;
    }
    if (!RunUntil([&] { return view_.ended; }, timeoutMs)) {
        // The transfer is cancelled before the error is reported, so the engine does not go on
        // running in the background.
        engine_->CancelTransfer();
        Error("the transfer did not end in time");
        return false;
    }
    if (!view_.result.ok()) {
        std::string why = view_.result.message;
        // Newlines become blanks so the message stays on one stderr line.
        for (char& c : why) if (c == '\n') c = ' ';
        switch (view_.result.outcome) {
            case SyncResult::Outcome::Timeout: Error("the unit fell silent" + (why.empty() ? "" : ": " + why)); break;
            case SyncResult::Outcome::Cancelled: Error("cancelled"); break;
            default: Error(why.empty() ? "the transfer failed" : why); break;
        }
        return false;
    }
    return true;
}

bool DeviceLink::Run(const SyncEngine::RunRequest& request, int timeoutMs) {
    // The view is reset before starting, because an ended flag left over from the last run would
    // end RunUntil at once.
    view_.ended = false;
    view_.firmwareRun = false;
    view_.images.clear();
    view_.result = SyncResult{};
    return WaitForRun(engine_->StartRun(request), timeoutMs);
}

bool DeviceLink::RunFirmware(std::vector<uint8_t> image, const std::string& fileName, int timeoutMs) {
    view_.ended = false;
    // Makes captionNow show the firmware caption for the whole run.
    view_.firmwareRun = true;
    view_.images.clear();
    view_.result = SyncResult{};
    return WaitForRun(engine_->SendFirmware(std::move(image), fileName), timeoutMs);
}

bool DeviceLink::RefreshStatus() {
    // Cleared first so that a reason found afterwards comes from this reply only.
    statusSink_.errorReason = 0;
    session_->RequestStatus();
    // A timer that is inactive straight after the request means the request never went out.
    if (!session_->vuTimer().isActive()) return false;  // could not be sent
    // The reply stops VuTimer; its own expiry leaves the same state, so the
    // clock tells them apart.
    const int64_t start = timers_->nowMs();
    // The wait runs slightly past the interval. A reply after 300 ms gives an elapsed time below
    // the interval and so true; expiry of the timer itself gives false.
    RunUntil([&] { return !session_->vuTimer().isActive(); }, LinkSession::kVuIntervalMs + 500);
    return timers_->nowMs() - start < LinkSession::kVuIntervalMs;
}

int DeviceLink::Search() {
    std::string error;
    // 0 means the argument has no number; the message is then in error.
    portNumber_ = ResolvePortNumber(options_.port, ports_, error);
    if (portNumber_ == 0) {
        Error(error);
        return kExitBadUsage;
    }
    Discovery& discovery = session_->discovery();
    discovery.setSearchWindowMs(options_.searchMs);
    // The port must be selected before StartSearch, which opens it.
    session_->port().setSelectedPort(portNumber_);
    if (!discovery.StartSearch()) {
        Error("cannot open the port: " + transport_->lastError());
        return kExitPort;
    }
    progress_.setCaption("Scanning Port " + session_->port().PortText(portNumber_) + " for QSRs");
    // The wait ends once searching is over and the timeout timer has stopped; with the default
    // 1800 ms window the limit is 6800 ms.
    RunUntil([&] { return !discovery.searching() && !discovery.timeoutTimer().isActive(); },
             options_.searchMs + 5000);
    progress_.finish();
    return kExitOk;
}

int DeviceLink::Connect() {
    // A nonzero code from Search is passed on unchanged.
    if (const int rc = Search()) return rc;
    Discovery& discovery = session_->discovery();
    std::vector<int> units;  // indices of real units (not the stand-alone entry)
    for (size_t i = 0; i < discovery.entries().size(); ++i)
        if (discovery.entries()[i].record.deviceNumber < 16) units.push_back(static_cast<int>(i));
    auto describe = [&](int i) {
        const DeviceRecord& r = discovery.entries()[static_cast<size_t>(i)].record;
        char line[128];
        // Numbers are printed 1-based, so deviceNumber 2 shows as " 3".
        std::snprintf(line, sizeof line, "%2d  %-16s  %-6s  %s", r.deviceNumber + 1, DisplayName(r).c_str(),
                      wire::VersionText(r.id).c_str(), r.dev.c_str());
        return std::string(line);
    };
    int chosen = -1;
    if (options_.device > 0) {
        // With --device set, the count of units plays no part; no matching entry leaves chosen at
        // -1 even when other units answer.
        for (int i : units)
            if (discovery.entries()[static_cast<size_t>(i)].record.deviceNumber == options_.device - 1) chosen = i;
    } else if (units.size() == 1) {
        chosen = units.front();
    } else if (units.size() > 1 && errorSink_) {
        Error("several units answer; choose one with a device number");
        return kExitDevice;
    } else if (units.size() > 1) {
        Error("several units answer; choose one with --device N:");
        for (int i : units) std::fprintf(stderr, "%s\n", describe(i).c_str());
        return kExitDevice;
    }
    // Reached when no unit answers, or none matches --device.
    if (chosen < 0 && errorSink_) {
        Error(options_.device > 0 ? "device " + std::to_string(options_.device) + " does not answer"
                                  : "no unit answers");
        return kExitDevice;
    }
    if (chosen < 0) {
        progress_.finish();
        // Without a sink, the same fixed text is printed whether or not --device was given.
        std::fprintf(stderr, "Could not connect to QSR4800.\n");
        return kExitDevice;
    }
    discovery.Select(chosen);
    if (options_.verbose) std::fprintf(stderr, "Unit: %s\n", describe(chosen).c_str());
    // The result is ignored: Connect succeeds even when no status reply comes.
    RefreshStatus();
    return kExitOk;
}

}  // namespace qsr::tool

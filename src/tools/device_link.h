#pragma once
// What every qsr-tool command that talks to a unit shares: the options
// --port, --device, --log, --verbose; the serial port with its COM number;
// finding the unit (search the bus, pick the one unit, or the one named by
// --device); the unit's status (lock state); a progress bar on stderr when
// stderr is a terminal; and running the event loop until a job is done.
//
// Exit codes: 0 success, 1 the unit refused or failed (or none answered),
// 2 wrong usage, 3 the port cannot be opened.
//
//   DeviceLinkOptions o;
//   AddDeviceLinkOptions(parser);
//   if (!ReadDeviceLinkOptions(parser, "backup", o, code)) return code;
//   DeviceLink link("backup", o);
//   if (int rc = link.Connect()) return rc;
//   ... start a job on link.session() ...
//   link.RunUntil([&] { return jobDone; }, 600000);

#include <QCommandLineParser>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/comm_log.h"
#include "link/incoming.h"
#include "link/transport.h"
#include "model/ports.h"
#include "sync/sync_engine.h"

namespace qsr {
class Banks;
class LinkSession;
class Model;
class QtTimerPort;
class SerialPortQt;
}  // namespace qsr

namespace qsr::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;
inline constexpr int kExitBadUsage = 2;
inline constexpr int kExitPort = 3;

struct DeviceLinkOptions {
    std::string port;      // device path or COMn
    int device = 0;        // 1..16 as the editor shows it; 0 = search and pick
    std::string logFile;   // communication log; "" = none
    bool verbose = false;  // log lines on stderr as well
    int searchMs = 1800;   // search window
};

void AddDeviceLinkOptions(QCommandLineParser& parser);
// Reads the options added above; false (with the exit code) when the command
// must stop, after printing why.
bool ReadDeviceLinkOptions(const QCommandLineParser& parser, const char* command, DeviceLinkOptions& out,
                           int& exitCode);

// The COM number of a port argument (a device path or "COMn"), using and
// extending the configuration's port map. 0 with a message when it has none.
int ResolvePortNumber(const std::string& portArg, std::map<int, std::string>& ports, std::string& error);

// Answers the engine's and discovery's questions without a user: each
// question goes through `answer` (default: the first button offered) and is
// recorded.
class ToolPrompter : public Prompter {
public:
    struct Question {
        std::string text;
        Button answer;
    };
    std::function<Button(const std::string& text, std::initializer_list<Button> buttons)> answer;
    std::vector<Question> asked;
    bool wasAsked(const std::string& text) const;
    Button ask(Severity severity, const std::string& title, const std::string& text,
               std::initializer_list<Button> buttons) override;
};

// A progress bar on stderr: "Synchronizing Card Presets [######    ]  60%".
// Draws only when stderr is a terminal.
class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    void setCaption(const std::string& caption);
    void setPercent(int percent);
    // Drawn before the caption ("Unit 2 of 5 FOH LEFT: ") and after the
    // percentage (bytes so far), for runs over several units.
    std::string prefix;
    std::function<std::string()> detail;
    // One line for a whole run of several data sets: a new caption redraws
    // the line instead of starting another, and the percentage drawn is
    // overall(percent of the data set under way).
    bool oneLine = false;
    std::function<int(int)> overall;
    // Ends the bar's line (before other output).
    void finish();

private:
    void draw();
    bool enabled_;
    bool drawn_ = false;
    std::string caption_;
    int percent_ = -1;
};

// Counts the bytes that cross the line and when, for --timing.
struct LineCounter {
    int64_t bytesOut = 0;
    int64_t bytesIn = 0;
    int64_t firstOutMs = -1;  // first write since reset
    int64_t lastInMs = -1;    // last read since reset
    void reset() { *this = LineCounter{}; }
};

// The status of the unit as the last status reply left it.
class ToolStatusSink : public StatusSink {
public:
    int errorReason = 0;
    int errorOperation = 0;
    void showDeviceError(int reason, int operation) override {
        errorReason = reason;
        errorOperation = operation;
    }
};

// What the transfers show: the progress bar, and the images and the result
// they leave for the command.
class ToolSyncView : public SyncView {
public:
    explicit ToolSyncView(ProgressBar& bar) : bar_(bar) {}
    void showProgress(const std::string& caption, bool, bool) override { bar_.setCaption(caption); }
    // Small data sets show no progress dialog, so no caption comes with
    // them: the caption follows the data set under way.
    void updateProgress(int, int, int percent) override {
        if (captionNow) bar_.setCaption(captionNow());
        bar_.setPercent(percent);
    }
    std::function<std::string()> captionNow;
    void closeProgress() override { bar_.finish(); }
    void imageReceived(int dataSet, const std::vector<uint8_t>& image) override { images[dataSet] = image; }
    void runEnded(const SyncResult& r) override {
        bar_.finish();
        result = r;
        ended = true;
    }

    std::map<int, std::vector<uint8_t>> images;  // by data-set bit, as received
    SyncResult result;
    bool ended = false;
    bool firmwareRun = false;

private:
    ProgressBar& bar_;
};

class DeviceLink {
public:
    DeviceLink(std::string command, DeviceLinkOptions options);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Opens the port, searches the bus, makes the unit current and asks for
    // its status. Returns 0, or the exit code after printing why.
    int Connect();
    // The first half of Connect: opens the port and searches the bus; the
    // units that answered are in session().discovery().entries(). Returns 0,
    // or the exit code after printing why.
    int Search();

    // Runs the event loop until done() holds or timeoutMs passed; false on
    // timeout. done() is checked after every event.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    // Sends a status request and waits for the reply (at most the 4000 ms of
    // VuTimer); false when none came.
    bool RefreshStatus();

    // Starts a run and waits for its end (at most timeoutMs). Prints why a
    // run could not start or did not end well; returns whether it ended Ok.
    bool Run(const SyncEngine::RunRequest& request, int timeoutMs);
    // The firmware update of an image read from fileName, likewise.
    bool RunFirmware(std::vector<uint8_t> image, const std::string& fileName, int timeoutMs);
    const SyncResult& result() const { return view_.result; }
    // The data sets of the last run as the unit sent them, by data-set bit.
    const std::map<int, std::vector<uint8_t>>& images() const { return view_.images; }

    LinkSession& session() { return *session_; }
    SyncEngine& engine() { return *engine_; }
    Model& model() { return *model_; }
    Banks& banks() { return *banks_; }
    CommLog& log() { return log_; }
    ToolPrompter& prompter() { return prompter_; }
    ProgressBar& progress() { return progress_; }
    TimerPort& timers();
    LineCounter& counter() { return counter_; }
    ToolStatusSink& statusSink() { return statusSink_; }
    // The unit's name as it reported it (trailing blanks removed).
    std::string deviceName() const;
    int portNumber() const { return portNumber_; }
    const std::string& command() const { return command_; }

    // "qsr-tool <command>: " + text on stderr (ends the progress line first),
    // or text to the error sink when one is set.
    void Error(const std::string& text);
    // Where Error and Connect's own complaints go instead of stderr (serve's
    // units of a system say them in their log, once per fault).
    void setErrorSink(std::function<void(const std::string&)> sink) { errorSink_ = std::move(sink); }
    // text on stdout (ends the progress line first).
    void Say(const std::string& text);

private:
    class CountingTransport;
    void QueueReceivePass();
    bool WaitForRun(StartResult started, int timeoutMs);

    std::string command_;
    DeviceLinkOptions options_;
    std::map<int, std::string> ports_;
    int portNumber_ = 0;
    CommLog log_;
    ToolPrompter prompter_;
    ProgressBar progress_;
    LineCounter counter_;
    ToolStatusSink statusSink_;
    ToolSyncView view_{progress_};
    std::unique_ptr<Model> model_;
    std::unique_ptr<Banks> banks_;
    std::unique_ptr<SerialPortQt> serial_;
    std::unique_ptr<CountingTransport> transport_;
    std::unique_ptr<QtTimerPort> timers_;
    std::unique_ptr<LinkSession> session_;
    std::unique_ptr<SyncEngine> engine_;
    bool passQueued_ = false;
    std::function<void(const std::string&)> errorSink_;
};

}  // namespace qsr::tool

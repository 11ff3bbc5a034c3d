#pragma once
// The composition root: what the editor builds and wires at start-up (the
// configuration, the model and banks, the device link, the main window and
// the windows created once after it).

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/server_settings.h"
#include "files/config.h"
#include "link/transport.h"
#include "model/ports.h"
#include "ui/main_window.h"

class QObject;
class QString;
class QWidget;

namespace qsr::control {
class ControlServerQt;
}

namespace qsr {

class AboutDialog;
class CommLog;
class CompareWindow;
class ConnectionWindow;
class EditorControlHost;
class ErrorPopup;
class LinkHealthView;
class LinkRecovery;
class LinkSession;
class OutputStereoLinkDialog;
class ProgressDialog;
class RemoteControlDialog;
class StereoLinkDialog;
class StoreDialog;
class SyncEngine;
class WorkKeeper;
class WorkStore;

// Start-up options from the command line.
struct RemoteOptions {
    std::string port;           // --port: a serial device path or "COMn"
    std::string screenshotDir;  // --screenshot: render the windows and exit
};

// Replacements of the platform parts, for tests; null members get the real ones.
struct RemoteServices {
    Prompter* prompter = nullptr;
    FileDialogs* fileDialogs = nullptr;
    TimerPort* timers = nullptr;
    Transport* transport = nullptr;
    CommLog* log = nullptr;
    // The configuration file; empty: the real one, or none at all when a
    // transport is given (tests keep the settings in memory).
    std::string configPath;
    // Lists the ports that open; null: the system's serial ports, or for a
    // given transport the numbers 1..16 it opens.
    std::function<std::vector<PortInfo>()> scanPorts;
    // Where settings replaced on linking are kept; empty: the user's data
    // folder, or none at all when a transport is given.
    std::string keptFolder;
    // The folder of the running session's copy (WorkStore); empty: the
    // user's state folder, or none at all when a transport is given.
    std::string stateDir;
    // How long a start waits for another editor to end (a restart).
    int stateLockWaitMs = 3000;
};

// The application object: the configuration, the device model, the preset
// banks, the screens, the device link, and the eight windows created once in
// order (MainWindow, ProgressDialog, AboutDialog, ConnectionWindow, ErrorPopup,
// StoreDialog, StereoLinkDialog, OutputStereoLinkDialog) and kept until exit.
class RemoteApp {
public:
    explicit RemoteApp(const RemoteOptions& options = {}, const RemoteServices& services = {});
    ~RemoteApp();
    RemoteApp(const RemoteApp&) = delete;
    RemoteApp& operator=(const RemoteApp&) = delete;

    // The COM number the --port option stands for (0: none given or unusable).
    static int PortNumberOf(const std::string& port, std::map<int, std::string>& ports);

    LinkSettings config;  // its port map backs the serial transport
    std::string configPath;  // "" = settings kept in memory only
    int portNumber = 0;   // COM number of --port, 0 when none was given or usable
    std::unique_ptr<Model> model;
    std::unique_ptr<Banks> banks;
    std::unique_ptr<Screens> screens;
    std::unique_ptr<LinkSession> session;
    std::unique_ptr<SyncEngine> engine;  // the transfers and runs with the unit
    std::unique_ptr<LinkRecovery> recovery;  // a unit lost while linked, and its return
    // The copy of the work kept while the editor runs, and its files
    // (remote_app_recovery.cpp); null when no copy is kept.
    std::unique_ptr<WorkStore> workStore;
    std::unique_ptr<WorkKeeper> workKeeper;

    MainWindow* mainWindow = nullptr;
    ProgressDialog* progressDialog = nullptr;
    AboutDialog* aboutDialog = nullptr;
    ConnectionWindow* connectionWindow = nullptr;
    ErrorPopup* errorPopup = nullptr;
    StoreDialog* storeDialog = nullptr;
    StereoLinkDialog* stereoLinkDialog = nullptr;
    OutputStereoLinkDialog* outputStereoLinkDialog = nullptr;
    // The windows after the main window, in creation order.
    std::vector<QWidget*> SecondaryWindows() const;

    // ---- remote control (Options > Remote Control…, remote_app_control.cpp) ----
    control::ServerSettings remoteSettings;  // as configured
    std::unique_ptr<EditorControlHost> controlHost;
    std::unique_ptr<control::ControlServerQt> controlServer;  // made when first enabled
    RemoteControlDialog* remoteControlDialog = nullptr;       // made when first opened
    std::string remoteError;  // why the server did not start ("" none)
    // Keeps the settings (configuration file) and starts, stops or restarts
    // the server as they say; a needed token is generated into them. false
    // with the reason when the server could not start.
    bool ApplyRemoteControl(control::ServerSettings& settings, std::string& error);
    void OpenRemoteControlDialog();
    // The status bar's label and the open dialog's state line.
    void RefreshRemoteStatus();

    // ---- linking to a unit whose settings differ (remote_app_link.cpp) ----
    // Where the settings a link replaced are kept ("" none); the last one kept.
    std::string keptFolder() const { return keptFolder_; }
    std::string lastKeptFile() const { return lastKept_; }
    // Writes a set file "<date> <time> <whose>.xpc" into the kept folder;
    // returns its path ("" when none could be written, with a log line).
    std::string KeepReplacedSettings(const std::string& whose, const std::vector<uint8_t>& setFile);

    Prompter& prompter() { return *prompter_; }
    FileDialogs& fileDialogs() { return *fileDialogs_; }
    Transport& transport() { return *transport_; }
    // The ports that can be opened now, each marked found on the link's port.
    std::vector<PortInfo> ScanPorts();

private:
    std::unique_ptr<Prompter> ownPrompter_;
    std::unique_ptr<FileDialogs> ownFileDialogs_;
    std::unique_ptr<TimerPort> ownTimers_;
    std::unique_ptr<Transport> ownTransport_;
    Prompter* prompter_ = nullptr;
    FileDialogs* fileDialogs_ = nullptr;
    TimerPort* timers_ = nullptr;
    Transport* transport_ = nullptr;
    CommLog* log_ = nullptr;
    std::function<std::vector<PortInfo>()> scanPorts_;
    int exchangedBanks_ = 0;  // data-set bits moved with the unit since the dialog opened
    std::unique_ptr<LinkHealthView> linkView_;
    // The meters live only while status answers feed them: meters without
    // levels for kMetersStaleMs (a question that holds the status requests,
    // stand-alone, the link given up) drop and grey, and come alive with the
    // next levels.
    static constexpr int kMetersStaleMs = 1000;
    static constexpr int kMeterWatchMs = 250;
    std::unique_ptr<Timer> meterWatch_;
    int meterReportsSeen_ = 0;
    int64_t metersFedMs_ = 0;
    bool metersOn_ = false;  // the meters were live at the last look
    void WatchMeters();
    // The question on linking, the kept copies, the undo step of a take.
    void WireLinkDecision(const RemoteServices& services);
    std::string keptFolder_;
    std::string lastKept_;
    QPointer<CompareWindow> questionCompare_;  // opened from the open link question
    // The remote control from the start: settings read, the server started
    // when enabled (startServer false: never, as for screenshots).
    void SetUpRemoteControl(bool startServer);
    // The copy of the work: the marker taken, the last session's copy
    // offered back when it did not end cleanly, copies kept from now on.
    void SetUpWorkKeeping(const QString& folder, int lockWaitMs);
    void OfferLastSession();
    std::unique_ptr<QObject> remoteLabelClicks_;
    std::unique_ptr<MainWindow> form_;  // destroyed first, with the windows it parents
};

}  // namespace qsr

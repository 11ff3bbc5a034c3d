#include "ui/remote_app.h"

#include <QObject>
#include <QTimer>
#include <QUndoStack>

#include "control/qt/control_server_qt.h"
#include "files/qt/config_location.h"
#include "files/qt/work_store.h"
#include "files/work_keeper.h"
#include "link/comm_log.h"
#include "link/qt/qt_timer_port.h"
#include "link/qt/serial_port_qt.h"
#include "link/qt/tcp_port_qt.h"
#include "link/session.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/compare_window.h"
#include "ui/dialogs/connection_window.h"
#include "ui/dialogs/error_popup.h"
#include "ui/dialogs/output_stereo_link_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/dialogs/store_dialog.h"
#include "ui/edit_history.h"
#include "ui/editor_control_host.h"
#include "ui/link_health_view.h"
#include "ui/measurement_menu.h"
#include "ui/wheel_boxes.h"
#include "widgets/vu_meter.h"
#include "ui/window_size.h"
#include "ui/pages/setup_page.h"
#include "ui/strips.h"
#include "ui/qt_file_dialogs.h"
#include "ui/qt_prompter.h"

namespace qsr {

int RemoteApp::PortNumberOf(const std::string& port, std::map<int, std::string>& ports) {
    if (port.empty()) return 0;
    if (std::optional<int> n = ParseComName(port)) return *n;
    // "COM" and a number outside 1..16 names no port; it is not a device path either.
    if (LooksLikeComName(port)) return 0;
    return AssignPortNumber(ports, port);
}

RemoteApp::RemoteApp(const RemoteOptions& options, const RemoteServices& services) {
    // Platform parts, unless a test brings its own.
    if (services.prompter) {
        prompter_ = services.prompter;
    } else {
        ownPrompter_ = std::make_unique<QtPrompter>();
        prompter_ = ownPrompter_.get();
    }
    if (services.fileDialogs) {
        fileDialogs_ = services.fileDialogs;
    } else {
        ownFileDialogs_ = std::make_unique<QtFileDialogs>();
        fileDialogs_ = ownFileDialogs_.get();
    }
    if (services.timers) {
        timers_ = services.timers;
    } else {
        ownTimers_ = std::make_unique<QtTimerPort>();
        timers_ = ownTimers_.get();
    }
    log_ = services.log ? services.log : &DefaultCommLog();

    // The configuration file: beside the programs, unless a test says where
    // (or brings its own transport and keeps the settings in memory).
    if (!services.configPath.empty()) {
        configPath = services.configPath;
    } else if (!services.transport) {
        configPath = ConfigFilePathLocal();
    }

    // A port named on the command line: its COM number, keeping the numbers
    // the configuration already gave to serial devices.
    int port = 0;
    if (!options.port.empty()) {
        if (!configPath.empty()) LoadLinkSettingsFile(configPath, config);
        port = PortNumberOf(options.port, config.ports);
        if (port > 0) config.comPort = port;
        portNumber = port;
    }
    SerialPortQt* serial = nullptr;
    if (services.transport) {
        transport_ = services.transport;
    } else {
        auto own = std::make_unique<SerialPortQt>(config.ports, log_);
        serial = own.get();
        ownTransport_ = std::move(own);
        transport_ = ownTransport_.get();
    }
    if (services.scanPorts) {
        scanPorts_ = services.scanPorts;
    } else if (serial) {
        scanPorts_ = [this] {
            uint16_t mask = 0;
            std::vector<PortInfo> found = qsr::ScanPorts(config.ports, mask, *log_);
            session->port().addFound(mask);
            return found;
        };
    } else {
        // Any other transport: the numbers it opens.
        scanPorts_ = [this] {
            log_->Log("Looking for COM ports ..");
            std::vector<PortInfo> found;
            for (int n = 1; n <= kMaxComPorts; ++n) {
                if (!transport_->open(n)) continue;
                transport_->close();
                session->port().addFound(static_cast<uint16_t>(1u << (n - 1)));
                found.push_back(PortInfo{n, "COM" + std::to_string(n), ""});
            }
            return found;
        };
    }

    model = std::make_unique<Model>();
    banks = std::make_unique<Banks>(*model);
    screens = std::make_unique<Screens>(*model);
    session = std::make_unique<LinkSession>(*model, *transport_, *timers_, *prompter_, *log_);
    if (port > 0) session->port().setSelectedPort(port);
    engine = std::make_unique<SyncEngine>(*session, *banks, *prompter_);

    EditorParts parts;
    parts.model = model.get();
    parts.banks = banks.get();
    parts.screens = screens.get();
    parts.prompter = prompter_;
    parts.timers = timers_;
    parts.fileDialogs = fileDialogs_;
    parts.session = session.get();
    parts.log = log_;
    form_ = std::make_unique<MainWindow>(parts);
    mainWindow = form_.get();
    if (auto* qp = dynamic_cast<QtPrompter*>(prompter_)) qp->setParent(mainWindow);
    if (auto* qd = dynamic_cast<QtFileDialogs*>(fileDialogs_)) qd->setParent(mainWindow);
    // A unit that stops answering while linked, and its return.
    recovery = std::make_unique<LinkRecovery>(*session, *engine, *banks, *timers_);
    linkView_ = std::make_unique<LinkHealthView>(*mainWindow, *mainWindow->StatusPanels[0]);
    linkView_->onSilent = [this] {
        if (mainWindow->Strips)
            for (int o = 0; o < kOutputCount; ++o) mainWindow->Strips->setLimiterMark(o, false);
    };
    // The recovery's messages are logged by it; they stand in the status bar
    // as the editor's other messages do.
    linkView_->showMessage = [this](const QString& text) { mainWindow->showStatusMessage(text, true); };
    recovery->setView(linkView_.get());
    meterWatch_ = timers_->createTimer([this] { WatchMeters(); }, false);
    // Not for screenshots: the pictures must not depend on how long the run took.
    if (options.screenshotDir.empty()) meterWatch_->start(kMeterWatchMs);

    // The other windows, in their creation order.
    progressDialog = new ProgressDialog(mainWindow);
    aboutDialog = new AboutDialog(mainWindow);
    aboutDialog->logPath = QString::fromLocal8Bit(log_->path().c_str());
    connectionWindow = new ConnectionWindow(mainWindow);
    errorPopup = new ErrorPopup(mainWindow, timers_);
    storeDialog = new StoreDialog(mainWindow);
    stereoLinkDialog = new StereoLinkDialog(mainWindow);
    outputStereoLinkDialog = new OutputStereoLinkDialog(mainWindow);
    if (mainWindow->SetupContent) mainWindow->SetupContent->AttachLinkForms(stereoLinkDialog, outputStereoLinkDialog);
    mainWindow->aboutDialog = aboutDialog;
    mainWindow->connectionWindow = connectionWindow;
    // The undo history belongs to the editor's settings, not to a unit: a
    // link that starts from the editor's settings (sent, alike, or the
    // question cancelled) keeps it, and taking the unit's settings on linking
    // is a step of its own. Only settings replaced without a step end it
    // (onRunEnded below).
    QObject::connect(connectionWindow, &ConnectionWindow::closed, mainWindow, [this] {
        // The meters show a unit's levels only while linked: closed in Stand
        // Alone mode, the last levels would look alive, so they drop and grey
        // as for a lost unit; linked, they show the unit's again.
        linkView_->showLinkHealth(std::string(), model->linkState() != 0);
    });
    mainWindow->storeDialog = storeDialog;
    storeDialog->Bind(&mainWindow->Presets());
    // Errors reported by the unit, and edits or recalls refused while it is locked.
    errorPopup->deviceName = [this] { return session ? DisplayName(session->current()) : std::string(); };
    errorPopup->takeOverUnitSettings = [this] { mainWindow->onQuickSyncTriggered(); };
    QObject::connect(mainWindow, &MainWindow::deviceReportedError, errorPopup,
                     [this](int reason, int operation) { errorPopup->Report(reason, operation); });
    QObject::connect(mainWindow, &MainWindow::deviceError, errorPopup, [this](int code) { errorPopup->Report(code); });

    // The main window's commands that reach the unit.
    mainWindow->requestCurrentSettings = [this] { engine->SyncToQSR(); };
    mainWindow->sendCurrentSettings = [this] { engine->SyncToPc(); };
    mainWindow->connectMustWait = [this] { return engine->connectMustWait(); };
    // Quitting while linked releases the unit (00 00) as closing the
    // connection window without Stay Synchronized does.
    mainWindow->quitting = [this] {
        // An edit still waiting for the next send tick goes first: what the
        // user set before quitting reaches the unit (one batch, as a tick sends).
        if (model->IsLinked() && !session->linkLost() && !engine->active()) {
            model->ProcessChanges();
            if (model->HasSend()) session->SendQueuedParams();
        }
        if (engine->unitInLinkMode()) engine->DialogClosed(false);
    };
    // Compare With Unit: the unit's settings pulled as the relink pulls them,
    // into a model of the compare window's own.
    mainWindow->Compare->pullUnitImage = [this](std::function<void(std::vector<uint8_t>)> done) {
        return engine->PullCurrentImage(std::move(done)) == StartResult::Started;
    };
    mainWindow->Compare->unitName = [this] { return session ? DisplayName(session->current()) : std::string(); };
    mainWindow->bankExchangedWithUnit = [this](int bank) {
        const int bit = bank == kBankCard ? kDataSetCard : kDataSetInternal;
        return model->linkState() != 0 && (exchangedBanks_ & bit) != 0;
    };
    progressDialog->onCancel = [this] { engine->CancelTransfer(); };
    WireLinkDecision(services);
    engine->onRunEnded = [this](const SyncResult& r) {
        // The backup or restore of every unit moves images of its own: the
        // editor's settings and banks are not the unit's for it.
        const int received = r.aside ? 0 : r.received;
        exchangedBanks_ |= r.aside ? 0 : r.received | r.sent;
        // The unit's settings replaced the editor's: as after loading a set,
        // there is nothing to go back to, and the user is told so.
        if ((received & kDataSetCurrent) && mainWindow->History->stack()->count() > 0) {
            mainWindow->History->clear();
            mainWindow->showStatusMessage(QStringLiteral(
                "The unit's settings replaced the editor's: the earlier steps can no longer be undone"));
        }
        // What was taken from the unit is saved work, as after a load.
        mainWindow->NoteWorkSaved(((received & kDataSetCurrent) ? kWorkSettings : 0) |
                                  ((received & kDataSetInternal) ? kWorkInternal : 0) |
                                  ((received & kDataSetCard) ? kWorkCard : 0));
        // Connect asked for while the transfer ran: the dialog opens now,
        // outside the engine's own call.
        if (mainWindow->connectPending) QTimer::singleShot(0, mainWindow, [this] { mainWindow->ConnectWhenFree(); });
    };

    ConnectionParts filer;
    filer.session = session.get();
    filer.model = model.get();
    filer.config = &config;
    filer.configPath = configPath;
    filer.scanPorts = [this] { return ScanPorts(); };
    filer.prompter = prompter_;
    filer.progress = progressDialog;
    filer.host = mainWindow;
    filer.engine = engine.get();
    filer.fileDialogs = fileDialogs_;
    filer.timers = timers_;
    connectionWindow->setParts(filer);
    if (portNumber > 0) connectionWindow->setStartPort(portNumber, options.port);
    // Runs for the store dialog exist only while the editor is linked; what
    // was moved with the unit is counted from the dialog's opening on.
    QObject::connect(connectionWindow, &ConnectionWindow::opened, mainWindow, [this] {
        exchangedBanks_ = 0;
        mainWindow->runDeviceSync = nullptr;
    });
    QObject::connect(connectionWindow, &ConnectionWindow::closed, mainWindow, [this] {
        if (model->linkState() != 0) {
            mainWindow->runDeviceSync = [this](int dataSetBits) {
                engine->StartRun(SyncEngine::StoreDialogRun(dataSetBits));
            };
        } else {
            mainWindow->runDeviceSync = nullptr;
        }
    });

    // Options > Window Size and the maximise button; a restart for a new
    // size only when it loses nothing.
    WindowSizeParts size{mainWindow, mainWindow->optionsMenu, banks.get(), prompter_, configPath, nullptr};
    size.otherState = [this] {
        return model->linkState() != 0 || connectionWindow->isVisible() || mainWindow->DelayDisplayMode != 0 ||
               !mainWindow->Measurements->store().Empty() || mainWindow->UnsavedParts() != 0;
    };
    new WindowSizeMenu(size, mainWindow);
    mainWindow->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The wheel steps the value boxes; a turn of it is one undo step.
    InstallBoxWheel(mainWindow);
    mainWindow->History->clock = [this] { return timers_->nowMs(); };

    // Bytes that arrive are parsed at once, not only on the next poll tick;
    // the parser never runs two passes at the same time.
    if (auto* sp = dynamic_cast<SerialPortQt*>(transport_)) {
        sp->setOnReadyRead([this] { session->PollReceive(); });
        // A network port says when its connection drops and when it is back.
        sp->netPort().setOnConnectionChanged([this](bool up) {
            if (up) recovery->ConnectionBack();
            else recovery->ConnectionDropped();
        });
    }
    SetUpRemoteControl(options.screenshotDir.empty());

    // The copy of the work: in the folder a test names, else in the user's
    // state folder (not for screenshots, nor for tests with their own line).
    QString stateFolder;
    if (!services.stateDir.empty())
        stateFolder = QString::fromLocal8Bit(services.stateDir.c_str());
    else if (!services.transport && options.screenshotDir.empty())
        stateFolder = WorkStoreFolder();
    if (!stateFolder.isEmpty()) SetUpWorkKeeping(stateFolder, services.stateLockWaitMs);
}

void RemoteApp::WatchMeters() {
    const int64_t now = timers_->nowMs();
    const auto* meter = mainWindow->findChild<VuMeter*>();
    const bool on = meter && meter->isEnabled();
    if (mainWindow->levelReports != meterReportsSeen_) {
        meterReportsSeen_ = mainWindow->levelReports;
        metersFedMs_ = now;
        metersOn_ = true;
        if (!on) linkView_->showLinkHealth(std::string(), true);
        return;
    }
    // Turned on without levels (linked again, the link view): they have
    // their time from now on to be fed.
    if (on && !metersOn_) metersFedMs_ = now;
    metersOn_ = on;
    if (on && now - metersFedMs_ >= kMetersStaleMs) {
        metersOn_ = false;
        linkView_->showLinkHealth(std::string(), false);
    }
}

std::vector<PortInfo> RemoteApp::ScanPorts() { return scanPorts_ ? scanPorts_() : std::vector<PortInfo>{}; }

RemoteApp::~RemoteApp() {
    // A clean end: the copy of the work and the session's marker go.
    workKeeper.reset();
    workStore.reset();
    // The remote control first: its clients act on the windows' model.
    controlServer.reset();
    controlHost.reset();
    // The windows go first: they hold bindings into the model and the banks.
    meterWatch_.reset();
    if (form_) form_->mainTimer.reset();
    if (recovery) recovery->setView(nullptr);
    if (auto* sp = dynamic_cast<SerialPortQt*>(ownTransport_.get())) sp->netPort().setOnConnectionChanged(nullptr);
    form_.reset();
    linkView_.reset();
    recovery.reset();
    engine.reset();
    session.reset();
    screens.reset();
    banks.reset();
    model.reset();
}

std::vector<QWidget*> RemoteApp::SecondaryWindows() const {
    return {progressDialog, aboutDialog, connectionWindow, errorPopup, storeDialog, stereoLinkDialog, outputStereoLinkDialog};
}

}  // namespace qsr

// The application object's part of the remote control: the settings in the
// configuration file, the server made and started as they say, the status
// bar's label and the Options > Remote Control… dialog.

#include <QAction>
#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QObject>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>

#include "control/control_server.h"
#include "control/qt/control_server_qt.h"
#include "ui/dialogs/remote_control_dialog.h"
#include "ui/editor_control_host.h"
#include "ui/remote_app.h"
#include "ui/remote_control_settings.h"

namespace qsr {

namespace {

// A click on the status bar's label opens the dialog.
class ClickFilter : public QObject {
public:
    explicit ClickFilter(std::function<void()> onClick) : onClick_(std::move(onClick)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a left-button release counts. It is consumed (true), so the label gets no click of
        // its own. Every other event, including right or middle releases, goes on to the base
        // filter.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onClick_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClick_;
};

// Compares the fields that decide what the server listens on and whom it admits. `enabled` is left
// out: ApplyRemoteControl only looks at the result after the disabled case has returned.
bool SameListening(const control::ServerSettings& a, const control::ServerSettings& b) {
    return a.oscOn == b.oscOn && a.oscHost == b.oscHost && a.oscPort == b.oscPort && a.wsOn == b.wsOn &&
           a.wsHost == b.wsHost && a.wsPort == b.wsPort && a.token == b.token && a.oscAllow == b.oscAllow;
}

}  // namespace

void RemoteApp::SetUpRemoteControl(bool startServer) {
    // The host is made first because ApplyRemoteControl builds the server on *controlHost.
    // mainWindow, model and banks must already exist; session and recovery are passed as raw
    // pointers and may be null.
    controlHost = std::make_unique<EditorControlHost>(*mainWindow, *model, *banks, session.get(), recovery.get());
    QObject::connect(mainWindow->remoteControlItem, &QAction::triggered, mainWindow,
                     [this] { OpenRemoteControlDialog(); });
    // RemoteApp owns the filter through remoteLabelClicks_; the label only holds a pointer to it.
    // Both the menu item and a label click lead to the same OpenRemoteControlDialog.
    remoteLabelClicks_ = std::make_unique<ClickFilter>([this] { OpenRemoteControlDialog(); });
    mainWindow->remoteStatusLabel->installEventFilter(remoteLabelClicks_.get());

    // Without a configuration file, remoteSettings keeps whatever it already holds.
    if (!configPath.empty()) remoteSettings = ReadRemoteControlSettingsFile(configPath);
    // At start a failure goes to the status bar only; nothing asks.
    if (startServer && remoteSettings.enabled) {
        std::string error;
        // A copy is passed because ApplyRemoteControl may rewrite it, for example with a generated
        // token. The result is stored back into remoteSettings anyway. Its return and error are
        // ignored here; remoteError records a failure for the status bar.
        control::ServerSettings settings = remoteSettings;
        ApplyRemoteControl(settings, error);
    }
    RefreshRemoteStatus();
}

// Gives true when the settings are disabled or the server is running with them. Gives false, with
// the reason, when they are enabled but unusable or the start failed.
bool RemoteApp::ApplyRemoteControl(control::ServerSettings& settings, std::string& error) {
    error.clear();
    bool usable = true;
    if (settings.enabled) {
        bool generated = false;
        usable = control::PrepareSettings(settings, generated, error);
    }
    // Kept as given (a generated token too), so that the next start and the
    // dialog find them.
    const bool wasRunning = controlServer && controlServer->running();
    const bool same = wasRunning && SameListening(controlServer->settings(), settings);
    remoteSettings = settings;
    // Saved even when the settings turn out unusable or the start fails, so the dialog and the
    // next start see what was entered.
    if (!configPath.empty()) SaveRemoteControlSettingsFile(configPath, settings);

    // Disabled counts as success and clears remoteError. Enabled but rejected by PrepareSettings
    // returns false and keeps the reason.
    if (!settings.enabled || !usable) {
        if (controlServer) controlServer->stop();
        remoteError = settings.enabled ? error : std::string();
        RefreshRemoteStatus();
        return !settings.enabled;
    }
    // A running server with unchanged listening settings is left alone, so its clients stay
    // connected.
    if (same) {
        remoteError.clear();
        RefreshRemoteStatus();
        return true;
    }
    if (!controlServer) {
        // Made once, on the first enabled apply. statusChanged is connected with mainWindow as
        // context, so client-count changes refresh the label.
        controlServer = std::make_unique<control::ControlServerQt>(*controlHost);
        QObject::connect(controlServer.get(), &control::ControlServerQt::statusChanged, mainWindow,
                         [this] { RefreshRemoteStatus(); });
    }
    // Stopped before starting, so a changed address, port or token takes effect on a server that
    // was already running.
    controlServer->stop();
    const bool started = controlServer->start(settings, error);
    remoteError = started ? std::string() : error;
    RefreshRemoteStatus();
    return started;
}

void RemoteApp::RefreshRemoteStatus() {
    QLabel* label = mainWindow ? mainWindow->remoteStatusLabel : nullptr;
    const bool running = controlServer && controlServer->running();
    QString text, tip;
    bool error = false;
    // An error outranks a running server. With neither, the text stays empty and the label is
    // hidden. Example: three clients give "Remote: 3 clients".
    if (!remoteError.empty()) {
        error = true;
        tip = QString::fromStdString(remoteError);
        text = QStringLiteral("Remote: error: ") + tip;
    } else if (running) {
        const int clients = controlServer->server().clientCount();
        text = clients == 1 ? QStringLiteral("Remote: 1 client") : QStringLiteral("Remote: %1 clients").arg(clients);
        tip = controlServer->statusText();
    }
    if (label) {
        // The palette is copied fresh from the status bar on every refresh, so red from an earlier
        // error does not stay once it is cleared.
        QPalette pal = mainWindow->mainStatusBar->palette();
        if (error) pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
        label->setPalette(pal);
        // The window has a fixed width: a long reason is cut, the tip has it whole.
        const int maxWidth = 200;
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth));
        label->setToolTip(tip.isEmpty() ? QString() : tip + QStringLiteral("\nClick for the remote control's settings"));
        label->setVisible(!text.isEmpty());
        // The first panel gives the label its room.
        QLabel* first = mainWindow->StatusPanels[0];
        const int firstMin = 430;
        // Example: a label hint of 180 px gives the first panel max(150, 430−180) = 250. A hint of
        // 300 gives max(150, 130) = 150. A hidden label gives 430.
        first->setMinimumWidth(label->isVisible() ? std::max(150, firstMin - label->sizeHint().width()) : firstMin);
    }
    if (remoteControlDialog) {
        if (error) {
            remoteControlDialog->showState(QString::fromStdString(remoteError), true);
        } else if (running) {
            remoteControlDialog->showState(QStringLiteral("Listening: ") + controlServer->statusText(), false);
        } else {
            remoteControlDialog->showState(QString(), false);
        }
        const control::ServerSettings& s = running ? controlServer->settings() : remoteSettings;
        // The link uses the running server's own wsPort and settings, and is cleared whenever the
        // server is down or WebSocket is off.
        remoteControlDialog->showUrl(running && s.wsOn ? WebRemoteUrl(s.wsHost, controlServer->wsPort(), s.token)
                                                       : QUrl());
    }
}

void RemoteApp::OpenRemoteControlDialog() {
    if (!remoteControlDialog) {
        // Created once, parented to mainWindow; later calls reuse it. Its apply callback only
        // adapts string types around ApplyRemoteControl.
        remoteControlDialog = new RemoteControlDialog(mainWindow);
        remoteControlDialog->apply = [this](control::ServerSettings& settings, QString& error) {
            std::string reason;
            const bool ok = ApplyRemoteControl(settings, reason);
            error = QString::fromStdString(reason);
            return ok;
        };
    }
    // The stored settings are loaded on every opening, so edits left unapplied in an earlier
    // opening are replaced.
    remoteControlDialog->setSettings(remoteSettings);
    RefreshRemoteStatus();
    remoteControlDialog->show();
    remoteControlDialog->raise();
    remoteControlDialog->activateWindow();
}

}  // namespace qsr

#pragma once
// Options > Remote Control…: whether the editor serves show-control programs
// (OSC over UDP, a WebSocket with JSON and the web remote page over TCP),
// where it listens, the token clients must give when it listens beyond this
// computer, and the OSC senders allowed from there. It shows the server's
// state and the address of the web remote page. OK applies (the owner
// starts, stops or restarts the server); a start that fails keeps the dialog
// open with the reason. Cancel discards the changes.

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

#include "control/server_settings.h"

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qsr {

// The web remote page of a server listening on host:port ("" when none):
// a wildcard address is opened on this computer's loopback; a token goes
// into the address, as the page and the WebSocket take it.
QUrl WebRemoteUrl(const std::string& host, int port, const std::string& token);

class RemoteControlDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteControlDialog(QWidget* parent = nullptr);

    void setSettings(const control::ServerSettings& settings);
    // The settings as the fields give them.
    control::ServerSettings settings() const;

    // The server's state line ("Listening: OSC 127.0.0.1:9000 · …", or the
    // reason it could not start, in red) and the web remote page's address
    // (empty: none, the button is off).
    void showState(const QString& text, bool error);
    void showUrl(const QUrl& url);

    // Applies the settings on OK (they may gain a generated token); false
    // with the reason keeps the dialog open. Unset: OK just closes.
    std::function<bool(control::ServerSettings& settings, QString& error)> apply;
    // Opens the web remote page (tests replace the desktop's browser).
    std::function<void(const QUrl& url)> openUrl;

    QCheckBox* EnableCheck = nullptr;
    QGroupBox* ServerBox = nullptr;
    QCheckBox* OscCheck = nullptr;
    QLineEdit* OscAddressEdit = nullptr;
    QSpinBox* OscPortSpin = nullptr;
    QCheckBox* WsCheck = nullptr;
    QLineEdit* WsAddressEdit = nullptr;
    QSpinBox* WsPortSpin = nullptr;
    QLineEdit* TokenEdit = nullptr;
    QPushButton* GenerateButton = nullptr;
    QLabel* TokenNote = nullptr;
    QLineEdit* AllowEdit = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* UrlLabel = nullptr;
    QPushButton* OpenButton = nullptr;
    QDialogButtonBox* Buttons = nullptr;

public slots:
    void accept() override;

private:
    // Enables what the switches allow; gives a token where one is needed.
    void refresh();
    QUrl url_;
};

}  // namespace qsr

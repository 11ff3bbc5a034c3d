/*
 * Edits the remote control server settings and shows the server's state and the web remote
 * address. setSettings fills the widgets from a ServerSettings and settings reads them back.
 * refresh enables the fields to match and makes a token when the settings reach beyond loopback.
 * OK hands the settings to the apply callback, and the dialog closes only when apply succeeds or
 * is unset. showState and showUrl are set from outside to report the listener and the link that
 * Open in Browser follows.
 */
#include "ui/dialogs/remote_control_dialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/remote_control_settings.h"

namespace qsr {

QUrl WebRemoteUrl(const std::string& host, int port, const std::string& token) {
    if (host.empty() || port <= 0) return {};
    QString h = QString::fromStdString(host);
    if (h == QLatin1String("0.0.0.0")) h = QStringLiteral("127.0.0.1");
    if (h == QLatin1String("::")) h = QStringLiteral("::1");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(h);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    // The token is added only when non-empty, so settings without one give a bare address.
    if (!token.empty()) url.setQuery(QStringLiteral("token=") + QString::fromStdString(token));
    return url;
}

RemoteControlDialog::RemoteControlDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("RemoteControlDialog");
    setWindowTitle(QStringLiteral("Remote Control"));
    // This is the default opener; the Open button calls whatever openUrl holds, so it can be
    // replaced.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    EnableCheck = new QCheckBox(QStringLiteral("Enable remote control"), this);
    EnableCheck->setObjectName("EnableCheck");
    EnableCheck->setToolTip(QStringLiteral("Show-control programs may drive the linked unit through the editor"));

    ServerBox = new QGroupBox(this);
    ServerBox->setObjectName("ServerBox");
    ServerBox->setFlat(true);
    auto portSpin = [this](const char* name) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QString::fromLatin1(name));
        // A value outside 1..65535 coming from settings is clamped by the spin box.
        spin->setRange(1, 65535);
        return spin;
    };
    OscCheck = new QCheckBox(QStringLiteral("OSC (UDP)"), this);
    OscCheck->setObjectName("OscCheck");
    OscAddressEdit = new QLineEdit(this);
    OscAddressEdit->setObjectName("OscAddressEdit");
    OscAddressEdit->setToolTip(QStringLiteral("Address to listen on: 127.0.0.1 for this computer only, 0.0.0.0 for every network"));
    OscPortSpin = portSpin("OscPortSpin");
    WsCheck = new QCheckBox(QStringLiteral("WebSocket and web page (TCP)"), this);
    WsCheck->setObjectName("WsCheck");
    WsAddressEdit = new QLineEdit(this);
    WsAddressEdit->setObjectName("WsAddressEdit");
    WsAddressEdit->setToolTip(OscAddressEdit->toolTip());
    WsPortSpin = portSpin("WsPortSpin");
    TokenEdit = new QLineEdit(this);
    TokenEdit->setObjectName("TokenEdit");
    TokenEdit->setToolTip(QStringLiteral("WebSocket clients give it in their first message or in the address (?token=…)"));
    GenerateButton = new QPushButton(QStringLiteral("&Generate"), this);
    GenerateButton->setObjectName("GenerateButton");
    TokenNote = new QLabel(QStringLiteral("Listening beyond this computer needs a token; clients must give it."), this);
    TokenNote->setObjectName("TokenNote");
    TokenNote->setWordWrap(true);
    AllowEdit = new QLineEdit(this);
    AllowEdit->setObjectName("AllowEdit");
    AllowEdit->setPlaceholderText(QStringLiteral("192.168.1.20, 192.168.1.21"));
    AllowEdit->setToolTip(QStringLiteral("OSC senders accepted from beyond this computer (addresses, comma-separated)"));

    auto* grid = new QGridLayout(ServerBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Address"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port"), this), 0, 2);
    grid->addWidget(OscCheck, 1, 0);
    grid->addWidget(OscAddressEdit, 1, 1);
    grid->addWidget(OscPortSpin, 1, 2);
    grid->addWidget(WsCheck, 2, 0);
    grid->addWidget(WsAddressEdit, 2, 1);
    grid->addWidget(WsPortSpin, 2, 2);
    auto* tokenLabel = new QLabel(QStringLiteral("&Token:"), this);
    tokenLabel->setBuddy(TokenEdit);
    grid->addWidget(tokenLabel, 3, 0);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(TokenEdit, 1);
    tokenRow->addWidget(GenerateButton);
    grid->addLayout(tokenRow, 3, 1, 1, 2);
    grid->addWidget(TokenNote, 4, 1, 1, 2);
    auto* allowLabel = new QLabel(QStringLiteral("OSC senders &allowed:"), this);
    allowLabel->setBuddy(AllowEdit);
    grid->addWidget(allowLabel, 5, 0);
    grid->addWidget(AllowEdit, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 180);

    StateLabel = new QLabel(this);
    StateLabel->setObjectName("StateLabel");
    StateLabel->setWordWrap(true);
    StateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UrlLabel = new QLabel(this);
    UrlLabel->setObjectName("UrlLabel");
    UrlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    OpenButton = new QPushButton(QStringLiteral("Open in &Browser"), this);
    OpenButton->setObjectName("OpenButton");
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("Web remote:"), this));
    urlRow->addWidget(UrlLabel, 1);
    urlRow->addWidget(OpenButton);
    auto* box = new QVBoxLayout(this);
    box->addWidget(EnableCheck);
    box->addWidget(ServerBox);
    box->addSpacing(6);
    box->addWidget(StateLabel);
    box->addLayout(urlRow);
    box->addWidget(Buttons);
    // The dialog takes its layout's size, growing and shrinking as the wrapped state text changes.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(Buttons, &QDialogButtonBox::accepted, this, &RemoteControlDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(GenerateButton, &QPushButton::clicked, this,
            [this] { TokenEdit->setText(QString::fromStdString(control::GenerateToken())); });
    connect(OpenButton, &QPushButton::clicked, this, [this] {
        if (url_.isValid() && openUrl) openUrl(url_);
    });
    // Only these widgets trigger refresh. Editing the token, the ports or the allow list does not,
    // so a token cleared by hand stays empty until one of these widgets changes or setSettings
    // runs.
    for (QCheckBox* c : {EnableCheck, OscCheck, WsCheck}) connect(c, &QCheckBox::toggled, this, [this] { refresh(); });
    for (QLineEdit* e : {OscAddressEdit, WsAddressEdit}) connect(e, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Starts from default settings; refresh may already generate a token here if those settings
    // reach the network.
    setSettings(control::ServerSettings());
    showState(QString(), false);
    showUrl(QUrl());
}

void RemoteControlDialog::setSettings(const control::ServerSettings& s) {
    EnableCheck->setChecked(s.enabled);
    OscCheck->setChecked(s.oscOn);
    OscAddressEdit->setText(QString::fromStdString(s.oscHost));
    OscPortSpin->setValue(s.oscPort);
    WsCheck->setChecked(s.wsOn);
    WsAddressEdit->setText(QString::fromStdString(s.wsHost));
    WsPortSpin->setValue(s.wsPort);
    TokenEdit->setText(QString::fromStdString(s.token));
    AllowEdit->setText(QString::fromStdString(JoinAddressList(s.oscAllow)));
    // The setters signal only on a change, so refresh is called once more here to cover fields
    // that kept their value.
    refresh();
}

control::ServerSettings RemoteControlDialog::settings() const {
    control::ServerSettings s;
    s.enabled = EnableCheck->isChecked();
    s.oscOn = OscCheck->isChecked();
    // Hosts and the token are trimmed; the allow list goes to SplitAddressList as typed.
    s.oscHost = OscAddressEdit->text().trimmed().toStdString();
    s.oscPort = OscPortSpin->value();
    s.wsOn = WsCheck->isChecked();
    s.wsHost = WsAddressEdit->text().trimmed().toStdString();
    s.wsPort = WsPortSpin->value();
    s.token = TokenEdit->text().trimmed().toStdString();
    s.oscAllow = SplitAddressList(AllowEdit->text().toStdString());
    return s;
}

void RemoteControlDialog::refresh() {
    const control::ServerSettings s = settings();
    // Disabling the group box disables every widget inside it, whatever each widget's own enabled
    // state.
    ServerBox->setEnabled(s.enabled);
    OscAddressEdit->setEnabled(s.oscOn);
    OscPortSpin->setEnabled(s.oscOn);
    WsAddressEdit->setEnabled(s.wsOn);
    WsPortSpin->setEnabled(s.wsOn);
    // The allow list matters only for OSC listening on a named host that IsLoopbackHost rejects;
    // an empty host also disables it.
    AllowEdit->setEnabled(s.oscOn && !s.oscHost.empty() && !control::IsLoopbackHost(s.oscHost));
    // Beyond loopback a token is required: one is made at once, shown, and
    // kept (Generate makes another).
    if (control::ReachableFromNetwork(s) && s.token.empty())
        TokenEdit->setText(QString::fromStdString(control::GenerateToken()));
}

void RemoteControlDialog::showState(const QString& text, bool error) {
    // An empty text reads as "Not listening".
    StateLabel->setText(text.isEmpty() ? QStringLiteral("Not listening") : text);
    // Starting from the dialog's palette each time clears a red left by an earlier error.
    QPalette pal = palette();
    if (error) pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    StateLabel->setPalette(pal);
}

void RemoteControlDialog::showUrl(const QUrl& url) {
    url_ = url;
    // Without a valid, non-empty URL the label shows an en dash and Open is disabled; url_ keeps
    // what Open will pass to openUrl.
    UrlLabel->setText(url.isValid() && !url.isEmpty() ? url.toString() : QStringLiteral("\u2013"));
    OpenButton->setEnabled(url.isValid() && !url.isEmpty());
}

void RemoteControlDialog::accept() {
    if (apply) {
        control::ServerSettings s = settings();
        QString error;
        // apply reports success through its result and any message through error.
        const bool ok = apply(s, error);
        setSettings(s);  // a generated token is shown
        // On failure the error shows in red and the dialog stays open for another try.
        if (!ok) {
            showState(error, true);
            return;
        }
    }
    // Reached when apply succeeds or when no apply is set.
    QDialog::accept();
}

}  // namespace qsr

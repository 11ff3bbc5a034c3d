/*
 * Runs the link dialog: it builds the port, device, device-information and synchronizing widgets,
 * sends the user's choices to the session's discovery and the sync engine, and acts as the view
 * both of them report back to. setParts hooks the window into a session, engine and fleet panel;
 * detach unhooks them, and the destructor and every new setParts call it first. The first
 * programmatic show runs onShowing, which shows log lines in the status bar, loads the saved link
 * settings, restores the last device and searches a port. A close is refused while work is under
 * way; otherwise onClosing hands the outcome to the engine and host and saves the settings. Code
 * that writes into a box blocks its signals with Quiet, so only the user's choices reach the
 * handlers.
 */
#include "ui/dialogs/connection_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "files/config.h"
#include "link/comm_log.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "ui/connection_host.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/network_port_dialog.h"
#include "ui/dialogs/fleet_panel.h"
#include "ui/dialogs/progress_dialog.h"

namespace qsr {

namespace {

// The smallest client size: setFixedSize at the end of BuildWidgets takes the larger of this and
// the layout's hint in each direction, so the window is never smaller than 504 by 417 but grows
// when the layout needs more.
constexpr int kClientWidth = 504;
constexpr int kClientHeight = 417;

// Blocks a widget's signals while code writes into it.
class Quiet {
public:
    // blockSignals returns the earlier state, which the destructor restores. Nested guards on one
    // object therefore unblock only at the outermost exit: the outer guard saves false, an inner
    // one saves true and leaves the object blocked when it ends.
    explicit Quiet(QObject* o) : o_(o), was_(o->blockSignals(true)) {}
    ~Quiet() { o_->blockSignals(was_); }

private:
    QObject* o_;
    bool was_;
};

}  // namespace

ConnectionWindow::ConnectionWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFiler");
    setWindowTitle(QStringLiteral("QSR4800 Synchronizing"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    // Arial 8 pt applies only when there is no parent; with a parent, the parent's font replaces
    // it.
    if (parent) f = parent->font();
    setFont(f);
    // The widgets must exist before ConnectHandlers connects to their signals.
    BuildWidgets();
    ConnectHandlers();
}

ConnectionWindow::~ConnectionWindow() {
    // The sink was installed by onShowing and captures this window. onClosing clears it and resets
    // shown_, so shown_ still true means the sink would outlive the window unless it is removed
    // here. detach then unhooks the discovery and engine views.
    if (parts_.session && shown_) parts_.session->log().setSink(nullptr);
    detach();
}

void ConnectionWindow::BuildWidgets() {
    // ---- Communications Port ----
    PortGroup = new QGroupBox(QStringLiteral("Communications Port:"), this);
    PortGroup->setObjectName("PortGroup");
    portBox = new QComboBox(PortGroup);
    portBox->setObjectName("CommPortBox");
    portBox->setToolTip(QStringLiteral("Select Communications Port to use"));
    portBox->setMinimumWidth(90);
    searchButton = new QPushButton(QStringLiteral("Search QSR4800's"), PortGroup);
    searchButton->setObjectName("ReSearch");
    searchButton->setToolTip(QStringLiteral("Search the Port for QSR4800's"));
    AddNetPort = new QPushButton(QStringLiteral("Add network port…"), PortGroup);
    AddNetPort->setObjectName("AddNetPort");
    AddNetPort->setToolTip(QStringLiteral("A unit behind a network serial server (raw TCP or RFC 2217)"));
    auto* portLayout = new QVBoxLayout(PortGroup);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portBox, 1);
    portRow->addWidget(searchButton);
    portLayout->addLayout(portRow);
    // Network port names are long: the port list keeps the row's width.
    auto* netRow = new QHBoxLayout;
    netRow->addStretch(1);
    netRow->addWidget(AddNetPort);
    portLayout->addLayout(netRow);

    // ---- Recognized Devices ----
    DevicesGroup = new QGroupBox(QStringLiteral("Recognized Devices : "), this);
    DevicesGroup->setObjectName("DevicesGroup");
    deviceList = new QTreeWidget(DevicesGroup);
    deviceList->setObjectName("FoundView");
    deviceList->setToolTip(QStringLiteral("Select the QSR4800 to control"));
    deviceList->setColumnCount(1);
    deviceList->setHeaderLabels({QStringLiteral("Name")});
    deviceList->header()->resizeSection(0, 200);
    deviceList->setRootIsDecorated(false);
    deviceList->setIconSize(QSize(32, 32));
    deviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceList->setSortingEnabled(false);  // Discovery keeps its entries sorted
    auto* devBox = new QVBoxLayout(DevicesGroup);
    devBox->addWidget(deviceList);

    // ---- Device Information ----
    InfoGroup = new QGroupBox(QStringLiteral("Device Information : "), this);
    InfoGroup->setObjectName("InfoGroup");
    modelEdit = new QLineEdit(InfoGroup);
    modelEdit->setObjectName("ModelBox");
    modelEdit->setReadOnly(true);
    modelEdit->setToolTip(QStringLiteral("The Software Version"));
    nameEdit = new QLineEdit(InfoGroup);
    nameEdit->setObjectName("NameBox");
    // Editable, unlike the version box. The event filter lets focus and key events here run the
    // rename logic in eventFilter.
    nameEdit->setMaxLength(47);
    nameEdit->setToolTip(QStringLiteral("You can rename it"));
    nameEdit->installEventFilter(this);
    deviceNumberBox = new QComboBox(InfoGroup);
    deviceNumberBox->setObjectName("ChanEdit");
    deviceNumberBox->setToolTip(QStringLiteral("Show or Set"));
    // Items "1" to "16": index k shows device number k + 1. showDeviceInfo and
    // onDeviceNumberChanged use the 0-based number as the index, and index -1 leaves the box blank
    // until a unit reports one.
    for (int i = 1; i <= 16; ++i) deviceNumberBox->addItem(QString::number(i));
    deviceNumberBox->setCurrentIndex(-1);
    auto* info = new QGridLayout(InfoGroup);
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };
    info->addWidget(label("Version :", modelEdit), 0, 0);
    info->addWidget(modelEdit, 0, 1);
    info->addWidget(label("Name :", nameEdit), 1, 0);
    info->addWidget(nameEdit, 1, 1);
    info->addWidget(label("Device ID :", deviceNumberBox), 2, 0);
    info->addWidget(deviceNumberBox, 2, 1, Qt::AlignLeft);
    info->setColumnStretch(1, 1);

    // ---- Synchronizing ----
    SyncGroup = new QGroupBox(QStringLiteral("Synchronizing :"), this);
    SyncGroup->setObjectName("SyncGroup");
    DirectionGroup = new QGroupBox(QStringLiteral("Direction"), SyncGroup);
    DirectionGroup->setObjectName("DirectionGroup");
    toUnitRadio = new QRadioButton(QStringLiteral("PC -> QSR4800"), DirectionGroup);
    toUnitRadio->setObjectName("DirPCToXover");
    toUnitRadio->setToolTip(QStringLiteral("Download from PC to QSR"));
    toPcRadio = new QRadioButton(QStringLiteral("QSR4800 -> PC"), DirectionGroup);
    toPcRadio->setObjectName("DirXoverToPc");
    toPcRadio->setToolTip(QStringLiteral("Upload from QSR to PC"));
    // These defaults, and the checked boxes below, become the settings' defaults in onShowing
    // before the settings file is read.
    toPcRadio->setChecked(true);
    auto* dir = new QVBoxLayout(DirectionGroup);
    dir->addWidget(toUnitRadio);
    dir->addWidget(toPcRadio);
    dir->addStretch(1);

    DataGroup = new QGroupBox(QStringLiteral("Data :"), SyncGroup);
    DataGroup->setObjectName("DataGroup");
    currentSettingsCheck = new QCheckBox(QStringLiteral("Current Set"), DataGroup);
    currentSettingsCheck->setObjectName("DataSyncOne");
    currentSettingsCheck->setToolTip(QStringLiteral("Current Parameters"));
    internalPresetsCheck = new QCheckBox(QStringLiteral("Internal Presets"), DataGroup);
    internalPresetsCheck->setObjectName("SyncInternPresets");
    internalPresetsCheck->setToolTip(QStringLiteral("Internal Preset 1..60"));
    cardPresetsCheck = new QCheckBox(QStringLiteral("Card Presets"), DataGroup);
    cardPresetsCheck->setObjectName("SyncCardPresets");
    cardPresetsCheck->setToolTip(QStringLiteral("Presets 1-60 from Card"));
    for (QCheckBox* c : {currentSettingsCheck, internalPresetsCheck, cardPresetsCheck}) c->setChecked(true);
    auto* data = new QVBoxLayout(DataGroup);
    data->addWidget(currentSettingsCheck);
    data->addWidget(internalPresetsCheck);
    data->addWidget(cardPresetsCheck);

    syncNowButton = new QPushButton(QStringLiteral("&Synchronize"), SyncGroup);
    syncNowButton->setObjectName("SyncNow");
    syncNowButton->setToolTip(QStringLiteral("Send selected data in selected direction"));
    // Synchronize, Stay Synchronized and the update button start disabled.
    // setDeviceControlsEnabled and setBusy turn them on once a unit is chosen.
    syncNowButton->setEnabled(false);
    staySyncCheck = new QCheckBox(QStringLiteral("Stay Synchronized"), SyncGroup);
    staySyncCheck->setObjectName("StayInSync");
    staySyncCheck->setToolTip(QStringLiteral("when closing this window"));
    staySyncCheck->setChecked(true);
    staySyncCheck->setEnabled(false);
    auto* sync = new QGridLayout(SyncGroup);
    sync->addWidget(DirectionGroup, 0, 0);
    sync->addWidget(DataGroup, 0, 1);
    sync->addWidget(syncNowButton, 1, 0);
    sync->addWidget(staySyncCheck, 1, 1);

    // ---- buttons ----
    firmwareUpdateButton = new QPushButton(QStringLiteral("Software &Update Service"), this);
    firmwareUpdateButton->setObjectName("ButUpdate");
    firmwareUpdateButton->setToolTip(QStringLiteral("For updating the QSR software"));
    firmwareUpdateButton->setEnabled(false);
    closeButton = new QPushButton(QStringLiteral("&Return"), this);
    closeButton->setObjectName("CloseButt");
    closeButton->setToolTip(QStringLiteral("Close this window"));
    // The default button takes Enter anywhere in the dialog, which is why eventFilter consumes
    // Enter in the name box.
    closeButton->setDefault(true);

    dialogStatusBar = new QStatusBar(this);
    dialogStatusBar->setObjectName("StatusBar1");
    dialogStatusBar->setSizeGripEnabled(false);
    StatusPanel = new QLabel(QStringLiteral("No Port Selected"), dialogStatusBar);
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setMinimumWidth(338);
    dialogStatusBar->addWidget(StatusPanel, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(PortGroup);
    left->addWidget(DevicesGroup, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(InfoGroup);
    right->addWidget(SyncGroup, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(firmwareUpdateButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 0);
    outer->addLayout(columns, 1);
    fleetPanel = new FleetPanel(this);
    outer->addWidget(fleetPanel);
    outer->addLayout(buttons);
    outer->addWidget(dialogStatusBar);

    // The layout is sized first, so the hint read next reflects every group, the fleet panel
    // included.
    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(kClientWidth, hint.width()), std::max(kClientHeight, hint.height()));
}

void ConnectionWindow::ConnectHandlers() {
    // Only the user's choices run the handlers; code that fills the boxes
    // blocks their signals.
    connect(portBox, &QComboBox::activated, this, [this] { onPortChanged(); });
    connect(searchButton, &QPushButton::clicked, this, &ConnectionWindow::onSearchClicked);
    connect(AddNetPort, &QPushButton::clicked, this, &ConnectionWindow::AddNetworkPortClick);
    // itemSelectionChanged also fires when code changes the selection. While listChanged refills
    // the list the counter is nonzero, so a selection made by code is not reported back to
    // discovery as the user's choice.
    connect(deviceList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (fillingList_ == 0) onDeviceSelected();
    });
    connect(deviceList, &QTreeWidget::itemClicked, this, [this] { onDeviceListClicked(); });
    connect(deviceNumberBox, &QComboBox::activated, this, [this] { onDeviceNumberChanged(); });
    connect(syncNowButton, &QPushButton::clicked, this, &ConnectionWindow::onSyncNowClicked);
    connect(closeButton, &QPushButton::clicked, this, &ConnectionWindow::onCloseClicked);
    connect(firmwareUpdateButton, &QPushButton::clicked, this, &ConnectionWindow::onFirmwareUpdateClicked);
}

void ConnectionWindow::detach() {
    // Unhooks this window from both reporters before parts_ is emptied; the fleet panel loses its
    // parts as well.
    if (parts_.session) parts_.session->discovery().setView(nullptr);
    if (parts_.engine) parts_.engine->setView(nullptr);
    parts_ = ConnectionParts{};
    fleetPanel->setParts({});
}

void ConnectionWindow::setParts(const ConnectionParts& parts) {
    // Detaching first means a second call does not leave the window registered as the view of the
    // old session or engine.
    detach();
    parts_ = parts;
    if (parts_.session) parts_.session->discovery().setView(this);
    if (parts_.engine) parts_.engine->setView(this);
    FleetPanelParts fleet{parts_.session, parts_.engine,     parts_.model,    parts_.timers,
                          parts_.prompter, parts_.fileDialogs, parts_.progress, nullptr};
    // A network port is recorded by its name, a serial port as the list shows it.
    fleet.portName = [this] {
        const int port = SelectedPortNumber();
        if (port > 0 && parts_.session) return parts_.session->port().PortText(port);
        return portBox->currentText().toLocal8Bit().toStdString();
    };
    fleetPanel->setParts(fleet);
    // Selects the row of entry `entry` if it exists, then runs the same handler a user's click on
    // the list runs. An entry past the end selects nothing, but the click handler still runs.
    fleetPanel->chooseUnit = [this](int entry) {
        if (QTreeWidgetItem* item = deviceList->topLevelItem(entry)) deviceList->setCurrentItem(item);
        onDeviceListClicked();
    };
}

void ConnectionWindow::setStartPort(int port, const std::string& text) {
    // Kept until the next onShowing, which uses the port once and sets it back to 0.
    startPort_ = port;
    startPortText_ = text;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void ConnectionWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only a show made by the program, not a window-system restore such as un-minimizing, and only
    // when not already open. A restore therefore neither reloads the settings nor rescans the
    // ports.
    if (!e->spontaneous() && !shown_) onShowing();
}

// Escape and other rejects go through close(), so closeEvent's check for running work applies to
// them too.
void ConnectionWindow::reject() { close(); }

void ConnectionWindow::closeEvent(QCloseEvent* e) {
    // A transfer has the line: the dialog stays until it ends or is cancelled.
    if (busy_ || (parts_.engine && parts_.engine->active())) {
        e->ignore();
        return;
    }
    // Accepted here: QDialog's own handler would go through reject() again.
    e->accept();
    // onClosing runs only after a matching onShowing, so a window that was never shown saves
    // nothing.
    if (shown_) onClosing();
}

void ConnectionWindow::SetStatusText(const QString& text) { StatusPanel->setText(text); }

void ConnectionWindow::onShowing() {
    shown_ = true;
    emit aboutToOpen();
    // Without a session the dialog opens empty: no sink, no port list, no settings.
    if (!parts_.session) return;
    LinkSession& s = *parts_.session;
    // Every log line shows in the status bar while the dialog is open.
    s.log().setSink([this](const std::string& line) { SetStatusText(QString::fromLocal8Bit(line.c_str())); });
    if (parts_.host) parts_.host->connectionOpened();
    // Edits are no longer sent.
    if (parts_.engine) {
        // The engine handles the dialog being open; without one, the session is simply marked
        // unlinked.
        parts_.engine->DialogOpened();
    } else {
        s.SetLinked(false);
    }

    // Refilling closes the session's port, so the port opened below is the only one in use.
    FillPortList();

    // The configuration, with the dialog's present states as defaults.
    LinkSettings& c = *parts_.config;
    // Writing the widgets' present states first means a setting that the file lacks, or a file
    // that cannot be read, keeps the widget's default. The file then overwrites what it holds, and
    // the widgets are set back from the result.
    c.stayInSync = staySyncCheck->isChecked();
    c.dirXoverToPc = toPcRadio->isChecked();
    c.dataSyncOne = currentSettingsCheck->isChecked();
    c.syncInternPresets = internalPresetsCheck->isChecked();
    c.syncCardPresets = cardPresetsCheck->isChecked();
    c.current = ConfigDevice{s.current().dev, s.current().id, s.current().deviceNumber, s.current().name};
    if (!parts_.configPath.empty()) LoadLinkSettingsFile(parts_.configPath, c);
    if (parts_.engine) parts_.engine->setMedium(c.medium);
    staySyncCheck->setChecked(c.stayInSync);
    toPcRadio->setChecked(c.dirXoverToPc);
    toUnitRadio->setChecked(!c.dirXoverToPc);
    currentSettingsCheck->setChecked(c.dataSyncOne);
    internalPresetsCheck->setChecked(c.syncInternPresets);
    cardPresetsCheck->setChecked(c.syncCardPresets);

    // The device used last: search replies are matched against it.
    s.current().dev = c.current.key;
    s.current().id = c.current.id;
    s.current().deviceNumber = c.current.deviceNr;
    s.current().name = c.current.name;
    s.discovery().last() = s.current();

    // The port: the one named on the command line the first time, else the
    // configured one; a port that is listed is searched at once.
    int port = c.comPort;
    // A command-line port beats the configured one, but only on the first showing, because
    // startPort_ is cleared right away.
    const bool fromCommandLine = startPort_ > 0;
    if (fromCommandLine) port = startPort_;
    startPort_ = 0;
    if (port > 0) {
        const int index = portBox->findData(port);
        if (index >= 0) {
            // Signals are blocked, so onPortChanged is called explicitly to choose the port and
            // start the search.
            Quiet q(portBox);
            portBox->setCurrentIndex(index);
            onPortChanged();
        } else {
            Quiet q(portBox);
            portBox->setCurrentIndex(-1);
            // The port is absent from the list: the box stays blank and discovery is told.
            s.discovery().PortMissing();
            if (fromCommandLine) {
                // Not listed: try it once, so that the message can say why.
                Transport& line = s.port().transport();
                // An open attempt fills the transport's lastError, which ReportPortNotOpened then
                // includes in the message.
                if (line.open(port)) line.close();
                ReportPortNotOpened(port);
            }
        }
    } else if (portBox->count() > 0) {
        // No port named or configured yet: the first one listed is searched
        // at once, as if chosen (a unit there is found without a click).
        {
            Quiet q(portBox);
            portBox->setCurrentIndex(0);
        }
        // Called outside the Quiet block; the index change itself was made silently.
        onPortChanged();
    }
    if (portBox->count() == 0) SetStatusText(QStringLiteral("No Port Selected"));
    emit opened();
}

void ConnectionWindow::onClosing() {
    shown_ = false;
    if (!parts_.session) return;
    LinkSession& s = *parts_.session;
    ComPort& port = s.port();
    // Linked with "Stay Synchronized" and a unit chosen; otherwise the unit
    // is released and the port closed.
    SyncEngine::CloseOutcome outcome;
    // DialogClosed decides from the Stay Synchronized box whether the link is kept, and the host
    // is told the linked name and caption only when it was.
    if (parts_.engine) outcome = parts_.engine->DialogClosed(staySyncCheck->isChecked());
    if (parts_.host)
        parts_.host->connectionClosed(outcome.linked, outcome.linked ? DisplayName(s.current()) : std::string(), outcome.caption);

    LinkSettings& c = *parts_.config;
    c.stayInSync = staySyncCheck->isChecked();
    c.dirXoverToPc = toPcRadio->isChecked();
    // Both direction flags are saved, one always the complement of the other.
    c.dirPcToXover = !c.dirXoverToPc;
    c.dataSyncOne = currentSettingsCheck->isChecked();
    c.syncInternPresets = internalPresetsCheck->isChecked();
    c.syncCardPresets = cardPresetsCheck->isChecked();
    c.current = ConfigDevice{s.current().dev, s.current().id, s.current().deviceNumber, s.current().name};
    // Every device discovery lists is saved along with the current one.
    std::vector<ConfigDevice> listed;
    for (const Discovery::Entry& e : s.discovery().entries())
        listed.push_back(ConfigDevice{e.record.dev, e.record.id, e.record.deviceNumber, e.record.name});
    // The port saved is the one actually open, which may differ from the one shown in the box.
    c.comPort = port.openedPort();
    if (!parts_.configPath.empty()) SaveLinkSettingsFile(parts_.configPath, c, port.openedPort(), listed);
    s.discovery().last() = s.current();
    // From here on, log lines no longer reach the status bar.
    s.log().setSink(nullptr);
    emit closed();
}

void ConnectionWindow::FillPortList() {
    LinkSession& s = *parts_.session;
    Quiet q(portBox);
    portBox->clear();
    // The session's port is closed before the list is rebuilt from scanPorts; with no scanner the
    // box is left empty.
    s.port().ClosePort();
    std::vector<PortInfo> ports = parts_.scanPorts ? parts_.scanPorts() : std::vector<PortInfo>{};
    // Sorted by number, and each item's data is that number, which SelectedPortNumber and findData
    // read.
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
    for (const PortInfo& p : ports) {
        // A serial port shows its device beside its number ("COM 1
        // (/dev/ttyUSB0)"), unless the device is that name ("COM1"); a
        // network port is shown by its name already.
        QString label = QString::fromStdString(p.label());
        const QString path = QString::fromStdString(p.path);
        // The comparison ignores case: number 3 with path "com3" gets no suffix, while path
        // "/dev/ttyS0" gives "COM 3 (/dev/ttyS0)" if that is the port's label.
        if (!path.isEmpty() && !LooksLikeNetPortName(p.path) &&
            path.compare(QStringLiteral("COM") + QString::number(p.number), Qt::CaseInsensitive) != 0)
            label += QStringLiteral(" (") + QString::fromStdString(p.path) + QLatin1Char(')');
        portBox->addItem(label, p.number);
        QString tip = QString::fromStdString(p.path);
        if (!p.description.empty()) tip += QStringLiteral(" - ") + QString::fromStdString(p.description);
        // The tip is the path, followed by " - " and the description when there is one.
        portBox->setItemData(portBox->count() - 1, tip, Qt::ToolTipRole);
    }
}

void ConnectionWindow::ReportPortNotOpened(int port) {
    // Example: port 5 without a session gives "COM 5". A start-port text is added in brackets,
    // then the transport's last error after a colon, and the line goes to both the status bar and
    // the log.
    QString text = parts_.session ? QString::fromStdString(parts_.session->port().PortText(port))
                                  : QStringLiteral("COM ") + QString::number(port);
    if (!startPortText_.empty()) text += QStringLiteral(" (") + QString::fromStdString(startPortText_) + QStringLiteral(")");
    QString why;
    if (parts_.session) why = QString::fromStdString(parts_.session->port().transport().lastError());
    text = QStringLiteral("Cannot open ") + text;
    if (!why.isEmpty()) text += QStringLiteral(": ") + why;
    SetStatusText(text);
    if (parts_.session) parts_.session->log().LogText(text.toStdString());
}

// ---------------------------------------------------------------------------
// Discovery handlers
// ---------------------------------------------------------------------------

int ConnectionWindow::SelectedPortNumber() const {
    const int i = portBox->currentIndex();
    // 0 stands for "no port": callers act only on a number above 0.
    return i < 0 ? 0 : portBox->itemData(i).toInt();
}

void ConnectionWindow::onPortChanged() {
    if (!parts_.session) return;
    const int port = SelectedPortNumber();
    // Port 0 is passed on too. A chosen port that the session's port did not open is reported; one
    // that did open is searched, as the comment below says.
    parts_.session->discovery().ChoosePort(port);
    // A port that does not open gives no search; the user is told why.
    if (port > 0 && !parts_.session->port().isOpen()) ReportPortNotOpened(port);
}

void ConnectionWindow::onSearchClicked() {
    if (!parts_.session) return;
    // ReSearch returns the port it actually tried, which is the one checked and reported.
    const int port = parts_.session->discovery().ReSearch(SelectedPortNumber());
    if (port > 0 && !parts_.session->port().isOpen()) ReportPortNotOpened(port);
}

void ConnectionWindow::AddNetworkPortClick() {
    // Opened without blocking and deleted when closed; only an accepted dialog adds the port.
    auto* dialog = new NetworkPortDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { AddNetworkPort(dialog->portName()); });
    dialog->open();
}

bool ConnectionWindow::AddNetworkPort(const std::string& name) {
    if (!parts_.session || !parts_.config || name.empty()) return false;
    // A return of 0 means no port number was left to give the name.
    if (AssignPortNumber(parts_.config->ports, name) == 0) {
        SetStatusText(QStringLiteral("No free port number for ") + QString::fromStdString(name));
        return false;
    }
    FillPortList();
    // The box item is found by its text, because FillPortList shows a network port by its name
    // alone.
    const int index = portBox->findText(QString::fromStdString(name));
    if (index < 0) return false;
    {
        Quiet q(portBox);
        // Chosen silently, then searched by the explicit onPortChanged call below.
        portBox->setCurrentIndex(index);
    }
    onPortChanged();
    return true;
}

void ConnectionWindow::onDeviceSelected() {
    if (!parts_.session) return;
    QTreeWidgetItem* item = deviceList->currentItem();
    // The current item is used only if it is selected; otherwise the first selected item is used,
    // and with no selection nothing is reported.
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = deviceList->selectedItems();
        if (selected.isEmpty()) return;
        item = selected.front();
    }
    parts_.session->discovery().Select(deviceList->indexOfTopLevelItem(item));
}

void ConnectionWindow::onDeviceListClicked() {
    if (!parts_.session) return;
    parts_.session->discovery().Click();
}

void ConnectionWindow::onDeviceNumberChanged() {
    if (!parts_.session) return;
    const int k = deviceNumberBox->currentIndex();
    if (k < 0) return;
    // Discovery may refuse the change, so the box is then reset to the session's number (blank
    // when outside 0..15) rather than left on the user's choice.
    parts_.session->discovery().ChangeDeviceNumber(k);
    // Ignored for the stand-alone entry: the box shows the number in use.
    const int shown = parts_.session->current().deviceNumber;
    Quiet q(deviceNumberBox);
    deviceNumberBox->setCurrentIndex(shown >= 0 && shown < 16 ? shown : -1);
}

// Taken on focus-in: the text the rename check and Escape compare with.
void ConnectionWindow::onNameEditEntered() { nameOnEnter_ = nameEdit->text(); }

void ConnectionWindow::onNameEditFinished() {
    if (!parts_.session) return;
    // Leaving the box without a change tells the unit nothing.
    if (nameEdit->text() == nameOnEnter_ && nameEdit->text().toLocal8Bit().toStdString() == DisplayName(parts_.session->current())) return;
    // Rename returns the name now in use, which is shown and becomes the new base for the check.
    const std::string name = parts_.session->discovery().Rename(nameEdit->text().toLocal8Bit().toStdString());
    nameEdit->setText(QString::fromLocal8Bit(name.c_str()));
    nameOnEnter_ = nameEdit->text();
}

bool ConnectionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameEdit) {
        switch (event->type()) {
        case QEvent::FocusIn: onNameEditEntered(); break;
        case QEvent::FocusOut: onNameEditFinished(); break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            // Consumed, so Enter renames and selects the text without pressing the default Return
            // button.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                onNameEditFinished();
                nameEdit->selectAll();
                return true;  // not the dialog's default button
            }
            if (k->key() == Qt::Key_Escape) {
                nameEdit->setText(nameOnEnter_);
                return true;  // does not close the dialog
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // Clicking or double-clicking selects the whole name, ready to be typed over.
            nameEdit->selectAll();
            break;
        default: break;
        }
    }
    // Every other event, focus events included, still goes on to the normal handling.
    return QDialog::eventFilter(watched, event);
}

void ConnectionWindow::onCloseClicked() { close(); }

int ConnectionWindow::CheckedDataSets() const {
    // A bitmask: card presets 1, internal presets 2, current set 4. All three checked gives 7;
    // only the current set gives 4.
    return (cardPresetsCheck->isChecked() ? 1 : 0) + (internalPresetsCheck->isChecked() ? 2 : 0) +
           (currentSettingsCheck->isChecked() ? 4 : 0);
}

void ConnectionWindow::onSyncNowClicked() {
    if (!parts_.engine) return;
    // The direction comes from the "PC -> QSR4800" radio: checked means towards the unit.
    parts_.engine->StartRun(SyncEngine::ButtonRun(CheckedDataSets(), toUnitRadio->isChecked()));
}

void ConnectionWindow::onFirmwareUpdateClicked() {
    if (!parts_.engine || !parts_.fileDialogs) return;
    // The open dialog's title is set before ProgUpdate, which receives the file dialogs.
    parts_.fileDialogs->openTitle = "Update QSR4800 With File\xE2\x80\xA6";
    parts_.engine->ProgUpdate(*parts_.fileDialogs);
}

bool ConnectionWindow::realDeviceSelected() const {
    if (!parts_.session) return false;
    const Discovery& d = parts_.session->discovery();
    const int i = d.selectedIndex();
    // The selected index must lie within the entries, and an entry whose record id is 0 does not
    // count as a unit.
    return i >= 0 && i < static_cast<int>(d.entries().size()) && d.entries()[i].record.id != 0;
}

// ---------------------------------------------------------------------------
// DiscoveryView
// ---------------------------------------------------------------------------

void ConnectionWindow::clearDeviceInfo() {
    modelEdit->clear();
    nameEdit->clear();
    nameOnEnter_.clear();
}

void ConnectionWindow::listChanged() {
    if (!parts_.session) return;
    const Discovery& d = parts_.session->discovery();
    // Raised for the whole refill, including the moment after the Quiet guard ends, and lowered
    // only once the list is complete.
    ++fillingList_;
    {
        Quiet q(deviceList);
        deviceList->clear();
        // Built once, on the first call, and shared by every row afterwards.
        static const QIcon icon(ProgramPicture(32));
        for (const Discovery::Entry& e : d.entries()) {
            auto* item = new QTreeWidgetItem(deviceList, {QString::fromLocal8Bit(e.caption.c_str())});
            item->setIcon(0, icon);
            item->setToolTip(0, QString::fromStdString(e.record.dev));
        }
        // Discovery's selection is shown again after the refill, as long as its index is within
        // the new rows.
        if (d.selectedIndex() >= 0 && d.selectedIndex() < deviceList->topLevelItemCount()) {
            QTreeWidgetItem* item = deviceList->topLevelItem(d.selectedIndex());
            deviceList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    deviceList->viewport()->update();
    --fillingList_;
    // The fleet panel refreshes from the same discovery entries.
    fleetPanel->listChanged();
}

void ConnectionWindow::showDeviceInfo(int deviceNumber, const std::string& versionText, const std::string& name) {
    {
        Quiet q(deviceNumberBox);
        // A number outside 0..15 leaves the box blank.
        deviceNumberBox->setCurrentIndex(deviceNumber >= 0 && deviceNumber < 16 ? deviceNumber : -1);
    }
    modelEdit->setText(QString::fromStdString(versionText));
    nameEdit->setText(QString::fromLocal8Bit(name.c_str()));
    // Becomes the base for the rename check, so showing a name is not mistaken for an edit.
    nameOnEnter_ = nameEdit->text();
}

void ConnectionWindow::setBusy(bool busy) {
    busy_ = busy;
    // The list and the device boxes stay readable; what starts or ends work
    // is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{portBox, searchButton, AddNetPort, closeButton, staySyncCheck})
        w->setEnabled(!busy);
    // Synchronize and the update need a unit: they come back only with one.
    const bool device = realDeviceSelected();
    syncNowButton->setEnabled(!busy && device);
    firmwareUpdateButton->setEnabled(!busy && device);
    for (QWidget* w : std::initializer_list<QWidget*>{deviceList, InfoGroup, SyncGroup}) w->setEnabled(!busy);
    if (busy) syncNowButton->setEnabled(false);
    // The hourglass cursor and the fleet panel follow the same busy state.
    SetHourglass(busy);
    fleetPanel->setWindowBusy(busy);
}

void ConnectionWindow::showSearchProgress(const std::string& caption) {
    if (parts_.progress) parts_.progress->ShowSearch(QString::fromStdString(caption));
}

void ConnectionWindow::closeSearchProgress() {
    if (parts_.progress) parts_.progress->hide();
}

void ConnectionWindow::setDeviceControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{syncNowButton, deviceNumberBox, nameEdit, firmwareUpdateButton}) w->setEnabled(enabled);
}

void ConnectionWindow::showDialog() {
    if (!isVisible()) show();
}

void ConnectionWindow::setBusyCursor(bool on) { SetHourglass(on); }

void ConnectionWindow::showProgress(const std::string& caption, bool cancelOffered, bool barShown) {
    if (!parts_.progress) return;
    // With a bar the progress dialog shows a transfer, with a cancel button when offered; without
    // one it shows the search style.
    if (barShown) {
        parts_.progress->ShowTransfer(QString::fromStdString(caption), cancelOffered);
    } else {
        parts_.progress->ShowSearch(QString::fromStdString(caption));
    }
}

void ConnectionWindow::updateProgress(int count, int block, int percent) {
    if (parts_.progress) parts_.progress->SetProgress(count, block, percent);
}

void ConnectionWindow::closeProgress() {
    if (parts_.progress) parts_.progress->hide();
}

void ConnectionWindow::selectPort(int port) {
    // Chosen silently: no search starts, and a port that is not listed leaves the box unchanged.
    const int index = portBox->findData(port);
    if (index < 0) return;
    Quiet q(portBox);
    portBox->setCurrentIndex(index);
}

}  // namespace qsr

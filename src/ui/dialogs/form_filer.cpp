/*
 * Builds the synchronization dialog: port choice and search, the list of found units, the chosen
 * unit's version, name and device ID, and the direction and data-set choices for a transfer. After
 * setParts the dialog is both the discovery view and the sync engine's view. Discovery and the
 * engine drive the list, the device boxes, the busy state and the progress through the overridden
 * methods. The user's actions go back to them through the click handlers. FormShow hides the main
 * window, loads the saved link settings and picks the starting port; FormClose asks the engine
 * whether to stay linked, shows the main window again and saves the settings.
 */
#include "ui/dialogs/form_filer.h"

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
#include "ui/dialogs.h"
#include "ui/dialogs/progress_form.h"
#include "ui/main_window.h"

namespace qsr {

namespace {

// Lower bounds for the dialog's fixed size; a larger layout hint wins.
constexpr int kClientWidth = 504;
constexpr int kClientHeight = 417;

// Blocks a widget's signals while code writes into it.
class Quiet {
public:
    // The earlier blocked state is kept and restored, so an inner Quiet on the same object does
    // not unblock an outer one early.
    explicit Quiet(QObject* o) : o_(o), was_(o->blockSignals(true)) {}
    ~Quiet() { o_->blockSignals(was_); }

private:
    QObject* o_;
    bool was_;
};

// The port as it appears in messages, such as "COM 3".
QString PortText(int n) { return QStringLiteral("COM ") + QString::number(n); }

}  // namespace

TFormFiler::TFormFiler(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFiler");
    setWindowTitle(QStringLiteral("QSR4800 Synchronizing"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    // 8-point Arial applies only when there is no parent; otherwise the parent's font replaces it.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    if (parent) f = parent->font();
    setFont(f);
    BuildWidgets();
    ConnectHandlers();
}

TFormFiler::~TFormFiler() {
    // The log sink, which captures this dialog, is removed only if FormShow installed it.
    if (parts_.session && shown_) parts_.session->log().setSink(nullptr);
    // Clears the dialog from Discovery and the engine as their view, so neither calls a destroyed
    // dialog.
    detach();
}

void TFormFiler::BuildWidgets() {
    // ---- Communications Port ----
    PortGroup = new QGroupBox(QStringLiteral("Communications Port:"), this);
    PortGroup->setObjectName("PortGroup");
    CommPortBox = new QComboBox(PortGroup);
    CommPortBox->setObjectName("CommPortBox");
    CommPortBox->setToolTip(QStringLiteral("Select Communications Port to use"));
    CommPortBox->setMinimumWidth(90);
    ReSearch = new QPushButton(QStringLiteral("Search QSR4800's"), PortGroup);
    ReSearch->setObjectName("ReSearch");
    ReSearch->setToolTip(QStringLiteral("Search the Port for QSR4800's"));
    auto* portRow = new QHBoxLayout(PortGroup);
    portRow->addWidget(CommPortBox, 1);
    portRow->addWidget(ReSearch);

    // ---- Recognized Devices ----
    DevicesGroup = new QGroupBox(QStringLiteral("Recognized Devices : "), this);
    DevicesGroup->setObjectName("DevicesGroup");
    FoundView = new QTreeWidget(DevicesGroup);
    FoundView->setObjectName("FoundView");
    FoundView->setToolTip(QStringLiteral("Select the QSR4800 to control"));
    FoundView->setColumnCount(1);
    FoundView->setHeaderLabels({QStringLiteral("Name")});
    FoundView->header()->resizeSection(0, 200);
    FoundView->setRootIsDecorated(false);
    FoundView->setIconSize(QSize(32, 32));
    FoundView->setSelectionMode(QAbstractItemView::SingleSelection);
    FoundView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FoundView->setSortingEnabled(false);  // Discovery keeps its entries sorted
    auto* devBox = new QVBoxLayout(DevicesGroup);
    devBox->addWidget(FoundView);

    // ---- Device Information ----
    InfoGroup = new QGroupBox(QStringLiteral("Device Information : "), this);
    InfoGroup->setObjectName("InfoGroup");
    ModelBox = new QLineEdit(InfoGroup);
    ModelBox->setObjectName("ModelBox");
    ModelBox->setReadOnly(true);
    ModelBox->setToolTip(QStringLiteral("The Software Version"));
    NameBox = new QLineEdit(InfoGroup);
    NameBox->setObjectName("NameBox");
    // Names longer than 47 characters cannot be typed.
    NameBox->setMaxLength(47);
    NameBox->setToolTip(QStringLiteral("You can rename it"));
    // The filter gives the name box its own focus, Enter and Escape behaviour (see eventFilter).
    NameBox->installEventFilter(this);
    ChanEdit = new QComboBox(InfoGroup);
    ChanEdit->setObjectName("ChanEdit");
    ChanEdit->setToolTip(QStringLiteral("Show or Set"));
    // Items 1 to 16 sit at indexes 0 to 15; the index is the device number, so device number 0
    // shows as "1".
    for (int i = 1; i <= 16; ++i) ChanEdit->addItem(QString::number(i));
    // Blank until a unit's information arrives.
    ChanEdit->setCurrentIndex(-1);
    auto* info = new QGridLayout(InfoGroup);
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };
    info->addWidget(label("Version :", ModelBox), 0, 0);
    info->addWidget(ModelBox, 0, 1);
    info->addWidget(label("Name :", NameBox), 1, 0);
    info->addWidget(NameBox, 1, 1);
    info->addWidget(label("Device ID :", ChanEdit), 2, 0);
    info->addWidget(ChanEdit, 2, 1, Qt::AlignLeft);
    info->setColumnStretch(1, 1);

    // ---- Synchronizing ----
    SyncGroup = new QGroupBox(QStringLiteral("Synchronizing :"), this);
    SyncGroup->setObjectName("SyncGroup");
    DirectionGroup = new QGroupBox(QStringLiteral("Direction"), SyncGroup);
    DirectionGroup->setObjectName("DirectionGroup");
    DirPCToXover = new QRadioButton(QStringLiteral("PC -> QSR4800"), DirectionGroup);
    DirPCToXover->setObjectName("DirPCToXover");
    DirPCToXover->setToolTip(QStringLiteral("Download from PC to QSR"));
    DirXoverToPc = new QRadioButton(QStringLiteral("QSR4800 -> PC"), DirectionGroup);
    DirXoverToPc->setObjectName("DirXoverToPc");
    DirXoverToPc->setToolTip(QStringLiteral("Upload from QSR to PC"));
    DirXoverToPc->setChecked(true);
    auto* dir = new QVBoxLayout(DirectionGroup);
    dir->addWidget(DirPCToXover);
    dir->addWidget(DirXoverToPc);
    dir->addStretch(1);

    DataGroup = new QGroupBox(QStringLiteral("Data :"), SyncGroup);
    DataGroup->setObjectName("DataGroup");
    DataSyncOne = new QCheckBox(QStringLiteral("Current Set"), DataGroup);
    DataSyncOne->setObjectName("DataSyncOne");
    DataSyncOne->setToolTip(QStringLiteral("Current Parameters"));
    SyncInternPresets = new QCheckBox(QStringLiteral("Internal Presets"), DataGroup);
    SyncInternPresets->setObjectName("SyncInternPresets");
    SyncInternPresets->setToolTip(QStringLiteral("Internal Preset 1..60"));
    SyncCardPresets = new QCheckBox(QStringLiteral("Card Presets"), DataGroup);
    SyncCardPresets->setObjectName("SyncCardPresets");
    SyncCardPresets->setToolTip(QStringLiteral("Presets 1-60 from Card"));
    // All three data sets start checked; FormShow may change this from the saved settings.
    for (QCheckBox* c : {DataSyncOne, SyncInternPresets, SyncCardPresets}) c->setChecked(true);
    auto* data = new QVBoxLayout(DataGroup);
    data->addWidget(DataSyncOne);
    data->addWidget(SyncInternPresets);
    data->addWidget(SyncCardPresets);

    SyncNow = new QPushButton(QStringLiteral("&Synchronize"), SyncGroup);
    SyncNow->setObjectName("SyncNow");
    SyncNow->setToolTip(QStringLiteral("Send selected data in selected direction"));
    // Synchronize starts disabled; setBusy and setDeviceControlsEnabled enable it once a unit is
    // chosen.
    SyncNow->setEnabled(false);
    StayInSync = new QCheckBox(QStringLiteral("Stay Synchronized"), SyncGroup);
    StayInSync->setObjectName("StayInSync");
    StayInSync->setToolTip(QStringLiteral("when closing this window"));
    StayInSync->setChecked(true);
    // Stays disabled until the first setBusy(false).
    StayInSync->setEnabled(false);
    auto* sync = new QGridLayout(SyncGroup);
    sync->addWidget(DirectionGroup, 0, 0);
    sync->addWidget(DataGroup, 0, 1);
    sync->addWidget(SyncNow, 1, 0);
    sync->addWidget(StayInSync, 1, 1);

    // ---- buttons ----
    ButUpdate = new QPushButton(QStringLiteral("Software &Update Service"), this);
    ButUpdate->setObjectName("ButUpdate");
    ButUpdate->setToolTip(QStringLiteral("For updating the QSR software"));
    ButUpdate->setEnabled(false);
    CloseButt = new QPushButton(QStringLiteral("&Return"), this);
    CloseButt->setObjectName("CloseButt");
    CloseButt->setToolTip(QStringLiteral("Close this window"));
    // Enter presses Return everywhere except in the name box, whose filter consumes Return and
    // Enter.
    CloseButt->setDefault(true);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = new QLabel(QStringLiteral("No Port Selected"), StatusBar1);
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setMinimumWidth(338);
    StatusBar1->addWidget(StatusPanel, 1);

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
    buttons->addWidget(ButUpdate);
    buttons->addStretch(1);
    buttons->addWidget(CloseButt);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 0);
    outer->addLayout(columns, 1);
    outer->addLayout(buttons);
    outer->addWidget(StatusBar1);

    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // For example, a hint of 480 by 430 gives a fixed size of 504 by 430.
    setFixedSize(std::max(kClientWidth, hint.width()), std::max(kClientHeight, hint.height()));
}

void TFormFiler::ConnectHandlers() {
    // Only the user's choices run the handlers; code that fills the boxes
    // blocks their signals.
    connect(CommPortBox, &QComboBox::activated, this, [this] { CommPortBoxChange(); });
    connect(ReSearch, &QPushButton::clicked, this, &TFormFiler::ReSearchClick);
    // fillingList_ is nonzero while listChanged rebuilds the list, so rebuilding and restoring the
    // selection never calls Discovery's Select.
    connect(FoundView, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (fillingList_ == 0) FoundViewSelectItem();
    });
    connect(FoundView, &QTreeWidget::itemClicked, this, [this] { FoundViewClick(); });
    connect(ChanEdit, &QComboBox::activated, this, [this] { ChanEditChange(); });
    connect(SyncNow, &QPushButton::clicked, this, &TFormFiler::SyncNowClick);
    connect(CloseButt, &QPushButton::clicked, this, &TFormFiler::CloseButtClick);
    connect(ButUpdate, &QPushButton::clicked, this, &TFormFiler::ButUpdateClick);
}

void TFormFiler::detach() {
    // The views are cleared before the parts are forgotten; afterwards each pointer in parts_ is
    // null.
    if (parts_.session) parts_.session->discovery().setView(nullptr);
    if (parts_.engine) parts_.engine->setView(nullptr);
    parts_ = FilerParts{};
}

void TFormFiler::setParts(const FilerParts& parts) {
    // The previous session and engine lose this dialog as their view before the new ones get it.
    detach();
    parts_ = parts;
    if (parts_.session) parts_.session->discovery().setView(this);
    if (parts_.engine) parts_.engine->setView(this);
}

void TFormFiler::setStartPort(int port, const std::string& text) {
    startPort_ = port;
    startPortText_ = text;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void TFormFiler::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only a programmatic show runs FormShow, and only once until FormClose clears shown_; a
    // spontaneous show from the window system does not reopen the settings.
    if (!e->spontaneous() && !shown_) FormShow();
}

// Escape and other rejects go through close(), so closeEvent's busy check and FormClose also apply
// to them.
void TFormFiler::reject() { close(); }

void TFormFiler::closeEvent(QCloseEvent* e) {
    // A transfer has the line: the dialog stays until it ends or is cancelled.
    if (busy_ || (parts_.engine && parts_.engine->active())) {
        // The close is refused without a message; the user must wait for the transfer or cancel
        // it.
        e->ignore();
        return;
    }
    // Accepted here: QDialog's own handler would go through reject() again.
    e->accept();
    // FormClose runs once for each opening.
    if (shown_) FormClose();
}

void TFormFiler::SetStatusText(const QString& text) { StatusPanel->setText(text); }

void TFormFiler::FormShow() {
    shown_ = true;
    // aboutToOpen is emitted even when there is no session; the rest needs one.
    emit aboutToOpen();
    if (!parts_.session) return;
    LinkSession& s = *parts_.session;
    // Every log line shows in the status bar while the dialog is open.
    s.log().setSink([this](const std::string& line) { SetStatusText(QString::fromLocal8Bit(line.c_str())); });
    if (parts_.mainWindow) parts_.mainWindow->hide();
    // Edits are no longer sent.
    if (parts_.engine) {
        parts_.engine->DialogOpened();
    } else {
        parts_.model->LinkState = 0;
    }

    // FillPortList also closes any open port, so a search happens only when a port is chosen
    // below.
    FillPortList();

    // The configuration, with the dialog's present states as defaults.
    LinkSettings& c = *parts_.config;
    c.stayInSync = StayInSync->isChecked();
    c.dirXoverToPc = DirXoverToPc->isChecked();
    c.dataSyncOne = DataSyncOne->isChecked();
    c.syncInternPresets = SyncInternPresets->isChecked();
    c.syncCardPresets = SyncCardPresets->isChecked();
    // The session's present device is the default for the saved device.
    c.current = ConfigDevice{s.current().dev, s.current().id, s.current().deviceNumber, s.current().name};
    if (!parts_.configPath.empty()) LoadLinkSettingsFile(parts_.configPath, c);
    // The saved transfer medium is passed to the engine before any run.
    if (parts_.engine) parts_.engine->setMedium(c.medium);
    StayInSync->setChecked(c.stayInSync);
    DirXoverToPc->setChecked(c.dirXoverToPc);
    // Both radio buttons are set explicitly, from the one saved flag.
    DirPCToXover->setChecked(!c.dirXoverToPc);
    DataSyncOne->setChecked(c.dataSyncOne);
    SyncInternPresets->setChecked(c.syncInternPresets);
    SyncCardPresets->setChecked(c.syncCardPresets);

    // The device used last: search replies are matched against it.
    s.current().dev = c.current.key;
    s.current().id = c.current.id;
    s.current().deviceNumber = c.current.deviceNr;
    s.current().name = c.current.name;
    // Discovery's record of the last device is set to the saved device.
    s.discovery().last() = s.current();

    // The port: the one named on the command line the first time, else the
    // configured one; a port that is listed is searched at once.
    int port = c.comPort;
    const bool fromCommandLine = startPort_ > 0;
    if (fromCommandLine) port = startPort_;
    // Cleared so that the command-line port applies only to the first opening.
    startPort_ = 0;
    if (port > 0) {
        // Ports are matched by the number stored as item data in FillPortList.
        const int index = CommPortBox->findData(port);
        if (index >= 0) {
            Quiet q(CommPortBox);
            CommPortBox->setCurrentIndex(index);
            // Setting the index emits no activated signal, so the handler is called directly: it
            // chooses the port and starts the search. For example, saved port 3 listed at index 1
            // selects index 1 and calls ChoosePort(3).
            CommPortBoxChange();
        } else {
            Quiet q(CommPortBox);
            CommPortBox->setCurrentIndex(-1);
            if (fromCommandLine) {
                // Not listed: try it once, so that the message can say why.
                Transport& line = s.port().transport();
                // The port is opened and closed at once only to fill the transport's lastError for
                // the message.
                if (line.open(port)) line.close();
                ReportPortNotOpened(port);
            }
        }
    } else if (CommPortBox->count() > 0) {
        Quiet q(CommPortBox);
        // With no port given, the first listed port is shown but not searched until the user
        // chooses.
        CommPortBox->setCurrentIndex(0);
    }
    if (CommPortBox->count() == 0) SetStatusText(QStringLiteral("No Port Selected"));
    emit opened();
}

void TFormFiler::FormClose() {
    shown_ = false;
    if (!parts_.session) return;
    LinkSession& s = *parts_.session;
    ComPort& port = s.port();
    // Linked with "Stay Synchronized" and a unit chosen; otherwise the unit
    // is released and the port closed.
    SyncEngine::CloseOutcome outcome;
    // Without an engine, the outcome keeps its default values.
    if (parts_.engine) outcome = parts_.engine->DialogClosed(StayInSync->isChecked());
    if (parts_.mainWindow) {
        if (outcome.linked) {
            parts_.mainWindow->SetConnectedCaption(QString::fromLocal8Bit(DisplayName(s.current()).c_str()));
        } else {
            parts_.mainWindow->SetStandAloneCaption();
        }
        // A caption from the engine replaces the one just set by SetConnectedCaption or
        // SetStandAloneCaption.
        if (!outcome.caption.empty()) parts_.mainWindow->setWindowTitle(QString::fromStdString(outcome.caption));
        parts_.mainWindow->show();
    }

    LinkSettings& c = *parts_.config;
    c.stayInSync = StayInSync->isChecked();
    c.dirXoverToPc = DirXoverToPc->isChecked();
    // The reverse-direction flag is stored as the complement of the checked direction.
    c.dirPcToXover = !c.dirXoverToPc;
    c.dataSyncOne = DataSyncOne->isChecked();
    c.syncInternPresets = SyncInternPresets->isChecked();
    c.syncCardPresets = SyncCardPresets->isChecked();
    c.current = ConfigDevice{s.current().dev, s.current().id, s.current().deviceNumber, s.current().name};
    std::vector<ConfigDevice> listed;
    // Every discovered unit is saved, not only the current one.
    for (const Discovery::Entry& e : s.discovery().entries())
        listed.push_back(ConfigDevice{e.record.dev, e.record.id, e.record.deviceNumber, e.record.name});
    // The opened port becomes the saved port that FormShow selects next time.
    c.comPort = port.openedPort();
    if (!parts_.configPath.empty()) SaveLinkSettingsFile(parts_.configPath, c, port.openedPort(), listed);
    s.discovery().last() = s.current();
    // From here on, log lines no longer reach the status bar.
    s.log().setSink(nullptr);
    emit closed();
}

void TFormFiler::FillPortList() {
    LinkSession& s = *parts_.session;
    // Clearing and refilling the box emits nothing, so no port is chosen or searched meanwhile.
    Quiet q(CommPortBox);
    CommPortBox->clear();
    // The open port is closed before rescanning; choosing a port later opens it again.
    s.port().ClosePort();
    std::vector<PortInfo> ports = parts_.scanPorts ? parts_.scanPorts() : std::vector<PortInfo>{};
    // The list is in port-number order: ports 5, 1 and 3 appear as 1, 3 and 5.
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
    for (const PortInfo& p : ports) {
        // The number stored with each item is what SelectedPortNumber and findData read.
        CommPortBox->addItem(QString::fromStdString(p.label()), p.number);
        QString tip = QString::fromStdString(p.path);
        if (!p.description.empty()) tip += QStringLiteral(" - ") + QString::fromStdString(p.description);
        CommPortBox->setItemData(CommPortBox->count() - 1, tip, Qt::ToolTipRole);
    }
}

void TFormFiler::ReportPortNotOpened(int port) {
    QString text = PortText(port);
    // For example, port 4 named "x" on the command line, with a transport error "busy", gives
    // "Cannot open COM 4 (x): busy".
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

int TFormFiler::SelectedPortNumber() const {
    const int i = CommPortBox->currentIndex();
    // No selection gives 0, which the callers' port > 0 checks treat as no port.
    return i < 0 ? 0 : CommPortBox->itemData(i).toInt();
}

void TFormFiler::CommPortBoxChange() {
    if (!parts_.session) return;
    const int port = SelectedPortNumber();
    parts_.session->discovery().ChoosePort(port);
    // A port that does not open gives no search; the user is told why.
    if (port > 0 && !parts_.session->port().isOpen()) ReportPortNotOpened(port);
}

void TFormFiler::ReSearchClick() {
    if (!parts_.session) return;
    // ReSearch returns the port it searched, which is then checked for having opened.
    const int port = parts_.session->discovery().ReSearch(SelectedPortNumber());
    if (port > 0 && !parts_.session->port().isOpen()) ReportPortNotOpened(port);
}

void TFormFiler::FoundViewSelectItem() {
    if (!parts_.session) return;
    QTreeWidgetItem* item = FoundView->currentItem();
    // The current item may not be selected; the first selected item is used instead, and with none
    // selected nothing happens.
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = FoundView->selectedItems();
        if (selected.isEmpty()) return;
        item = selected.front();
    }
    // The row equals the discovery entry index because the list is filled in entry order with
    // sorting off.
    parts_.session->discovery().Select(FoundView->indexOfTopLevelItem(item));
}

void TFormFiler::FoundViewClick() {
    if (!parts_.session) return;
    parts_.session->discovery().Click();
}

void TFormFiler::ChanEditChange() {
    if (!parts_.session) return;
    const int k = ChanEdit->currentIndex();
    if (k < 0) return;
    // The 0-based index is the device number asked for.
    parts_.session->discovery().ChangeDeviceNumber(k);
    // Ignored for the stand-alone entry: the box shows the number in use.
    const int shown = parts_.session->current().deviceNumber;
    Quiet q(ChanEdit);
    // The box is reset to the number the session actually has, so a refused change shows the old
    // number again.
    ChanEdit->setCurrentIndex(shown >= 0 && shown < 16 ? shown : -1);
}

void TFormFiler::EditEnter() { nameOnEnter_ = NameBox->text(); }

void TFormFiler::NameBoxExit() {
    if (!parts_.session) return;
    // Leaving the box without a change tells the unit nothing.
    if (NameBox->text() == nameOnEnter_ && NameBox->text().toLocal8Bit().toStdString() == DisplayName(parts_.session->current())) return;
    // The box then shows the name Rename returns, and that becomes the new baseline for the next
    // exit.
    const std::string name = parts_.session->discovery().Rename(NameBox->text().toLocal8Bit().toStdString());
    NameBox->setText(QString::fromLocal8Bit(name.c_str()));
    nameOnEnter_ = NameBox->text();
}

bool TFormFiler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NameBox) {
        switch (event->type()) {
        case QEvent::FocusIn: EditEnter(); break;
        case QEvent::FocusOut: NameBoxExit(); break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                NameBoxExit();
                NameBox->selectAll();
                return true;  // not the dialog's default button
            }
            if (k->key() == Qt::Key_Escape) {
                NameBox->setText(nameOnEnter_);
                return true;  // does not close the dialog
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // A click or double click selects the whole name for retyping.
            NameBox->selectAll();
            break;
        default: break;
        }
    }
    // Events handled above are still passed on, except the consumed keys.
    return QDialog::eventFilter(watched, event);
}

void TFormFiler::CloseButtClick() { close(); }

int TFormFiler::CheckedDataSets() const {
    // A bit set: card presets 1, internal presets 2, current set 4. All three checked give 7;
    // internal presets and current set give 6.
    return (SyncCardPresets->isChecked() ? 1 : 0) + (SyncInternPresets->isChecked() ? 2 : 0) +
           (DataSyncOne->isChecked() ? 4 : 0);
}

void TFormFiler::SyncNowClick() {
    if (!parts_.engine) return;
    // The checked sets and whether the direction is PC to unit are passed to the engine as one
    // run.
    parts_.engine->SyncNowClick(SyncEngine::ButtonRun(CheckedDataSets(), DirPCToXover->isChecked()));
}

void TFormFiler::ButUpdateClick() {
    if (!parts_.engine || !parts_.fileDialogs) return;
    // The title is set before ProgUpdate opens its file dialog.
    parts_.fileDialogs->openTitle = "Update QSR4800 with file...";
    parts_.engine->ProgUpdate(*parts_.fileDialogs);
}

bool TFormFiler::realDeviceSelected() const {
    if (!parts_.session) return false;
    const Discovery& d = parts_.session->discovery();
    const int i = d.selectedIndex();
    // Only an entry in range with a nonzero id counts as a real unit.
    return i >= 0 && i < static_cast<int>(d.entries().size()) && d.entries()[i].record.id != 0;
}

// ---------------------------------------------------------------------------
// DiscoveryView
// ---------------------------------------------------------------------------

void TFormFiler::clearDeviceInfo() {
    ModelBox->clear();
    NameBox->clear();
    nameOnEnter_.clear();
}

void TFormFiler::listChanged() {
    if (!parts_.session) return;
    const Discovery& d = parts_.session->discovery();
    // A counter, not a flag, so nested fills still block FoundViewSelectItem until the outermost
    // one ends.
    ++fillingList_;
    {
        Quiet q(FoundView);
        FoundView->clear();
        // The icon is built once, on the first fill, and shared by every later fill.
        static const QIcon icon(ProgramPicture(32));
        for (const Discovery::Entry& e : d.entries()) {
            auto* item = new QTreeWidgetItem(FoundView, {QString::fromLocal8Bit(e.caption.c_str())});
            item->setIcon(0, icon);
            item->setToolTip(0, QString::fromStdString(e.record.dev));
        }
        // Discovery's selection is shown again while signals are blocked, so it is not sent back
        // to Discovery.
        if (d.selectedIndex() >= 0 && d.selectedIndex() < FoundView->topLevelItemCount()) {
            QTreeWidgetItem* item = FoundView->topLevelItem(d.selectedIndex());
            FoundView->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    // The viewport is repainted after the tree's signals are unblocked.
    FoundView->viewport()->update();
    --fillingList_;
}

void TFormFiler::showDeviceInfo(int deviceNumber, const std::string& versionText, const std::string& name) {
    {
        Quiet q(ChanEdit);
        // A device number outside 0 to 15 leaves the box blank.
        ChanEdit->setCurrentIndex(deviceNumber >= 0 && deviceNumber < 16 ? deviceNumber : -1);
    }
    ModelBox->setText(QString::fromStdString(versionText));
    NameBox->setText(QString::fromLocal8Bit(name.c_str()));
    // The shown name becomes the baseline, so leaving the box unchanged sends nothing.
    nameOnEnter_ = NameBox->text();
}

void TFormFiler::setBusy(bool busy) {
    busy_ = busy;
    // The list and the device boxes stay readable; what starts or ends work
    // is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{CommPortBox, ReSearch, CloseButt, StayInSync})
        w->setEnabled(!busy);
    // Synchronize and the update need a unit: they come back only with one.
    const bool device = realDeviceSelected();
    // Both need a unit as well as an idle dialog: when not busy but with no real unit, they stay
    // disabled.
    SyncNow->setEnabled(!busy && device);
    ButUpdate->setEnabled(!busy && device);
    for (QWidget* w : std::initializer_list<QWidget*>{FoundView, InfoGroup, SyncGroup}) w->setEnabled(!busy);
    if (busy) SyncNow->setEnabled(false);
    // The hourglass cursor follows the busy state.
    SetHourglass(busy);
}

void TFormFiler::showSearchProgress(const std::string& caption) {
    if (parts_.progress) parts_.progress->ShowSearch(QString::fromStdString(caption));
}

void TFormFiler::closeSearchProgress() {
    if (parts_.progress) parts_.progress->hide();
}

void TFormFiler::setDeviceControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{SyncNow, ChanEdit, NameBox, ButUpdate}) w->setEnabled(enabled);
}

void TFormFiler::showDialog() {
    if (!isVisible()) show();
}

void TFormFiler::setBusyCursor(bool on) { SetHourglass(on); }

void TFormFiler::showProgress(const std::string& caption, bool cancelOffered, bool barShown) {
    if (!parts_.progress) return;
    // A bar means a transfer progress dialog, offering cancel as asked; without one, the search
    // form is shown.
    if (barShown) {
        parts_.progress->ShowTransfer(QString::fromStdString(caption), cancelOffered);
    } else {
        parts_.progress->ShowSearch(QString::fromStdString(caption));
    }
}

void TFormFiler::updateProgress(int count, int block, int percent) {
    if (parts_.progress) parts_.progress->SetProgress(count, block, percent);
}

void TFormFiler::closeProgress() {
    if (parts_.progress) parts_.progress->hide();
}

// An unlisted port is ignored; a listed one is selected without running CommPortBoxChange, because
// signals are blocked.
void TFormFiler::selectPort(int port) {
    const int index = CommPortBox->findData(port);
    if (index < 0) return;
    Quiet q(CommPortBox);
    CommPortBox->setCurrentIndex(index);
}

}  // namespace qsr

#pragma once
// The connection window "QSR4800 Synchronizing": the user picks the COM port,
// searches the bus, picks, renames or renumbers a unit, runs a
// synchronisation in either direction and, on closing, decides whether the
// editor stays linked to the unit.
//
// The window is thin: the search, the device list and the device information
// are Discovery's (the window is its DiscoveryView); the runs, the firmware
// update and the link mode are the SyncEngine's (the window is its SyncView
// and shows the progress dialog for it). Opening and closing read and write
// the configuration and tell the host (ConnectionHost, the main window),
// which hides meanwhile and then takes the caption of the mode. While the
// window is shown every line of the communication log also appears in its
// status bar.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/transport.h"
#include "sync/sync_engine.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;

namespace qsr {

class FileDialogs;
class FleetPanel;
class LinkSession;
class Model;
class Prompter;
class ConnectionHost;
class ProgressDialog;
struct LinkSettings;

// What the dialog works with; the application object fills it.
struct ConnectionParts {
    LinkSession* session = nullptr;
    SyncEngine* engine = nullptr;  // the runs, the link mode on closing
    Model* model = nullptr;
    LinkSettings* config = nullptr;
    // The configuration file; empty: kept in memory only (tests).
    std::string configPath;
    // Lists the serial ports that can be opened now (and marks them found).
    std::function<std::vector<PortInfo>()> scanPorts;
    Prompter* prompter = nullptr;
    FileDialogs* fileDialogs = nullptr;  // the firmware update's open dialog
    ProgressDialog* progress = nullptr;
    ConnectionHost* host = nullptr;  // told when the window opens and closes
    TimerPort* timers = nullptr;     // the fleet runs' steps
};

class ConnectionWindow : public QDialog, public DiscoveryView, public SyncView {
    Q_OBJECT
public:
    explicit ConnectionWindow(QWidget* parent = nullptr);
    ~ConnectionWindow() override;

    // Connects the dialog to the link; without parts it is only its window
    // (screenshots of a bare dialog, tests of the layout).
    void setParts(const ConnectionParts& parts);
    const ConnectionParts& parts() const { return parts_; }
    // Back to the bare window: opening it then touches no port (screenshots).
    void detach();

    // The port named on the command line (--port): the first opening of the
    // dialog selects and searches it in place of the configured port. `text`
    // is what the user typed, for messages.
    void setStartPort(int port, const std::string& text);

    // ---- widgets ----
    QGroupBox* PortGroup = nullptr;     // "Communications Port:"
    QComboBox* portBox = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* AddNetPort = nullptr;  // "Add network port…"
    QGroupBox* DevicesGroup = nullptr;  // "Recognized Devices : "
    QTreeWidget* deviceList = nullptr;
    QGroupBox* InfoGroup = nullptr;     // "Device Information : "
    QLineEdit* modelEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QComboBox* deviceNumberBox = nullptr;
    QGroupBox* SyncGroup = nullptr;     // "Synchronizing :"
    QGroupBox* DirectionGroup = nullptr;  // "Direction"
    QRadioButton* toUnitRadio = nullptr;
    QRadioButton* toPcRadio = nullptr;
    QGroupBox* DataGroup = nullptr;     // "Data :"
    QCheckBox* currentSettingsCheck = nullptr;
    QCheckBox* internalPresetsCheck = nullptr;
    QCheckBox* cardPresetsCheck = nullptr;
    QPushButton* syncNowButton = nullptr;
    QCheckBox* staySyncCheck = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* firmwareUpdateButton = nullptr;
    FleetPanel* fleetPanel = nullptr;   // "Bus :": every unit, Back Up All…, Restore All…
    QStatusBar* dialogStatusBar = nullptr;
    QLabel* StatusPanel = nullptr;      // panel 0 of dialogStatusBar

    // ---- handlers ----
    void onPortChanged();
    void onSearchClicked();
    // "Add network port…": asks for host, port number and protocol.
    void AddNetworkPortClick();
    // Remembers a network port name in the configuration's port map, lists
    // it and searches it. False when the name is empty or no number is free.
    bool AddNetworkPort(const std::string& name);
    void onDeviceSelected();
    void onDeviceListClicked();
    void onDeviceNumberChanged();
    void onNameEditEntered();
    void onNameEditFinished();
    void onCloseClicked();
    // The Synchronize button: a run for the checked data sets.
    void onSyncNowClicked();
    void onFirmwareUpdateClicked();

    // Busy: the dialog and its buttons disabled, the hourglass shown.
    bool busy() const { return busy_; }
    // The COM number of the selected port entry, 0 when none.
    int SelectedPortNumber() const;
    // Data-set bits of the check boxes: 1 card, 2 internal, 4 current.
    int CheckedDataSets() const;

    // ---- DiscoveryView (setBusy serves SyncView too) ----
    void clearDeviceInfo() override;
    void listChanged() override;
    void showDeviceInfo(int deviceNumber, const std::string& versionText, const std::string& name) override;
    void setBusy(bool busy) override;
    void showSearchProgress(const std::string& caption) override;
    void closeSearchProgress() override;
    void setDeviceControlsEnabled(bool enabled) override;
    void showDialog() override;
    void selectPort(int port) override;

    // ---- SyncView ----
    void setBusyCursor(bool on) override;
    void showProgress(const std::string& caption, bool cancelOffered, bool barShown) override;
    void updateProgress(int count, int block, int percent) override;
    void closeProgress() override;

signals:
    // The dialog is opening, before it releases the link (start of onShowing).
    void aboutToOpen();
    // The dialog opened (after onShowing) or closed (after onClosing).
    void opened();
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWidgets();
    void ConnectHandlers();
    void onShowing();
    void onClosing();
    void FillPortList();
    void ReportPortNotOpened(int port);
    void SetStatusText(const QString& text);
    bool realDeviceSelected() const;

    ConnectionParts parts_;
    bool busy_ = false;
    bool shown_ = false;       // between onShowing and onClosing
    int startPort_ = 0;
    std::string startPortText_;
    QString nameOnEnter_;
    int fillingList_ = 0;      // > 0 while the list or boxes are written by code
};

}  // namespace qsr

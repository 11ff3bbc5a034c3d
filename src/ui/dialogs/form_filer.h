#pragma once
// TFormFiler: the connection dialog "QSR4800 Synchronizing". The user picks
// the COM port, searches the bus, picks, renames or renumbers a unit, runs a
// synchronisation in either direction and, on closing, decides whether the
// editor stays linked to the unit.
//
// The window is thin: the search, the device list and the device
// information are Discovery's (the dialog is its DiscoveryView); the runs,
// the firmware update and the link mode are the SyncEngine's (the dialog is
// its SyncView and shows the progress dialog for it); opening and closing
// also read and write the configuration and set the main window's caption. While the dialog is shown every line of the
// communication log also appears in its status bar, and the main window is
// hidden.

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
class LinkSession;
class Model;
class Prompter;
class TForm1;
class TProgressForm;
struct LinkSettings;

// What the dialog works with; the application object fills it.
struct FilerParts {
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
    TProgressForm* progress = nullptr;
    TForm1* mainWindow = nullptr;
};

class TFormFiler : public QDialog, public DiscoveryView, public SyncView {
    Q_OBJECT
public:
    explicit TFormFiler(QWidget* parent = nullptr);
    ~TFormFiler() override;

    // Connects the dialog to the link; without parts it is only its window
    // (screenshots of a bare dialog, tests of the layout).
    void setParts(const FilerParts& parts);
    // Back to the bare window: opening it then touches no port (screenshots).
    void detach();

    // The port named on the command line (--port): the first opening of the
    // dialog selects and searches it in place of the configured port. `text`
    // is what the user typed, for messages.
    void setStartPort(int port, const std::string& text);

    // ---- widgets ----
    QGroupBox* PortGroup = nullptr;     // "Communications Port:"
    QComboBox* CommPortBox = nullptr;
    QPushButton* ReSearch = nullptr;
    QPushButton* AddNetPort = nullptr;  // "Add network port…"
    QGroupBox* DevicesGroup = nullptr;  // "Recognized Devices : "
    QTreeWidget* FoundView = nullptr;
    QGroupBox* InfoGroup = nullptr;     // "Device Information : "
    QLineEdit* ModelBox = nullptr;
    QLineEdit* NameBox = nullptr;
    QComboBox* ChanEdit = nullptr;
    QGroupBox* SyncGroup = nullptr;     // "Synchronizing :"
    QGroupBox* DirectionGroup = nullptr;  // "Direction"
    QRadioButton* DirPCToXover = nullptr;
    QRadioButton* DirXoverToPc = nullptr;
    QGroupBox* DataGroup = nullptr;     // "Data :"
    QCheckBox* DataSyncOne = nullptr;
    QCheckBox* SyncInternPresets = nullptr;
    QCheckBox* SyncCardPresets = nullptr;
    QPushButton* SyncNow = nullptr;
    QCheckBox* StayInSync = nullptr;
    QPushButton* CloseButt = nullptr;
    QPushButton* ButUpdate = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel = nullptr;      // panel 0 of StatusBar1

    // ---- handlers ----
    void CommPortBoxChange();
    void ReSearchClick();
    // "Add network port…": asks for host, port number and protocol.
    void AddNetworkPortClick();
    // Remembers a network port name in the configuration's port map, lists
    // it and searches it. False when the name is empty or no number is free.
    bool AddNetworkPort(const std::string& name);
    void FoundViewSelectItem();
    void FoundViewClick();
    void ChanEditChange();
    void EditEnter();
    void NameBoxExit();
    void CloseButtClick();
    // The Synchronize button: a run for the checked data sets.
    void SyncNowClick();
    void ButUpdateClick();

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
    // The dialog is opening, before it releases the link (start of FormShow).
    void aboutToOpen();
    // The dialog opened (after FormShow) or closed (after FormClose).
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
    void FormShow();
    void FormClose();
    void FillPortList();
    void ReportPortNotOpened(int port);
    void SetStatusText(const QString& text);
    bool realDeviceSelected() const;

    FilerParts parts_;
    bool busy_ = false;
    bool shown_ = false;       // between FormShow and FormClose
    int startPort_ = 0;
    std::string startPortText_;
    QString nameOnEnter_;
    int fillingList_ = 0;      // > 0 while the list or boxes are written by code
};

}  // namespace qsr

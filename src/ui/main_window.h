#pragma once
// The editor's main window: builds and hosts the menus, the pages, the channel
// strips and the status bar.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/banks.h"
#include "model/presets.h"
#include "sync/transfer.h"
#include "model/model.h"
#include "model/ports.h"
#include "link/incoming.h"
#include "model/screens.h"
#include "control/control_command.h"
#include "files/config.h"
#include "files/unsaved_work.h"
#include "link/transport.h"
#include "ui/connection_host.h"
#include "widgets/preset_grid.h"

class QAction;
class QDialog;
class QIcon;
class QFont;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidgetAction;

namespace qsr {

class ChannelStrips;
class CommLog;
class LinkHealthView;
class StatusMessages;
class LinkRecovery;
class DisplayPage;
class SetupPage;
class RoutingPage;
class LongDelayPage;
class ShortDelayPage;
class Dyn1Page;
class Dyn2Page;
class LimiterPage;
class EqPage;
class EditHistory;
class ChannelClipboard;
class CompareMenu;
class MeasurementMenu;
class XOverPage;
class LinkSession;
class StoreDialog;

// The four numbered preset submenus.
enum PresetMenu { STORE_INT = 0, STORE_CARD = 1, RECALL_INT = 2, RECALL_CARD = 3 };

// Page indices of pageTabs, in tab order.
enum PageIndex {
    PAGE_DISPLAY = 0,
    PAGE_UTILITY,
    PAGE_ROUTING,
    PAGE_XOVER,
    PAGE_EQ,
    PAGE_DYN1,
    PAGE_DYN2,
    PAGE_LIMITER,
    PAGE_LONGDELAY,
    PAGE_SHORTDELAY,
    PAGE_COUNT
};

// What the main window works with. All but the session are required; the
// application object (RemoteApp) makes them, tests make their own.
struct EditorParts {
    Model* model = nullptr;
    Banks* banks = nullptr;
    Screens* screens = nullptr;
    Prompter* prompter = nullptr;
    TimerPort* timers = nullptr;
    FileDialogs* fileDialogs = nullptr;
    LinkSession* session = nullptr;  // null: stand-alone only
    CommLog* log = nullptr;          // "File error: ..." lines
};

// Screen number of each page (the active screen number while it is shown).
int ScreenOfPage(int page);

class MainWindow : public QMainWindow, public ModelHooks, public ConnectionHost {
    Q_OBJECT
public:
    // Builds the window on the application's model and banks (buildWindow).
    explicit MainWindow(const EditorParts& parts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- windows created after this one (set by the application object) ----
    QWidget* connectionWindow = nullptr;  // ConnectionWindow
    QDialog* aboutDialog = nullptr;       // AboutDialog
    // Whole current settings towards the device / from the device; installed
    // by the synchronisation code.
    std::function<void()> sendCurrentSettings;
    std::function<void()> requestCurrentSettings;
    // Starts a PC -> unit run for the given data-set bits (1 card, 2 internal, 4 current),
    // as the connection dialog's Synchronize does without a sender. Empty while not linked.
    std::function<void(int dataSetBits)> runDeviceSync;
    // True when the bank (0 internal, 1 card) was pulled from or sent to the linked unit
    // since the connection dialog last closed.
    std::function<bool(int bank)> bankExchangedWithUnit;
    // True while a transfer has the line: Connect then opens the dialog only
    // when it has ended (ConnectWhenFree).
    std::function<bool()> connectMustWait;
    bool connectPending = false;
    // Opens the connection dialog if Connect was asked for while a transfer ran.
    void ConnectWhenFree();

    // ---- the pages' shared parts ----
    ChannelStrips* Strips = nullptr;
    DisplayPage* DisplayContent = nullptr;
    SetupPage* SetupContent = nullptr;
    RoutingPage* RoutingContent = nullptr;
    LongDelayPage* LongDelayContent = nullptr;
    ShortDelayPage* ShortDelayContent = nullptr;
    Dyn1Page* Dyn1Content = nullptr;
    Dyn2Page* Dyn2Content = nullptr;
    LimiterPage* LimiterContent = nullptr;
    XOverPage* XOverContent = nullptr;
    EqPage* EqContent = nullptr;

    // ---- main window state ----
    int ActiveScreen = SCREEN_ROUTING;  // screen of the page shown
    int DelayDisplayMode = 0;           // 0 time, 1 metres, 2 feet
    int DelayUnitIndex = 0;             // item index of CbDelayUnit: 0 metric, 1 imperial
    int ProcessingFigure = 100;         // L: stand-alone estimate, or the device's figure
    bool ProcessingWarned = false;      // warning given for this excursion
    bool EditedShown = false;           // "Edited !" showing

    // ---- main timer ----
    std::unique_ptr<Timer> mainTimer;
    // One tick of the main timer (onMainTick).
    void onMainTick();
    // Stand-alone processing estimate: recomputes L and shows it when it
    // changed. mayWarn: the figure follows a stand-alone edit, so going over
    // the limit gives the warning.
    void ShowProcessingFigure(bool mayWarn = true);
    // The estimate's figure L for the current model (without showing it).
    int ComputeProcessingFigure() const;

    // ---- file commands ----
    void onLoadSetTriggered();
    // Load Set, starting in the folder of the settings kept on linking.
    void onOpenKeptSettingsTriggered();
    void onLoadInternalPresetsTriggered();
    void onLoadCardPresetsTriggered();
    void onSaveSetTriggered();
    void onSaveSetAsTriggered();
    void onSaveInternalPresetsTriggered();
    void onSaveInternalPresetsAsTriggered();
    void onSaveCardPresetsTriggered();
    void onSaveCardPresetsAsTriggered();
    // File > Export Report…: asks for a PDF file name and writes the report.
    void onExportReportTriggered();
    // The six file-job records (each keeps its file name between uses); the
    // load records exist from their first use on.
    enum FileJob { JOB_LOAD_SET, JOB_LOAD_INT, JOB_LOAD_CARD, JOB_SAVE_SET, JOB_SAVE_INT, JOB_SAVE_CARD };
    TransferRecord* FileRecord(FileJob job) const { return records_[job].get(); }

    // ---- quitting ----
    // The parts of the work (WorkPart bits) as last saved, loaded or taken
    // from the unit.
    UnsavedWork Unsaved;
    // The parts are now as a file or the unit holds them.
    void NoteWorkSaved(int parts);
    // The parts changed since then.
    int UnsavedParts() const;
    // With unsaved work asks Save / Discard / Cancel; Save saves each changed
    // part with its Save command. True when the editor may quit.
    bool ConfirmQuit();
    // Run once quitting is confirmed, before the port closes (the application
    // releases a linked unit there).
    std::function<void()> quitting;

    // ---- handlers ----
    void onQuitTriggered();
    void onConnectTriggered();
    void onAboutTriggered();
    void onHelpTriggered();
    void onQuickSyncTriggered();
    void onSyncToPcTriggered();
    void onDelayInTimeTriggered();
    void onDelayInDistanceTriggered();
    void onApplicationActivated();
    void onTabShown(int page);
    // Brings the tab of a screen to the front (shown again when it is already).
    void ShowScreenPage(int screen);
    // Caption for stand-alone or connected mode.
    void SetConnectedCaption(const QString& deviceName);
    void SetStandAloneCaption();
    // Rewrites the 60 items of both menus of a bank from its name list.
    void RefreshPresetMenus(int bank);
    // Both items (Store and Recall) of one preset.
    void RefreshPresetItem(int bank, int n);
    // Clicks on the items (tag n = 0..59) of the four preset submenus.
    void onStoreInternalPreset(int n);
    void onStoreCardPreset(int n);
    void onRecallInternalPreset(int n);
    void onRecallCardPreset(int n);
    // The store dialog the Store items open (set by the application object).
    StoreDialog* storeDialog = nullptr;
    // Store, clear and recall with their questions, on this window's banks
    // and prompter and with its synchronisation entry.
    PresetCommands& Presets();
    // Writes the settings report of the current settings as PDF; returns the
    // reason when it could not be written, else an empty string.
    QString ExportReport(const QString& path);
    // Chooses the report's file for Export Report… (a save dialog when not
    // set; tests set it). An empty string cancels.
    std::function<QString()> chooseReportFile;
    // Edit > Import EQ… / Export EQ… for the selected channel. The file is
    // chosen by chooseEqFile (save: true for export) when set (tests), else
    // by a file dialog; an empty string cancels.
    void onImportEqTriggered();
    void onExportEqTriggered();
    std::function<QString(bool save)> chooseEqFile;

    // Refreshes the delay pages when one is shown (unit change).
    void RefreshDelayPages();
    // The Sum / Setup page's delay unit list shows entry `index` (0 metric,
    // 1 imperial): the distance mode follows it and a shown delay page is
    // redrawn, whether the user or the model changed the list.
    void onDelayUnitChanged(int index);
    // Shows or hides "Edited !".
    void SetEditedShown(bool shown);

    // Refreshes the "Edited !" label and the preset information.
    void RefreshMainWindow();
    // ModelHooks
    void onDeviceError(int code) override;
    void onSelectionChanged() override;
    // ConnectionHost: hidden while the connection window is open; the caption
    // tells the mode it closed in.
    void connectionOpened() override;
    void connectionClosed(bool linked, const std::string& unitName, const std::string& caption) override;

    // ---- widgets ----
    QWidget* inputSelectorBar = nullptr;     // input selector buttons (left)
    QWidget* outputSelectorBar = nullptr;     // output selector buttons (right)
    QTabWidget* pageTabs = nullptr;
    std::array<QWidget*, PAGE_COUNT> Pages{};
    QWidget* Display = nullptr;
    QWidget* Utility = nullptr;
    QWidget* Routing = nullptr;
    QWidget* XOver = nullptr;
    QWidget* Eq = nullptr;
    QWidget* Dyn1 = nullptr;
    QWidget* Dyn2 = nullptr;
    QWidget* Limiter = nullptr;
    QWidget* LongDelay = nullptr;
    QWidget* ShortDelay = nullptr;
    QWidget* StripArea = nullptr;    // the ten channel strips live here
    QStatusBar* mainStatusBar = nullptr;
    std::array<QLabel*, 3> StatusPanels{};
    // The remote control's state ("Remote: 2 clients"); hidden while it is off.
    QLabel* remoteStatusLabel = nullptr;
    // Levels and limiter marks of the last status answer, for the remote control.
    control::MeterState RemoteMeters;
    // Level reports received so far (the meters are fed while it grows).
    int levelReports = 0;

    // ---- main menu ----
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;        // undo, redo and the channel commands
    EditHistory* History = nullptr;  // undo and redo of the user's edits
    CompareMenu* Compare = nullptr;  // File > Compare With …
    ChannelClipboard* Clipboard = nullptr;  // copied channel settings
    QAction* LoadSet = nullptr;
    QAction* saveSetItem = nullptr;
    QAction* saveSetAsItem = nullptr;
    QAction* loadInternalPresetsItem = nullptr;
    QAction* saveInternalPresetsItem = nullptr;
    QAction* saveInternalPresetsAsItem = nullptr;
    QAction* loadCardPresetsItem = nullptr;
    QAction* saveCardPresetsItem = nullptr;
    QAction* saveCardPresetsAsItem = nullptr;
    QAction* exportReportItem = nullptr;
    QAction* openKeptItem = nullptr;  // File > Open Kept Settings…
    // Where the settings replaced on linking are kept ("" none).
    std::string keptSettingsFolder;
    // A message in the status bar's first panel (written to the log too;
    // `logged`: it is there already). "" takes it away.
    void showStatusMessage(const QString& text, bool logged = false);
    // The first panel's messages and figure.
    std::unique_ptr<StatusMessages> statusMessages;
    QAction* exitItem = nullptr;
    QMenu* storeMenu = nullptr;
    QMenu* recallMenu = nullptr;
    std::array<QMenu*, 4> PresetMenus{};  // StoreToInt, StoreToCard, RecallFromInt, RecallFromCard
    QAction* connectItem = nullptr;
    QAction* quickSyncItem = nullptr;
    QMenu* optionsMenu = nullptr;
    MeasurementMenu* Measurements = nullptr;  // the "Measurement" menu
    QActionGroup* DelayUnitGroup = nullptr;
    QAction* delayInTimeItem = nullptr;
    QAction* delayInDistanceItem = nullptr;
    QAction* remoteControlItem = nullptr;  // "Remote Control…" (the application object opens the dialog)
    QMenu* helpMenu = nullptr;
    QAction* helpItem = nullptr;
    QAction* aboutItem = nullptr;

    // ---- commandActions ----
    QAction* Load = nullptr;
    QAction* SaveSet = nullptr;
    QAction* SaveSetAs = nullptr;
    QAction* SavePreset = nullptr;
    QAction* SavePreAs = nullptr;
    QAction* Quit = nullptr;
    QAction* SyncToQSR = nullptr;
    QAction* Help = nullptr;
    QAction* SyncToPc = nullptr;
    QAction* Add = nullptr;
    QAction* Delete = nullptr;
    QAction* Copy = nullptr;
    QAction* Paste = nullptr;
    std::vector<QAction*> commandActions;

    // Item n (0..59) of a preset submenu. The action carries the caption, the
    // tick and the lock image; its data() is the tag n.
    QAction* PresetItem(PresetMenu menu, int n) const { return presetItems_[menu][n]; }
    // The widget that shows a preset submenu's items in three columns of 20.
    QWidget* PresetGridWidget(PresetMenu menu) const { return presetGrids_[menu]; }

    // Fixes the window at the design size, or larger where the platform font
    // needs more room; call again after inserting page or strip widgets.
    void FitToContents();
    // The window's font: 8 pt, narrow where the platform has a narrow face.
    static QFont EditorFont();

    // The page shown first.
    static constexpr int kFirstPage = PAGE_ROUTING;

signals:
    // A preset menu item was clicked: menu, item tag 0..59.
    void presetItemClicked(int menu, int n);
    // A page became the shown one.
    void pageShown(int page);
    // The shown page's screen is active and its selector buttons are set.
    void pageFilled(int page);
    // "Edited !" shown or hidden.
    void editedChanged(bool shown);
    // The current preset's information changed (store, recall, file load).
    void presetInfoChanged();
    // The model refused an edit while the device is locked (code 12).
    void deviceError(int code);
    // The device reported an error (reason, operation).
    void deviceReportedError(int reason, int operation);
    // Selection marks changed.
    void selectionChanged();

protected:
    void closeEvent(QCloseEvent* e) override;
    // Escape in a menu of the bar (see BuildMenus).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void ConnectHandlers();
    void BuildMenus();
    void BuildActions();
    void BuildPresetMenus();
    void BuildLayout();

    void StoreCommand(int bank, int n);
    void RecallCommand(int bank, int n);

    std::array<std::array<QAction*, kPresetCount>, 4> presetItems_{};
    std::array<QWidget*, 4> presetGrids_{};

    // What the preset code asks of the window.
    class BankHooks : public BanksHooks {
    public:
        explicit BankHooks(MainWindow& form) : form_(form) {}
        void RefreshMainWindow() override { form_.RefreshMainWindow(); }
        void SyncToPc() override { form_.onSyncToPcTriggered(); }
        void PresetMenusChanged(int bank) override { form_.RefreshPresetMenus(bank); }

    private:
        MainWindow& form_;
    };
    BankHooks bankHooks_{*this};

    // Where the device's status goes: strip meters, limiter marks, status panels.
    class StatusHooks : public StatusSink {
    public:
        explicit StatusHooks(MainWindow& form) : form_(form) {}
        void setLevel(int meter, int value) override;
        void setLimiterMark(int output, bool on) override;
        void setDynMeters(int vu1, int vu2, int vu3) override;
        void setLimMeters(int vu1, int vu2) override;
        void setStatusText(int panel, const std::string& text) override;
        void showDeviceError(int reason, int operation) override;

    private:
        MainWindow& form_;
    };
    StatusHooks statusHooks_{*this};

    // A figure no estimate gives: the next estimate is shown whatever it is.
    static constexpr int kNoFigure = -1000000;
    bool standAloneLastTick_ = true;

    TransferRecord& Record(FileJob job);
    TransferJobs Jobs();
    // The save commands; true when the file was written.
    bool SaveSetCommand(bool forgetName);
    bool SavePresetsCommand(int bank, bool forgetName);
    // Load Set while linked: asks first, and the load is one undo step.
    void LoadSetToUnit();

    Model& model_;
    Banks& banks_;
    Screens& screens_;
    Prompter& prompter_;
    TimerPort& timers_;
    FileDialogs& fileDialogs_;
    LinkSession* session_;
    CommLog* log_;
    std::array<std::unique_ptr<TransferRecord>, 6> records_{};
    std::unique_ptr<PresetCommands> presets_;
};

}  // namespace qsr

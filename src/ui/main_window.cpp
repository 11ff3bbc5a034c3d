#include "ui/main_window.h"
#include "ui/status_messages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "files/factory_bank.h"
#include "link/comm_log.h"
#include "link/session.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "ui/bindings.h"
#include "ui/edit_history.h"
#include "ui/channel_clipboard.h"
#include "ui/dialogs/compare_window.h"
#include "model/control_text.h"
#include "model/channel_copy.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/error_popup.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/store_dialog.h"
#include "ui/dialogs/output_stereo_link_dialog.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/display_page.h"
#include "ui/link_health_view.h"
#include "ui/measurement_menu.h"
#include "ui/pages/long_delay_page.h"
#include "ui/pages/routing_page.h"
#include "ui/pages/short_delay_page.h"
#include "ui/pages/setup_page.h"
#include "ui/pages/dyn1_page.h"
#include "ui/pages/dyn2_page.h"
#include "ui/pages/limiter_page.h"

#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "ui/strips.h"
#include "ui/text_fit.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"
#include "widgets/compact_tab_style.h"
#include "widgets/padlock.h"
#include "widgets/preset_grid.h"

namespace qsr {

namespace {

// Design sizes of the window (client area) and of its parts.
constexpr int kClientWidth = 632;
constexpr int kClientHeight = 420;
constexpr int kStripWidth = 63;
constexpr int kStripHeight = 161;
constexpr int kToolBarWidth = 44;

QWidget* MakePage(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    page->setAutoFillBackground(true);
    tabs->addTab(page, QString::fromLatin1(caption));
    return page;
}

}  // namespace

int ScreenOfPage(int page) {
    static const int screens[PAGE_COUNT] = {SCREEN_DISPLAY, SCREEN_UTILITY, SCREEN_ROUTING,
                                            SCREEN_XOVER,   SCREEN_EQ,      SCREEN_DYN1,
                                            SCREEN_DYN2,    SCREEN_LIMITER, SCREEN_LONGDELAY,
                                            SCREEN_SHORTDELAY};
    return page >= 0 && page < PAGE_COUNT ? screens[page] : SCREEN_ROUTING;
}

MainWindow::MainWindow(const EditorParts& parts, QWidget* parent)
    : QMainWindow(parent),
      model_(*parts.model),
      banks_(*parts.banks),
      screens_(*parts.screens),
      prompter_(*parts.prompter),
      timers_(*parts.timers),
      fileDialogs_(*parts.fileDialogs),
      session_(parts.session),
      log_(parts.log) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("QSR4800 Remote: Stand Alone Mode"));
    // Fixed single-border window with the system menu and the minimise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(EditorFont());

    BuildActions();
    BuildMenus();
    BuildLayout();
    buildWindow();
    ConnectHandlers();
    // Measurements go to the channel of the page shown: the X-Over page's
    // output, else the EQ page's channel.
    Measurements->channel = [this] {
        if (pageTabs->currentIndex() == PAGE_XOVER) return kFirstOutputModix + XOverContent->CurrentOutput();
        return EqContent->Modix();
    };
    Measurements->addGraph(XOverContent->XOGraph);
    Measurements->addGraph(EqContent->ChartEq);
    Measurements->addGraph(DisplayContent->Chart);
    // The work at start is nothing to save.
    NoteWorkSaved(kWorkAll);
}

MainWindow::~MainWindow() {
    if (mainTimer) mainTimer->stop();
    if (model_.hooks == this) model_.hooks = nullptr;
    if (session_) session_->setStatusSink(nullptr);
    if (banks_.hooks == &bankHooks_) banks_.hooks = nullptr;
}

void MainWindow::BuildActions() {
    auto make = [this](const char* name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        commandActions.push_back(a);
        return a;
    };
    Load = make("Load", QStringLiteral("Load Set"), QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveSet = make("SaveSet", QStringLiteral("Save Set"), QKeySequence(Qt::CTRL | Qt::Key_W));
    SaveSetAs = make("SaveSetAs", QStringLiteral("Save Set As\u2026"), QKeySequence(Qt::CTRL | Qt::Key_R));
    SavePreset = make("SavePreset", QStringLiteral("Save Internal Presets"),
                      QKeySequence(Qt::CTRL | Qt::Key_S));
    SavePreAs = make("SavePreAs", QStringLiteral("Save Internal Presets As\u2026"),
                     QKeySequence(Qt::CTRL | Qt::Key_A));
    Quit = make("Quit", QStringLiteral("Quit"));
    SyncToQSR = make("SyncToQSR", QStringLiteral("Quick Synchronize To QSR"));
    SyncToQSR->setEnabled(false);  // enabled once a device is connected
    Help = make("Help", QStringLiteral("Hints"), QKeySequence(Qt::Key_F1));
    SyncToPc = make("SyncToPc", QStringLiteral("SyncToPc"));
    // The EQ page's band commands: their shortcuts act only while that page
    // has the focus, so they never take keys from the other pages' boxes.
    Add = make("Add", QStringLiteral("Add band"), QKeySequence(Qt::Key_Insert));
    Delete = make("Delete", QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    Copy = make("Copy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste = make("Paste", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    for (QAction* a : {Add, Delete, Copy, Paste}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // Nine menus and their separators share the fixed window width: narrow
    // item padding keeps the last one (Help) on the bar instead of behind
    // an overflow arrow.
    bar->setStyleSheet(QStringLiteral("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 2px 3px; background: transparent; } QMenuBar::item:selected { background: palette(highlight); color: palette(highlighted-text); } QMenuBar::item:disabled { color: palette(mid); }"));
    // Inert "|" separators between top-level entries.
    auto separator = [bar] {
        QAction* s = bar->addAction(QStringLiteral("|"));
        s->setEnabled(false);
    };

    fileMenu = bar->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName("File1");
    auto item = [this](const char* name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        fileMenu->addAction(a);
        return a;
    };
    // Items that run an action show the action's caption and shortcut.
    auto actionItem = [this](const char* name, QAction* action) {
        action->setProperty("menuItem", QString::fromLatin1(name));
        fileMenu->addAction(action);
        return action;
    };
    LoadSet = actionItem("LoadSet", Load);
    saveSetItem = actionItem("SaveCurrentSet1", SaveSet);
    saveSetAsItem = actionItem("SaveAs1", SaveSetAs);
    fileMenu->addSeparator();
    loadInternalPresetsItem = item("LoadIntPresets", QStringLiteral("Load Internal Presets"),
                          QKeySequence(Qt::CTRL | Qt::Key_L));
    saveInternalPresetsItem = actionItem("SaveIntPreset", SavePreset);
    saveInternalPresetsAsItem = actionItem("SaveIntPresetsAs", SavePreAs);
    fileMenu->addSeparator();
    loadCardPresetsItem = item("LoadCardPresets", QStringLiteral("Load Card Presets"),
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    saveCardPresetsItem = item("SaveCardPresets1", QStringLiteral("Save Card Presets"),
                            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    saveCardPresetsAsItem = item("SaveCardPresetsAs", QStringLiteral("Save Card Presets As\u2026"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    fileMenu->addSeparator();
    exportReportItem = item("ExportReport1", QStringLiteral("Export Report\u2026"));
    openKeptItem = item("OpenKeptSettings", QStringLiteral("Open Kept Settings\u2026"));
    fileMenu->addSeparator();
    exitItem = actionItem("Exit1", Quit);

    separator();
    editMenu = bar->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName("Edit1");
    History = new EditHistory(model_, this);
    Compare = new CompareMenu(fileMenu, exitItem, model_, banks_, *History, fileDialogs_, prompter_, this);
    Clipboard = new ChannelClipboard(model_, *History, this);
    addAction(History->undoAction());  // shortcuts also while the menu is closed
    addAction(History->redoAction());
    // The channel commands follow the selected channel and what was copied.
    connect(editMenu, &QMenu::aboutToShow, this, [this] {
        for (QMenu* old : editMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
        editMenu->clear();
        editMenu->addAction(History->undoAction());
        editMenu->addAction(History->redoAction());
        editMenu->addSeparator();
        Clipboard->fillEditMenu(editMenu, model_.SelectedModule);
        editMenu->addSeparator();
        const QString channel = QString::fromStdString(ModuleName(model_.SelectedModule));
        QAction* imp = editMenu->addAction(QStringLiteral("Import EQ to %1\u2026").arg(channel));
        imp->setObjectName("ImportEq1");
        connect(imp, &QAction::triggered, this, [this] { onImportEqTriggered(); });
        QAction* exp = editMenu->addAction(QStringLiteral("Export EQ of %1\u2026").arg(channel));
        exp->setObjectName("ExportEq1");
        connect(exp, &QAction::triggered, this, [this] { onExportEqTriggered(); });
    });
    editMenu->addAction(History->undoAction());
    editMenu->addAction(History->redoAction());

    separator();
    storeMenu = bar->addMenu(QStringLiteral("&Store to.."));
    storeMenu->setObjectName("Storeto");
    separator();
    recallMenu = bar->addMenu(QStringLiteral("&Recall nr.."));
    recallMenu->setObjectName("Recallnr1");
    BuildPresetMenus();
    separator();
    connectItem = bar->addAction(QStringLiteral("&Connect"));
    connectItem->setObjectName("Connection1");
    separator();
    quickSyncItem = SyncToQSR;
    bar->addAction(SyncToQSR);
    separator();
    optionsMenu = bar->addMenu(QStringLiteral("&Options"));
    optionsMenu->setObjectName("Options1");
    DelayUnitGroup = new QActionGroup(this);
    DelayUnitGroup->setExclusive(true);
    delayInTimeItem = optionsMenu->addAction(QStringLiteral("Delay in &time ( ms )"));
    delayInTimeItem->setObjectName("miDelayinT");
    delayInDistanceItem = optionsMenu->addAction(QStringLiteral("Delay in &distance ( m / ft )"));
    delayInDistanceItem->setObjectName("miDelayinM");
    for (QAction* a : {delayInTimeItem, delayInDistanceItem}) {
        a->setCheckable(true);
        DelayUnitGroup->addAction(a);
    }
    delayInTimeItem->setChecked(true);
    optionsMenu->addSeparator();
    remoteControlItem = optionsMenu->addAction(QStringLiteral("&Remote Control\u2026"));
    remoteControlItem->setObjectName("miRemoteControl");
    separator();
    Measurements = new MeasurementMenu(bar->addMenu(QStringLiteral("&Measurement")), model_, prompter_, this);
    separator();
    helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName("Help1");
    helpItem = Help;
    helpMenu->addAction(Help);
    aboutItem = helpMenu->addAction(QStringLiteral("&About"));
    aboutItem->setObjectName("About1");

    // Escape closes a menu of the bar as a click elsewhere would: the toolkit
    // would keep its title highlighted for moving along the bar by keys.
    for (QAction* a : bar->actions())
        if (QMenu* menu = a->menu()) menu->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        auto* menu = qobject_cast<QMenu*>(watched);
        QMenuBar* bar = menuBar();
        if (menu && menu->isVisible() && bar->actions().contains(menu->menuAction())) {
            menu->hide();  // the bar lets go of the title
            // Opened by its key, the bar still holds the keyboard: it gives
            // it back to the widget that had it.
            if (bar->hasFocus()) {
                QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(bar, &leave);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::BuildPresetMenus() {
    struct Def {
        QMenu* parent;
        const char* name;
        const char* caption;
        const char* firstCaption;
    };
    const Def defs[4] = {
        {storeMenu, "StoreToInt", "Store To &Internal Presets", "&1 Default"},
        {storeMenu, "StoreToCard", "Store To &Card Presets", "&1"},
        {recallMenu, "RecallFromInt", "Recall From &Internal Presets", "&1 Default"},
        {recallMenu, "RecallFromCard", "Recall From &Card Presets", "&1"},
    };
    for (int m = 0; m < 4; ++m) {
        QMenu* menu = defs[m].parent->addMenu(QString::fromLatin1(defs[m].caption));
        menu->setObjectName(QString::fromLatin1(defs[m].name));
        PresetMenus[m] = menu;
        for (int n = 0; n < kPresetCount; ++n) {
            QString caption = n == 0 ? QString::fromLatin1(defs[m].firstCaption) : QString::number(n + 1);
            auto* a = new QAction(caption, menu);
            a->setData(n);  // the item's tag
            a->setCheckable(true);
            a->setChecked(false);
            presetItems_[m][n] = a;
            connect(a, &QAction::triggered, this, [this, m, n] { emit presetItemClicked(m, n); });
        }
        auto* grid = MakePresetGrid(presetItems_[m], menu);
        grid->setObjectName(QString::fromLatin1(defs[m].name) + QStringLiteral("Grid"));
        presetGrids_[m] = grid;
        auto* wa = new QWidgetAction(menu);
        wa->setDefaultWidget(grid);
        menu->addAction(wa);
    }
}

void MainWindow::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);

    inputSelectorBar = new QWidget(central);
    inputSelectorBar->setObjectName("ToolBar2");
    auto* left = new QVBoxLayout(inputSelectorBar);
    left->setContentsMargins(2, 2, 2, 2);
    left->setSpacing(2);
    inputSelectorBar->setMinimumWidth(kToolBarWidth);

    pageTabs = new QTabWidget(central);
    pageTabs->setObjectName("PageControl1");
    pageTabs->setTabPosition(QTabWidget::South);
    pageTabs->setUsesScrollButtons(false);
    pageTabs->setDocumentMode(false);
    // Compact tabs so that all ten fit across the page area in one row.
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(pageTabs);
    pageTabs->tabBar()->setStyle(tabStyle);
    Display = MakePage(pageTabs, "Display", "Display");
    Utility = MakePage(pageTabs, "Utility", "Sum / Setup");
    Routing = MakePage(pageTabs, "Routing", "Routing");
    XOver = MakePage(pageTabs, "XOver", "X-Over");
    Eq = MakePage(pageTabs, "Eq", "EQ");
    Dyn1 = MakePage(pageTabs, "Dyn1", "Dyn 1");
    Dyn2 = MakePage(pageTabs, "Dyn2", "Dyn 2");
    Limiter = MakePage(pageTabs, "Limiter", "Limiter");
    LongDelay = MakePage(pageTabs, "LongDelay", "Long Delay");
    ShortDelay = MakePage(pageTabs, "ShortDelay", "Short Delay");
    Pages = {Display, Utility, Routing, XOver, Eq, Dyn1, Dyn2, Limiter, LongDelay, ShortDelay};
    // The EQ page's band commands act on that page only.
    for (QAction* a : {Add, Delete, Copy, Paste}) Eq->addAction(a);

    outputSelectorBar = new QWidget(central);
    outputSelectorBar->setObjectName("ToolBar1");
    auto* right = new QVBoxLayout(outputSelectorBar);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(2);
    outputSelectorBar->setMinimumWidth(kToolBarWidth);

    StripArea = new QWidget(central);
    StripArea->setObjectName("StripArea");
    StripArea->setMinimumSize(kStripWidth * 10, kStripHeight);
    auto* stripLayout = new QHBoxLayout(StripArea);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(inputSelectorBar);
    top->addWidget(pageTabs, 1);
    top->addWidget(outputSelectorBar);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(1, 0, 1, 0);
    v->setSpacing(0);
    v->addLayout(top, 1);
    v->addWidget(StripArea);

    mainStatusBar = new QStatusBar(this);
    mainStatusBar->setObjectName("MainStatus");
    mainStatusBar->setSizeGripEnabled(false);
    mainStatusBar->setContentsMargins(0, 0, 4, 0);
    setStatusBar(mainStatusBar);
    const int widths[3] = {460, 80, 80};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(mainStatusBar);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (i == 0) {
            // The first panel takes what the other two leave.
            l->setMinimumWidth(widths[i] - 30);
            mainStatusBar->addWidget(l, 1);
        } else {
            // The lock marks are read whole ("! GLOBAL LOCK !").
            l->setFixedWidth(std::max(widths[i], LabelWidthFor(l, {kPageLockText, kGlobalLockText})));
            mainStatusBar->addPermanentWidget(l);
        }
        StatusPanels[i] = l;
    }
    statusMessages = std::make_unique<StatusMessages>(*StatusPanels[0], timers_, prompter_, log_);
    statusMessages->showFigure(QStringLiteral("Free EQ Processing : 50 %"));
    remoteStatusLabel = new QLabel(mainStatusBar);
    remoteStatusLabel->setObjectName("RemoteStatus");
    remoteStatusLabel->setFrameShape(QFrame::Panel);
    remoteStatusLabel->setFrameShadow(QFrame::Sunken);
    remoteStatusLabel->setCursor(Qt::PointingHandCursor);
    remoteStatusLabel->hide();
    mainStatusBar->insertPermanentWidget(1, remoteStatusLabel);  // before the lock panels

    pageTabs->setCurrentIndex(kFirstPage);
    FitToContents();
    connect(pageTabs, &QTabWidget::currentChanged, this, [this](int i) { emit pageShown(i); });
}

QFont MainWindow::EditorFont() {
    // A narrow sans serif at 8 pt comes closest to the design's pixel sizes;
    // where it is missing, the platform's sans serif at 8 pt.
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    if (!QFontInfo(f).exactMatch()) f = QApplication::font();
    f.setPointSize(8);
    return f;
}

void MainWindow::FitToContents() {
    // The design size, or more where the platform font needs more room: the
    // toolbars and the pages side by side above the strips, the status bar
    // below them.
    auto hint = [](QWidget* w) { return w->sizeHint().expandedTo(w->minimumSizeHint()); };
    const QSize left = hint(inputSelectorBar);
    const QSize right = hint(outputSelectorBar);
    const QSize pages = hint(pageTabs);
    const QSize strips = StripArea->minimumSizeHint().expandedTo(StripArea->minimumSize());
    const int topW = left.width() + pages.width() + right.width();
    const int topH = std::max({left.height(), pages.height(), right.height()});
    const int margins = 2;
    const int w = std::max({kClientWidth, topW + margins, strips.width() + margins});
    const int statusH = mainStatusBar->sizeHint().height();
    const int h = std::max(kClientHeight, topH + strips.height() + statusH);
    int menuH = menuBar()->heightForWidth(w);
    if (menuH < 0) menuH = menuBar()->sizeHint().height();
    setFixedSize(w, h + menuH);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void MainWindow::buildWindow() {
    // The modules exist (the model builds them); the screens bind the widgets
    // to their controls, Routing being the active page.
    BuildScreens(screens_);
    ActiveScreen = SCREEN_ROUTING;
    model_.hooks = this;
    InstallBindingMessages(screens_, this);

    // The channel strips (screen 0) and the selector buttons in the toolbars.
    Strips = new ChannelStrips(StripArea, model_, screens_, inputSelectorBar, outputSelectorBar);
    {
        std::vector<QWidget*> selectors;
        for (int k = 0; k < kStripChannels; ++k) selectors.push_back(Strips->Selector(k));
        Clipboard->attachSelectors(selectors);
    }
    Strips->showPage = [this](int screen) {
        for (int page = 0; page < PAGE_COUNT; ++page) {
            if (ScreenOfPage(page) == screen && pageTabs->currentIndex() == page) onTabShown(page);
        }
    };

    // The Display page's contents.
    auto* displayLayout = new QVBoxLayout(Display);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    DisplayContent = new DisplayPage(Display, model_, screens_, banks_, Strips);
    displayLayout->addWidget(DisplayContent);
    DisplayContent->syncToPc = [this] { onSyncToPcTriggered(); };

    // The Sum / Setup page's contents.
    auto* utilityLayout = new QVBoxLayout(Utility);
    utilityLayout->setContentsMargins(0, 0, 0, 0);
    SetupContent = new SetupPage(Utility, model_, screens_, prompter_, Strips);
    utilityLayout->addWidget(SetupContent);
    SetupContent->syncToPc = [this] { onSyncToPcTriggered(); };
    connect(SetupContent, &SetupPage::delayUnitChanged, this, &MainWindow::onDelayUnitChanged);
    connect(SetupContent, &SetupPage::delayFactorsChanged, this, &MainWindow::RefreshDelayPages);

    // The Routing page's contents.
    auto* routingLayout = new QVBoxLayout(Routing);
    routingLayout->setContentsMargins(0, 0, 0, 0);
    RoutingContent = new RoutingPage(Routing, model_, screens_, Strips);
    routingLayout->addWidget(RoutingContent);
    RoutingContent->jumpTo = [this](int screen) { ShowScreenPage(screen); };

    // The two delay pages' contents, in the delay display mode of the moment.
    auto delayMode = [this] { return DelayDisplayMode; };
    auto* longLayout = new QVBoxLayout(LongDelay);
    longLayout->setContentsMargins(0, 0, 0, 0);
    LongDelayContent = new LongDelayPage(LongDelay, model_, screens_, Strips, delayMode);
    longLayout->addWidget(LongDelayContent);
    auto* shortLayout = new QVBoxLayout(ShortDelay);
    shortLayout->setContentsMargins(0, 0, 0, 0);
    ShortDelayContent = new ShortDelayPage(ShortDelay, model_, screens_, Strips, delayMode);
    shortLayout->addWidget(ShortDelayContent);
    // The markers wear the colour of their output's source.
    connect(RoutingContent, &RoutingPage::sourceChanged, this, [this] {
        LongDelayContent->DrawMarkers();
        ShortDelayContent->DrawMarkers();
    });

    // The dynamics and limiter pages; the last two tell the status request
    // which meters to report.
    auto host = [](QWidget* tab, QWidget* content) {
        auto* l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(content);
    };
    Dyn1Content = new Dyn1Page(Dyn1, model_, screens_, Strips);
    host(Dyn1, Dyn1Content);
    Dyn2Content = new Dyn2Page(Dyn2, model_, screens_, Strips);
    host(Dyn2, Dyn2Content);
    LimiterContent = new LimiterPage(Limiter, model_, screens_, Strips);
    host(Limiter, LimiterContent);
    if (session_) {
        Dyn2Content->setSelectors(&session_->pages());
        LimiterContent->setSelectors(&session_->pages());
    }

    // The X-Over and EQ pages.
    auto* xoverLayout = new QVBoxLayout(XOver);
    xoverLayout->setContentsMargins(0, 0, 0, 0);
    XOverContent = new XOverPage(XOver, model_, screens_, Strips);
    xoverLayout->addWidget(XOverContent);
    auto* eqLayout = new QVBoxLayout(Eq);
    eqLayout->setContentsMargins(0, 0, 0, 0);
    EqContent = new EqPage(Eq, model_, screens_, Strips, Add, Delete);
    eqLayout->addWidget(EqContent);
    FitToContents();

    if (session_) session_->setStatusSink(&statusHooks_);

    // The three save records exist from the start; the load records come
    // with their first use.
    for (FileJob job : {JOB_SAVE_SET, JOB_SAVE_INT, JOB_SAVE_CARD})
        records_[job] = std::make_unique<TransferRecord>();

    // The main timer: 150 ms for the first tick, 120 ms afterwards.
    mainTimer = timers_.createTimer([this] { onMainTick(); }, false);
    mainTimer->start(150);

    banks_.hooks = &bankHooks_;
    RefreshPresetMenus(kBankCard);
    // The factory presets go into the Internal bank (and its menus).
    LoadFactoryBank(banks_);
    RefreshPresetMenus(kBankInternal);

    // Re-activating the application redraws the crossover page when it is shown.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
        if (st == Qt::ApplicationActive) onApplicationActivated();
    });
}

void MainWindow::ConnectHandlers() {
    connect(Load, &QAction::triggered, this, &MainWindow::onLoadSetTriggered);
    connect(SaveSet, &QAction::triggered, this, &MainWindow::onSaveSetTriggered);
    connect(SaveSetAs, &QAction::triggered, this, &MainWindow::onSaveSetAsTriggered);
    connect(loadInternalPresetsItem, &QAction::triggered, this, &MainWindow::onLoadInternalPresetsTriggered);
    connect(SavePreset, &QAction::triggered, this, &MainWindow::onSaveInternalPresetsTriggered);
    connect(SavePreAs, &QAction::triggered, this, &MainWindow::onSaveInternalPresetsAsTriggered);
    connect(loadCardPresetsItem, &QAction::triggered, this, &MainWindow::onLoadCardPresetsTriggered);
    connect(saveCardPresetsItem, &QAction::triggered, this, &MainWindow::onSaveCardPresetsTriggered);
    connect(saveCardPresetsAsItem, &QAction::triggered, this, &MainWindow::onSaveCardPresetsAsTriggered);
    connect(exportReportItem, &QAction::triggered, this, &MainWindow::onExportReportTriggered);
    connect(openKeptItem, &QAction::triggered, this, &MainWindow::onOpenKeptSettingsTriggered);
    connect(Quit, &QAction::triggered, this, &MainWindow::onQuitTriggered);
    connect(connectItem, &QAction::triggered, this, &MainWindow::onConnectTriggered);
    connect(aboutItem, &QAction::triggered, this, &MainWindow::onAboutTriggered);
    connect(Help, &QAction::triggered, this, &MainWindow::onHelpTriggered);
    connect(SyncToQSR, &QAction::triggered, this, &MainWindow::onQuickSyncTriggered);
    connect(SyncToPc, &QAction::triggered, this, &MainWindow::onSyncToPcTriggered);
    connect(delayInTimeItem, &QAction::triggered, this, &MainWindow::onDelayInTimeTriggered);
    connect(delayInDistanceItem, &QAction::triggered, this, &MainWindow::onDelayInDistanceTriggered);
    connect(this, &MainWindow::pageShown, this, &MainWindow::onTabShown);
    connect(this, &MainWindow::presetItemClicked, this, [this](int menu, int n) {
        // A click toggles a tickable item; the tick shows the preset's state,
        // not the click, so it is put back before anything else happens.
        RefreshPresetItem(menu == STORE_CARD || menu == RECALL_CARD ? kBankCard : kBankInternal, n);
        switch (menu) {
        case STORE_INT: onStoreInternalPreset(n); break;
        case STORE_CARD: onStoreCardPreset(n); break;
        case RECALL_INT: onRecallInternalPreset(n); break;
        case RECALL_CARD: onRecallCardPreset(n); break;
        default: break;
        }
    });
}

// ---------------------------------------------------------------------------
// Main timer
// ---------------------------------------------------------------------------

void MainWindow::onMainTick() {
    const bool hadChanges = model_.HasChanges();
    LinkSession::Tick tick = LinkSession::Tick::StandAlone;
    if (session_) {
        const bool dialogActive = connectionWindow && connectionWindow->isActiveWindow() &&
                                  session_->current().deviceNumber < 16;
        tick = session_->MainTick(isVisible(), dialogActive);
    } else if (hadChanges) {
        // Work done on behalf of a change (links, refreshes) does not count
        // as an edit of its own.
        Model::EditedKept kept(model_);
        model_.ProcessChanges();
    }
    // The user's step that made these changes is complete now.
    if (History && !model_.HasChanges()) History->changesProcessed();
    // An open compare window lists what differs now, and one with the unit
    // what the unit holds now.
    if (hadChanges && Compare) Compare->settingsChanged();
    if (Compare) Compare->unitNews();
    // The Display graph shown follows its settings however they changed
    // (also where the change was processed before this tick saw it).
    if (DisplayContent && pageTabs->currentIndex() == PAGE_DISPLAY && DisplayContent->Chart->outOfDate())
        DisplayContent->Chart->refresh();
    // A search, a bulk transfer or an outstanding status answer has the line.
    if (tick == LinkSession::Tick::Blocked) {
        standAloneLastTick_ = false;
        return;
    }
    if (hadChanges) {
        SetEditedShown(model_.edited() || model_.EditedFromFile);
        // The Display graph has no bindings of its own: while it is the page
        // shown, changed settings (a recall, a loaded set, the device) redraw
        // it, so that it never shows the curves of settings that are gone.
        if (DisplayContent && pageTabs->currentIndex() == PAGE_DISPLAY) DisplayContent->Chart->refresh();
        // Likewise the dynamics and limiter graphs, for what their pages do
        // not bind (the dynamic EQ gain on Dyn 2, the sources' colours).
        if (Dyn1Content && pageTabs->currentIndex() == PAGE_DYN1) Dyn1Content->onModelChanged();
        if (Dyn2Content && pageTabs->currentIndex() == PAGE_DYN2) Dyn2Content->RefreshGraph();
        if (LimiterContent && pageTabs->currentIndex() == PAGE_LIMITER) LimiterContent->RefreshGraph();
    }

    const int interval = tick == LinkSession::Tick::DialogStatus ? 1000 : 120;
    if (mainTimer && mainTimer->interval() != interval) mainTimer->start(interval);
    if (tick == LinkSession::Tick::StandAlone) {
        // Back from a device: its figure stands in the panel, so the estimate
        // is shown again whatever its value.
        // A load warning answers an edit made stand-alone; settings that come
        // with the return from a unit or a transfer (a failed one too) are
        // only shown.
        const bool fresh = !standAloneLastTick_;
        if (fresh) ProcessingFigure = kNoFigure;
        ShowProcessingFigure(!fresh && hadChanges);
    }
    standAloneLastTick_ = tick == LinkSession::Tick::StandAlone;
}

void MainWindow::SetEditedShown(bool shown) {
    EditedShown = shown;
    if (DisplayContent) DisplayContent->SetEditedShown(shown);
    emit editedChanged(shown);
}

int MainWindow::ComputeProcessingFigure() const {
    // Summed in single precision, inputs first, then outputs.
    float total = 0.0f;
    for (int modix = kInputAModix; modix <= kLastOutputModix; ++modix)
        total += static_cast<float>(model_.modules[modix]->ProcessingLoad());
    // More than one dynamic EQ at work costs a fixed share once.
    if (model_.ActiveDynamicEqCount() > 1) total += 11.6f;
    return static_cast<int>(total + 4.5f);
}

void MainWindow::ShowProcessingFigure(bool mayWarn) {
    const int figure = ComputeProcessingFigure();
    if (figure == ProcessingFigure) return;
    ProcessingFigure = figure;
    statusMessages->showFigure(QStringLiteral("Free EQ Processing : ") + QString::number(56 - figure) +
                               QStringLiteral(" %"));
    if (figure > 57 && !ProcessingWarned) {
        ProcessingWarned = true;
        // Over the limit without an edit: this excursion is not warned about.
        if (!mayWarn) return;
        // No tick may arrive while the box is open.
        const int interval = mainTimer ? mainTimer->interval() : 120;
        if (mainTimer) mainTimer->stop();
        prompter_.ask(Severity::Warning, std::string(),
                      "Reaching Maximum Processing Power\n\nThis can cause problems in the QSR",
                      {Button::Ok});
        if (mainTimer) mainTimer->start(interval > 0 ? interval : 120);
    } else if (figure < 57) {
        ProcessingWarned = false;
    }
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

void MainWindow::onTabShown(int page) {
    ActiveScreen = ScreenOfPage(page);
    if (Strips) {
        // Activates the page's screen, sets which selector buttons are usable
        // and pressed, and runs the page's own part.
        Strips->PageShown(ActiveScreen);
    } else {
        Activate(screens_, ActiveScreen, model_.SelectedModule);
    }
    emit pageFilled(page);
}

void MainWindow::ShowScreenPage(int screen) {
    for (int page = 0; page < PAGE_COUNT; ++page) {
        if (ScreenOfPage(page) != screen) continue;
        if (pageTabs->currentIndex() == page)
            onTabShown(page);
        else
            pageTabs->setCurrentIndex(page);
        return;
    }
}

void MainWindow::onApplicationActivated() {
    if (pageTabs->currentIndex() == PAGE_XOVER) onTabShown(PAGE_XOVER);
}

// ---------------------------------------------------------------------------
// Menu commands
// ---------------------------------------------------------------------------

void MainWindow::onQuitTriggered() { close(); }

void MainWindow::closeEvent(QCloseEvent* e) {
    // Unsaved work is asked about first; Cancel, or a save that did not
    // happen, keeps the editor open.
    if (!ConfirmQuit()) {
        e->ignore();
        return;
    }
    if (quitting) quitting();
    if (session_) session_->port().ClosePort();
    if (mainTimer) mainTimer->stop();
    QMainWindow::closeEvent(e);
}

void MainWindow::onConnectTriggered() {
    if (!connectionWindow) return;
    // A transfer under way keeps the line; the dialog follows when it ends.
    if (connectMustWait && connectMustWait()) {
        connectPending = true;
        return;
    }
    connectPending = false;
    connectionWindow->show();
    connectionWindow->raise();
    connectionWindow->activateWindow();
}

void MainWindow::ConnectWhenFree() {
    if (connectPending && !(connectMustWait && connectMustWait())) onConnectTriggered();
}

void MainWindow::onAboutTriggered() {
    if (aboutDialog) aboutDialog->exec();
}

void MainWindow::onHelpTriggered() {
    // Shown in the program itself: no browser is needed, and a missing page
    // is said with the places it was looked for.
    auto* help = findChild<HelpWindow*>();
    if (!help) help = new HelpWindow(this);
    help->ShowHelp(HelpWindow::Candidates(QCoreApplication::applicationDirPath()));
}

void MainWindow::onQuickSyncTriggered() {
    if (model_.linkState() == 0) return;
    if (requestCurrentSettings) requestCurrentSettings();
}

void MainWindow::onSyncToPcTriggered() {
    if (model_.linkState() == 0) return;
    if (model_.DeviceLock == 0) {
        if (sendCurrentSettings) sendCurrentSettings();
    } else {
        const std::string name = session_ ? DisplayName(session_->current()) : std::string();
        prompter_.ask(Severity::Error, std::string(), name + "\n\nis locked !", {Button::Ok});
    }
}

void MainWindow::onDelayInTimeTriggered() {
    DelayDisplayMode = 0;
    delayInTimeItem->setChecked(true);
    RefreshDelayPages();
}

void MainWindow::onDelayInDistanceTriggered() {
    // Metres or feet, as the Sum / Setup page's unit list says.
    DelayUnitIndex = model_.value(kSetupModix, setupctl::DelayUnit) != 0 ? 1 : 0;
    DelayDisplayMode = 1 + DelayUnitIndex;
    delayInDistanceItem->setChecked(true);
    RefreshDelayPages();
}

void MainWindow::onDelayUnitChanged(int index) {
    DelayUnitIndex = index != 0 ? 1 : 0;
    DelayDisplayMode = delayInDistanceItem->isChecked() ? 1 + DelayUnitIndex : 0;
    RefreshDelayPages();
}

void MainWindow::RefreshDelayPages() {
    const int page = pageTabs->currentIndex();
    if (page == PAGE_LONGDELAY || page == PAGE_SHORTDELAY) onTabShown(page);
}

void MainWindow::SetConnectedCaption(const QString& deviceName) {
    setWindowTitle(QStringLiteral("QSR4800 Remote: Connected To ") + deviceName);
    SyncToQSR->setEnabled(true);
}

void MainWindow::SetStandAloneCaption() {
    setWindowTitle(QStringLiteral("QSR4800 Remote: Stand Alone Mode"));
    SyncToQSR->setEnabled(false);
}

void MainWindow::connectionOpened() { hide(); }

void MainWindow::connectionClosed(bool linked, const std::string& unitName, const std::string& caption) {
    if (linked) {
        SetConnectedCaption(QString::fromStdString(unitName));
    } else {
        SetStandAloneCaption();
    }
    if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
    show();
}

// ---------------------------------------------------------------------------
// Preset menus and the model's notifications
// ---------------------------------------------------------------------------

void MainWindow::RefreshPresetMenus(int bank) {
    if (bank != kBankInternal && bank != kBankCard) return;
    for (int n = 0; n < kPresetCount; ++n) RefreshPresetItem(bank, n);
}

void MainWindow::RefreshPresetItem(int bank, int n) {
    const PresetMenu menus[2][2] = {{STORE_INT, RECALL_INT}, {STORE_CARD, RECALL_CARD}};
    if (!Banks::ValidSlot(bank, n)) return;
    const bool used = !banks_.slot(bank, n).empty;
    QString caption = QString::number(n + 1);
    if (used) {
        QString name = QString::fromStdString(banks_.PresetName(bank, n));
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));  // not a mnemonic
        caption += QStringLiteral(" : ") + name;
    }
    const bool locked = used && banks_.IsLocked(bank, n);
    for (PresetMenu m : menus[bank]) {
        QAction* a = presetItems_[m][n];
        a->setText(caption);
        a->setChecked(used);
        a->setIcon(locked ? PadlockIcon() : QIcon());
    }
}

PresetCommands& MainWindow::Presets() {
    if (!presets_) {
        presets_ = std::make_unique<PresetCommands>(banks_, prompter_);
        presets_->showDeviceError = [this](int code) { emit deviceError(code); };
    }
    // The synchronisation entry may be installed or removed at any time
    // (linking, unlinking); the commands use what is there now.
    presets_->runDeviceSync = runDeviceSync;
    presets_->bankExchangedWithUnit = bankExchangedWithUnit;
    return *presets_;
}

void MainWindow::onStoreInternalPreset(int n) { StoreCommand(kBankInternal, n); }
void MainWindow::onStoreCardPreset(int n) { StoreCommand(kBankCard, n); }
void MainWindow::onRecallInternalPreset(int n) { RecallCommand(kBankInternal, n); }
void MainWindow::onRecallCardPreset(int n) { RecallCommand(kBankCard, n); }

void MainWindow::StoreCommand(int bank, int n) {
    PresetCommands& cmds = Presets();
    // The dialog takes the new preset only once the questions allow it: an
    // open dialog must not be turned to a preset the user just declined to
    // overwrite.
    if (!cmds.ConfirmStore(bank, n) || !storeDialog) return;
    storeDialog->Bind(&cmds);
    storeDialog->Prepare(bank, n);
    storeDialog->show();
    storeDialog->raise();
    storeDialog->activateWindow();
}

void MainWindow::RecallCommand(int bank, int n) {
    // The questions come first; the recall itself is one step, whichever
    // questions were asked.
    if (Presets().ConfirmRecall(bank, n) != PresetCommands::RecallOutcome::Recalled) return;
    bool recalled = false;
    History->run(QStringLiteral("Recall %1 preset %2").arg(bank == kBankCard ? QStringLiteral("card") : QStringLiteral("internal")).arg(n + 1),
                 [&] { recalled = banks_.RecallPreset(bank, n); });
    if (!recalled) return;
    // The EQ page's band editor shows the recalled bands.
    if (pageTabs->currentIndex() == PAGE_EQ) onTabShown(PAGE_EQ);
}

void MainWindow::RefreshMainWindow() {
    if (DisplayContent) DisplayContent->RefreshPresetInfo();
    SetEditedShown(banks_.IsEdited());
    emit presetInfoChanged();
}

void MainWindow::onDeviceError(int code) { emit deviceError(code); }

void MainWindow::onSelectionChanged() {
    if (Strips) {
        Strips->UpdateSelectionMarks();
        Strips->FollowSelectedModule(model_.SelectedModule);
    }
    emit selectionChanged();
}

void MainWindow::StatusHooks::setLevel(int meter, int value) {
    ++form_.levelReports;
    if (meter >= 0 && meter < 9) form_.RemoteMeters.levels[meter] = value;
    if (form_.Strips) form_.Strips->setLevel(meter, value);
}

void MainWindow::StatusHooks::setLimiterMark(int output, bool on) {
    if (output >= 0 && output < 6) form_.RemoteMeters.limit[output] = on;
    if (form_.Strips) form_.Strips->setLimiterMark(output, on);
}

void MainWindow::StatusHooks::setDynMeters(int vu1, int vu2, int vu3) {
    if (form_.Dyn2Content) form_.Dyn2Content->SetMeters(vu1, vu2, vu3);
}

void MainWindow::StatusHooks::setLimMeters(int vu1, int vu2) {
    if (form_.LimiterContent) form_.LimiterContent->SetMeters(vu1, vu2);
}

void MainWindow::StatusHooks::setStatusText(int panel, const std::string& text) {
    if (panel == 0) form_.statusMessages->showFigure(QString::fromStdString(text));
    else if (panel > 0 && panel < 3) form_.StatusPanels[panel]->setText(QString::fromStdString(text));
}

void MainWindow::StatusHooks::showDeviceError(int reason, int operation) {
    emit form_.deviceReportedError(reason, operation);
}

}  // namespace qsr

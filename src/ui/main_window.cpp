#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace qsr {

namespace {

// Design sizes of the window (client area) and of its parts.
constexpr int kClientWidth = 632;
constexpr int kClientHeight = 420;
constexpr int kStripWidth = 63;
constexpr int kStripHeight = 161;
constexpr int kToolBarWidth = 44;

// Shows the items of one preset submenu as three columns of 20, drawn like
// ordinary menu items (tick, lock image, caption). Clicking an item triggers
// its action and closes the menus.
class PresetGrid : public QWidget {
public:
    PresetGrid(const std::array<QAction*, kPresetCount>& items, QWidget* parent)
        : QWidget(parent), items_(items) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        for (QAction* a : items_) {
            QObject::connect(a, &QAction::changed, this, [this] {
                updateGeometry();
                update();
            });
        }
    }

    QSize sizeHint() const override {
        QSize cell = cellSize();
        return QSize(cell.width() * kColumns, cell.height() * kRows);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QSize cell = cellSize();
        for (int n = 0; n < kPresetCount; ++n) {
            QStyleOptionMenuItem opt = itemOption(n);
            opt.rect = QRect((n / kRows) * cell.width(), (n % kRows) * cell.height(), cell.width(),
                             cell.height());
            style()->drawControl(QStyle::CE_MenuItem, &opt, &p, this);
        }
        // Thin rules between the columns, as a column break shows them.
        p.setPen(palette().color(QPalette::Mid));
        for (int c = 1; c < kColumns; ++c) {
            int x = c * cell.width();
            p.drawLine(x, 2, x, height() - 3);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override { setHot(itemAt(e->position().toPoint())); }
    void leaveEvent(QEvent*) override { setHot(-1); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        int n = itemAt(e->position().toPoint());
        if (n >= 0 && e->button() == Qt::LeftButton) activate(n);
    }
    void keyPressEvent(QKeyEvent* e) override {
        int n = hot_ < 0 ? 0 : hot_;
        switch (e->key()) {
        case Qt::Key_Up: setHot(n > 0 ? n - 1 : n); return;
        case Qt::Key_Down: setHot(n < kPresetCount - 1 ? n + 1 : n); return;
        case Qt::Key_Left: setHot(n >= kRows ? n - kRows : n); return;
        case Qt::Key_Right: setHot(n + kRows < kPresetCount ? n + kRows : n); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (hot_ >= 0) activate(hot_);
            return;
        default: QWidget::keyPressEvent(e);
        }
    }

private:
    static constexpr int kColumns = 3;
    static constexpr int kRows = kPresetCount / kColumns;

    QStyleOptionMenuItem itemOption(int n) const {
        QStyleOptionMenuItem opt;
        opt.initFrom(this);
        QAction* a = items_[n];
        opt.text = a->text();
        opt.icon = a->icon();
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        // Like a menu item: a tick when checked, nothing otherwise.
        opt.checkType = a->isChecked() ? QStyleOptionMenuItem::NonExclusive
                                       : QStyleOptionMenuItem::NotCheckable;
        opt.checked = a->isChecked();
        opt.maxIconWidth = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 4;
        opt.reservedShortcutWidth = 0;
        opt.menuHasCheckableItems = true;
        opt.font = font();
        opt.state = QStyle::State_None;
        if (a->isEnabled()) opt.state |= QStyle::State_Enabled;
        if (n == hot_) opt.state |= QStyle::State_Selected;
        opt.palette = palette();
        return opt;
    }

    QSize cellSize() const {
        QSize best(0, 0);
        for (int n = 0; n < kPresetCount; ++n) {
            QStyleOptionMenuItem opt = itemOption(n);
            QSize text = fontMetrics().size(Qt::TextShowMnemonic, opt.text);
            QSize s = style()->sizeFromContents(QStyle::CT_MenuItem, &opt, text, this);
            best = best.expandedTo(s);
        }
        // Leave room for a full "60 : NAMENAME" caption so that the columns do
        // not jump when names arrive.
        QStyleOptionMenuItem opt = itemOption(0);
        QSize widest = fontMetrics().size(0, QStringLiteral("60 : WWWWWWWW"));
        best = best.expandedTo(style()->sizeFromContents(QStyle::CT_MenuItem, &opt, widest, this));
        return best;
    }

    int itemAt(QPoint pos) const {
        QSize cell = cellSize();
        if (pos.x() < 0 || pos.y() < 0 || cell.width() <= 0 || cell.height() <= 0) return -1;
        int col = pos.x() / cell.width();
        int row = pos.y() / cell.height();
        if (col >= kColumns || row >= kRows) return -1;
        return col * kRows + row;
    }

    void setHot(int n) {
        if (n != hot_) {
            hot_ = n;
            update();
        }
    }

    void activate(int n) {
        QAction* a = items_[n];
        if (!a->isEnabled()) return;
        // Close the whole menu chain first, as a menu does before it acts:
        // the submenu and every menu above it up to the menu bar.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* m = qobject_cast<QMenu*>(w)) m->hide();
        }
        a->trigger();
    }

    const std::array<QAction*, kPresetCount>& items_;
    int hot_ = -1;
};

// The platform style with narrower tab padding.
class CompactTabStyle : public QProxyStyle {
public:
    CompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
        if (m == PM_TabBarTabHSpace) return 10;
        return QProxyStyle::pixelMetric(m, opt, w);
    }
};

QWidget* MakePage(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    page->setAutoFillBackground(true);
    tabs->addTab(page, QString::fromLatin1(caption));
    return page;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("QSR4800 Remote: Stand Alone Mode"));
    // Fixed single-border window with the system menu and the minimise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    BuildActions();
    BuildMenus();
    BuildLayout();
}

TForm1::~TForm1() = default;

void TForm1::BuildActions() {
    auto make = [this](const char* name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        ActionList1.push_back(a);
        return a;
    };
    Load = make("Load", QStringLiteral("Load Set"), QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveSet = make("SaveSet", QStringLiteral("Save Set"), QKeySequence(Qt::CTRL | Qt::Key_W));
    SaveSetAs = make("SaveSetAs", QStringLiteral("Save Set As.."), QKeySequence(Qt::CTRL | Qt::Key_R));
    SavePreset = make("SavePreset", QStringLiteral("Save Internal Presets"),
                      QKeySequence(Qt::CTRL | Qt::Key_S));
    SavePreAs = make("SavePreAs", QStringLiteral("Save Internal Presets As.."),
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

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // Inert "|" separators between top-level entries.
    auto separator = [bar] {
        QAction* s = bar->addAction(QStringLiteral("|"));
        s->setEnabled(false);
    };

    File1 = bar->addMenu(QStringLiteral("&File"));
    File1->setObjectName("File1");
    auto item = [this](const char* name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        File1->addAction(a);
        return a;
    };
    // Items that run an action show the action's caption and shortcut.
    auto actionItem = [this](const char* name, QAction* action) {
        action->setProperty("menuItem", QString::fromLatin1(name));
        File1->addAction(action);
        return action;
    };
    LoadSet = actionItem("LoadSet", Load);
    SaveCurrentSet1 = actionItem("SaveCurrentSet1", SaveSet);
    SaveAs1 = actionItem("SaveAs1", SaveSetAs);
    File1->addSeparator();
    LoadIntPresets = item("LoadIntPresets", QStringLiteral("Load Internal Presets"),
                          QKeySequence(Qt::CTRL | Qt::Key_L));
    SaveIntPreset = actionItem("SaveIntPreset", SavePreset);
    SaveIntPresetsAs = actionItem("SaveIntPresetsAs", SavePreAs);
    File1->addSeparator();
    LoadCardPresets = item("LoadCardPresets", QStringLiteral("Load Card Presets"),
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    SaveCardPresets1 = item("SaveCardPresets1", QStringLiteral("Save Card Presets"),
                            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    SaveCardPresetsAs = item("SaveCardPresetsAs", QStringLiteral("Save Card Presets As.."),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    File1->addSeparator();
    Exit1 = actionItem("Exit1", Quit);

    separator();
    Storeto = bar->addMenu(QStringLiteral("&Store to.."));
    Storeto->setObjectName("Storeto");
    separator();
    Recallnr1 = bar->addMenu(QStringLiteral("&Recall nr.."));
    Recallnr1->setObjectName("Recallnr1");
    BuildPresetMenus();
    separator();
    Connection1 = bar->addAction(QStringLiteral("&Connect"));
    Connection1->setObjectName("Connection1");
    separator();
    QuickSynchronizeToQSR1 = SyncToQSR;
    bar->addAction(SyncToQSR);
    separator();
    Options1 = bar->addMenu(QStringLiteral("&Options"));
    Options1->setObjectName("Options1");
    DelayUnitGroup = new QActionGroup(this);
    DelayUnitGroup->setExclusive(true);
    miDelayinT = Options1->addAction(QStringLiteral("Delay in &time ( ms )"));
    miDelayinT->setObjectName("miDelayinT");
    miDelayinM = Options1->addAction(QStringLiteral("Delay in &distance ( m / ft )"));
    miDelayinM->setObjectName("miDelayinM");
    for (QAction* a : {miDelayinT, miDelayinM}) {
        a->setCheckable(true);
        DelayUnitGroup->addAction(a);
    }
    miDelayinT->setChecked(true);
    separator();
    Help1 = bar->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName("Help1");
    Help2 = Help;
    Help1->addAction(Help);
    About1 = Help1->addAction(QStringLiteral("&About"));
    About1->setObjectName("About1");
}

void TForm1::BuildPresetMenus() {
    struct Def {
        QMenu* parent;
        const char* name;
        const char* caption;
        const char* firstCaption;
    };
    const Def defs[4] = {
        {Storeto, "StoreToInt", "Store To &Internal Presets", "&1 Default"},
        {Storeto, "StoreToCard", "Store To &Card Presets", "&1"},
        {Recallnr1, "RecallFromInt", "Recall From &Internal Presets", "&1 Default"},
        {Recallnr1, "RecallFromCard", "Recall From &Card Presets", "&1"},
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
        auto* grid = new PresetGrid(presetItems_[m], menu);
        grid->setObjectName(QString::fromLatin1(defs[m].name) + QStringLiteral("Grid"));
        presetGrids_[m] = grid;
        auto* wa = new QWidgetAction(menu);
        wa->setDefaultWidget(grid);
        menu->addAction(wa);
    }
}

void TForm1::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);

    ToolBar2 = new QWidget(central);
    ToolBar2->setObjectName("ToolBar2");
    auto* left = new QVBoxLayout(ToolBar2);
    left->setContentsMargins(2, 2, 2, 2);
    left->setSpacing(2);
    ToolBar2->setMinimumWidth(kToolBarWidth);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setTabPosition(QTabWidget::South);
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setDocumentMode(false);
    // Compact tabs so that all ten fit across the page area in one row.
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(PageControl1);
    PageControl1->tabBar()->setStyle(tabStyle);
    Display = MakePage(PageControl1, "Display", "Display");
    Utility = MakePage(PageControl1, "Utility", "Sum / Setup");
    Routing = MakePage(PageControl1, "Routing", "Routing");
    XOver = MakePage(PageControl1, "XOver", "X-Over");
    Eq = MakePage(PageControl1, "Eq", "EQ");
    Dyn1 = MakePage(PageControl1, "Dyn1", "Dyn 1");
    Dyn2 = MakePage(PageControl1, "Dyn2", "Dyn 2");
    Limiter = MakePage(PageControl1, "Limiter", "Limiter");
    LongDelay = MakePage(PageControl1, "LongDelay", "Long Delay");
    ShortDelay = MakePage(PageControl1, "ShortDelay", "Short Delay");
    Pages = {Display, Utility, Routing, XOver, Eq, Dyn1, Dyn2, Limiter, LongDelay, ShortDelay};
    // The EQ page's band commands act on that page only.
    for (QAction* a : {Add, Delete, Copy, Paste}) Eq->addAction(a);

    ToolBar1 = new QWidget(central);
    ToolBar1->setObjectName("ToolBar1");
    auto* right = new QVBoxLayout(ToolBar1);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(2);
    ToolBar1->setMinimumWidth(kToolBarWidth);

    StripArea = new QWidget(central);
    StripArea->setObjectName("StripArea");
    StripArea->setMinimumSize(kStripWidth * 10, kStripHeight);
    auto* stripLayout = new QHBoxLayout(StripArea);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(ToolBar2);
    top->addWidget(PageControl1, 1);
    top->addWidget(ToolBar1);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(1, 0, 1, 0);
    v->setSpacing(0);
    v->addLayout(top, 1);
    v->addWidget(StripArea);

    MainStatus = new QStatusBar(this);
    MainStatus->setObjectName("MainStatus");
    MainStatus->setSizeGripEnabled(false);
    setStatusBar(MainStatus);
    const int widths[3] = {460, 80, 80};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(MainStatus);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (i == 0) {
            // The first panel takes what the other two leave.
            l->setMinimumWidth(widths[i] - 30);
            MainStatus->addWidget(l, 1);
        } else {
            l->setFixedWidth(widths[i]);
            MainStatus->addWidget(l);
        }
        StatusPanels[i] = l;
    }
    StatusPanels[0]->setText(QStringLiteral("Free EQ Processing : 50 %"));

    PageControl1->setCurrentIndex(kFirstPage);
    FitToContents();
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { emit pageShown(i); });
}

void TForm1::FitToContents() {
    // The design size, or more where the platform font needs more room.
    centralWidget()->adjustSize();
    QSize client = centralWidget()->sizeHint().expandedTo(centralWidget()->minimumSizeHint());
    int statusH = MainStatus->sizeHint().height();
    int w = std::max(kClientWidth, client.width());
    int h = std::max(kClientHeight, client.height() + statusH);
    int menuH = menuBar()->heightForWidth(w);
    if (menuH < 0) menuH = menuBar()->sizeHint().height();
    setFixedSize(w, h + menuH);
}

}  // namespace qsr

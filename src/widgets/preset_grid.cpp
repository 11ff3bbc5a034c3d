/*
 * Shows one preset submenu's 60 actions as a grid that paints each cell with the style's own
 * menu-item control and handles hover, keys and clicks itself. Item n sits in column n / 20, row n
 * % 20, so the list runs down the first column and continues at the top of the next. A single hot
 * index is the one item drawn selected and the one Enter acts on. It is set by mouse movement or
 * arrow keys and cleared when the pointer leaves. All cells share one size, recomputed whenever
 * painting, sizing or hit-testing needs it.
 */
#include "widgets/preset_grid.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace qsr {

namespace {

// Shows the items of one preset submenu as three columns of 20, drawn like
// ordinary menu items (tick, lock image, caption). Clicking an item triggers
// its action and closes the menus.
class PresetGrid : public QWidget {
public:
    // The grid keeps the given action pointers; each action's changed signal relays out and
    // repaints, since a new caption, icon, check or enabled state can alter the cell size or look.
    PresetGrid(const std::array<QAction*, kPresetCount>& items, QWidget* parent)
        : QWidget(parent), items_(items) {
        // Move events then arrive without a pressed button, so hover follows the pointer, and
        // strong focus lets the arrow keys reach keyPressEvent.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        for (QAction* a : items_) {
            QObject::connect(a, &QAction::changed, this, [this] {
                updateGeometry();
                update();
            });
        }
    }

    // With a cell of 150 x 22 the grid asks for 450 x 440; the minimum is the same, so a layout
    // never squeezes cells.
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
            // Column-major: item 25 lands in column 1, row 5, at x = one cell width, y = five cell
            // heights.
            opt.rect = QRect((n / kRows) * cell.width(), (n % kRows) * cell.height(), cell.width(),
                             cell.height());
            style()->drawControl(QStyle::CE_MenuItem, &opt, &p, this);
        }
        // Thin rules between the columns, as a column break shows them.
        p.setPen(palette().color(QPalette::Mid));
        // Only the two inner borders get a rule, each trimmed by a few pixels at top and bottom.
        for (int c = 1; c < kColumns; ++c) {
            int x = c * cell.width();
            p.drawLine(x, 2, x, height() - 3);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override { setHot(itemAt(e->position().toPoint())); }
    void leaveEvent(QEvent*) override { setHot(-1); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        int n = itemAt(e->position().toPoint());
        // A release outside every cell (itemAt gives -1) or with another button does nothing.
        if (n >= 0 && e->button() == Qt::LeftButton) activate(n);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // With no hot item, arrow keys start from item 0.
        int n = hot_ < 0 ? 0 : hot_;
        switch (e->key()) {
        case Qt::Key_Up: setHot(n > 0 ? n - 1 : n); return;
        // Down past a column's last row runs on to the next column's top (19 to 20); item 59 stays
        // where it is.
        case Qt::Key_Down: setHot(n < kPresetCount - 1 ? n + 1 : n); return;
        // Left and Right jump 20 items, keeping the row; in an edge column the item stays.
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
        // The icon column is the small-icon size plus 4 pixels.
        opt.maxIconWidth = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 4;
        opt.reservedShortcutWidth = 0;
        // Set for every cell so the style can reserve the tick column even on unchecked items,
        // keeping all captions aligned.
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
            // TextShowMnemonic measures an '&' marker as drawn rather than as a literal character.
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
        // Example: cell 150 x 22, point (320, 50) gives column 2, row 2, item 42; a point right of
        // or below the 3 x 20 grid gives -1.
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
            // Each QMenu ancestor is hidden, not only the nearest one, before the action runs.
            if (auto* m = qobject_cast<QMenu*>(w)) m->hide();
        }
        a->trigger();
    }

    const std::array<QAction*, kPresetCount> items_;
    // -1 means no item is hot.
    int hot_ = -1;
};

}  // namespace

// The grid is returned as a plain QWidget under the given parent.
QWidget* MakePresetGrid(const std::array<QAction*, kPresetCount>& items, QWidget* parent) {
    return new PresetGrid(items, parent);
}

}  // namespace qsr

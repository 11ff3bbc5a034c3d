/*
 * Builds the ruler the two delay pages share. For each of six rows it creates four hidden marker
 * labels, one per colour, and wires each one to a DragTracker whose press and move are passed on
 * as the row-tagged onPress and onDrag callbacks. The page calls Place to show one marker per row
 * at a pixel offset, and HideRowsFrom to hide the rows it does not use. paintEvent draws the rules
 * for the first rowsDrawn_ rows, and wheelEvent turns wheel notches over a marker into onWheel
 * steps for that marker's row.
 */
#include "ui/pages/delay_ruler.h"

#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include <algorithm>

#include "model/page_rules.h"
#include "ui/editing.h"
#include "widgets/screen_pixmap.h"
#include "widgets/wheel_steps.h"

namespace qsr {

namespace {
// Indexed by colour 0..3; kColourNames below uses the same order to build the markers' object
// names.
const QColor kColours[4] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 128, 0)};
const char* const kColourNames[4] = {"Red", "Yellow", "Blue", "Green"};
}  // namespace

QPixmap DelayRuler::MarkerPixmap(int colour) {
    QPixmap pm = ScreenPixmap(kMarkerSize, kMarkerSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // A colour outside 0..3 paints in the first table entry rather than reading past the array.
    p.setBrush(kColours[colour >= 0 && colour < 4 ? colour : 0]);
    // A pointer whose tip marks the delay's position on the rule.
    const QPolygon shape({QPoint(2, 2), QPoint(19, 2), QPoint(19, 12), QPoint(11, 20), QPoint(2, 12)});
    p.drawPolygon(shape);
    return pm;
}

DelayRuler::DelayRuler(QWidget* parent, const QString& suffix, const std::array<int, 6>& rowTops)
    : QWidget(parent), rowTops_(rowTops) {
    setObjectName(QStringLiteral("Ruler") + suffix);
    for (int row = 0; row < 6; ++row) {
        for (int c = 0; c < 4; ++c) {
            auto* m = new QLabel(this);
            // For example, suffix "S", colour 2 and row 0 give "ImgBlueS1".
            m->setObjectName(QStringLiteral("Img") + kColourNames[c] + suffix + QString::number(row + 1));
            m->setPixmap(MarkerPixmap(c));
            m->setFixedSize(kMarkerSize, kMarkerSize);
            // All four markers of a row carry the same row tag; wheelEvent reads it back to tell
            // which row the wheel acts on.
            m->setProperty("tag", row);
            m->setCursor(Qt::SizeHorCursor);
            // Each marker starts at x 0 on its own row's top and stays hidden until Place shows
            // it.
            m->move(0, rowTops_[static_cast<size_t>(row)]);
            m->hide();
            auto* drag = new DragTracker(m, this);
            // The lambdas capture the row and not the colour, so the page hears the row whichever
            // of its four markers is dragged.
            drag->onPress = [this, row] {
                if (onPress) onPress(row);
            };
            drag->onMove = [this, row](int x, int) {
                if (onDrag) onDrag(row, DragTracker::RulerPosition(x, kMarkerHalf));
            };
            markers_[static_cast<size_t>(row)][static_cast<size_t>(c)] = m;
        }
    }
    // Leaves room for a marker whose left edge sits at kRulerEnd, plus 2 spare pixels.
    setFixedWidth(kRulerEnd + kMarkerSize + 2);
}

void DelayRuler::HideRowsFrom(int firstRow) {
    // A negative firstRow is clamped to 0 and hides every row; a firstRow of 6 or more hides
    // nothing.
    for (int row = std::max(firstRow, 0); row < 6; ++row)
        for (QLabel* m : markers_[static_cast<size_t>(row)]) m->hide();
}

void DelayRuler::Place(int row, int colour, int left, int rowForTop) {
    // An out-of-range row or colour is ignored without any effect.
    if (row < 0 || row >= 6 || colour < 0 || colour >= 4) return;
    for (int c = 0; c < 4; ++c)
        if (c != colour) Marker(row, c)->hide();
    QLabel* m = Marker(row, colour);
    // The marker belongs to row but is drawn at rowForTop's top; Place(2, 1, 40, 0) puts row 2's
    // yellow marker at x 40 on row 0's line.
    m->move(left, RowTop(rowForTop));
    if (m->isHidden()) m->show();
}

void DelayRuler::SetRowsDrawn(int rows) {
    rowsDrawn_ = rows;
    update();
}

void DelayRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // One rule per row, from the marker tip at 0 to the tip at the end, with
    // a tick every tenth of the range.
    p.setPen(palette().color(QPalette::Dark));
    for (int row = 0; row < rowsDrawn_; ++row) {
        // The rule runs 2 pixels above the bottom of the marker box, where the pointer's tip lies.
        const int y = RowTop(row) + kMarkerSize - 2;
        p.drawLine(kMarkerHalf, y, kMarkerHalf + kRulerEnd, y);
        for (int t = 0; t <= 10; ++t) {
            // Integer division; t = 0 and t = 10 land on the two ends of the line, and t = 0, 5
            // and 10 get 4-pixel ticks while the rest get 2-pixel ticks.
            const int x = kMarkerHalf + (kRulerEnd * t) / 10;
            p.drawLine(x, y - (t % 5 == 0 ? 4 : 2), x, y);
        }
    }
}

void DelayRuler::wheelEvent(QWheelEvent* event) {
    // The markers leave the wheel to the ruler; it acts on the marker under
    // the pointer.
    QWidget* under = childAt(event->position().toPoint());
    // Over bare ruler there is no child or no tag, so the event goes to the default handler.
    const QVariant tag = under ? under->property("tag") : QVariant();
    if (!onWheel || !tag.isValid()) {
        QWidget::wheelEvent(event);
        return;
    }
    // wheelRest_ is handed to WheelNotches on every event. Steps are notches times the modifier's
    // step size.
    const int notches = WheelNotches(*event, wheelRest_);
    if (notches != 0) onWheel(tag.toInt(), notches * WheelStepSize(event->modifiers()));
    // Accepted even when no whole notch came through, so a partial turn does not reach the parent.
    event->accept();
}

// The caption is always 18 pixels high; bold works by changing a copy of the label's own font.
QLabel* DelayPageCaption(QWidget* parent, const QString& text, int x, int y, int w, bool bold) {
    auto* l = new QLabel(text, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->setGeometry(x, y, w, 18);
    return l;
}

}  // namespace qsr

/*
 * Paints a 16 x 16 padlock once, on the first call, and returns that same icon afterwards: a grey
 * shackle over a gold body.
 */
#include "widgets/padlock.h"
#include "widgets/screen_pixmap.h"

#include <QPainter>
#include <QPixmap>

namespace qsr {

QIcon PadlockIcon() {
    static const QIcon icon = [] {
        QPixmap pm = ScreenPixmap(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 60, 60), 1.6));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, so 180 * 16 is the upper half arc.
        p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 8));
        p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 8));
        p.setPen(QPen(QColor(120, 90, 0), 1));
        p.setBrush(QColor(230, 180, 30));
        p.drawRect(QRectF(2.5, 7.5, 11, 7.5));
        return QIcon(pm);
    }();
    return icon;
}

}  // namespace qsr

#pragma once
// Small pictures (markers, icons, connector lines) made for the screen's
// pixel density: painted in logical coordinates like any widget, they stay
// crisp when the window is shown larger (Options > Window Size), and are
// pixel for pixel the same at the design size.

#include <QGuiApplication>
#include <QPixmap>
#include <QSize>

namespace qsr {

inline QPixmap ScreenPixmap(int width, int height) {
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(width, height) * dpr);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

}  // namespace qsr

/*
 * A proxy over a fresh copy of the application's style that only narrows the horizontal tab
 * padding to 10 pixels.
 */
#include "widgets/compact_tab_style.h"

#include <QApplication>
#include <QStyleFactory>

namespace qsr {

CompactTabStyle::CompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

int CompactTabStyle::pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const {
    if (m == PM_TabBarTabHSpace) return 10;
    return QProxyStyle::pixelMetric(m, opt, w);
}

}  // namespace qsr

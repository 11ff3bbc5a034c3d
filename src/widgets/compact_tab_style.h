#pragma once
// The tab style of the main window's pages: the platform style with narrower
// tab padding, so that all ten tabs fit the fixed window width.

#include <QProxyStyle>

namespace qsr {

class CompactTabStyle : public QProxyStyle {
public:
    CompactTabStyle();
    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override;
};

}  // namespace qsr

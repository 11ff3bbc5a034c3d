#include "widgets/cached_panel_style.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace qsr {

CachedPanelStyle::CachedPanelStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name())),
      // Other styles may animate a panel (a hover fading in) under one and
      // the same state, which a kept picture would freeze.
      caching_(baseStyle()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) == 0) {}

namespace {

constexpr qsizetype kMaxPanels = 400;

// Whether a painter copies a cached panel pixel for pixel: it may only move
// it by whole device pixels and scale it by a whole factor (the pixel
// ratio), at full opacity, drawing over what is there. Gives the factor.
bool CopiesExactly(const QPainter* painter, int* scale) {
    if (!painter || painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = painter->deviceTransform();
    const qreal s = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != s || s < 1.0 || s > 8.0 || s != std::floor(s) ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    *scale = static_cast<int>(s);
    return true;
}

}  // namespace

size_t qHash(const CachedPanelStyle::Look& look, size_t seed) {
    return qHashMulti(seed, look.element, look.width, look.height, look.state, look.direction, look.palette, look.a,
                      look.b, look.c, look.scale);
}

template <typename Draw>
void CachedPanelStyle::drawCached(const Look& look, const QRect& rect, QPainter* painter, Draw draw) const {
    auto it = panels_.constFind(look);
    if (it == panels_.constEnd()) {
        if (panels_.size() >= kMaxPanels) panels_.clear();
        QPixmap panel(rect.size() * look.scale);
        panel.setDevicePixelRatio(look.scale);
        panel.fill(Qt::transparent);
        QPainter p(&panel);
        p.setRenderHints(painter->renderHints());
        p.setFont(painter->font());
        p.translate(-rect.topLeft());
        draw(&p);
        p.end();
        it = panels_.insert(look, panel);
        ++drawn_;
    }
    painter->drawPixmap(rect.topLeft(), *it);
}

void CachedPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    int scale = 1;
    if (!caching_ || (element != PE_PanelLineEdit && element != PE_IndicatorCheckBox) || !option || option->rect.isEmpty() ||
        !CopiesExactly(painter, &scale)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    int lineWidth = -1;
    int features = 0;
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
        lineWidth = frame->lineWidth;
        features = static_cast<int>(frame->features);
    }
    const Look look{static_cast<int>(element), option->rect.width(), option->rect.height(),
                    static_cast<uint>(option->state), static_cast<int>(option->direction), option->palette.cacheKey(),
                    lineWidth, features, 0, scale};
    drawCached(look, option->rect, painter,
               [&](QPainter* p) { QProxyStyle::drawPrimitive(element, option, p, widget); });
}

void CachedPanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    // Arrow buttons (the spin buttons beside the value boxes): no text, no
    // icon, so the look follows from the fields in the key alone.
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    int scale = 1;
    if (!caching_ || control != CC_ToolButton || !button || !button->text.isEmpty() || !button->icon.isNull() ||
        button->rect.isEmpty() || !(button->features & QStyleOptionToolButton::Arrow) ||
        !CopiesExactly(painter, &scale)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const Look look{-1 - static_cast<int>(control), button->rect.width(), button->rect.height(),
                    static_cast<uint>(button->state), static_cast<int>(button->direction), button->palette.cacheKey(),
                    static_cast<int>(button->subControls) * 65536 + static_cast<int>(button->activeSubControls),
                    static_cast<int>(button->features) * 256 + static_cast<int>(button->arrowType),
                    static_cast<int>(button->toolButtonStyle) * 65536 + button->iconSize.width() * 256 +
                        button->iconSize.height(),
                    scale};
    drawCached(look, button->rect, painter,
               [&](QPainter* p) { QProxyStyle::drawComplexControl(control, option, p, widget); });
}

}  // namespace qsr

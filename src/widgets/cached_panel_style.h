#pragma once
// The application's style with the panels every page repeats many times (the
// value boxes' frames, the check boxes' indicators, the arrow buttons beside
// the value boxes) drawn once per look and then copied: the platform style
// draws them with anti-aliased rounded rectangles and gradients, which was
// most of a page repaint (the Limiter page's twelve value boxes, 24 arrow
// buttons and six switches: about half of it).
//
// A panel is kept per element, size, state, direction, palette, the
// option's own fields and device pixel ratio (a few dozen small pictures;
// the list starts afresh when it reaches a few hundred, after palette
// changes). It is drawn directly, not kept, whenever the painter would not
// copy it pixel for pixel (a transformation other than whole-pixel moves and
// a whole-number scale, less than full opacity, another composition mode).
// Only Fusion's panels are kept (the style of the toolkit the editor runs in
// unless a desktop brings its own); other styles may animate a panel under
// one state, so with them everything is drawn as the style draws it.
// tests/qt/cached_panel_style_test.cpp compares both ways pixel for pixel.

#include <QHash>
#include <QPixmap>
#include <QProxyStyle>

namespace qsr {

class CachedPanelStyle : public QProxyStyle {
public:
    // Wraps `base` (the application's style when null); takes it over.
    explicit CachedPanelStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // Panels drawn into the cache so far (tests watch it).
    long drawnPanels() const { return drawn_; }

    // What a kept panel looks like: the element (or control), size, state,
    // direction, palette, the option's own fields and the pixel ratio.
    struct Look {
        int element, width, height;
        uint state;
        int direction;
        qint64 palette;
        int a, b, c;
        int scale;
        bool operator==(const Look&) const = default;
    };

private:
    // Copies the panel of this look, drawing it with `draw` first when it is
    // not kept yet.
    template <typename Draw>
    void drawCached(const Look& look, const QRect& rect, QPainter* painter, Draw draw) const;
    bool caching_;  // the base style is Fusion, whose panels do not animate
    mutable QHash<Look, QPixmap> panels_;
    mutable long drawn_ = 0;
};

size_t qHash(const CachedPanelStyle::Look& look, size_t seed = 0);

}  // namespace qsr

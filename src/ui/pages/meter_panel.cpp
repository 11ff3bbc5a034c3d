/*
 * Lays the panel out once in the constructor: it measures the scale labels in a 9-pixel font, then
 * places from left to right the input scale, the input meter, the gain meters and the gain scale,
 * and records the texts, tick lines and final size. paintEvent draws the frame, texts and ticks
 * into a pixmap at the device pixel ratio and copies it onto the widget. changeEvent (palette,
 * style, font) and resizeEvent drop the pixmap, so the next paint rebuilds it. The meters become
 * children and paint themselves.
 */
#include "ui/pages/meter_panel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

#include "widgets/vu_meter.h"

namespace qsr {

namespace {
constexpr int kMeterHeight = 180;
// Label k's centre line lies at top+30k, so the seven input labels 0..36 land at top, top+30 ..
// top+180, the last at the meter's bottom edge.
constexpr int kLabelStep = 30;
constexpr int kTick = 3;     // a tick mark's length, from its meter's edge
constexpr int kTickGap = 3;  // between a tick mark and its label
}  // namespace

MeterPanel::MeterPanel(VuMeter* input, std::vector<VuMeter*> gain, const QStringList& inputScale,
                       const QStringList& gainScale, QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    small_ = font();
    small_.setPixelSize(9);
    const QFontMetrics fm(small_);
    int leftWidth = 0;
    for (const QString& s : inputScale) leftWidth = std::max(leftWidth, fm.horizontalAdvance(s));
    int rightWidth = 0;
    for (const QString& s : gainScale) rightWidth = std::max(rightWidth, fm.horizontalAdvance(s));
    const int lh = fm.height();
    // Half a label's height plus 3 keeps the first label, centred on top, inside the frame; with
    // lh 11, top is 8 and its rect starts at y 3.
    const int top = lh / 2 + 3;

    // Labels `w` wide from x, a tick mark from tickX on each label's line.
    auto place = [&](const QStringList& labels, int x, int w, int tickX, Qt::Alignment align) {
        for (int k = 0; k < labels.size(); ++k) {
            const int y = top + k * kLabelStep;
            texts_.push_back({labels[k], QRect(x, y - lh / 2, w, lh), align | Qt::AlignVCenter});
            ticks_.emplace_back(tickX, y, tickX + kTick - 1, y);
        }
    };
    int x = 3;
    // The left labels are right-aligned in the widest label's width, and each tick runs from tickX
    // over kTick pixels, ending just before the input meter.
    place(inputScale, x, leftWidth, x + leftWidth + kTickGap, Qt::AlignRight);
    x += leftWidth + kTickGap + kTick;
    input->setParent(this);
    input->move(x, top);
    const int inputX = x;
    x += input->width() + 4;
    int y = top;
    // The 180 pixels are split among the gain meters: two meters stand at top and top+90; with
    // none, the loop does nothing.
    const int each = gain.empty() ? 0 : kMeterHeight / static_cast<int>(gain.size());
    for (VuMeter* m : gain) {
        m->setParent(this);
        m->move(x, y);
        y += each;
    }
    // With no gain meters an 8-pixel column is still reserved, so the right scale keeps its place.
    x += (gain.empty() ? 8 : gain.front()->width()) + 1;
    // The right scale mirrors the left: the tick starts right at the gain column, then comes the
    // gap, then the left-aligned labels.
    place(gainScale, x + kTick + kTickGap, rightWidth, x, Qt::AlignLeft);
    x += kTick + kTickGap + rightWidth + 3;

    // One caption under both meters.
    const QString caption = QStringLiteral("In  Gain");
    const int captionY = top + kMeterHeight + lh / 2 + 1;
    const int cw = fm.horizontalAdvance(caption) + 2;
    // The caption starts 3 pixels left of the input meter, never left of x 1.
    const int cx = std::max(1, inputX - 3);
    texts_.push_back({caption, QRect(cx, captionY, cw, lh), Qt::AlignLeft | Qt::AlignTop});
    // The width is whichever reaches further, the right scale or the caption.
    size_ = QSize(std::max(x, cx + cw + 2), captionY + lh + 2);
    resize(size_);
}

QStringList MeterPanel::texts() const {
    QStringList out;
    for (const Text& t : texts_) out << t.text;
    return out;
}

void MeterPanel::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // The cache is rebuilt when it is missing, when the widget size changed, or when the pixel
    // ratio changed, as when the window moves to a screen with another scale factor.
    if (cache_.isNull() || cache_.size() != size() * dpr || cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(palette().color(QPalette::Window));
        QPainter p(&cache_);
        QStyleOptionFrame opt;
        opt.initFrom(this);
        opt.frameShape = frameShape();
        opt.state |= QStyle::State_Sunken;
        opt.lineWidth = lineWidth();
        opt.midLineWidth = midLineWidth();
        style()->drawControl(QStyle::CE_ShapedFrame, &opt, &p, this);
        p.setFont(small_);
        p.setPen(palette().color(QPalette::WindowText));
        for (const Text& t : texts_) p.drawText(t.rect, static_cast<int>(t.align), t.text);
        for (const QLine& tick : ticks_) p.drawLine(tick);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

void MeterPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        cache_ = QPixmap();
    QFrame::changeEvent(event);
}

void MeterPanel::resizeEvent(QResizeEvent* event) {
    cache_ = QPixmap();
    QFrame::resizeEvent(event);
}

}  // namespace qsr

#include "widgets/vu_meter.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qsr {

namespace {

const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// Floor of a / b for b > 0, also for negative a.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// Pixel length of a percentage p of size pixels: floor(p / 100 * size),
// computed exactly.
int lengthOf(int p, int size) { return static_cast<int>(floorDiv(int64_t(p) * size, 100)); }

std::string rangeError(int64_t low, int64_t high) {
    return "Value must be between " + std::to_string(low) + " and " + std::to_string(high);
}

}  // namespace

// ---------------------------------------------------------------------------
// OffscreenBitmap
// ---------------------------------------------------------------------------
void OffscreenBitmap::MakeLike(const QImage& other) {
    image_ = QImage(other.size(), QImage::Format_RGB32);
    image_.setDevicePixelRatio(other.devicePixelRatio());
    image_.fill(QPalette().color(QPalette::WindowText));
}

// ---------------------------------------------------------------------------
// VuMeter: construction and properties
// ---------------------------------------------------------------------------
VuMeter::VuMeter(QWidget* parent) : QWidget(parent) {
    // The whole control is drawn on every paint: nothing behind it shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    backColor_ = palette().color(QPalette::Button);
    foreColor_[0] = kGreen;
    foreColor_[1] = kYellow;
    foreColor_[2] = kRed;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(designSize_);
}

void VuMeter::setDesignSize(const QSize& s) {
    designSize_ = s;
    resize(s);
    updateGeometry();
}

void VuMeter::SetShowText(bool v) {
    if (v == showText_) return;
    showText_ = v;
    requestRepaint();
}

void VuMeter::SetBorderStyle(BorderKind v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    requestRepaint();
}

void VuMeter::SetBackColor(const QColor& v) {
    if (v == backColor_) return;
    backColor_ = v;
    requestRepaint();
}

std::string VuMeter::TrySetMinValue(int v) {
    if (v == minValue_) return {};
    // The bounds are formatted in 64 bits so that extreme limits cannot
    // overflow the message.
    if (v > maxValue_) return rangeError(-2147483647, int64_t(maxValue_) - 1);
    minValue_ = v;
    if (progress_ < v) progress_ = v;
    requestRepaint();
    return {};
}

void VuMeter::SetMinValue(int v) {
    std::string error = TrySetMinValue(v);
    if (!error.empty()) throw std::out_of_range(error);
}

std::string VuMeter::TrySetMaxValue(int v) {
    if (v == 0) return {};  // a maximum of 0 cannot be set
    if (v < minValue_) return rangeError(int64_t(minValue_) + 1, 2147483647);
    maxValue_ = v;
    if (progress_ > v) progress_ = v;
    requestRepaint();
    return {};
}

void VuMeter::SetMaxValue(int v) {
    std::string error = TrySetMaxValue(v);
    if (!error.empty()) throw std::out_of_range(error);
}

int VuMeter::PercentDone() const {
    int64_t range = int64_t(maxValue_) - minValue_;
    if (range <= 0) return 0;
    // Exact in 64 bits, whatever the limits.
    return static_cast<int>(floorDiv(100 * (int64_t(progress_) - minValue_), range));
}

bool VuMeter::peakWaitingToFall() const {
    return showPeak_ && peakValue_ > PercentDone();
}

void VuMeter::SetProgress(int v) {
    v = std::clamp(v, minValue_, maxValue_);
    if (v != progress_) {
        const int before = PercentDone();
        progress_ = v;
        if (PercentDone() != before) {
            requestRepaint();
            return;
        }
    }
    // A held peak above the bar falls only by repaints: let every value
    // update count while it waits, so it does not stay up on a silent input.
    if (peakWaitingToFall()) requestRepaint();
}

void VuMeter::AddProgress(int d) {
    const int64_t sum = int64_t(progress_) + d;
    SetProgress(static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX)));
    requestRepaint();
}

void VuMeter::SetKind(BarKind v) {
    if (v == kind_) return;
    kind_ = v;
    requestRepaint();
}

void VuMeter::SetForeColor1(const QColor& v) {
    if (v == foreColor_[0]) return;
    foreColor_[0] = v;
    requestRepaint();
}

void VuMeter::SetForeColor2(const QColor& v) {
    if (v == foreColor_[1]) return;
    foreColor_[1] = v;
    requestRepaint();
}

void VuMeter::SetForeColor3(const QColor& v) {
    if (v == foreColor_[2]) return;
    foreColor_[2] = v;
    requestRepaint();
}

void VuMeter::SetStep1(int v) {
    if (step2_ != 0 && v >= step2_) return;
    step1_ = std::clamp(v, 0, 100);
    requestRepaint();
}

void VuMeter::SetStep2(int v) {
    // Compared after clamping as well, so that Step2 can never end up equal
    // to a Step1 of 100.
    if (v != 0 && (v <= step1_ || std::min(v, 100) <= step1_)) return;
    step2_ = std::clamp(v, 0, 100);
    requestRepaint();
}

void VuMeter::SetPeakTimer(int v) {
    peakTimer_ = std::clamp(v, 0, 10000);
    requestRepaint();
}

void VuMeter::SetInvDirection(bool v) {
    if (v == invDirection_) return;
    invDirection_ = v;
    requestRepaint();
}

void VuMeter::SetShowPeak(bool v) {
    if (v == showPeak_) return;
    showPeak_ = v;
    requestRepaint();
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------
void VuMeter::PaintBackground(QImage& image) { image.fill(Qt::black); }

QImage VuMeter::Paint(qreal devicePixelRatio) {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) return {};
    if (devicePixelRatio <= 0) devicePixelRatio = 1.0;

    QImage image(qRound(w * devicePixelRatio), qRound(h * devicePixelRatio),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    PaintBackground(image);

    Rect r{0, 0, w, h};
    if (borderStyle_ == bsSingle) r = Rect{1, 1, w - 1, h - 1};  // the black frame stays

    // The bar is drawn on the blackened image directly: copying a bar drawn
    // on a separate black bitmap onto it by exclusive or gives the same.
    if (kind_ == gkVerticalBar || kind_ == gkHorizontalBar) PaintAsBar(image, r);
    if (showText_) PaintAsText(image, r);
    return image;
}

void VuMeter::PaintAsBar(QImage& bitmap, const Rect& r) {
    const int W = r.right - r.left + 1;
    const int H = r.bottom - r.top + 1;
    QPainter painter(&bitmap);
    // Fills with exclusive right and bottom edges; empty rectangles draw nothing.
    auto fill = [&painter](Rect z, const QColor& c) {
        if (z.right > z.left && z.bottom > z.top)
            painter.fillRect(QRect(z.left, z.top, z.right - z.left, z.bottom - z.top), c);
    };
    fill(r, backColor_);

    int p = PercentDone();
    // Peak hold, counted in repaints.
    if (p > peakValue_ || peakCount_ == 0) {
        peakValue_ = p;
        peakCount_ = peakTimer_;
    } else {
        --peakCount_;
    }

    if (kind_ == gkVerticalBar) {
        auto barLength = [H](int percent) { return std::min(lengthOf(percent, H), H - 1); };
        auto zone = [&](int len) {
            return invDirection_ ? Rect{r.left, 1, W, len + 1} : Rect{r.left, H - len, W, H};
        };
        // Top zone first; each later fill covers the lower part of the earlier.
        int len = barLength(p);
        if (p > step2_ && step2_ != 0) {
            fill(zone(len), foreColor_[2]);
            p = step2_;
            len = barLength(step2_);
        }
        if (p > step1_ && step1_ != 0) {
            fill(zone(len), foreColor_[1]);
            p = step1_;
            len = barLength(step1_);
        }
        fill(zone(len), foreColor_[0]);
    } else {
        auto barLength = [W](int percent) { return std::min(lengthOf(percent, W), W); };
        auto zone = [&](int len) {
            if (invDirection_) return len >= 1 ? Rect{W - len + 1, r.top, r.right, H} : Rect{0, 0, 0, 0};
            return len > 0 ? Rect{r.left, r.top, len, H} : Rect{0, 0, 0, 0};
        };
        int len = barLength(p);
        if (p > step2_ && step2_ != 0) {
            fill(zone(len), foreColor_[2]);
            p = step2_;
            len = barLength(step2_);
        }
        if (p > step1_ && step1_ != 0) {
            fill(zone(len), foreColor_[1]);
            p = step1_;
            len = barLength(step1_);
        }
        fill(zone(len), foreColor_[0]);
    }

    if (!showPeak_) return;
    QColor colour = foreColor_[0];
    if (step2_ != 0 && peakValue_ > step2_)
        colour = foreColor_[2];
    else if (step1_ != 0 && peakValue_ > step1_)
        colour = foreColor_[1];
    // A two-pixel line whose second pixel lies on the given coordinate. It is
    // kept inside the bar area so that it never covers the frame.
    painter.setClipRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    if (kind_ == gkVerticalBar) {
        const int len = std::min(lengthOf(peakValue_, H), H - 1);
        const int y = invDirection_ ? len : H - len + 1;
        fill(Rect{r.left, y - 1, r.right, y + 1}, colour);
    } else {
        const int len = std::clamp(lengthOf(peakValue_, W), 0, W);
        const int x = invDirection_ ? W - len + 2 : len - 1;
        fill(Rect{x - 1, r.top, x + 1, r.bottom}, colour);
    }
}

void VuMeter::PaintAsText(QImage& image, const Rect& r) {
    const int W = r.right - r.left + 1;
    const int H = r.bottom - r.top + 1;
    OffscreenBitmap overlay;
    overlay.MakeLike(image);
    PaintBackground(overlay.image());

    const QString text = QString::number(PercentDone()) + QLatin1Char('%');
    // Without anti-aliasing, so that the inverted text has clean edges.
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(textFont);
    const int tw = metrics.horizontalAdvance(text);
    const int th = metrics.height();
    const int x = (W - tw) / 2;
    const int y = (H - th) / 2;
    {
        QPainter painter(&overlay.image());
        painter.setFont(textFont);
        painter.setPen(QColor(255, 255, 255));
        painter.setClipRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        painter.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    }
    // Exclusive or: the text shows in the inverse of the bar colours beneath.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(QPointF(0, 0), overlay.image());
}

void VuMeter::paintEvent(QPaintEvent*) {
    const QImage image = Paint(devicePixelRatioF());
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);  // one copy to the screen
}

// ---------------------------------------------------------------------------
// The meters of the main window
// ---------------------------------------------------------------------------
void ConfigureVuMeter(VuMeter& m, VuMeterRole role) {
    struct Setup {
        int height;
        int maxValue;
        QColor c1, c2, c3;
        int step1, step2;
        bool showPeak;
        bool invDirection;
    };
    Setup s{};
    switch (role) {
    case VuMeterRole::StripInput: s = {100, 7, kGreen, kYellow, kRed, 71, 86, true, false}; break;
    case VuMeterRole::StripOutput: s = {85, 6, kGreen, kYellow, kRed, 71, 86, true, false}; break;
    case VuMeterRole::DynVu1: s = {180, 35, kGreen, kYellow, kRed, 71, 86, false, false}; break;
    case VuMeterRole::DynVu2: s = {90, 17, kGreen, kGreen, kGreen, 60, 100, false, false}; break;
    case VuMeterRole::DynVu3: s = {90, 17, kGreen, kGreen, kGreen, 60, 100, false, true}; break;
    case VuMeterRole::LimVu1: s = {180, 35, kGreen, kYellow, kRed, 71, 86, false, false}; break;
    case VuMeterRole::LimVu2: s = {180, 35, kRed, kRed, kRed, 71, 86, false, true}; break;
    }
    m.SetKind(VuMeter::gkVerticalBar);
    m.setDesignSize(QSize(8, s.height));
    m.SetBackColor(m.palette().color(QPalette::Button));
    // Limits in an order that is valid from any previous range.
    if (m.MinValue() > s.maxValue) m.SetMinValue(0);
    m.SetMaxValue(s.maxValue);
    m.SetMinValue(0);
    m.SetForeColor1(s.c1);
    m.SetForeColor2(s.c2);
    m.SetForeColor3(s.c3);
    // Step2 is switched off first, so that neither step is refused for
    // crossing the other.
    m.SetStep2(0);
    m.SetStep1(s.step1);
    m.SetStep2(s.step2);
    m.SetShowPeak(s.showPeak);
    m.SetInvDirection(s.invDirection);
}

VuMeter* CreateVuMeter(VuMeterRole role, QWidget* parent) {
    auto* meter = new VuMeter(parent);
    ConfigureVuMeter(*meter, role);
    return meter;
}

}  // namespace qsr

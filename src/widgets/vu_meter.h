#pragma once
// VuMeter: the bar level meter used for the channel strip levels and for the
// dynamics and limiter meters.
//
// The bar fills in proportion to an integer value between a minimum and a
// maximum, in up to three colour zones, with an optional peak-hold line and an
// optional percentage text. Each repaint draws the whole control into an
// off-screen image (at the screen's device-pixel ratio) which then reaches the
// screen in one copy, so frequent value updates do not flicker.
//
// Geometry (position and size) belongs to the caller: the constructor gives
// the initial 15 x 100 size, the CreateVuMeter() factory gives each meter of
// the main window its own size and settings. The device link feeds values
// with SetProgress(); the meter only draws.
//
// Range errors of the limits: SetMinValue() and SetMaxValue() throw
// std::out_of_range with the text "Value must be between %d and %d" and leave
// every value unchanged; the caller shows the message. TrySetMinValue() and
// TrySetMaxValue() do the same without throwing and return that text (empty
// on success) - use them where an exception must not cross a Qt event handler.
//
// Peak hold is counted in repaints, not in seconds: the held peak may fall
// after PeakTimer() repaints without a new maximum. While a held peak stands
// above the bar, every SetProgress() repaints (even with an unchanged value),
// so a meter fed periodically lets its peak fall back also when the signal
// stays silent.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>

namespace qsr {

// An off-screen bitmap that can take the size of another one.
class OffscreenBitmap {
public:
    // Takes other's size (and pixel ratio) and fills the whole area with the
    // window-frame colour.
    void MakeLike(const QImage& other);
    QImage& image() { return image_; }

private:
    QImage image_;
};

class VuMeter : public QWidget {
    Q_OBJECT

public:
    enum BarKind { gkVerticalBar = 0, gkHorizontalBar = 1 };
    enum BorderKind { bsNone = 0, bsSingle = 1 };

    explicit VuMeter(QWidget* parent = nullptr);

    // --- properties (each setter repaints when something changed) ---------
    bool ShowText() const { return showText_; }
    void SetShowText(bool v);

    BorderKind BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(BorderKind v);  // single: 1-pixel black frame

    QColor BackColor() const { return backColor_; }  // colour of the empty part
    void SetBackColor(const QColor& v);

    int MinValue() const { return minValue_; }
    // Throws std::out_of_range when v > MaxValue() (nothing changes then).
    void SetMinValue(int v);
    std::string TrySetMinValue(int v);

    int MaxValue() const { return maxValue_; }
    // 0 is ignored. Throws std::out_of_range when v < MinValue().
    void SetMaxValue(int v);
    std::string TrySetMaxValue(int v);

    int Progress() const { return progress_; }
    void SetProgress(int v);  // clamped to MinValue()..MaxValue()
    void AddProgress(int d);  // SetProgress(Progress() + d), then always repaints

    BarKind Kind() const { return kind_; }
    void SetKind(BarKind v);

    QColor ForeColor1() const { return foreColor_[0]; }  // zone 1: up to Step1
    QColor ForeColor2() const { return foreColor_[1]; }  // zone 2: above Step1 up to Step2
    QColor ForeColor3() const { return foreColor_[2]; }  // zone 3: above Step2
    void SetForeColor1(const QColor& v);
    void SetForeColor2(const QColor& v);
    void SetForeColor3(const QColor& v);

    // Zone limits in percent 0..100; 0 switches a limit off. Step1 < Step2
    // holds whenever both are non-zero: a value that would break this is
    // ignored.
    int Step1() const { return step1_; }
    int Step2() const { return step2_; }
    void SetStep1(int v);
    void SetStep2(int v);

    int PeakTimer() const { return peakTimer_; }  // repaints a peak is held
    void SetPeakTimer(int v);                     // clamped to 0..10000

    // Vertical: the bar grows downwards from the top; horizontal: leftwards
    // from the right.
    bool InvDirection() const { return invDirection_; }
    void SetInvDirection(bool v);

    bool ShowPeak() const { return showPeak_; }
    void SetShowPeak(bool v);

    // floor(100 * (Progress - MinValue) / (MaxValue - MinValue)); 0 for an
    // empty range.
    int PercentDone() const;

    // Peak-hold state (percent of the held peak, repaints left before it may
    // fall); changed by painting only.
    int PeakValue() const { return peakValue_; }
    int PeakCount() const { return peakCount_; }

    // One repaint into an off-screen image of the control's size at the given
    // device-pixel ratio; advances the peak hold exactly as a screen repaint
    // does. paintEvent() shows this image.
    QImage Paint(qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override { return designSize_; }
    // The size the factory (or the constructor) gave; sizeHint() returns it.
    void setDesignSize(const QSize& s);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Rectangle with exclusive right and bottom edges.
    struct Rect {
        int left, top, right, bottom;
    };
    static void PaintBackground(QImage& image);
    void PaintAsBar(QImage& bitmap, const Rect& r);
    void PaintAsText(QImage& image, const Rect& r);
    void requestRepaint() { update(); }
    bool peakWaitingToFall() const;

    bool showText_ = false;
    BorderKind borderStyle_ = bsSingle;
    QColor backColor_;
    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    BarKind kind_ = gkVerticalBar;
    QColor foreColor_[3];
    int step1_ = 60;
    int step2_ = 90;
    int peakTimer_ = 10;
    bool invDirection_ = false;
    bool showPeak_ = true;
    int peakValue_ = 0;
    int peakCount_ = 0;
    QSize designSize_{15, 100};
};

// The meters of the main window, each configured as the editor uses it.
enum class VuMeterRole {
    StripInput,   // MeterA..MeterC: 8 x 100, max 7, green/yellow/red 71/86, peak
    StripOutput,  // Meter1..Meter6: 8 x 85, max 6, green/yellow/red 71/86, peak
    DynVu1,       // dynamics input level: 8 x 180, max 35, green/yellow/red 71/86
    DynVu2,       // dynamics gain below centre: 8 x 90, max 17, all green, 60/100
    DynVu3,       // dynamics gain above centre: as DynVu2, growing downwards
    LimVu1,       // limiter input level: 8 x 180, max 35, green/yellow/red 71/86
    LimVu2,       // limiter gain reduction: 8 x 180, max 35, all red, downwards
};

// Applies a role's size and settings to a meter (vertical, 8 pixels wide,
// back colour button face; only the dynamics/limiter roles hide the peak).
void ConfigureVuMeter(VuMeter& meter, VuMeterRole role);
// Creates a meter configured for the role; the caller places it.
VuMeter* CreateVuMeter(VuMeterRole role, QWidget* parent = nullptr);

}  // namespace qsr

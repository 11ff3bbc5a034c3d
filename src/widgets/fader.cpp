#include "widgets/fader.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace qsr {

FaderSlider::FaderSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setInvertedAppearance(true);
    setInvertedControls(true);
}

void FaderSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
    // Mirror the position and the direction together: the knob stays where
    // it is, and the style fills the groove from the knob down to the bottom
    // end, which is what the value has grown from.
    opt.upsideDown = !opt.upsideDown;
    opt.sliderPosition = maximum() + minimum() - opt.sliderPosition;
    opt.sliderValue = maximum() + minimum() - opt.sliderValue;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}

}  // namespace qsr

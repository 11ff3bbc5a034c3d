#pragma once
// The mouse wheel on value boxes, graph handles and delay markers: one step
// per notch, ten steps with Ctrl or Shift held (the faders' page step, which
// their wheel also takes with those keys).

#include <QWheelEvent>

namespace qsr {

constexpr int kWheelCoarseSteps = 10;

// Steps per notch for the modifier keys held.
inline int WheelStepSize(Qt::KeyboardModifiers modifiers) {
    return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) ? kWheelCoarseSteps : 1;
}

// Whole notches of a wheel event (+ away from the user, - towards), one per
// 120 eighths of a degree; `rest` keeps what a fine wheel or a touchpad has
// not yet made a notch. A sideways turn (Alt turns the wheel sideways) counts
// like an upright one.
inline int WheelNotches(const QWheelEvent& event, int& rest) {
    const QPoint d = event.angleDelta();
    rest += d.y() != 0 ? d.y() : d.x();
    const int notches = rest / 120;
    rest -= notches * 120;
    return notches;
}

}  // namespace qsr

#pragma once
// The channel faders: vertical sliders whose top end is the highest value.
//
// The position counts from the top (position = 300 - step value), so the
// slider's own idea of "filled" would colour the groove above the knob and
// shrink as the gain rises. The fader paints itself with the fill below the
// knob instead: the filled part grows with the value. Dragging, keys and the
// wheel are the slider's own and are not touched.

#include <QSlider>

namespace qsr {

class FaderSlider : public QSlider {
    Q_OBJECT
public:
    explicit FaderSlider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qsr

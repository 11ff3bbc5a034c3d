#pragma once
// The lowered panel beside the Dyn 2 and Limiter graphs: an input-level
// meter with its scale at the left, the gain meter (or the pair of gain
// meters around a centre line) with its scale at the right, and the caption
// "In  Gain" below. The meters are 180 pixels high; the scale labels stand
// 30 pixels apart from the top, the first at the top edge.

#include <QFrame>
#include <QStringList>

#include <vector>

namespace qsr {

class TVuMeter;

class MeterPanel : public QFrame {
    Q_OBJECT

public:
    // input: the input meter; gain: one meter of 180 pixels, or two of 90
    // stacked (upper, lower). The panel takes them as children and places them.
    MeterPanel(TVuMeter* input, std::vector<TVuMeter*> gain, const QStringList& inputScale,
               const QStringList& gainScale, QWidget* parent = nullptr);

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

private:
    QSize size_;
};

}  // namespace qsr

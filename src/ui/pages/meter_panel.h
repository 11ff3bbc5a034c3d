#pragma once
// The lowered panel beside the Dyn 2 and Limiter graphs: an input-level
// meter with its scale at the left, the gain meter (or the pair of gain
// meters around a centre line) with its scale at the right, and the caption
// "In  Gain" below. The meters are 180 pixels high; the scale labels stand
// 30 pixels apart from the top, the first at the top edge, each with a short
// tick mark towards its meter (drawn, not a dash that reads as a minus sign).
//
// The panel's frame and texts never change: they are drawn once into a
// cached image and copied on every repaint; the meters draw themselves.

#include <QFrame>
#include <QLine>
#include <QPixmap>
#include <QStringList>

#include <vector>

namespace qsr {

class VuMeter;

// The input meter's scale, dB below full level from the top.
inline QStringList InputLevelScale() { return {"0", "6", "12", "18", "24", "30", "36"}; }

class MeterPanel : public QFrame {
    Q_OBJECT

public:
    // input: the input meter; gain: one meter of 180 pixels, or two of 90
    // stacked (upper, lower). The panel takes them as children and places them.
    MeterPanel(VuMeter* input, std::vector<VuMeter*> gain, const QStringList& inputScale,
               const QStringList& gainScale, QWidget* parent = nullptr);

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

    // The texts the panel shows, in drawing order (scales, then the caption).
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Text {
        QString text;
        QRect rect;
        Qt::Alignment align;
    };
    std::vector<Text> texts_;
    std::vector<QLine> ticks_;
    QFont small_;
    QSize size_;
    QPixmap cache_;
};

}  // namespace qsr

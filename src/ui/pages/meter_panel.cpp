#include "ui/pages/meter_panel.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "widgets/vumeter.h"

namespace qsr {

namespace {
constexpr int kMeterHeight = 180;
constexpr int kLabelStep = 30;
}  // namespace

MeterPanel::MeterPanel(TVuMeter* input, std::vector<TVuMeter*> gain, const QStringList& inputScale,
                       const QStringList& gainScale, QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    QFont small = font();
    small.setPixelSize(9);
    const QFontMetrics fm(small);
    int leftWidth = 0;
    for (const QString& s : inputScale) leftWidth = std::max(leftWidth, fm.horizontalAdvance(s));
    int rightWidth = 0;
    for (const QString& s : gainScale) rightWidth = std::max(rightWidth, fm.horizontalAdvance(s));
    const int lh = fm.height();
    const int top = lh / 2 + 3;

    auto place = [&](const QStringList& texts, int x, int w, Qt::Alignment align) {
        for (int k = 0; k < texts.size(); ++k) {
            auto* l = new QLabel(texts[k], this);
            l->setFont(small);
            l->setAlignment(align | Qt::AlignVCenter);
            l->setGeometry(x, top + k * kLabelStep - lh / 2, w, lh);
        }
    };
    int x = 3;
    place(inputScale, x, leftWidth, Qt::AlignRight);
    x += leftWidth + 1;
    input->setParent(this);
    input->move(x, top);
    const int inputX = x;
    x += input->width() + 4;
    int y = top;
    const int each = gain.empty() ? 0 : kMeterHeight / static_cast<int>(gain.size());
    for (TVuMeter* m : gain) {
        m->setParent(this);
        m->move(x, y);
        y += each;
    }
    x += (gain.empty() ? 8 : gain.front()->width()) + 1;
    place(gainScale, x, rightWidth, Qt::AlignLeft);
    x += rightWidth + 3;

    // One caption under both meters.
    const QString captionText = QStringLiteral("In  Gain");
    auto* caption = new QLabel(captionText, this);
    caption->setObjectName(QStringLiteral("MeterCaption"));
    caption->setFont(small);
    const int captionY = top + kMeterHeight + lh / 2 + 1;
    const int cw = fm.horizontalAdvance(captionText) + 2;
    const int cx = std::max(1, inputX - 3);
    caption->setGeometry(cx, captionY, cw, lh);
    size_ = QSize(std::max(x, cx + cw + 2), captionY + lh + 2);
    resize(size_);
}

}  // namespace qsr

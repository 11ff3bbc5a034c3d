#include "ui/text_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>

namespace qsr {

namespace {
// Window icon, close box and frame of a title bar.
constexpr int kTitleBarExtras = 96;
}  // namespace

int CaptionWidth(const QString& caption) {
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarExtras;
}

void FitMessageBoxToCaption(QMessageBox& box) {
    // A message box lays itself out anew when shown and ignores a minimum
    // width; a spacer across its grid holds the width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const int width = CaptionWidth(box.windowTitle());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int LabelWidthFor(const QLabel* label, std::initializer_list<QString> texts) {
    const QFontMetrics fm = label->fontMetrics();
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
    const QMargins m = label->contentsMargins();
    return widest + 2 * label->frameWidth() + m.left() + m.right() + 2 * label->margin() + 6;
}

}  // namespace qsr

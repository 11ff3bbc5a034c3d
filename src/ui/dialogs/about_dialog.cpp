/*
 * Builds the About dialog and the program picture. ProgramPicture paints a rack-front icon into a
 * pixmap of any size, placing every shape as a fraction of that size. AboutDialog lays out the
 * picture, the product name, the version, a communication-log line and the OK button, then fixes
 * its own size. The version and the log line are written in the constructor and again in
 * showEvent. A logPath set after construction therefore appears the next time the box is shown.
 */
#include "ui/dialogs/about_dialog.h"

#include "version.h"
#include "widgets/screen_pixmap.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qsr {

namespace {

// Fixed dialogs carry only a title and a close box.
void MakeFixedDialog(QDialog* d, const QString& caption) {
    d->setWindowTitle(caption);
    // The dialog takes the parent's font so it matches the main window; without a parent it keeps
    // the default font.
    if (d->parentWidget()) d->setFont(d->parentWidget()->font());
    // Setting these flags replaces all previous ones, so only the title and the close box remain.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
    d->setSizeGripEnabled(false);
}

// Fixes the dialog at the given client size, or larger when the platform font
// needs more room than the design size.
void FixSize(QDialog* d, int w, int h) {
    // adjustSize runs first so that sizeHint reflects the laid-out contents.
    d->adjustSize();
    QSize hint = d->sizeHint().expandedTo(d->minimumSizeHint());
    // Each side takes the larger of the design size and the hint. Example: a design of 330x190
    // with a hint of 360x180 gives 360x190.
    d->setFixedSize(std::max(w, hint.width()), std::max(h, hint.height()));
}

}  // namespace

QPixmap ProgramPicture(int size) {
    QPixmap pm = ScreenPixmap(size, size);
    // The pixmap is made transparent first, so everything outside the rounded body stays
    // see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A rack unit front with six level bars.
    QRectF body(s * 0.04, s * 0.22, s * 0.92, s * 0.56);
    // The pen is at least one pixel wide; s/48 exceeds that only above 48 pixels.
    p.setPen(QPen(QColor(30, 30, 30), std::max(1.0, s / 48)));
    p.setBrush(QColor(70, 74, 82));
    p.drawRoundedRect(body, s * 0.06, s * 0.06);
    const QColor colours[] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 90, 255),
                              QColor(0, 160, 0), QColor(0, 200, 0), QColor(255, 170, 0)};
    const double heights[] = {0.6, 0.85, 0.45, 0.7, 0.95, 0.55};
    for (int i = 0; i < 6; ++i) {
        // Example at size 64: the body's left edge is at 2.56, and bars start 6.4 further in, step
        // 8.32 apart and are 5.12 wide each.
        qreal x = body.left() + s * 0.1 + i * s * 0.13;
        qreal full = body.height() * 0.7;
        qreal h = full * heights[i];
        QRectF bar(x, body.bottom() - body.height() * 0.15 - h, s * 0.08, h);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRect(bar);
    }
    return pm;
}

// ---------------------------------------------------------------------------

QString AboutDialog::versionText() {
    // Built from VersionMajor() and VersionMinor() each time it is called.
    return QStringLiteral("Version ") + QString::number(VersionMajor()) + QStringLiteral(".") +
           QString::number(VersionMinor());
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    MakeFixedDialog(this, QStringLiteral("About"));
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(ProgramPicture(64));
    ProgramIcon->setFixedSize(68, 68);
    ProductName = new QLabel(QStringLiteral("QSR4800 Remote"), this);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    ProductName->setFont(big);
    Version = new QLabel(versionText(), this);
    Version->setObjectName("Version");
    LogPlace = new QLabel(this);
    LogPlace->setObjectName("LogPlace");
    LogPlace->setWordWrap(true);
    LogPlace->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = LogPlace->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    LogPlace->setFont(small);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(ProgramIcon, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addLayout(texts, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 14, 14, 10);
    v->addLayout(row);
    v->addSpacing(8);
    v->addWidget(LogPlace);
    v->addSpacing(8);
    v->addWidget(OKButton, 0, Qt::AlignHCenter);
    // The width is fixed before ShowLogPlace runs, because the elision measures against
    // LogPlace->width().
    LogPlace->setFixedWidth(300);
    // logPath is still empty at this point, so the line reads "not written" until a path is set
    // and the box is shown.
    ShowLogPlace();
    FixSize(this, 330, 190);
}

void AboutDialog::ShowLogPlace() {
    if (logPath.isEmpty()) {
        LogPlace->setText(QStringLiteral("Communication log: not written"));
        LogPlace->setToolTip(QString());
        return;
    }
    // A path too long for the box loses its middle; the hint has all of it.
    const QString shown = LogPlace->fontMetrics().elidedText(logPath, Qt::ElideMiddle, LogPlace->width());
    LogPlace->setText(QStringLiteral("Communication log:\n") + shown);
    LogPlace->setToolTip(logPath);
}

void AboutDialog::showEvent(QShowEvent* e) {
    // Both texts are rebuilt on every showing, so a changed version or logPath always appears.
    Version->setText(versionText());
    ShowLogPlace();
    QDialog::showEvent(e);
}

}  // namespace qsr

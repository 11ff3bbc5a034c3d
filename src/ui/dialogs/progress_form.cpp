#include "ui/dialogs/progress_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "sync/transfer.h"
#include "ui/text_fit.h"

namespace qsr {

namespace {
bool hourglass = false;
}

void SetHourglass(bool on) {
    if (on == hourglass) return;
    hourglass = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool HourglassShown() { return hourglass; }

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgressForm");
    setWindowTitle(QString());
    // No border icons, stays above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    if (parent) setFont(parent->font());
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Label1 = new QLabel(QStringLiteral("0%"), this);
    Label1->setObjectName("Label1");
    Label1->setMinimumWidth(Label1->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName("CancelBtn");
    Label2 = new QLabel(QStringLiteral("Please wait.."), this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(ProgressBar1, 1);
    top->addWidget(Label1);
    // The button and the waiting text share one place.
    auto* bottom = new QGridLayout;
    bottom->addWidget(CancelBtn, 0, 0, Qt::AlignCenter);
    bottom->addWidget(Label2, 0, 0, Qt::AlignCenter);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 6);
    v->addLayout(top);
    v->addLayout(bottom);
    connect(CancelBtn, &QPushButton::clicked, this, &TProgressForm::CancelBtnClick);
    Label2->hide();
    // The size holds every part, whichever of them a use shows.
    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    baseWidth_ = std::max(194, hint.width());
    setFixedSize(baseWidth_, std::max(65, hint.height()));
}

void TProgressForm::ArrangeParts() {
    CancelBtn->setVisible(cancelOffered_);
    Label1->setVisible(barShown_);
    ProgressBar1->setVisible(barShown_);
    // "Please wait.." stands where the button would be.
    Label2->setVisible(!cancelOffered_);
}

void TProgressForm::showEvent(QShowEvent* e) {
    ArrangeParts();
    SetHourglass(false);
    QDialog::showEvent(e);
}

void TProgressForm::Show(const QString& caption, bool cancelOffered, bool barShown) {
    cancelOffered_ = cancelOffered;
    barShown_ = barShown;
    setWindowTitle(caption);
    // Wide enough for the whole caption ("Synchronizing Internal Presets").
    setFixedWidth(std::max(baseWidth_, CaptionWidth(caption)));
    ArrangeParts();
    if (!isVisible()) show();
    // Above the connection dialog also where no window manager keeps it there.
    raise();
}

void TProgressForm::ShowTransfer(const QString& caption, bool cancelOffered) { Show(caption, cancelOffered, true); }

void TProgressForm::ShowSearch(const QString& caption) { Show(caption, false, false); }

void TProgressForm::SetProgress(int count, int block, int percent) {
    if (count < 1) count = 1;
    ProgressBar1->setMaximum(count);
    ProgressBar1->setValue(std::clamp(block + 1, 0, count));
    Label1->setText(QString::number(percent) + QStringLiteral("%"));
}

void TProgressForm::SetProgress(int count, int block) {
    SetProgress(count, block, ProgressPercent(count < 1 ? 1 : count, block));
}

void TProgressForm::CancelBtnClick() {
    if (!cancelOffered_ || !isVisible()) return;
    hide();
    if (onCancel) onCancel();
    emit cancelRequested();
}

void TProgressForm::closeEvent(QCloseEvent* e) {
    if (!e->spontaneous()) {
        QDialog::closeEvent(e);
        return;
    }
    // Closed by the user: the same as Cancel, or nothing when it cannot be cancelled.
    e->ignore();
    CancelBtnClick();
}

void TProgressForm::keyPressEvent(QKeyEvent* e) {
    // Escape would only hide the dialog and leave the transfer running.
    if (e->key() == Qt::Key_Escape) {
        CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace qsr

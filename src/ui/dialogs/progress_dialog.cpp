/*
 * Shows transfer or search progress in a fixed-size, stay-on-top dialog and keeps an
 * application-wide wait cursor. Show records whether Cancel is offered and whether the bar is
 * shown. ArrangeParts applies those choices on each Show and each showEvent, and showing the
 * dialog also drops the wait cursor. Every way of cancelling (the button, the close box, Escape)
 * goes through onCancelClicked, which hides the dialog, runs onCancel and emits cancelRequested.
 */
#include "ui/dialogs/progress_dialog.h"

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

namespace qsr {

namespace {
// Mirrors whether an override cursor is pushed, so QApplication's cursor stack never holds more
// than one entry from here.
bool hourglass = false;
}

void SetHourglass(bool on) {
    // Skipping calls that repeat the current value keeps setOverrideCursor and
    // restoreOverrideCursor paired one to one.
    if (on == hourglass) return;
    hourglass = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool HourglassShown() { return hourglass; }

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgressForm");
    setWindowTitle(QString());
    // No border icons, stays above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    if (parent) setFont(parent->font());
    progressBar = new QProgressBar(this);
    progressBar->setObjectName("ProgressBar1");
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    percentLabel = new QLabel(QStringLiteral("0%"), this);
    percentLabel->setObjectName("Label1");
    // Wide enough for "100%", so the bar does not shift as the percentage grows.
    percentLabel->setMinimumWidth(percentLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName("CancelBtn");
    waitLabel = new QLabel(QStringLiteral("Please wait.."), this);
    waitLabel->setObjectName("Label2");
    waitLabel->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(progressBar, 1);
    top->addWidget(percentLabel);
    // The button and the waiting text share one place.
    auto* bottom = new QGridLayout;
    bottom->addWidget(cancelButton, 0, 0, Qt::AlignCenter);
    bottom->addWidget(waitLabel, 0, 0, Qt::AlignCenter);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 6);
    v->addLayout(top);
    v->addLayout(bottom);
    connect(cancelButton, &QPushButton::clicked, this, &ProgressDialog::onCancelClicked);
    // Hidden to match the default of offering Cancel.
    waitLabel->hide();
    // The size holds every part, whichever of them a use shows.
    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(194, hint.width()), std::max(65, hint.height()));
}

void ProgressDialog::ArrangeParts() {
    cancelButton->setVisible(cancelOffered_);
    percentLabel->setVisible(barShown_);
    progressBar->setVisible(barShown_);
    // "Please wait.." stands where the button would be.
    waitLabel->setVisible(!cancelOffered_);
}

void ProgressDialog::showEvent(QShowEvent* e) {
    ArrangeParts();
    SetHourglass(false);
    QDialog::showEvent(e);
}

void ProgressDialog::Show(const QString& caption, bool cancelOffered, bool barShown) {
    cancelOffered_ = cancelOffered;
    barShown_ = barShown;
    setWindowTitle(caption);
    ArrangeParts();
    if (!isVisible()) show();
    // Above the connection dialog also where no window manager keeps it there.
    raise();
}

void ProgressDialog::ShowTransfer(const QString& caption, bool cancelOffered) { Show(caption, cancelOffered, true); }

void ProgressDialog::ShowSearch(const QString& caption) { Show(caption, false, false); }

void ProgressDialog::SetProgress(int count, int block, int percent) {
    if (count < 1) count = 1;
    progressBar->setMaximum(count);
    // With count 10 and block 3 the bar shows 4 of 10. Block 12 clamps to 10, and block -5 clamps
    // to 0. A count of 0 becomes a maximum of 1.
    progressBar->setValue(std::clamp(block + 1, 0, count));
    percentLabel->setText(QString::number(percent) + QStringLiteral("%"));
}

void ProgressDialog::SetProgress(int count, int block) {
    // The percentage gets the same floor of 1 on the count as the bar.
    SetProgress(count, block, ProgressPercent(count < 1 ? 1 : count, block));
}

void ProgressDialog::onCancelClicked() {
    // Once the dialog is hidden, a second close or Escape does nothing, so onCancel runs once per
    // showing.
    if (!cancelOffered_ || !isVisible()) return;
    hide();
    if (onCancel) onCancel();
    emit cancelRequested();
}

void ProgressDialog::closeEvent(QCloseEvent* e) {
    // A close() called from code is not spontaneous and closes the dialog normally.
    if (!e->spontaneous()) {
        QDialog::closeEvent(e);
        return;
    }
    // Closed by the user: the same as Cancel, or nothing when it cannot be cancelled.
    e->ignore();
    onCancelClicked();
}

void ProgressDialog::keyPressEvent(QKeyEvent* e) {
    // Escape would only hide the dialog and leave the transfer running.
    if (e->key() == Qt::Key_Escape) {
        onCancelClicked();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace qsr

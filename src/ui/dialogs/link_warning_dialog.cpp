/*
 * Base of the stereo-link warnings: the constructor creates the lost-line labels, the hidden list
 * and OK and Cancel but lays nothing out. A subclass builds its own top layout and must pass it to
 * Arrange, which stacks it above the lost line and the buttons and fixes the size. Open either
 * shows the window or, when it is already visible, calls onShowing directly; showEvent calls
 * onShowing too, so every showing refills it. Cancel ends with Rejected and then calls onCancel,
 * while the close box and Escape go through reject and call onClosed.
 */
#include "ui/dialogs/link_warning_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qsr {

LinkWarningDialog::LinkWarningDialog(QWidget* parent, const char* objectName, const QString& title, const QString& before,
                                 const QString& after, std::span<const std::string_view> lostTexts, int gap)
    : QDialog(parent), gap_(gap) {
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    // Taking the parent's font before the children exist means Arrange measures the fixed size
    // with the main window's text size.
    if (parent) setFont(parent->font());
    // Listing only the title and close hints under CustomizeWindowHint leaves out the minimise and
    // maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    lostBeforeLabel = new QLabel(before, this);
    lostBeforeLabel->setObjectName("Label2");
    lostNamesLabel = new QLabel(this);
    lostNamesLabel->setObjectName("stLost");
    QFont bold = lostNamesLabel->font();
    bold.setBold(true);
    lostNamesLabel->setFont(bold);
    lostAfterLabel = new QLabel(after, this);
    lostAfterLabel->setObjectName("Label3");
    lostNamesList = new QComboBox(this);
    lostNamesList->setObjectName("cbLost");
    // The explicit length is passed because a string_view need not end in a null character.
    for (std::string_view t : lostTexts) lostNamesList->addItem(QString::fromLatin1(t.data(), static_cast<int>(t.size())));
    lostNamesList->hide();
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName("btOk");
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName("btCancel");
    // Cancel goes through onCancelClicked, not reject, so it triggers onCancel and not onClosed.
    connect(cancelButton, &QPushButton::clicked, this, &LinkWarningDialog::onCancelClicked);
}

void LinkWarningDialog::Arrange(QLayout* top) {
    auto* lost = new QHBoxLayout;
    lost->setSpacing(0);
    lost->addStretch(1);
    lost->addWidget(lostBeforeLabel);
    lost->addWidget(lostNamesLabel);
    // A gap of zero or less adds no spacing at all.
    if (gap_ > 0) lost->addSpacing(gap_);
    lost->addWidget(lostAfterLabel);
    lost->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 10);
    v->addLayout(top);
    v->addSpacing(8);
    v->addLayout(lost);
    v->addStretch(1);
    v->addLayout(buttons);

    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // The size is at least 280 by 120: a hint of 250 by 140 gives a fixed 280 by 140.
    setFixedSize(std::max(280, hint.width()), std::max(120, hint.height()));
}

void LinkWarningDialog::Open() {
    if (isVisible()) {
        // A visible window gets no new showEvent, so the refill is called directly here.
        onShowing();
    } else {
        // Centred on the main window.
        if (QWidget* p = parentWidget()) move(p->geometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

void LinkWarningDialog::showEvent(QShowEvent* event) {
    onShowing();
    QDialog::showEvent(event);
}

void LinkWarningDialog::onCancelClicked() {
    // done() does not pass through reject(), so onClosed is not called on this path.
    done(Rejected);
    if (onCancel) onCancel();
}

void LinkWarningDialog::reject() {
    QDialog::reject();
    if (onClosed) onClosed();
}

}  // namespace qsr

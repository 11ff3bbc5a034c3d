/*
 * Modeless warning shown before the output stereo link is switched on, naming the outputs whose
 * settings would be lost. A hidden combo box holds the kOutLinkLostTexts entries. FormShow picks
 * the entry for the current configuration and copies its text into the bold stLost label. FormShow
 * runs on every show through showEvent, and from Open when the window is already visible. OK and
 * Cancel each end the dialog and then run their own callback.
 */
#include "ui/dialogs/out_st_link_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "model/page_rules.h"

namespace qsr {

TOutStLinkForm::TOutStLinkForm(QWidget* parent) : QDialog(parent) {
    setObjectName("OutStLinkForm");
    setWindowTitle(QStringLiteral("Out Stereo Link Warning"));
    if (parent) setFont(parent->font());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Activate Stereo Link ?"), this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = new QLabel(QStringLiteral("All Settings of Output "), this);
    Label2->setObjectName("Label2");
    stLost = new QLabel(this);
    stLost->setObjectName("stLost");
    stLost->setFont(bold);
    Label3 = new QLabel(QStringLiteral("Will Get Lost !"), this);
    Label3->setObjectName("Label3");
    cbLost = new QComboBox(this);
    cbLost->setObjectName("cbLost");
    // cbLost sits in no layout; it serves only as the indexed list of texts that FormShow reads.
    for (std::string_view t : kOutLinkLostTexts) cbLost->addItem(QString::fromLatin1(t.data(), static_cast<int>(t.size())));
    cbLost->hide();
    btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName("btCancel");

    auto* lost = new QHBoxLayout;
    lost->setSpacing(0);
    lost->addStretch(1);
    lost->addWidget(Label2);
    lost->addWidget(stLost);
    lost->addSpacing(4);
    lost->addWidget(Label3);
    lost->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    buttons->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 10);
    v->addWidget(Label1, 0, Qt::AlignHCenter);
    v->addSpacing(8);
    v->addLayout(lost);
    v->addStretch(1);
    v->addLayout(buttons);

    connect(btOk, &QPushButton::clicked, this, &TOutStLinkForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &TOutStLinkForm::btCancelClick);

    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // The size is fixed once the layout has settled, at no less than 280 by 120.
    setFixedSize(std::max(280, hint.width()), std::max(120, hint.height()));
}

void TOutStLinkForm::Open() {
    if (isVisible()) {
        // The window is already shown, so no showEvent comes; the texts are filled again here.
        FormShow();
    } else {
        if (QWidget* p = parentWidget()) move(p->geometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

void TOutStLinkForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TOutStLinkForm::FormShow() {
    const int mode = configuration ? configuration() : 1;
    // Configuration 1 picks entry 0, 2 picks entry 1, and so on. A value outside 1..count, such as
    // 0, gives -1 and an empty name. An unset configuration counts as 1.
    const int index = mode >= 1 && mode <= cbLost->count() ? mode - 1 : -1;
    cbLost->setCurrentIndex(index);
    stLost->setText(index >= 0 ? cbLost->currentText() : QString());
}

void TOutStLinkForm::btOkClick() {
    done(Accepted);
    if (onOk) onOk();
}

void TOutStLinkForm::btCancelClick() {
    // done does not pass through reject, so Cancel runs only onCancel and never onClosed.
    done(Rejected);
    if (onCancel) onCancel();
}

void TOutStLinkForm::reject() {
    QDialog::reject();
    if (onClosed) onClosed();
}

}  // namespace qsr

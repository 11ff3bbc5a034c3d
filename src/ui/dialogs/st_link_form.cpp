#include "ui/dialogs/st_link_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "model/page_rules.h"

namespace qsr {

TStLinkForm::TStLinkForm(QWidget* parent) : QDialog(parent) {
    setObjectName("StLinkForm");
    setWindowTitle(QStringLiteral("In Stereo Link Warning"));
    if (parent) setFont(parent->font());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Change In Stereo Link to :"), this);
    Label1->setObjectName("Label1");
    cbSet = new QComboBox(this);
    cbSet->setObjectName("cbSet");
    cbSet->addItems({QStringLiteral("OFF"), QStringLiteral("A+B"), QStringLiteral("A+B+C"),
                     QStringLiteral("A+B+C+SUM")});
    Label2 = new QLabel(QStringLiteral("All "), this);
    Label2->setObjectName("Label2");
    stLost = new QLabel(this);
    stLost->setObjectName("stLost");
    QFont bold = stLost->font();
    bold.setBold(true);
    stLost->setFont(bold);
    Label3 = new QLabel(QStringLiteral("-Settings Get Lost !"), this);
    Label3->setObjectName("Label3");
    cbLost = new QComboBox(this);
    cbLost->setObjectName("cbLost");
    for (std::string_view t : kInLinkLostTexts) cbLost->addItem(QString::fromLatin1(t.data(), static_cast<int>(t.size())));
    cbLost->hide();
    btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName("btCancel");

    auto* choice = new QHBoxLayout;
    choice->addWidget(Label1);
    choice->addWidget(cbSet, 1);
    auto* lost = new QHBoxLayout;
    lost->setSpacing(0);
    lost->addStretch(1);
    lost->addWidget(Label2);
    lost->addWidget(stLost);
    lost->addWidget(Label3);
    lost->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    buttons->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 10);
    v->addLayout(choice);
    v->addSpacing(8);
    v->addLayout(lost);
    v->addStretch(1);
    v->addLayout(buttons);

    connect(cbSet, &QComboBox::currentIndexChanged, this, [this](int i) { cbSetChange(i); });
    connect(btOk, &QPushButton::clicked, this, &TStLinkForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &TStLinkForm::btCancelClick);

    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(280, hint.width()), std::max(120, hint.height()));
}

void TStLinkForm::Open() {
    if (isVisible()) {
        FormShow();
    } else {
        // Centred on the main window.
        if (QWidget* p = parentWidget()) move(p->geometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

void TStLinkForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TStLinkForm::FormShow() {
    int index = pageChoice ? pageChoice() : 0;
    if (index < 0 || index >= cbSet->count()) index = 0;
    cbSet->setCurrentIndex(index);
    cbSetChange(index);
}

void TStLinkForm::cbSetChange(int index) {
    if (index < 0 || index >= cbLost->count()) return;
    cbLost->setCurrentIndex(index);
    stLost->setText(cbLost->currentText());
}

void TStLinkForm::btOkClick() {
    const int index = cbSet->currentIndex();
    done(Accepted);
    if (onOk) onOk(index);
}

void TStLinkForm::btCancelClick() {
    done(Rejected);
    if (onCancel) onCancel();
}

void TStLinkForm::reject() {
    QDialog::reject();
    if (onClosed) onClosed();
}

}  // namespace qsr

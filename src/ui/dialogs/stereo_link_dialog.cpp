#include "ui/dialogs/stereo_link_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "model/page_rules.h"

namespace qsr {

StereoLinkDialog::StereoLinkDialog(QWidget* parent)
    : LinkWarningDialog(parent, "StLinkForm", QStringLiteral("In Stereo Link Warning"), QStringLiteral("All "),
                      QStringLiteral("-Settings Get Lost !"), kInLinkLostTexts, 0) {
    Label1 = new QLabel(QStringLiteral("Change In Stereo Link to :"), this);
    Label1->setObjectName("Label1");
    cbSet = new QComboBox(this);
    cbSet->setObjectName("cbSet");
    cbSet->addItems({QStringLiteral("OFF"), QStringLiteral("A+B"), QStringLiteral("A+B+C"),
                     QStringLiteral("A+B+C+SUM")});
    setTabOrder(cbSet, btOk);
    setTabOrder(btOk, btCancel);

    auto* choice = new QHBoxLayout;
    choice->addWidget(Label1);
    choice->addWidget(cbSet, 1);
    Arrange(choice);

    connect(cbSet, &QComboBox::currentIndexChanged, this, [this](int i) { onLinkChoiceChanged(i); });
    connect(btOk, &QPushButton::clicked, this, &StereoLinkDialog::onOkClicked);
}

void StereoLinkDialog::onShowing() {
    int index = pageChoice ? pageChoice() : 0;
    if (index < 0 || index >= cbSet->count()) index = 0;
    cbSet->setCurrentIndex(index);
    onLinkChoiceChanged(index);
}

void StereoLinkDialog::onLinkChoiceChanged(int index) {
    if (index < 0 || index >= cbLost->count()) return;
    cbLost->setCurrentIndex(index);
    stLost->setText(cbLost->currentText());
}

void StereoLinkDialog::onOkClicked() {
    const int index = cbSet->currentIndex();
    done(Accepted);
    if (onOk) onOk(index);
}

}  // namespace qsr

#include "ui/dialogs/output_stereo_link_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/page_rules.h"

namespace qsr {

OutputStereoLinkDialog::OutputStereoLinkDialog(QWidget* parent)
    : LinkWarningDialog(parent, "OutStLinkForm", QStringLiteral("Out Stereo Link Warning"),
                      QStringLiteral("All Settings of Output "), QStringLiteral("Will Get Lost !"), kOutLinkLostTexts,
                      4) {
    Label1 = new QLabel(QStringLiteral("Activate Stereo Link ?"), this);
    Label1->setObjectName("Label1");
    Label1->setFont(stLost->font());  // bold, as the names

    auto* top = new QVBoxLayout;
    top->addWidget(Label1, 0, Qt::AlignHCenter);
    Arrange(top);

    connect(btOk, &QPushButton::clicked, this, &OutputStereoLinkDialog::onOkClicked);
}

void OutputStereoLinkDialog::onShowing() {
    const int mode = configuration ? configuration() : 1;
    const int index = mode >= 1 && mode <= cbLost->count() ? mode - 1 : -1;
    cbLost->setCurrentIndex(index);
    stLost->setText(index >= 0 ? cbLost->currentText() : QString());
}

void OutputStereoLinkDialog::onOkClicked() {
    done(Accepted);
    if (onOk) onOk();
}

}  // namespace qsr

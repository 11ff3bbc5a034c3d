/*
 * The output stereo link warning built on LinkWarningDialog: the base supplies the lost-outputs
 * texts and the buttons, and this class adds the bold prompt and the OK handler.
 */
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
    promptLabel = new QLabel(QStringLiteral("Activate Stereo Link ?"), this);
    promptLabel->setObjectName("Label1");
    promptLabel->setFont(lostNamesLabel->font());  // bold, as the names

    auto* top = new QVBoxLayout;
    top->addWidget(promptLabel, 0, Qt::AlignHCenter);
    Arrange(top);

    connect(okButton, &QPushButton::clicked, this, &OutputStereoLinkDialog::onOkClicked);
}

void OutputStereoLinkDialog::onShowing() {
    const int mode = configuration ? configuration() : 1;
    // Configuration 1 selects entry 0 and 2 selects entry 1. Anything outside 1..count clears the
    // names label, and an unset configuration counts as 1.
    const int index = mode >= 1 && mode <= lostNamesList->count() ? mode - 1 : -1;
    lostNamesList->setCurrentIndex(index);
    lostNamesLabel->setText(index >= 0 ? lostNamesList->currentText() : QString());
}

void OutputStereoLinkDialog::onOkClicked() {
    // The dialog is closed before onOk runs.
    done(Accepted);
    if (onOk) onOk();
}

}  // namespace qsr

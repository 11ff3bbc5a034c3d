/*
 * Builds the stereo-link warning on LinkWarningDialog. The index chosen in linkChoiceBox also
 * selects, in the hidden lostNamesList, the text naming the channels that lose their settings, and
 * lostNamesLabel shows that text. onShowing seeds both from pageChoice. OK closes the dialog as
 * accepted and then hands the index to onOk.
 */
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
    promptLabel = new QLabel(QStringLiteral("Change In Stereo Link to :"), this);
    promptLabel->setObjectName("Label1");
    linkChoiceBox = new QComboBox(this);
    linkChoiceBox->setObjectName("cbSet");
    linkChoiceBox->addItems({QStringLiteral("OFF"), QStringLiteral("A+B"), QStringLiteral("A+B+C"),
                     QStringLiteral("A+B+C+SUM")});
    setTabOrder(linkChoiceBox, okButton);
    setTabOrder(okButton, cancelButton);

    auto* choice = new QHBoxLayout;
    choice->addWidget(promptLabel);
    choice->addWidget(linkChoiceBox, 1);
    Arrange(choice);

    connect(linkChoiceBox, &QComboBox::currentIndexChanged, this, [this](int i) { onLinkChoiceChanged(i); });
    connect(okButton, &QPushButton::clicked, this, &StereoLinkDialog::onOkClicked);
}

void StereoLinkDialog::onShowing() {
    int index = pageChoice ? pageChoice() : 0;
    // Without pageChoice, or when it returns an index outside the four entries, entry 0 ("OFF") is
    // used.
    if (index < 0 || index >= linkChoiceBox->count()) index = 0;
    linkChoiceBox->setCurrentIndex(index);
    // Called explicitly because setCurrentIndex emits nothing when the index is unchanged, which
    // would leave the lost-names text stale.
    onLinkChoiceChanged(index);
}

void StereoLinkDialog::onLinkChoiceChanged(int index) {
    // The list is filled from kInLinkLostTexts; an index it lacks leaves the label unchanged.
    if (index < 0 || index >= lostNamesList->count()) return;
    lostNamesList->setCurrentIndex(index);
    lostNamesLabel->setText(lostNamesList->currentText());
}

void StereoLinkDialog::onOkClicked() {
    // Taken before done(), so onOk sees the choice as it was at the click.
    const int index = linkChoiceBox->currentIndex();
    done(Accepted);
    if (onOk) onOk(index);
}

}  // namespace qsr

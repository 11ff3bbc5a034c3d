/*
 * Builds the stereo-link warning on the shared link-warning base. The cbSet index picks, in the
 * hidden cbLost list, the text naming the channels that lose their settings, and stLost shows that
 * text. FormShow seeds both from pageChoice. OK closes the dialog as accepted, then passes the
 * chosen index to onOk.
 */
#include "ui/dialogs/st_link_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "model/page_rules.h"

namespace qsr {

TStLinkForm::TStLinkForm(QWidget* parent)
    : LinkWarningForm(parent, "StLinkForm", QStringLiteral("In Stereo Link Warning"), QStringLiteral("All "),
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

    connect(cbSet, &QComboBox::currentIndexChanged, this, [this](int i) { cbSetChange(i); });
    connect(btOk, &QPushButton::clicked, this, &TStLinkForm::btOkClick);
}

void TStLinkForm::FormShow() {
    int index = pageChoice ? pageChoice() : 0;
    // A missing pageChoice, or one outside cbSet's four entries, falls back to entry 0, "OFF".
    if (index < 0 || index >= cbSet->count()) index = 0;
    cbSet->setCurrentIndex(index);
    // Called directly because setCurrentIndex emits no change signal when cbSet already holds this
    // index, and stLost would then stay stale.
    cbSetChange(index);
}

void TStLinkForm::cbSetChange(int index) {
    // cbLost's entries come from kInLinkLostTexts, so an index it lacks leaves stLost as it was.
    if (index < 0 || index >= cbLost->count()) return;
    cbLost->setCurrentIndex(index);
    stLost->setText(cbLost->currentText());
}

void TStLinkForm::btOkClick() {
    // Read before done(), so onOk gets the choice that was current at the click.
    const int index = cbSet->currentIndex();
    done(Accepted);
    if (onOk) onOk(index);
}

}  // namespace qsr

#include "model/presets.h"

#include "ui/dialogs/store_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/editing.h"

namespace qsr {

StoreDialog::StoreDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("StoreForm");
    setWindowTitle(QStringLiteral("Store Set as.."));
    if (parent) setFont(parent->font());
    // A fixed dialog with a title and a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setModal(false);

    cbBank = new QComboBox(this);
    cbBank->setObjectName("cbBank");
    cbBank->addItems({QStringLiteral("Intern"), QStringLiteral("Card")});
    cbBank->hide();

    auto* numberLabel = new QLabel(QStringLiteral("Preset Number :"), this);
    stBank = new QLabel(cbBank->currentText(), this);
    stBank->setObjectName("stBank");
    stSetNr = new QLabel(QStringLiteral("1"), this);
    stSetNr->setObjectName("stSetNr");
    QFont bold = stBank->font();
    bold.setBold(true);
    stBank->setFont(bold);
    stSetNr->setFont(bold);

    auto* nameLabel = new QLabel(QStringLiteral("Preset Name :"), this);
    PresetName = new QLineEdit(this);
    PresetName->setObjectName("PresetName");
    // Room for eight wide characters.
    PresetName->setMinimumWidth(PresetName->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWW")) + 12);
    nameLabel->setBuddy(PresetName);
    PresetNameEditor = new NameEditor(PresetName, 8, this);

    // The caption stands before the box.
    cbLockPreset = new QCheckBox(QStringLiteral("Lock Preset :"), this);
    cbLockPreset->setObjectName("cbLockPreset");
    cbLockPreset->setLayoutDirection(Qt::RightToLeft);
    cbSyncAlso = new QCheckBox(QStringLiteral("Keep QSR synchronized"), this);
    cbSyncAlso->setObjectName("cbSyncAlso");
    cbSyncAlso->setChecked(true);

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName("btOK");
    btOK->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    btCANCEL = new QPushButton(QStringLiteral("&Cancel"), this);
    btCANCEL->setObjectName("btCANCEL");
    btCANCEL->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btClear = new QPushButton(QStringLiteral("Clear Preset"), this);
    btClear->setObjectName("btClear");
    btClear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    // Enter belongs to the name box (it takes the name); no button is pressed by it.
    for (QPushButton* b : {btOK, btCANCEL, btClear}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(numberLabel, 0, 0);
    auto* number = new QHBoxLayout;
    number->setSpacing(6);
    number->addWidget(stBank);
    number->addWidget(stSetNr);
    number->addStretch(1);
    grid->addLayout(number, 0, 1);
    grid->addWidget(nameLabel, 1, 0);
    grid->addWidget(PresetName, 1, 1);
    grid->addWidget(cbLockPreset, 2, 0, Qt::AlignLeft);
    grid->addWidget(cbSyncAlso, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btOK);
    buttons->addWidget(btCANCEL);
    buttons->addStretch(1);
    buttons->addWidget(btClear);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    v->addLayout(grid);
    v->addSpacing(6);
    v->addLayout(buttons);

    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(280, hint.width()), std::max(170, hint.height()));

    connect(btOK, &QPushButton::clicked, this, &StoreDialog::onOkClicked);
    connect(btCANCEL, &QPushButton::clicked, this, &StoreDialog::onCancelClicked);
    connect(btClear, &QPushButton::clicked, this, &StoreDialog::onClearClicked);
    connect(cbBank, &QComboBox::currentIndexChanged, this, [this] { stBank->setText(cbBank->currentText()); });
}

void StoreDialog::Prepare(int bank, int n) {
    if (!commands_ || !Banks::ValidSlot(bank, n)) return;
    PresetName->setText(QString::fromLatin1(commands_->banks().PresetName(bank, n).c_str()));
    cbBank->setCurrentIndex(bank == kBankCard ? 1 : 0);
    stSetNr->setText(QString::number(n + 1));
    // Shown already: the texts change now, as showing would change them.
    if (isVisible()) onShowing();
}

int StoreDialog::Bank() const { return cbBank->currentIndex() == 1 ? kBankCard : kBankInternal; }

int StoreDialog::Preset() const { return stSetNr->text().toInt() - 1; }

void StoreDialog::showEvent(QShowEvent* e) {
    onShowing();
    QDialog::showEvent(e);
}

void StoreDialog::onShowing() {
    cbLockPreset->setChecked(false);
    QString name = PresetName->text();
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    PresetName->setText(name);
    stBank->setText(cbBank->currentText());
    cbSyncAlso->setEnabled(commands_ && commands_->UnitLinked());
    PresetName->setFocus();
    PresetName->selectAll();
}

void StoreDialog::onPresetNameEdited() { PresetNameEditor->commit(); }

void StoreDialog::onOkClicked() {
    if (!commands_) return;
    onPresetNameEdited();
    const bool keepSynced = cbSyncAlso->isEnabled() && cbSyncAlso->isChecked();
    const auto outcome = commands_->Store(Bank(), Preset(), PresetName->text().toStdString(),
                                          cbLockPreset->isChecked(), keepSynced);
    if (outcome == PresetCommands::StoreOutcome::NameMissing) {
        // The dialog stays open for a name.
        PresetName->clear();
        PresetName->setFocus();
        return;
    }
    hide();
}

void StoreDialog::onCancelClicked() { hide(); }

void StoreDialog::onClearClicked() {
    if (!commands_) return;
    const bool keepSynced = cbSyncAlso->isEnabled() && cbSyncAlso->isChecked();
    hide();
    commands_->Clear(Bank(), Preset(), keepSynced);
}

void StoreDialog::keyPressEvent(QKeyEvent* e) {
    // Escape in the name box puts the name back (on its release); it does not
    // close the dialog.
    if (e->key() == Qt::Key_Escape && focusWidget() == PresetName) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace qsr

/*
 * Builds and runs the store dialog. Prepare fills the name, bank and number from the bound
 * PresetCommands. Each showing clears the lock and trims the name. OK and Clear Preset pass
 * Bank(), Preset(), the name and the lock and sync flags to those commands. The bank and number
 * are kept only in the hidden bankBox and in presetNumberLabel, which Bank() and Preset() read
 * back. A NameEditor commits the name box before storing, and nameHint warns while the trimmed
 * name is longer than kNameLength.
 */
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
    setWindowTitle(QStringLiteral("Store Set As\u2026"));
    if (parent) setFont(parent->font());
    // A fixed dialog with a title and a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setModal(false);

    bankBox = new QComboBox(this);
    bankBox->setObjectName("cbBank");
    bankBox->addItems({QStringLiteral("Intern"), QStringLiteral("Card")});
    // Never shown; bankLabel mirrors its current text through the connection at the end of the
    // constructor.
    bankBox->hide();

    auto* numberLabel = new QLabel(QStringLiteral("Preset Number :"), this);
    bankLabel = new QLabel(bankBox->currentText(), this);
    bankLabel->setObjectName("stBank");
    presetNumberLabel = new QLabel(QStringLiteral("1"), this);
    presetNumberLabel->setObjectName("stSetNr");
    QFont bold = bankLabel->font();
    bold.setBold(true);
    bankLabel->setFont(bold);
    presetNumberLabel->setFont(bold);

    auto* nameLabel = new QLabel(QStringLiteral("Preset Name :"), this);
    PresetName = new QLineEdit(this);
    PresetName->setObjectName("PresetName");
    // Room for eight wide characters.
    PresetName->setMinimumWidth(PresetName->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWW")) + 12);
    nameLabel->setBuddy(PresetName);
    PresetName->setToolTip(QStringLiteral("At most %1 characters").arg(kNameLength));
    PresetNameEditor = new NameEditor(PresetName, kNameLength, this);
    // A longer name is cut on storing: said while typing, with what is kept.
    nameHint = new QLabel(this);
    nameHint->setObjectName("NameHint");
    QSizePolicy keepRoom = nameHint->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    nameHint->setSizePolicy(keepRoom);
    // Given the widest eight-character name before layout, so adjustSize reserves its width. The
    // retained size policy keeps that room once onPresetNameChanged hides it.
    nameHint->setText(HintText(QStringLiteral("WWWWWWWW")));

    // The caption stands before the box.
    lockCheck = new QCheckBox(QStringLiteral("Lock Preset :"), this);
    lockCheck->setObjectName("cbLockPreset");
    lockCheck->setLayoutDirection(Qt::RightToLeft);
    syncAlsoCheck = new QCheckBox(QStringLiteral("Keep QSR synchronized"), this);
    syncAlsoCheck->setObjectName("cbSyncAlso");
    syncAlsoCheck->setChecked(true);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName("btOK");
    okButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName("btCANCEL");
    cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    clearButton = new QPushButton(QStringLiteral("Clear Preset"), this);
    clearButton->setObjectName("btClear");
    clearButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    // Enter presses OK, also in the name box (which takes the name first).
    for (QPushButton* b : {okButton, cancelButton, clearButton}) {
        b->setAutoDefault(false);
        b->setDefault(b == okButton);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(numberLabel, 0, 0);
    auto* number = new QHBoxLayout;
    number->setSpacing(6);
    number->addWidget(bankLabel);
    number->addWidget(presetNumberLabel);
    number->addStretch(1);
    grid->addLayout(number, 0, 1);
    grid->addWidget(nameLabel, 1, 0);
    grid->addWidget(PresetName, 1, 1);
    grid->addWidget(nameHint, 2, 0, 1, 2);
    // Only column 0, unlike the spanning rows, so the right-to-left box sits next to its caption.
    grid->addWidget(lockCheck, 3, 0, Qt::AlignLeft);
    grid->addWidget(syncAlsoCheck, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(clearButton);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    v->addLayout(grid);
    v->addSpacing(6);
    v->addLayout(buttons);

    // Laid out with the longest hint, which then keeps its room while hidden.
    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // Never smaller than 280 by 170, whatever the font gives.
    setFixedSize(std::max(280, hint.width()), std::max(170, hint.height()));
    // Run once before the connection so the hint starts hidden for the empty name.
    onPresetNameChanged();
    connect(PresetName, &QLineEdit::textChanged, this, [this] { onPresetNameChanged(); });

    connect(okButton, &QPushButton::clicked, this, &StoreDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &StoreDialog::onCancelClicked);
    connect(clearButton, &QPushButton::clicked, this, &StoreDialog::onClearClicked);
    connect(bankBox, &QComboBox::currentIndexChanged, this, [this] { bankLabel->setText(bankBox->currentText()); });
}

void StoreDialog::Prepare(int bank, int n) {
    // Without bound commands or with an invalid slot, nothing changes and the fields keep what
    // they held.
    if (!commands_ || !Banks::ValidSlot(bank, n)) return;
    PresetName->setText(QString::fromLatin1(commands_->banks().PresetName(bank, n).c_str()));
    // Any bank other than kBankCard maps to entry 0, "Intern".
    bankBox->setCurrentIndex(bank == kBankCard ? 1 : 0);
    // Shown 1-based: n = 4 shows "5", and Preset() turns that back into 4.
    presetNumberLabel->setText(QString::number(n + 1));
    // Shown already: the texts change now, as showing would change them.
    if (isVisible()) onShowing();
}

int StoreDialog::Bank() const { return bankBox->currentIndex() == 1 ? kBankCard : kBankInternal; }

// toInt yields 0 for non-numeric text, which would give -1; the label only ever holds numbers set
// here.
int StoreDialog::Preset() const { return presetNumberLabel->text().toInt() - 1; }

void StoreDialog::showEvent(QShowEvent* e) {
    onShowing();
    QDialog::showEvent(e);
}

void StoreDialog::onShowing() {
    // The lock is not remembered between showings; each one starts unlocked.
    lockCheck->setChecked(false);
    QString name = PresetName->text();
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    // Trailing blanks of a padded stored name are dropped ("BASS    " becomes "BASS"), so
    // selectAll covers only the name itself.
    PresetName->setText(name);
    bankLabel->setText(bankBox->currentText());
    // Enabled only when commands are bound and the unit is linked. The tick itself is kept, and it
    // starts checked.
    syncAlsoCheck->setEnabled(commands_ && commands_->UnitLinked());
    PresetName->setFocus();
    PresetName->selectAll();
}

void StoreDialog::onPresetNameEdited() { PresetNameEditor->commit(); }

QString StoreDialog::HintText(const QString& name) {
    // Shows the name as NameEditor::Canonical would cut it to kNameLength, the form that is
    // stored.
    return QStringLiteral("Names have at most %1 characters: \"%2\"")
        .arg(kNameLength)
        .arg(NameEditor::Canonical(name, kNameLength));
}

void StoreDialog::onPresetNameChanged() {
    // Blanks at the end are dropped anyway; only what would be cut is told.
    QString name = PresetName->text();
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    // "FRONTFILL " trims to nine characters; 9 > 8, so the hint appears and shows the cut name.
    const bool tooLong = name.size() > kNameLength;
    if (tooLong) nameHint->setText(HintText(name));
    nameHint->setVisible(tooLong);
}

void StoreDialog::onOkClicked() {
    if (!commands_) return;
    // Commits the name box through its NameEditor before the text is read for storing.
    onPresetNameEdited();
    // A disabled box counts as off even while ticked.
    const bool keepSynced = syncAlsoCheck->isEnabled() && syncAlsoCheck->isChecked();
    const auto outcome = commands_->Store(Bank(), Preset(), PresetName->text().toStdString(),
                                          lockCheck->isChecked(), keepSynced);
    // Any other outcome closes the dialog; only a missing name keeps it open.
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
    // Read before hide(), with the checkbox state of the moment.
    const bool keepSynced = syncAlsoCheck->isEnabled() && syncAlsoCheck->isChecked();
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
    // Other keys, and Escape outside the name box, go to QDialog, where Escape rejects and so
    // hides the dialog.
    QDialog::keyPressEvent(e);
}

}  // namespace qsr

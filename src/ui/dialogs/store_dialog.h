#pragma once
// The store dialog `StoreDialog` ("Store Set as.."): stores the current
// settings into a preset under a name, optionally locked, or clears the
// preset; afterwards it can keep a linked unit synchronised. It is created
// once and reused; being modeless, the main window stays usable while it is
// shown, and a second Store command while it is open fills it anew.
//
//   form->Bind(presetCommands);       // once
//   form->Prepare(bank, n);           // Store menu item: bank, number, name
//   if (commands.ConfirmStore(bank, n)) form->show();

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qsr {

class NameEditor;
class PresetCommands;

class StoreDialog : public QDialog {
    Q_OBJECT
public:
    explicit StoreDialog(QWidget* parent = nullptr);

    // The commands the buttons run (not owned).
    void Bind(PresetCommands* commands) { commands_ = commands; }
    // Store command, step 1: the preset's name into PresetName, the bank into
    // bankBox and the number n + 1 into presetNumberLabel.
    void Prepare(int bank, int n);

    // Handlers.
    void onShowing();
    void onPresetNameEdited();
    // The name box's text changed: the hint shows while it is too long.
    void onPresetNameChanged();
    void onOkClicked();
    void onCancelClicked();
    void onClearClicked();

    // The bank (bankBox index) and preset (presetNumberLabel - 1) the dialog works on.
    int Bank() const;
    int Preset() const;

    QLabel* bankLabel = nullptr;
    QLabel* presetNumberLabel = nullptr;
    QLineEdit* PresetName = nullptr;
    NameEditor* PresetNameEditor = nullptr;
    // Shown while the name is longer than a preset name can be, with the
    // name that would be stored: Names have at most 8 characters: "FRONTFIL"
    QLabel* nameHint = nullptr;
    static constexpr int kNameLength = 8;
    QCheckBox* lockCheck = nullptr;
    QCheckBox* syncAlsoCheck = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* clearButton = nullptr;
    QComboBox* bankBox = nullptr;  // hidden: "Intern", "Card"

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    static QString HintText(const QString& name);
    PresetCommands* commands_ = nullptr;
};

}  // namespace qsr

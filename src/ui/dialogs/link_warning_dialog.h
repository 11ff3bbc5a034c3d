#pragma once
// What the two stereo-link warnings share: the line that names the settings
// that get lost (a text, the bold names, a text), the hidden list the names
// come from, OK and Cancel, the close box, a fixed size, and opening centred
// on the main window (or filling an open window again).

#include <QDialog>
#include <functional>
#include <span>
#include <string_view>

class QComboBox;
class QLabel;
class QLayout;
class QPushButton;

namespace qsr {

class LinkWarningDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the window, or fills it again when it is already open.
    void Open();
    // Fills the window from the editor's state; run on every showing.
    virtual void onShowing() = 0;
    void onCancelClicked();

    std::function<void()> onCancel;
    std::function<void()> onClosed;

    QLabel* lostBeforeLabel = nullptr;
    QLabel* lostNamesLabel = nullptr;
    QLabel* lostAfterLabel = nullptr;
    QComboBox* lostNamesList = nullptr;  // hidden
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    // The close box and Escape: nothing is applied.
    void reject() override;

protected:
    // `before` and `after` frame the names; `gap` is the room between the
    // names and `after`.
    LinkWarningDialog(QWidget* parent, const char* objectName, const QString& title, const QString& before,
                    const QString& after, std::span<const std::string_view> lostTexts, int gap);
    // Puts the form together: `top` above the lost line, the buttons below.
    void Arrange(QLayout* top);
    void showEvent(QShowEvent* event) override;

private:
    int gap_;
};

}  // namespace qsr

#pragma once
// "Out Stereo Link Warning": switching the output stereo link on makes the
// second output of each pair (or group) take over the first one's settings.
// The Sum / Setup page opens this window when "Out Stereo Link" is ticked; it
// names the outputs that lose their settings in the current configuration.
//
// Modeless and kept for the whole run. OK runs onOk, Cancel onCancel, the
// close box (or Escape) onClosed.

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace qsr {

class TOutStLinkForm : public QDialog {
    Q_OBJECT
public:
    explicit TOutStLinkForm(QWidget* parent = nullptr);

    // Shows the window, or fills it again when it is already open.
    void Open();
    // FormShow: cbLost follows the output configuration (1..3).
    void FormShow();
    void btOkClick();
    void btCancelClick();

    std::function<int()> configuration;
    std::function<void()> onOk;
    std::function<void()> onCancel;
    std::function<void()> onClosed;

    QLabel* Label1 = nullptr;   // "Activate Stereo Link ?"
    QLabel* Label2 = nullptr;   // "All Settings of Output "
    QLabel* stLost = nullptr;
    QLabel* Label3 = nullptr;   // "Will Get Lost !"
    QComboBox* cbLost = nullptr;  // hidden
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qsr

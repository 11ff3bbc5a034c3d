#pragma once
// "In Stereo Link Warning": linking the inputs makes B (and C, Sum) take
// over A's settings. The Sum / Setup page opens this window instead of
// changing the link at once; it names the channels that lose their settings
// and lets the user confirm, pick another link, or cancel.
//
// Modeless and kept for the whole run. Each showing fills it from the page's
// choice (pageChoice); a further change on the page while it is open fills it
// again. OK hands the chosen entry to onOk, Cancel runs onCancel, and the
// window's close box (or Escape) runs onClosed.

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace qsr {

class TStLinkForm : public QDialog {
    Q_OBJECT
public:
    explicit TStLinkForm(QWidget* parent = nullptr);

    // Shows the window, or fills it again when it is already open.
    void Open();
    // FormShow: cbSet and cbLost take the page's choice.
    void FormShow();
    void cbSetChange(int index);
    void btOkClick();
    void btCancelClick();

    std::function<int()> pageChoice;
    std::function<void(int index)> onOk;
    std::function<void()> onCancel;
    std::function<void()> onClosed;

    QLabel* Label1 = nullptr;   // "Change In Stereo Link to :"
    QComboBox* cbSet = nullptr;
    QLabel* Label2 = nullptr;   // "All "
    QLabel* stLost = nullptr;
    QLabel* Label3 = nullptr;   // "-Settings Get Lost !"
    QComboBox* cbLost = nullptr;  // hidden
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    // The close box and Escape: nothing is applied.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qsr

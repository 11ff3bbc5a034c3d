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

#include "ui/dialogs/link_warning_dialog.h"

namespace qsr {

class StereoLinkDialog : public LinkWarningDialog {
    Q_OBJECT
public:
    explicit StereoLinkDialog(QWidget* parent = nullptr);

    // onShowing: linkChoiceBox and lostNamesList take the page's choice.
    void onShowing() override;
    void onLinkChoiceChanged(int index);
    void onOkClicked();

    std::function<int()> pageChoice;
    std::function<void(int index)> onOk;

    QLabel* promptLabel = nullptr;   // "Change In Stereo Link to :"
    QComboBox* linkChoiceBox = nullptr;
    // lostBeforeLabel "All ", lostNamesLabel, lostAfterLabel "-Settings Get Lost !", lostNamesList, okButton and
    // cancelButton come with the warning form.
};

}  // namespace qsr

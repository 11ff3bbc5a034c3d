#pragma once
// "Out Stereo Link Warning": switching the output stereo link on makes the
// second output of each pair (or group) take over the first one's settings.
// The Sum / Setup page opens this window when "Out Stereo Link" is ticked; it
// names the outputs that lose their settings in the current configuration.
//
// Modeless and kept for the whole run. OK runs onOk, Cancel onCancel, the
// close box (or Escape) onClosed.

#include "ui/dialogs/link_warning_dialog.h"

namespace qsr {

class OutputStereoLinkDialog : public LinkWarningDialog {
    Q_OBJECT
public:
    explicit OutputStereoLinkDialog(QWidget* parent = nullptr);

    // onShowing: lostNamesList follows the output configuration (1..3).
    void onShowing() override;
    void onOkClicked();

    std::function<int()> configuration;
    std::function<void()> onOk;

    QLabel* promptLabel = nullptr;  // "Activate Stereo Link ?"
    // lostBeforeLabel "All Settings of Output ", lostNamesLabel, lostAfterLabel "Will Get Lost !",
    // lostNamesList, okButton and cancelButton come with the warning form.
};

}  // namespace qsr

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

    // onShowing: cbLost follows the output configuration (1..3).
    void onShowing() override;
    void onOkClicked();

    std::function<int()> configuration;
    std::function<void()> onOk;

    QLabel* Label1 = nullptr;  // "Activate Stereo Link ?"
    // Label2 "All Settings of Output ", stLost, Label3 "Will Get Lost !",
    // cbLost, btOk and btCancel come with the warning form.
};

}  // namespace qsr

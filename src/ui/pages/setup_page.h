#pragma once
// The Sum / Setup tab: the device-wide settings. Which inputs feed the Sum
// input and at what gains (with the lines towards the summing point), the
// source of inputs A and B, the output configuration (which resets every
// output after a question), the output and input stereo links (through
// their warning windows), the air temperature and its correction of the
// delays, the delay unit and the muting of the outputs at power on.
//
// What the main window does with it:
//   auto* page = new SetupPage(Utility, model, screens, prompter, strips);
//   page->syncToPc = [..] { onSyncToPcTriggered(); };
//   page->AttachLinkForms(stereoLinkDialog, outputStereoLinkDialog);   (once they exist)
//   connect delayFactorsChanged / delayUnitChanged to the delay pages.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>

#include "model/ports.h"
#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class ChannelStrips;
class SpinButtons;
class OutputStereoLinkDialog;
class StereoLinkDialog;
class ValueEditor;

class SetupPage : public EditorPage {
    Q_OBJECT
public:
    SetupPage(QWidget* parent, Model& model, Screens& screens, Prompter& prompter, ChannelStrips* strips = nullptr);

    // The two stereo-link warnings this page opens.
    void AttachLinkForms(StereoLinkDialog* in, OutputStereoLinkDialog* out);

    // ---- handlers ----
    void onSummerChanged(int index);
    void ShowSumImages(int summer);
    void onOperationModeChanged(int index);
    void onOutputStereoLinkToggled(bool checked);
    void onInputStereoLinkChanged(int index);
    void onMuteOutputsToggled(bool checked);
    void onDelayUnitBoxChanged(int index);

    // Runs the main window's onSyncToPcTriggered (power-on mute, delay unit).
    std::function<void()> syncToPc;

    // ---- widgets ----
    QComboBox* Summer = nullptr;
    QComboBox* OpMode = nullptr;
    QComboBox* InStereoLink = nullptr;
    QComboBox* cbABSource = nullptr;
    QComboBox* CbDelayUnit = nullptr;
    QLineEdit* TempEdit = nullptr;
    SpinButtons* TempSpin = nullptr;
    ValueEditor* TempEditor = nullptr;
    QCheckBox* StereoLink = nullptr;
    QCheckBox* cbTempCorr = nullptr;
    QCheckBox* MuteOuts = nullptr;
    std::array<QLineEdit*, 3> SumGains{};       // SumAGain, SumBGain, SumCGain
    std::array<SpinButtons*, 3> SumGainSpins{};  // CSpinAgain, CSpinBgain, CSpinCgain
    std::array<ValueEditor*, 3> SumGainEditors{};
    std::array<QLabel*, 3> ImgSumR{};            // ImgSumRA, ImgSumRB, ImgSumRC
    QPushButton* SumPoint = nullptr;             // the disabled "+"
    QLabel* sumOutputLine = nullptr;                    // the sum's output line

    StereoLinkDialog* stereoLinkDialog = nullptr;
    OutputStereoLinkDialog* outputStereoLinkDialog = nullptr;

signals:
    // The temperature or its correction changed (by the user, a recall, a
    // load or the unit): delay texts must be drawn with new factors.
    void delayFactorsChanged();
    // The delay unit list shows another entry (0 metric, 1 imperial).
    void delayUnitChanged(int index);

private:
    int SetupValue(int mcix) const;
    void PutListBack(QComboBox* list, int mcix);

    Prompter& prompter_;
    ControlBinding* opModeBinding_ = nullptr;
    ControlBinding* stereoLinkBinding_ = nullptr;
    ControlBinding* inStereoLinkBinding_ = nullptr;
};

}  // namespace qsr

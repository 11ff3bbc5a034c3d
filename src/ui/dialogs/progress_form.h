#pragma once
// TProgressForm: the small stay-on-top dialog that device transfers and the
// device search show. A search shows only "Please wait.."; a transfer shows
// the bar, its percentage and a Cancel button, except during a firmware
// update, which cannot be cancelled.

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qsr {

// The hourglass over the whole application while the link is busy, and the
// default cursor back. Calls do not nest: one call with false undoes any
// number of calls with true.
void SetHourglass(bool on);
bool HourglassShown();

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;       // percentage, "0%" at first
    QPushButton* CancelBtn = nullptr;
    QLabel* Label2 = nullptr;       // "Please wait.."

    // Asked each time the dialog is shown: whether a device search runs and
    // whether the transfer under way is a firmware update. Unset: neither.
    std::function<bool()> isSearching;
    std::function<bool()> isFirmwareUpdate;
    // CancelBtnClick: what Cancel does to the transfer (CancelTransfer). The
    // dialog closes itself before it is called.
    std::function<void()> onCancel;

    // Shows the caption (e.g. "Synchronizing Card Presets") and the dialog if
    // it is hidden.
    void ShowWithCaption(const QString& caption);
    // Progress after block `block` (0-based) of `count`: the bar's maximum
    // becomes the count, the bar block + 1, the label the rounded-up percentage.
    void SetProgress(int count, int block);
    // Which parts are shown, decided again (FormShow's rules).
    void ArrangeParts();

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent* e) override;
    // The window's close box does what Cancel does; during a search or a
    // firmware update it does nothing.
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void CancelBtnClick();
    bool cancellable() const;
};

}  // namespace qsr

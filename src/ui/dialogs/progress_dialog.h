#pragma once
// ProgressDialog: the small stay-on-top dialog that device transfers and the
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

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    QProgressBar* progressBar = nullptr;
    QLabel* percentLabel = nullptr;       // percentage, "0%" at first
    QPushButton* cancelButton = nullptr;
    QLabel* waitLabel = nullptr;       // "Please wait.."

    // onCancelClicked: what Cancel does to the transfer (CancelTransfer). The
    // dialog closes itself before it is called.
    std::function<void()> onCancel;

    // Shows the dialog (if hidden) with this caption. A transfer shows the
    // bar and its percentage and offers Cancel unless it is a firmware
    // update; a search shows only "Please wait..".
    void ShowTransfer(const QString& caption, bool cancelOffered);
    void ShowSearch(const QString& caption);
    // Progress after block `block` (0-based) of `count`: the bar's maximum
    // becomes the count, the bar block + 1, the label the percentage.
    void SetProgress(int count, int block, int percent);
    void SetProgress(int count, int block);
    // What the dialog shows now.
    bool cancelOffered() const { return cancelOffered_; }
    bool barShown() const { return barShown_; }

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent* e) override;
    // The window's close box does what Cancel does; where Cancel is not
    // offered it does nothing.
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Show(const QString& caption, bool cancelOffered, bool barShown);
    // Which parts are shown (the bar and percentage, Cancel or "Please wait..").
    void ArrangeParts();
    void onCancelClicked();

    bool cancelOffered_ = true;
    bool barShown_ = true;
};

}  // namespace qsr

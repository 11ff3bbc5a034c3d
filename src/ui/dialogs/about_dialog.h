#pragma once
// The editor's secondary windows. Each is created once at start-up, in this
// order, after the main window, and kept until exit:
//   ProgressDialog, AboutDialog, ConnectionWindow, ErrorPopup, StoreDialog,
//   StereoLinkDialog, OutputStereoLinkDialog.
// Each of these has its own files under ui/dialogs/ but the About box.

#include <QDialog>
#include <QString>

#include "ui/dialogs/connection_window.h"
#include "ui/dialogs/progress_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qsr {

// About box: program picture, product name and the version line, which is
// built each time the box is shown.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 16;
    // "Version 1.16"
    static QString versionText();

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;  // "QSR4800 Remote"
    QLabel* Version = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

// The program picture used by the About box and as the window icon.
QPixmap ProgramPicture(int size);

}  // namespace qsr

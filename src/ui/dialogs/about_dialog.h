#pragma once
// The About dialog and the program picture. (The connection and progress
// windows' headers come with it, for the code that used to find them here.)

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

    // "Version 1.16"
    static QString versionText();

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;  // "QSR4800 Remote"
    QLabel* Version = nullptr;
    // Where the communication log is written (set before the box is shown).
    QLabel* LogPlace = nullptr;
    QString logPath;
    QPushButton* OKButton = nullptr;

    void ShowLogPlace();

protected:
    void showEvent(QShowEvent* e) override;
};

// The program picture used by the About box and as the window icon.
QPixmap ProgramPicture(int size);

}  // namespace qsr

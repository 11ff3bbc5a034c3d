#pragma once
// The editor's secondary windows. Each is created once at start-up, in this
// order, after the main window, and kept until exit:
//   TProgressForm, TAboutBox, TFormFiler, TErrorPopup, TStoreForm,
//   TStLinkForm, TOutStLinkForm.
// The connection dialog, the device error dialog and the store dialog get
// their contents and behaviour with the connection and preset work; for now
// they are their bare windows. The two stereo-link warnings live in
// ui/dialogs/st_link_form.h and ui/dialogs/out_st_link_form.h.

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qsr {

// Small stay-on-top transfer progress dialog: bar, percentage, Cancel button
// and the "Please wait.." text shown where the button sits during a search.
class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;       // percentage, "0%" at first
    QPushButton* CancelBtn = nullptr;
    QLabel* Label2 = nullptr;       // "Please wait.."

signals:
    void cancelRequested();
};

// About box: program picture, product name and the version line, which is
// built each time the box is shown.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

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

// Connection and synchronisation dialog (contents come with the connection work).
class TFormFiler : public QDialog {
    Q_OBJECT
public:
    explicit TFormFiler(QWidget* parent = nullptr);
};

// The program picture used by the About box and as the window icon.
QPixmap ProgramPicture(int size);

}  // namespace qsr

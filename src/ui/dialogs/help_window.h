#pragma once
// The help page shown in the program itself (Help > Hints, F1): the shipped
// HTML page in a browser pane, with its contents links, Back, and a button
// that opens the page in the desktop's browser. Without the page the window
// says which places were searched, instead of doing nothing.

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace qsr {

// The file name of the help page.
inline constexpr const char* kHelpFileName = "qsr_help-BN04.HTM";

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Where the help page is looked for, in order: beside the program (a
    // build or an unpacked copy), then <prefix>/share/qsr-remote beside
    // <prefix>/bin (an installation).
    static QStringList Candidates(const QString& programDir);

    // Shows the first of the candidates that exists, or the message naming
    // them all; raises the window.
    void ShowHelp(const QStringList& candidates);

    // The page shown, or empty when none was found.
    QString pagePath() const { return page_; }

    QTextBrowser* Browser = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* BrowserButton = nullptr;  // "Open in Browser"
    QPushButton* CloseButton = nullptr;

private:
    QString page_;
};

}  // namespace qsr

/*
 * Builds a top-level help window around a text browser, then finds the help page among candidate
 * paths and either loads it or writes an HTML message listing every path tried. The constructor
 * wires Back to the browser's history, Open in Browser to the page found by the last ShowHelp, and
 * Close to closing the window. Until ShowHelp finds a file, page_ is empty and Open in Browser
 * does nothing.
 */
#include "ui/dialogs/help_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qsr {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle(QStringLiteral("QSR4800 Remote Help"));
    Browser = new QTextBrowser(this);
    Browser->setObjectName("HelpBrowser");
    // Links into the page stay here; links out of it go to the desktop's browser.
    Browser->setOpenExternalLinks(true);
    BackButton = new QPushButton(QStringLiteral("Back"), this);
    BackButton->setObjectName("HelpBack");
    // Back starts disabled; the backwardAvailable connection below enables it once the browser has
    // history to go back to.
    BackButton->setEnabled(false);
    BrowserButton = new QPushButton(QStringLiteral("Open in Browser"), this);
    BrowserButton->setObjectName("HelpOpenInBrowser");
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName("HelpClose");
    connect(BackButton, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(Browser, &QTextBrowser::backwardAvailable, BackButton, &QPushButton::setEnabled);
    connect(BrowserButton, &QPushButton::clicked, this, [this] {
        // page_ is empty before a successful ShowHelp, so a click then opens nothing.
        if (!page_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(page_));
    });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BackButton);
    buttons->addStretch(1);
    buttons->addWidget(BrowserButton);
    buttons->addWidget(CloseButton);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Browser, 1);
    v->addLayout(buttons);
    resize(720, 560);
}

QStringList HelpWindow::Candidates(const QString& programDir) {
    const QString name = QString::fromLatin1(kHelpFileName);
    // cleanPath folds the "..", so a programDir of /opt/qsr/bin gives
    // /opt/qsr/bin/qsr_help-BN04.HTM first, then /opt/qsr/share/qsr-remote/qsr_help-BN04.HTM.
    return {QDir::cleanPath(programDir + QLatin1Char('/') + name),
            QDir::cleanPath(programDir + QStringLiteral("/../share/qsr-remote/") + name)};
}

void HelpWindow::ShowHelp(const QStringList& candidates) {
    // Cleared first so a page found by an earlier call does not survive when none of the new
    // candidates exists.
    page_.clear();
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) {
            page_ = c;
            break;
        }
    if (!page_.isEmpty()) {
        Browser->setSource(QUrl::fromLocalFile(page_));
    } else {
        Browser->clear();
        QString html = QStringLiteral("<h2>Help page not found</h2><p>The help page %1 was looked for in:</p><ul>")
                           .arg(QString::fromLatin1(kHelpFileName).toHtmlEscaped());
        // Each path is escaped so a directory name containing & or < shows as text rather than
        // markup.
        for (const QString& c : candidates) html += QStringLiteral("<li>") + QDir::toNativeSeparators(c).toHtmlEscaped();
        html += QStringLiteral("</ul><p>Reinstall the program, or copy the page to one of these places.</p>");
        Browser->setHtml(html);
    }
    BrowserButton->setEnabled(!page_.isEmpty());
    // Showing, raising and activating together bring an already open window back to the front on a
    // repeated call.
    show();
    raise();
    activateWindow();
}

}  // namespace qsr

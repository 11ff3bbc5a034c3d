// Help (F1) shows the shipped help page inside the program, with no browser
// needed; without the page it says where it was looked for.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "ui/dialogs/help_window.h"
#include "ui/main_window.h"

#include "editor_rig.h"

using namespace qsr;

class HelpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void shippedPageIsShown();
    void missingPageNamesThePlacesSearched();
    void f1OpensTheHelpWindow();
};

// The checkout's doc folder: from ctest's environment, else beside a build
// folder inside the checkout.
static QString DocDir() {
    const QString env = qEnvironmentVariable("QSR_DOC_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/../../doc" : env;
}

void HelpWindowTest::shippedPageIsShown() {
    const QString shipped = QDir::cleanPath(DocDir() + QLatin1Char('/') + QString::fromLatin1(kHelpFileName));
    QVERIFY(QFileInfo::exists(shipped));
    HelpWindow w;
    w.ShowHelp({QStringLiteral("/nonexistent/") + kHelpFileName, shipped});
    QVERIFY(w.isVisible());
    QCOMPARE(w.pagePath(), shipped);
    QCOMPARE(w.Browser->documentTitle(), QString("QSR4800 Remote - User Manual"));
    QVERIFY(w.Browser->toPlainText().contains("Stand Alone Mode"));
    QVERIFY(w.BrowserButton->isEnabled());
    // The contents links lead within the page; Back returns.
    QVERIFY(!w.BackButton->isEnabled());
    w.Browser->setSource(QUrl::fromLocalFile(shipped + "#presets"));
    QVERIFY(w.BackButton->isEnabled());
    w.close();
}

void HelpWindowTest::missingPageNamesThePlacesSearched() {
    QTemporaryDir dir;
    const QStringList candidates = HelpWindow::Candidates(dir.filePath("bin"));
    QCOMPARE(candidates.size(), 2);
    QCOMPARE(candidates[0], QDir::cleanPath(dir.filePath("bin/") + kHelpFileName));
    QCOMPARE(candidates[1], QDir::cleanPath(dir.filePath("share/qsr-remote/") + kHelpFileName));
    HelpWindow w;
    w.ShowHelp(candidates);
    QVERIFY(w.isVisible());
    QVERIFY(w.pagePath().isEmpty());
    const QString text = w.Browser->toPlainText();
    QVERIFY2(text.contains("Help page not found"), qPrintable(text));
    for (const QString& c : candidates) QVERIFY2(text.contains(QDir::toNativeSeparators(c)), qPrintable(text));
    QVERIFY(!w.BrowserButton->isEnabled());

    // An installed page (share/qsr-remote beside bin) is found.
    QVERIFY(QDir(dir.path()).mkpath("share/qsr-remote"));
    QFile page(candidates[1]);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Installed</title></head><body>Installed help</body></html>");
    page.close();
    w.ShowHelp(candidates);
    QCOMPARE(w.pagePath(), candidates[1]);
    QVERIFY(w.Browser->toPlainText().contains("Installed help"));
    w.close();
}

void HelpWindowTest::f1OpensTheHelpWindow() {
    EditorRig e;
    QAction* help = e.form->findChild<QAction*>("Help");
    QVERIFY(help);
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->trigger();
    auto* w = e.form->findChild<HelpWindow*>();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->Browser->toPlainText().isEmpty());
    // A second F1 shows the same window again.
    w->close();
    help->trigger();
    QCOMPARE(e.form->findChildren<HelpWindow*>().size(), 1);
    QVERIFY(w->isVisible());
    w->close();
}

QTEST_MAIN(HelpWindowTest)
#include "help_window_test.moc"

// Texts that must be read whole get the room they need: the progress
// dialog's captions, the caption of the locked-unit box, the lock marks and
// the lost-link messages of the status bar, the input names of the Routing
// page (clear of the buttons).

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "link/discovery.h"
#include "link/incoming.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/routing_page.h"
#include "ui/qt_prompter.h"

#include "editor_rig.h"
#include "page_rig.h"

using namespace qsr;

namespace {

// The least a title bar needs for a caption: the caption in the bold
// application font, the window icon and the close box.
int TitleNeeds(const QString& caption) {
    QFont f = QApplication::font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(caption) + 64;
}

}  // namespace

class TextsFitTest : public QObject {
    Q_OBJECT
private slots:
    void progressCaptionsFit_data();
    void progressCaptionsFit();
    void lockedUnitBoxCaptionFits();
    void statusLockMarksFit();
    void linkMessagesFit_data();
    void linkMessagesFit();
    void routingNamesClearOfTheButtons();
};

void TextsFitTest::progressCaptionsFit_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("search");
    QTest::newRow("card") << "Synchronizing Card Presets" << false;
    QTest::newRow("internal") << "Synchronizing Internal Presets" << false;
    QTest::newRow("current") << "Synchronizing Current Settings" << false;
    QTest::newRow("update") << "Updating Software.." << false;
    QTest::newRow("scan") << "Scanning Port COM 12 for QSRs" << true;
    QTest::newRow("scan network port") << "Scanning Port rfc2217://192.168.100.200:4001 for QSRs" << true;
}

void TextsFitTest::progressCaptionsFit() {
    QFETCH(QString, caption);
    QFETCH(bool, search);
    QWidget main;
    ProgressDialog d(&main);
    if (search)
        d.ShowSearch(caption);
    else
        d.ShowTransfer(caption, true);
    QCOMPARE(d.windowTitle(), caption);
    QVERIFY2(d.width() >= TitleNeeds(caption), qPrintable(QString("%1 < %2").arg(d.width()).arg(TitleNeeds(caption))));
    // The parts still fit inside.
    QVERIFY(d.width() >= d.minimumSizeHint().width());
    d.hide();
    // A short caption later gives the dialog back its own size.
    d.ShowTransfer("x", true);
    QVERIFY(d.width() < TitleNeeds(caption));
    d.hide();
}

void TextsFitTest::lockedUnitBoxCaptionFits() {
    QWidget main;
    main.show();
    QtPrompter prompter(&main);
    int width = 0;
    QString title;
    // Read and closed from inside the box's event loop (found among the
    // windows if it is not the active modal one, so the test cannot hang).
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!box && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        width = box->width();
        title = box->windowTitle();
        box->done(QMessageBox::Ok);
    });
    prompter.ask(Severity::Error, kPromptTitle, std::string("QSR4800 #1") + kLockedSuffix, {Button::Ok});
    QCOMPARE(title, QString(kPromptTitle));
    QVERIFY2(width >= TitleNeeds(title), qPrintable(QString("%1 < %2").arg(width).arg(TitleNeeds(title))));
}

void TextsFitTest::statusLockMarksFit() {
    EditorRig e;
    e.form->show();
    QApplication::processEvents();
    for (int panel : {1, 2}) {
        QLabel* l = e.form->StatusPanels[static_cast<size_t>(panel)];
        for (const char* text : {kPageLockText, kGlobalLockText}) {
            l->setText(QString::fromLatin1(text));
            QCOMPARE(l->text(), QString::fromLatin1(text));
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
                     qPrintable(QString("%1 in %2 px").arg(text).arg(l->contentsRect().width())));
        }
    }
    // The window keeps its size.
    QVERIFY(e.form->width() <= 700);
    e.form->hide();
}

// What the status bar says of a unit that stopped answering or a network
// port that dropped is read whole, to its end ("... answers again"), also
// for a unit with a name of the full 16 characters.
void TextsFitTest::linkMessagesFit_data() {
    QTest::addColumn<QString>("text");
    DeviceRecord unit;
    unit.name = "MAIN HANG LEFT 2";
    QTest::newRow("no response") << QString::fromStdString(LinkRecovery::LostText(unit));
    QTest::newRow("connection dropped") << QString::fromStdString(LinkRecovery::DroppedText(unit));
}

void TextsFitTest::linkMessagesFit() {
    QFETCH(QString, text);
    QVERIFY(text.endsWith("answers again"));
    EditorRig e;
    e.form->show();
    QApplication::processEvents();
    QLabel* l = e.form->StatusPanels[0];
    l->setText(text);
    QApplication::processEvents();
    QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
             qPrintable(QString("%1 px in %2 px").arg(l->fontMetrics().horizontalAdvance(l->text())).arg(l->contentsRect().width())));
    QVERIFY(e.form->width() <= 700);
    e.form->hide();
}

void TextsFitTest::routingNamesClearOfTheButtons() {
    PageRig rig;
    auto* page = new RoutingPage(&rig.window, rig.model, rig.screens, rig.strips);
    const QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
    QVERIFY(!buttons.isEmpty());
    for (const char* input : {"A", "B", "C", "Sum"}) {
        auto* name = page->findChild<QLabel*>(QStringLiteral("RoutingName") + input);
        QVERIFY(name);
        QCOMPARE(name->text(), QString::fromLatin1(input));
        const QFontMetrics fm(name->font());
        QVERIFY(fm.horizontalAdvance(name->text()) <= name->width());
        QVERIFY(fm.height() <= name->height());
        QVERIFY(name->y() >= 0);
        for (QPushButton* b : buttons)
            QVERIFY2(!name->geometry().intersects(b->geometry()),
                     qPrintable(QString("%1 under %2").arg(input, b->objectName())));
    }
}

QTEST_MAIN(TextsFitTest)
#include "texts_fit_test.moc"

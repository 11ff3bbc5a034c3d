// The status bar's messages: a long one is cut in the middle to fit (the tip
// and the log have it whole), the processing figure does not push it out
// before it could be read, and a click on the panel opens it in full.

#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include "editor_rig.h"
#include "ui/main_window.h"
#include "ui/status_messages.h"

using namespace qsr;

class StatusMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void longMessageIsCutFittedLoggedAndOpenedByAClick();
};

void StatusMessagesTest::longMessageIsCutFittedLoggedAndOpenedByAClick() {
    EditorRig e;
    e.log.setKeepLines(true);
    e.form->show();
    QCoreApplication::processEvents();
    QLabel* panel = e.form->StatusPanels[0];
    const QString message = QStringLiteral(
        "The settings replaced are kept in \"/home/someone/.local/share/qsr4800-remote/replaced settings/"
        "2026-12-14 10-07-54 editor.xpc\" (File > Open Kept Settings\u2026)");
    e.form->showStatusMessage(message);
    QCoreApplication::processEvents();
    const QString shown = panel->text();
    QVERIFY2(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width(), qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("The settings replaced")));
    QVERIFY(shown.endsWith(QStringLiteral("Open Kept Settings\u2026)")));
    QCOMPARE(panel->toolTip(), message);
    QCOMPARE(QString::fromStdString(e.log.lines().back()), message);

    // The unit's figure arrives meanwhile: the message stays a while.
    e.form->statusMessages->showFigure(QStringLiteral("Free EQ Processing : 20 %"));
    e.timers.advance(StatusMessages::kHoldMs - 1000);
    QCOMPARE(panel->text(), shown);
    e.timers.advance(2000);
    QCOMPARE(panel->text(), QStringLiteral("Free EQ Processing : 20 %"));

    // A click opens what was said, whole.
    const size_t asked = e.prompter.asked.size();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    QApplication::sendEvent(panel, &release);
    QCOMPARE(e.prompter.asked.size(), asked + 1);
    QCOMPARE(QString::fromStdString(e.prompter.asked.back().text), message);
    e.form->hide();
}

QTEST_MAIN(StatusMessagesTest)
#include "status_messages_test.moc"

// The pictures of the pages (`qsr-remote --screenshot`): each page is drawn
// as the model has it, whether or not the main timer ran before the picture.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "editor_rig.h"
#include "ui/pages/xover_page.h"
#include "ui/screenshot.h"

namespace qsr {

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void pagesShowTheModelWithoutATimerTick();
};

// With simulated time no tick runs by itself: the crossover link switch (a
// setup control, shown through a fixed binding that a tick brings up to the
// model) must still be drawn as the model has it.
void ScreenshotTest::pagesShowTheModelWithoutATimerTick() {
    EditorRig r;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(r.model->value(kSetupModix, setupctl::XOLink), 1);
    QString error;
    const QStringList files = TakeScaledScreenshots(*r.form, 100, dir.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(files.size(), r.form->pageTabs->count());
    QVERIFY(r.form->XOverContent->cbXOLink->isChecked());
}

}  // namespace qsr

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qsr::ScreenshotTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screenshot_test.moc"

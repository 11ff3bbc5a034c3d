// The window size: the configured size scales the whole editor (window,
// widgets, fonts, graphs drawn at the finer resolution) and leaves the design
// size as it was; Options > Window Size saves the choice and restarts only
// when nothing would be lost; the maximise button picks the largest size
// that fits.
//
// The scale is fixed before the application object exists, so each size runs
// in a child process of this test (--scaled-run CONFIG DIR) that writes its
// pictures and measures; the parent compares them with the design size.

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>
#include <cstring>
#include <fstream>

#include "editor_rig.h"
#include "files/window_size.h"
#include "model/model.h"
#include "ui/edit_history.h"
#include "ui/pages/xover_page.h"
#include "ui/window_size.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

using namespace qsr;

namespace {

// The editor with the X-Over page shown.
struct Shown : EditorRig {
    Shown() {
        form->show();
        form->pageTabs->setCurrentIndex(PAGE_XOVER);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        tick();
        QCoreApplication::processEvents();
    }
    QLabel* caption() {
        for (QLabel* l : form->XOverContent->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Out name")) return l;
        return nullptr;
    }
};

// Writes the pictures and measures of the editor as this process shows it.
int ScaledRun(const QString& dir) {
    Shown ed;
    QLabel* caption = ed.caption();
    if (!caption) return 2;
    ed.form->grab().save(dir + QStringLiteral("/form.png"));
    ed.form->XOverContent->XOGraph->grab().save(dir + QStringLiteral("/graph.png"));
    caption->grab().save(dir + QStringLiteral("/caption.png"));
    const QRect frame(ed.form->XOverContent->XOGraphFrame->mapTo(ed.form, QPoint(0, 0)),
                      ed.form->XOverContent->XOGraphFrame->size());
    std::ofstream info((dir + QStringLiteral("/info.txt")).toStdString());
    info << ed.form->devicePixelRatioF() << ' ' << ed.form->width() << ' ' << ed.form->height() << ' '
         << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height() << ' '
         << WindowSizeInEffect() << '\n';
    return 0;
}

// Width of the dark pixels (the text) in a picture.
int InkWidth(const QImage& image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right >= left ? right - left + 1 : 0;
}

// 2 x 2 blocks (on even coordinates) whose pixels differ: none in a picture
// stretched to twice its size.
int MixedBlocks(const QImage& image) {
    int n = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p) ++n;
        }
    return n;
}

// The editor with its configuration in a file.
struct ConfiguredEditor {
    SimTimerPort timers;
    ScriptedPrompter prompter;
    ScriptedFileDialogs files;
    MemoryTransport line;
    CommLog log{std::string()};
    std::unique_ptr<RemoteApp> app;
    WindowSizeMenu* menu = nullptr;
    int restarts = 0;
    bool restartWorks = true;

    explicit ConfiguredEditor(const std::string& configPath) {
        RemoteServices s;
        s.prompter = &prompter;
        s.fileDialogs = &files;
        s.timers = &timers;
        s.transport = &line;
        s.log = &log;
        s.configPath = configPath;
        app = std::make_unique<RemoteApp>(RemoteOptions{}, s);
        app->mainWindow->onMainTick();
        menu = app->mainWindow->findChild<WindowSizeMenu*>();
        if (menu) menu->restart = [this] {
            ++restarts;
            return restartWorks;
        };
    }
};

}  // namespace

class ScaledWindowTest : public QObject {
    Q_OBJECT
private slots:
    void configuredSizeScalesTheWholeWindow_data();
    void configuredSizeScalesTheWholeWindow();
    void menuSavesAndRestartsOnlyWhenNothingIsLost_data();
    void menuSavesAndRestartsOnlyWhenNothingIsLost();
    void maximiseChoosesTheLargestSizeThatFits();
};

void ScaledWindowTest::configuredSizeScalesTheWholeWindow_data() {
    QTest::addColumn<int>("configured");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("fontDpi");  // the desktop's font dpi ("": the platform's)
    QTest::newRow("design size") << 100 << 1.0 << "";
    QTest::newRow("follow the screen") << int(kFollowScreenSize) << 1.0 << "";  // offscreen: scale 1
    QTest::newRow("150 %") << 150 << 1.5 << "";
    QTest::newRow("200 %") << 200 << 2.0 << "";
    // A chosen size keeps the design's font size whatever the desktop's.
    QTest::newRow("design size, large desktop fonts") << 100 << 1.0 << "192";
    QTest::newRow("200 %, large desktop fonts") << 200 << 2.0 << "192";
}

void ScaledWindowTest::configuredSizeScalesTheWholeWindow() {
    QFETCH(int, configured);
    QFETCH(double, factor);
    QFETCH(QString, fontDpi);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("qsr-remote.ini"));
    QVERIFY(SaveWindowSizeFile(config.toStdString(), configured));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!fontDpi.isEmpty()) env.insert(QStringLiteral("QT_FONT_DPI"), fontDpi);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scaled-run"), config, dir.path()});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());

    // This process shows the design size.
    Shown ed;
    const QImage form = ed.form->grab().toImage();
    const QImage caption = ed.caption()->grab().toImage();
    const QRect frame(ed.form->XOverContent->XOGraphFrame->mapTo(ed.form, QPoint(0, 0)),
                      ed.form->XOverContent->XOGraphFrame->size());

    std::ifstream info(dir.filePath(QStringLiteral("info.txt")).toStdString());
    double dpr = 0;
    int w = 0, h = 0, fx = 0, fy = 0, fw = 0, fh = 0, inEffect = -1;
    info >> dpr >> w >> h >> fx >> fy >> fw >> fh >> inEffect;
    QCOMPARE(inEffect, configured);
    QCOMPARE(dpr, factor);
    // The layout is the design's; the screen shows it `factor` times larger.
    QCOMPARE(QSize(w, h), ed.form->size());
    QCOMPARE(QRect(fx, fy, fw, fh), frame);
    const QImage scaledForm(dir.filePath(QStringLiteral("form.png")));
    QCOMPARE(scaledForm.size(), (QSizeF(form.size()) * factor).toSize());
    if (factor == 1.0) {
        // The design size is pixel for pixel what it was.
        QCOMPARE(scaledForm.convertToFormat(QImage::Format_RGB32), form.convertToFormat(QImage::Format_RGB32));
        return;
    }
    // Text is drawn with a font that large, not stretched.
    const int ink = InkWidth(QImage(dir.filePath(QStringLiteral("caption.png"))));
    QVERIFY2(std::abs(ink - InkWidth(caption) * factor) <= 3 * factor,
             qPrintable(QStringLiteral("%1 vs %2").arg(ink).arg(InkWidth(caption))));
    if (factor == 2.0) {
        // The graph is drawn at the finer resolution: a twice-stretched
        // picture has no mixed 2 x 2 blocks, the real one many (curve edges,
        // scale texts).
        const QImage graph(dir.filePath(QStringLiteral("graph.png")));
        const QImage stretched = ed.form->XOverContent->XOGraph->grab().toImage().scaled(graph.size());
        QCOMPARE(MixedBlocks(stretched), 0);
        QVERIFY2(MixedBlocks(graph) > 100, qPrintable(QString::number(MixedBlocks(graph))));
    }
}

void ScaledWindowTest::menuSavesAndRestartsOnlyWhenNothingIsLost_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");  // to the restart question
    QTest::addColumn<bool>("asked");  // the restart is offered
    QTest::addColumn<int>("restarts");
    QTest::newRow("fresh start, yes") << "" << int(Button::Yes) << true << 1;
    QTest::newRow("fresh start, no") << "" << int(Button::No) << true << 0;
    QTest::newRow("edited") << "edit" << int(Button::Yes) << false << 0;
    QTest::newRow("edited and undone") << "edit undo" << int(Button::Yes) << true << 1;
    QTest::newRow("preset stored") << "store" << int(Button::Yes) << false << 0;
    QTest::newRow("linked") << "link" << int(Button::Yes) << false << 0;
    QTest::newRow("distance unit") << "distance" << int(Button::Yes) << false << 0;
    // The new start failed: this one goes on and says when the size applies.
    QTest::newRow("restart fails") << "no restart" << int(Button::Yes) << true << 1;
}

void ScaledWindowTest::menuSavesAndRestartsOnlyWhenNothingIsLost() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(int, restarts);
    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("qsr-remote.ini")).toStdString();
    ConfiguredEditor ed(config);
    QVERIFY(ed.menu);
    MainWindow* form = ed.app->mainWindow;
    // The submenu of Options, the configured size checked.
    QVERIFY(form->optionsMenu->actions().contains(ed.menu->Menu->menuAction()));
    QVERIFY(ed.menu->Item(kFollowScreenSize)->isChecked());

    if (before.contains(QStringLiteral("edit"))) {
        ed.app->model->control(kFirstOutputModix, ctl::Gain)->SetFromView(120);
        QCoreApplication::processEvents();
        form->onMainTick();
        QCoreApplication::processEvents();
    }
    if (before.contains(QStringLiteral("undo"))) form->History->undo();
    if (before == QStringLiteral("store")) ed.app->banks->StorePreset(kBankCard, 5);
    if (before == QStringLiteral("link")) ed.app->model->SetLinkState(LINK_LINKED);
    if (before == QStringLiteral("distance")) form->delayInDistanceItem->trigger();

    if (before == QStringLiteral("no restart")) ed.restartWorks = false;

    ed.prompter.answers = {Button(answer)};
    ed.menu->Item(200)->trigger();
    QCOMPARE(ReadWindowSizeFile(config), 200);
    QVERIFY(ed.menu->Item(200)->isChecked());
    QCOMPARE(ed.restarts, restarts);
    // The restart question when it is offered, the note on the next start
    // when no restart happens for another reason than the user's No.
    std::vector<std::string> expected;
    if (asked) expected.push_back("The editor starts again to show the new window size.\n\nRestart now?");
    if ((!asked || !ed.restartWorks) && answer == int(Button::Yes))
        expected.push_back("The new window size applies when the editor is started again.");
    std::vector<std::string> texts;
    for (const ScriptedPrompter::Asked& q : ed.prompter.asked) texts.push_back(q.text);
    QCOMPARE(texts, expected);
    if (asked) QCOMPARE(ed.prompter.asked.front().severity, Severity::Question);

    // Back to the size in effect: saved, nothing to restart for.
    ed.prompter.asked.clear();
    ed.menu->Item(kFollowScreenSize)->trigger();
    QCOMPARE(ReadWindowSizeFile(config), int(kFollowScreenSize));
    QVERIFY(ed.prompter.asked.empty());
    QCOMPARE(ed.restarts, restarts);
    // A new start reads it.
    ConfiguredEditor again(config);
    QVERIFY(again.menu->Item(kFollowScreenSize)->isChecked());
}

// Maximised, the window goes back to its size and the largest size that fits
// the screen is chosen as from the menu.
void ScaledWindowTest::maximiseChoosesTheLargestSizeThatFits() {
    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("qsr-remote.ini")).toStdString();
    ConfiguredEditor ed(config);
    MainWindow* form = ed.app->mainWindow;
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    form->show();
    QCoreApplication::processEvents();
    const QSize size = form->size();
    ed.menu->inEffect = 200;  // as if started at 200 %: anything else is a change
    form->showMaximized();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QVERIFY(!(form->windowState() & Qt::WindowMaximized));
    QCOMPARE(form->size(), size);
    const int largest = ed.menu->LargestFittingSize();
    QCOMPARE(ReadWindowSizeFile(config), largest);
    QVERIFY(ed.menu->Item(largest)->isChecked());
    if (largest != 200) QCOMPARE(ed.prompter.asked.size(), std::size_t(1));
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--scaled-run") == 0) {
        ApplyWindowSizeBeforeApp(WindowSizeForStart(1, argv, argv[2]));
        QApplication app(argc, argv);
        return ScaledRun(QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    ScaledWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scaled_window_test.moc"

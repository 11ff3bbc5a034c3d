// qsr-remote: the editor. Options:
//   --port PATH     serial device (or COMn, or a network port socket://HOST:PORT
//                   or rfc2217://HOST:PORT) the link uses
//   --screenshot DIR  render the windows to PNG files in DIR and exit
//   --set FILE      load a set file at start (with --screenshot: the pages
//                   show its settings)
//   --portable      keep the configuration beside the program (qsr-remote.ini)
//   --quit-after-first-paint  (hidden) quit once the main window is painted
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <exception>

#include "files/ini.h"
#include "files/qt/comm_log_file.h"
#include "files/qt/config_location.h"
#include "link/comm_log.h"
#include "sync/transfer.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/remote_app.h"
#include "ui/screenshot.h"
#include "ui/measurement_menu.h"
#include "ui/pages/eq_page.h"
#include "ui/pages/xover_page.h"
#include "ui/window_size.h"
#include "widgets/cached_panel_style.h"

namespace {

// Shows an exception that reached the event loop and lets the loop go on.
class EditorApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), applicationName(), QStringLiteral("Unknown error"));
        }
        return false;
    }
};

// Quits the program once the watched window has painted for the first time
// (the start-up benchmark, bench/startup.sh, times a whole run of that).
class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            // Queued: the rest of this repaint (the children, the flush to the
            // screen) is done before the loop sees the quit.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A portable set-up: the configuration file beside the program, made
    // before anything reads the configuration.
    if (qsr::PortableRequested(argc, argv)) {
        const QFileInfo exe(QStringLiteral("/proc/self/exe"));
        const QString programDir =
            exe.exists() ? QFileInfo(exe.canonicalFilePath()).absolutePath() : QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
        QString why;
        if (!qsr::MakePortableConfig(programDir, &why))
            std::fprintf(stderr, "--portable: cannot keep the configuration beside the program: %s\n",
                         why.toLocal8Bit().constData());
    }
    // The window size is the toolkit's scale, which is fixed before the
    // application object exists.
    qsr::ApplyWindowSizeBeforeApp(
        qsr::WindowSizeForStart(argc, argv, qsr::ConfigFilePathBeforeApp().toLocal8Bit().toStdString()));
    EditorApplication app(argc, argv);
    // The platform style, with the panels the pages repeat drawn once.
    QApplication::setStyle(new qsr::CachedPanelStyle);
    QApplication::setApplicationName(QStringLiteral("QSR4800 Remote"));
    // Ties the windows to the installed desktop entry (qsr-remote.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("qsr-remote"));
    QApplication::setApplicationVersion(qsr::AboutDialog::versionText().mid(8));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QSR4800 Remote"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("Serial device (or COMn, socket://HOST:PORT, rfc2217://HOST:PORT) to use for the device link."),
                                  QStringLiteral("PATH"));
    QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                  QStringLiteral("Render the main window and the dialogs to PNG files in DIR, then exit."),
                                  QStringLiteral("DIR"));
    QCommandLineOption setOption(QStringLiteral("set"),
                                 QStringLiteral("Load the settings of a set file (*.xpc) at start."),
                                 QStringLiteral("FILE"));
    QCommandLineOption portableOption(QStringLiteral("portable"),
                                      QStringLiteral("Keep the configuration beside the program (qsr-remote.ini) from now on."));
    parser.addOption(portOption);
    parser.addOption(shotOption);
    parser.addOption(setOption);
    parser.addOption(portableOption);
    // For the screenshots: a measurement on the EQ page's channel and the
    // X-Over page's output, shown as measured and with the settings applied.
    QCommandLineOption measurementOption(QStringLiteral("measurement"), QString(), QStringLiteral("FILE"));
    measurementOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(measurementOption);
    // With --screenshot: the pages at this size (percent), run by the
    // screenshot run itself for its scaled pictures.
    QCommandLineOption scaleOption(QStringLiteral("screenshot-scale"), QString(), QStringLiteral("PERCENT"));
    scaleOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(scaleOption);
    // For the start-up benchmark: show the window, quit when it is painted.
    QCommandLineOption firstPaintOption(QStringLiteral("quit-after-first-paint"));
    firstPaintOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(firstPaintOption);
    parser.process(app);

    qsr::RemoteOptions options;
    options.port = parser.value(portOption).toLocal8Bit().toStdString();
    options.screenshotDir = parser.value(shotOption).toLocal8Bit().toStdString();

    // The communication log goes to the user's state folder (not the folder
    // the editor happens to start from) and starts empty with every run; an
    // editor already running keeps its own log, this one takes the next name.
    const qsr::CommLogFile logFile(qsr::CommLogPath());
    qsr::DefaultCommLog().setPath(logFile.path().toLocal8Bit().toStdString());
    qsr::DefaultCommLog().Start();

    // The configuration's folder, for the settings the editor keeps; `[Log]
    // Verbose=1` there adds the detail of every parameter message to the log.
    const QString configPath = qsr::ConfigFilePath();
    if (!parser.isSet(shotOption)) qsr::MakeConfigFolder(configPath);
    {
        qsr::IniFile ini;
        if (ini.Load(configPath.toLocal8Bit().toStdString()))
            qsr::DefaultCommLog().setVerbose(ini.ReadBool("Log", "Verbose", false));
    }

    qsr::RemoteApp remote(options);
    if (!options.port.empty() && remote.portNumber == 0)
        std::fprintf(stderr, "Cannot use port %s: give a serial device path or COM1 .. COM16.\n",
                     options.port.c_str());
    remote.mainWindow->setWindowIcon(QIcon(qsr::ProgramPicture(64)));
    // A port that cannot be opened is said at once, not only when the
    // connection dialog tries it.
    if (remote.portNumber > 0 && !parser.isSet(shotOption)) {
        qsr::Transport& line = remote.transport();
        if (line.open(remote.portNumber)) {
            line.close();
        } else {
            std::fprintf(stderr, "Cannot open port %s: %s\n", options.port.c_str(), line.lastError().c_str());
        }
    }
    if (parser.isSet(setOption)) {
        const std::string path = parser.value(setOption).toLocal8Bit().toStdString();
        const int err = qsr::LoadSetFile(*remote.banks, path);
        if (err != qsr::kErrNone) {
            std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), qsr::FileErrorText(0, err, 0).c_str());
            return 1;
        }
        // Loaded from a file: nothing to save at quit.
        remote.mainWindow->NoteWorkSaved(qsr::kWorkSettings);
        remote.mainWindow->RefreshMainWindow();
    }

    if (parser.isSet(measurementOption)) {
        qsr::MeasurementMenu& m = *remote.mainWindow->Measurements;
        const QString path = parser.value(measurementOption);
        const qsr::MeasurementRead read = qsr::ReadMeasurementFile(path.toLocal8Bit().toStdString());
        if (!read.ok()) {
            std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(path), read.error.c_str());
            return 1;
        }
        if (!m.LoadFile(path, remote.mainWindow->EqContent->Modix()) ||
            !m.LoadFile(path, qsr::kFirstOutputModix + remote.mainWindow->XOverContent->CurrentOutput()))
            return 1;
        m.SetShowApplied(true);
    }

    // A restart for another window size starts the same way: what it would
    // lose is compared with the settings as they are now.
    if (auto* size = remote.mainWindow->findChild<qsr::WindowSizeMenu*>()) size->RememberStartState();

    if (parser.isSet(shotOption)) {
        // The pictures show the windows as they are; nothing opens a port.
        remote.connectionWindow->detach();
        QString error;
        QStringList files;
        if (parser.isSet(scaleOption)) {
            files = qsr::TakeScaledScreenshots(*remote.mainWindow, parser.value(scaleOption).toInt(),
                                               parser.value(shotOption), &error);
        } else {
            files = qsr::TakeScreenshots(*remote.mainWindow, remote.SecondaryWindows(), parser.value(shotOption), &error);
            // The pages at 200 %, from a run of the editor at that size.
            if (error.isEmpty()) files << qsr::RunScaledScreenshots(200, &error);
        }
        for (const QString& f : files) std::printf("%s\n", qPrintable(f));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }

    // Stand-alone at start: the connection dialog is not shown.
    if (parser.isSet(firstPaintOption)) remote.mainWindow->installEventFilter(new QuitAfterFirstPaint(&app));
    remote.mainWindow->show();
    const QRect screen = remote.mainWindow->screen()->availableGeometry();
    remote.mainWindow->move(screen.center() - remote.mainWindow->rect().center());
    app.exec();
    return 0;
}

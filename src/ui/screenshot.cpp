#include "ui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>

#include "ui/main_window.h"
#include "ui/dialogs/eq_import_dialog.h"
#include "ui/dialogs/network_port_dialog.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/remote_control_dialog.h"
#include "ui/edit_history.h"
#include "ui/measurement_menu.h"

namespace qsr {

namespace {

void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QString FileSafe(QString s) {
    s = s.toLower();
    for (QChar& c : s) {
        if (!c.isLetterOrNumber()) c = QLatin1Char('-');
    }
    while (s.contains(QStringLiteral("--"))) s.replace(QStringLiteral("--"), QStringLiteral("-"));
    while (s.endsWith(QLatin1Char('-'))) s.chop(1);
    while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
    return s;
}

// Shows page i as the main timer's next tick leaves it: a value that
// reaches its box only through the tick (a fixed binding, such as the
// crossover link) is drawn whether or not the timer ran before the picture.
void ShowPage(MainWindow& form, int i) {
    form.pageTabs->setCurrentIndex(i);
    form.onMainTick();
    Settle();
}

bool SaveGrab(QWidget* w, const QString& path, QStringList& written, QString* error) {
    QPixmap pm = w->grab();
    if (pm.isNull() || !pm.save(path, "PNG")) {
        if (error) *error = QStringLiteral("Cannot write ") + path;
        return false;
    }
    written << path;
    return true;
}

}  // namespace

QStringList TakeScreenshots(MainWindow& form, const std::vector<QWidget*>& dialogs, const QString& dir,
                            QString* error) {
    QStringList written;
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("Cannot create ") + dir;
        return written;
    }
    QDir out(dir);
    bool wasVisible = form.isVisible();
    form.show();
    // One main-timer tick brings every widget up to the model.
    form.onMainTick();
    Settle();
    const int original = form.pageTabs->currentIndex();
    for (int i = 0; i < form.pageTabs->count(); ++i) {
        ShowPage(form, i);
        QString name = QStringLiteral("main-%1-%2.png")
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(FileSafe(form.pageTabs->tabText(i)));
        if (!SaveGrab(&form, out.filePath(name), written, error)) return written;
    }
    form.pageTabs->setCurrentIndex(original);
    Settle();

    // The File, Edit, Options, Measurement and Help menus and the preset
    // submenus, opened beside the window.
    std::vector<QMenu*> menus = {form.fileMenu, form.editMenu, form.optionsMenu,
                                 form.Measurements ? form.Measurements->Menu : nullptr, form.helpMenu};
    menus.insert(menus.end(), form.PresetMenus.begin(), form.PresetMenus.end());
    for (QMenu* menu : menus) {
        if (!menu) continue;
        menu->popup(form.mapToGlobal(QPoint(20, 20)));
        Settle();
        bool ok = SaveGrab(menu, out.filePath(QStringLiteral("menu-") + FileSafe(menu->objectName()) +
                                              QStringLiteral(".png")),
                           written, error);
        menu->hide();
        Settle();
        if (!ok) return written;
    }

    for (QWidget* d : dialogs) {
        if (!d) continue;
        bool shown = d->isVisible();
        d->show();
        Settle();
        bool ok = SaveGrab(d, out.filePath(QStringLiteral("dialog-") + FileSafe(d->objectName()) +
                                           QStringLiteral(".png")),
                           written, error);
        if (!shown) d->hide();
        Settle();
        if (!ok) return written;
    }
    // Shows a dialog, saves it as dialog-<name>.png and hides it again.
    auto shootDialog = [&](QWidget& d) {
        if (!d.isVisible()) d.show();
        Settle();
        const bool ok = SaveGrab(&d, out.filePath(QStringLiteral("dialog-") + FileSafe(d.objectName()) +
                                                  QStringLiteral(".png")),
                                 written, error);
        d.hide();
        Settle();
        return ok;
    };
    // The EQ import dialog with a sample text fitted onto output 1.
    if (form.History) {
        const char* sample =
            "Filter Settings file\nPreamp: -2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.71\n"
            "Filter 2: ON PK Fc 250 Hz Gain -5.5 dB Q 2.5\nFilter 3: ON PK Fc 1800 Hz Gain 2.0 dB Q 1.2\n"
            "Filter 4: ON HS Fc 9000 Hz Gain -3.0 dB\n";
        EqImportDialog d(FitEqFilters(sample, form.History->journal().model(), kFirstOutputModix),
                          QStringLiteral("room-eq.txt"), &form);
        if (!shootDialog(d)) return written;
    }
    // "Add network port" with a server's address filled in.
    {
        NetworkPortDialog d(&form);
        d.HostEdit->setText(QStringLiteral("192.168.1.50"));
        d.PortSpin->setValue(4001);
        if (!shootDialog(d)) return written;
    }
    // Options > Remote Control… with the server listening on its defaults.
    {
        RemoteControlDialog d(&form);
        control::ServerSettings s;
        s.enabled = true;
        d.setSettings(s);
        d.showState(QStringLiteral("Listening: OSC 127.0.0.1:9000 \u00b7 WebSocket 127.0.0.1:9001 \u00b7 1 client"), false);
        d.showUrl(WebRemoteUrl(s.wsHost, s.wsPort, s.token));
        if (!shootDialog(d)) return written;
    }
    // The help window with the page as the program finds it.
    {
        HelpWindow help(&form);
        help.ShowHelp(HelpWindow::Candidates(QCoreApplication::applicationDirPath()));
        // Laid out whole at once (not in steps while the run idles), so the
        // scroll bar does not depend on how long the run took.
        help.Browser->document()->pageCount();
        if (!shootDialog(help)) return written;
    }
    if (!wasVisible) form.hide();
    return written;
}

QStringList TakeScaledScreenshots(MainWindow& form, int percent, const QString& dir, QString* error) {
    QStringList written;
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("Cannot create ") + dir;
        return written;
    }
    QDir out(dir);
    form.show();
    form.onMainTick();
    Settle();
    for (int i = 0; i < form.pageTabs->count(); ++i) {
        ShowPage(form, i);
        const QString name = QStringLiteral("scaled-%1-main-%2-%3.png")
                                 .arg(percent)
                                 .arg(i + 1, 2, 10, QLatin1Char('0'))
                                 .arg(FileSafe(form.pageTabs->tabText(i)));
        if (!SaveGrab(&form, out.filePath(name), written, error)) return written;
    }
    return written;
}

QStringList RunScaledScreenshots(int percent, QString* error) {
    QProcess run;
    run.setProgram(QCoreApplication::applicationFilePath());
    run.setArguments(QCoreApplication::arguments().mid(1)
                     << QStringLiteral("--screenshot-scale") << QString::number(percent));
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start();
    QStringList written;
    if (!run.waitForStarted(30000) || !run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("Pictures at %1 %: ").arg(percent) +
                     QString::fromLocal8Bit(run.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished(5000);
        }
        return written;
    }
    for (const QString& line : QString::fromLocal8Bit(run.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) written << line.trimmed();
    return written;
}

}  // namespace qsr

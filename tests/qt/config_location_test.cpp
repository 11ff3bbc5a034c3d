// Where the configuration file goes: beside the programs when their folder
// takes new files, else a per-installation file in the user's folder.

#include <QTemporaryDir>
#include <QtTest>

#include "files/qt/config_location.h"

class ConfigLocationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writableProgramFolderKeepsTheFileBesideThePrograms() {
        QTemporaryDir programs, user;
        QCOMPARE(qsr::ConfigFilePathFor(programs.path(), user.path()),
                 programs.path() + QStringLiteral("/qsr-remote.ini"));
    }

    void folderThatTakesNoFilesUsesOneUserFilePerInstallation() {
        // /proc and /sys refuse new files even for root, like a read-only mount.
        QTemporaryDir user;
        const QString a = qsr::ConfigFilePathFor(QStringLiteral("/proc"), user.path() + QStringLiteral("/cfg"));
        const QString again = qsr::ConfigFilePathFor(QStringLiteral("/proc"), user.path() + QStringLiteral("/cfg"));
        const QString b = qsr::ConfigFilePathFor(QStringLiteral("/sys"), user.path() + QStringLiteral("/cfg"));
        QVERIFY2(a.startsWith(user.path() + QStringLiteral("/cfg/qsr-remote-")), qPrintable(a));
        QVERIFY(a.endsWith(QStringLiteral(".ini")));
        QCOMPARE(again, a);  // stable between runs
        QVERIFY(a != b);     // two installations never share one file
        QVERIFY(QFileInfo(user.path() + QStringLiteral("/cfg")).isDir());
    }

    // The communication log goes to the user's state folder, never to the
    // folder the program was started from.
    void communicationLogGoesToTheStateFolder() {
        QTemporaryDir home, state, work;
        const QByteArray oldHome = qgetenv("HOME"), oldState = qgetenv("XDG_STATE_HOME");
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        qputenv("HOME", home.path().toLocal8Bit());

        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        QCOMPARE(qsr::CommLogPath(), state.path() + QStringLiteral("/qsr4800-remote/test.txt"));
        QVERIFY(QFileInfo(state.path() + QStringLiteral("/qsr4800-remote")).isDir());

        // Without the variable (or with a relative one): ~/.local/state.
        const QString fallback = home.path() + QStringLiteral("/.local/state/qsr4800-remote/test.txt");
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(qsr::CommLogPath(), fallback);
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(qsr::CommLogPath(), fallback);
        QVERIFY(QFileInfo(fallback).dir().exists());

        // A folder that cannot be made: no log file rather than one in the
        // working folder.
        QCOMPARE(qsr::CommLogPathFor(QStringLiteral("/proc/qsr-no-such-folder")), QString());
        QVERIFY(QDir(work.path()).isEmpty());

        QDir::setCurrent(oldCwd);
        qputenv("HOME", oldHome);
        if (oldState.isEmpty()) qunsetenv("XDG_STATE_HOME");
        else qputenv("XDG_STATE_HOME", oldState);
    }

    void missingProgramFolderFallsBackToTheUserFolder() {
        QTemporaryDir user;
        const QString path = qsr::ConfigFilePathFor(user.path() + QStringLiteral("/gone"), user.path());
        QVERIFY2(path.startsWith(user.path() + QStringLiteral("/qsr-remote-")), qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(ConfigLocationTest)
#include "config_location_test.moc"

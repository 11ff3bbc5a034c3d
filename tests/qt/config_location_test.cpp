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

    void missingProgramFolderFallsBackToTheUserFolder() {
        QTemporaryDir user;
        const QString path = qsr::ConfigFilePathFor(user.path() + QStringLiteral("/gone"), user.path());
        QVERIFY2(path.startsWith(user.path() + QStringLiteral("/qsr-remote-")), qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(ConfigLocationTest)
#include "config_location_test.moc"

// Where the configuration file goes: the user's configuration folder, and
// beside the programs only for a portable set-up (asked for with --portable,
// or a file the user put there). Every folder here is a scratch one; the
// user's configuration folder is pointed at one too (XDG_CONFIG_HOME).

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include "files/qt/comm_log_file.h"
#include "files/qt/config_location.h"
#include <QRegularExpression>

#include "link/comm_log.h"

namespace {

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A log file's text without the time of day before each line.
QByteArray LogText(const QString& path) {
    QString text = QString::fromUtf8(Contents(path));
    text.replace(QRegularExpression(QStringLiteral("(^|\n)\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ")), QStringLiteral("\\1"));
    return text.toUtf8();
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class ConfigLocationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(xdg_.isValid());
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", xdg_.path().toLocal8Bit());
    }
    void cleanupTestCase() {
        if (oldConfig_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig_);
    }

    // Which file is used, for each set-up of the program folder.
    void fileFollowsTheSetUp_data() {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("beside");
        QTest::newRow("writable program folder, nothing beside") << "plain" << false;
        QTest::newRow("a file the user put beside the programs") << "file" << true;
        QTest::newRow("--portable") << "portable" << true;
        QTest::newRow("program folder gone") << "gone" << false;
    }
    void fileFollowsTheSetUp() {
        QFETCH(QString, setUp);
        QFETCH(bool, beside);
        QTemporaryDir programs, user;
        QString programDir = programs.path();
        const QString besideFile = programDir + QStringLiteral("/qsr-remote.ini");
        if (setUp == "file") QVERIFY(Write(besideFile, "[Window]\nSize=150\n"));
        if (setUp == "portable") QVERIFY(qsr::MakePortableConfig(programDir));
        if (setUp == "gone") programDir += QStringLiteral("/gone");
        const QString userDir = user.path() + QStringLiteral("/qsr4800-remote");

        const QString path = qsr::ConfigFilePathFor(programDir, userDir);
        QCOMPARE(path, beside ? besideFile : userDir + QStringLiteral("/qsr-remote.ini"));
        QCOMPARE(qsr::ConfigFilePathFor(programDir, userDir), path);  // the same every time
        // Finding the file writes nothing: no file beside the programs unless
        // one was asked for, no folder for the user until the editor saves.
        QCOMPARE(QFileInfo::exists(besideFile), beside);
        QVERIFY(!QFileInfo::exists(userDir));
        if (setUp == "file") QCOMPARE(Contents(path), QByteArray("[Window]\nSize=150\n"));  // kept as it was
        if (setUp == "portable") {
            QVERIFY(qsr::MakePortableConfig(programDir));  // again: the file stays
            QCOMPARE(QFileInfo(besideFile).size(), 0);
        }
    }

    // On Linux the user's folder is the XDG configuration folder; the editor
    // makes it when it writes there.
    void userFolderIsTheXdgConfigurationFolder() {
        QTemporaryDir programs;
        const QString path = qsr::ConfigFilePathForProgram(programs.path());
        QCOMPARE(path, xdg_.path() + QStringLiteral("/qsr4800-remote/qsr-remote.ini"));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
        QVERIFY(qsr::MakeConfigFolder(path));
        QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir());
        QVERIFY(QDir(programs.path()).isEmpty());
    }

    // The per-installation file of earlier versions is carried over once.
    void earlierPerInstallationFileIsCarriedOver() {
        QTemporaryDir programs, user;
        const QString userDir = user.path() + QStringLiteral("/qsr4800-remote");
        QVERIFY(QDir().mkpath(userDir));
        const QByteArray hash =
            QCryptographicHash::hash(QDir::cleanPath(programs.path()).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        QVERIFY(Write(userDir + QStringLiteral("/qsr-remote-") + QString::fromLatin1(hash) + QStringLiteral(".ini"),
                      "[Window]\nSize=200\n"));
        const QString path = qsr::ConfigFilePathFor(programs.path(), userDir);
        QCOMPARE(path, userDir + QStringLiteral("/qsr-remote.ini"));
        QCOMPARE(Contents(path), QByteArray("[Window]\nSize=200\n"));
        // Once there, the user's own file is not replaced again.
        QVERIFY(Write(path, "[Window]\nSize=125\n"));
        QCOMPARE(Contents(qsr::ConfigFilePathFor(programs.path(), userDir)), QByteArray("[Window]\nSize=125\n"));
    }

    void portableIsReadFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("portable");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("--portable") << QStringList{"--port", "COM3", "--portable"} << true;
        QTest::newRow("an option's value") << QStringList{"--set", "portable"} << false;
        QTest::newRow("after --") << QStringList{"--", "--portable"} << false;
    }
    void portableIsReadFromTheCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(bool, portable);
        std::vector<QByteArray> bytes{QByteArray("qsr-remote")};
        for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes) argv.push_back(b.data());
        QCOMPARE(qsr::PortableRequested(static_cast<int>(argv.size()), argv.data()), portable);
    }

    void portableRefusedWhereNoFileCanBeMade() {
        QString why;
        QVERIFY(!qsr::MakePortableConfig(QStringLiteral("/proc/qsr-no-such-folder"), &why));
        QVERIFY2(why.contains(QStringLiteral("qsr-remote.ini")), qPrintable(why));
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

    // The data folder is named as the configuration and state folders are;
    // what an earlier version kept under "QSR4800 Remote" is found there.
    void dataFolderTakesOverTheEarlierName() {
        QTemporaryDir data;
        const QString folder = data.filePath(QStringLiteral("qsr4800-remote"));
        QCOMPARE(qsr::DataFolderPathFor(data.path()), folder);
        QCOMPARE(qsr::DataFolderPathFor(QString()), QString());

        QTemporaryDir earlier;
        const QString old = earlier.filePath(QStringLiteral("QSR4800 Remote/replaced settings"));
        QVERIFY(QDir().mkpath(old));
        QVERIFY(Write(old + QStringLiteral("/kept.xpc"), "XPCR"));
        const QString now = qsr::DataFolderPathFor(earlier.path());
        QCOMPARE(now, earlier.filePath(QStringLiteral("qsr4800-remote")));
        QCOMPARE(Contents(now + QStringLiteral("/replaced settings/kept.xpc")), QByteArray("XPCR"));
        QVERIFY(!QFileInfo::exists(earlier.filePath(QStringLiteral("QSR4800 Remote"))));
        // Both there (the new one made meanwhile): the new one is used.
        QVERIFY(QDir().mkpath(earlier.filePath(QStringLiteral("QSR4800 Remote"))));
        QCOMPARE(qsr::DataFolderPathFor(earlier.path()), now);
    }

    // A second editor started while one runs writes a log of its own: the
    // first one's log is neither emptied nor written into. Once the first
    // has ended, its name is free again.
    void secondEditorKeepsTheFirstOnesLog() {
        QTemporaryDir state;
        const QString first = state.filePath(QStringLiteral("test.txt"));
        auto start = [](const qsr::CommLogFile& file) {
            auto log = std::make_unique<qsr::CommLog>(file.path().toLocal8Bit().toStdString());
            log->Start();
            return log;
        };
        auto running = std::make_unique<qsr::CommLogFile>(first);
        QCOMPARE(running->path(), first);
        start(*running)->Log("Connected thru COM port 1");

        {
            const qsr::CommLogFile second(first);
            QCOMPARE(second.path(), state.filePath(QStringLiteral("test-2.txt")));
            start(second)->Log("Looking for COM ports ..");
            QCOMPARE(LogText(first), QByteArray("Connected thru COM port 1\n"));
            QCOMPARE(LogText(second.path()), QByteArray("Looking for COM ports ..\n"));
            const qsr::CommLogFile third(first);
            QCOMPARE(third.path(), state.filePath(QStringLiteral("test-3.txt")));
        }
        running.reset();
        const qsr::CommLogFile next(first);
        QCOMPARE(next.path(), first);
        QCOMPARE(qsr::CommLogFile(QString()).path(), QString());
    }

private:
    QTemporaryDir xdg_;
    QByteArray oldConfig_;
};

QTEST_GUILESS_MAIN(ConfigLocationTest)
#include "config_location_test.moc"

#include "files/qt/config_location.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <string>

namespace qsr {

namespace {
constexpr const char* kBaseName = "qsr-remote";

// A folder counts as writable when a file can really be created in it
// (permission bits alone do not tell about read-only mounts).
bool CanCreateFilesIn(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return false;
    QTemporaryFile probe(dir + QStringLiteral("/.qsr-probe-XXXXXX"));
    return probe.open();
}

QString BesidePrograms(const QString& programDir) {
    return QDir(programDir).absolutePath() + QLatin1Char('/') + QLatin1String(kBaseName) + QStringLiteral(".ini");
}

// The file earlier versions kept in the user's folder for one installation.
QString PerInstallationFile(const QString& programDir, const QDir& user) {
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(QDir(programDir).absolutePath()).toUtf8(),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(8);
    return user.absoluteFilePath(QLatin1String(kBaseName) + QLatin1Char('-') + QString::fromLatin1(hash) +
                                 QStringLiteral(".ini"));
}

// The user's file made from another one, writable for the user.
void Seed(const QString& from, const QString& own) {
    if (!QFileInfo(from).isReadable() || !QDir().mkpath(QFileInfo(own).absolutePath())) return;
    if (QFile::copy(from, own))
        QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
}
}  // namespace

QString ConfigFilePathFor(const QString& programDir, const QString& userConfigDir) {
    // A portable set-up: the file beside the programs, when it can be kept
    // up to date there.
    const QString beside = BesidePrograms(programDir);
    const QFileInfo besideInfo(beside);
    if (besideInfo.isFile() && besideInfo.isWritable() && CanCreateFilesIn(besideInfo.absolutePath())) return beside;

    const QDir user(userConfigDir);
    const QString own = user.absoluteFilePath(QLatin1String(kBaseName) + QStringLiteral(".ini"));
    if (!QFileInfo::exists(own)) {
        const QString earlier = PerInstallationFile(programDir, user);
        if (QFileInfo::exists(earlier)) {
            Seed(earlier, own);
        } else if (besideInfo.isFile()) {
            Seed(beside, own);  // shipped read-only beside the programs
        }
    }
    return own;
}

QString ConfigFilePath() { return ConfigFilePathForProgram(QCoreApplication::applicationDirPath()); }

QString ConfigFilePathForProgram(const QString& dir) {
    const QString programDir = dir.isEmpty() ? QDir::currentPath() : dir;
    QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (userDir.isEmpty()) userDir = QDir::homePath() + QStringLiteral("/.config");
    return ConfigFilePathFor(programDir, userDir + QStringLiteral("/qsr4800-remote"));
}

bool MakePortableConfig(const QString& programDir, QString* error) {
    const QString beside = BesidePrograms(programDir);
    QFile file(beside);
    if (file.exists() ? file.open(QIODevice::ReadWrite) : file.open(QIODevice::WriteOnly)) return true;
    if (error) *error = beside + QStringLiteral(": ") + file.errorString();
    return false;
}

bool PortableRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--") break;
        if (a == "--portable") return true;
    }
    return false;
}

bool MakeConfigFolder(const QString& configPath) {
    return !configPath.isEmpty() && QDir().mkpath(QFileInfo(configPath).absolutePath());
}

std::string ConfigFilePathLocal() { return ConfigFilePath().toLocal8Bit().toStdString(); }

QString CommLogPathFor(const QString& stateDir) {
    if (stateDir.isEmpty()) return {};
    QDir dir(stateDir + QStringLiteral("/qsr4800-remote"));
    if (!dir.mkpath(QStringLiteral(".")) || !CanCreateFilesIn(dir.absolutePath())) return {};
    return dir.absoluteFilePath(QStringLiteral("test.txt"));
}

QString DataFolderPathFor(const QString& dataHome) {
    if (dataHome.isEmpty()) return {};
    const QDir home(dataHome);
    const QString folder = home.absoluteFilePath(QStringLiteral("qsr4800-remote"));
    const QString old = home.absoluteFilePath(QStringLiteral("QSR4800 Remote"));
    if (!QFileInfo::exists(folder) && QFileInfo(old).isDir()) {
        // Kept under the earlier name: moved as a whole, or used where it is.
        if (!QDir().rename(old, folder)) return old;
    }
    return folder;
}

QString DataFolderPath() {
    return DataFolderPathFor(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString CommLogPath() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QString state = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // The XDG state folder: what a program keeps between runs that is no
    // configuration and no document (logs, histories).
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
#endif
    return CommLogPathFor(state);
}

}  // namespace qsr

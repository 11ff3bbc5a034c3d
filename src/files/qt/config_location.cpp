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
}  // namespace

QString ConfigFilePathFor(const QString& programDir, const QString& userConfigDir) {
    const QString dir = QDir(programDir).absolutePath();
    const QString beside = dir + QLatin1Char('/') + QLatin1String(kBaseName) + QStringLiteral(".ini");
    if (CanCreateFilesIn(dir)) return beside;

    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(dir).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    QDir user(userConfigDir);
    user.mkpath(QStringLiteral("."));
    const QString own = user.absoluteFilePath(QLatin1String(kBaseName) + QLatin1Char('-') +
                                              QString::fromLatin1(hash) + QStringLiteral(".ini"));
    if (!QFileInfo::exists(own) && QFileInfo(beside).isReadable() && QFile::copy(beside, own)) {
        // The copy of a read-only file must become writable for the user.
        QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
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

std::string ConfigFilePathLocal() { return ConfigFilePath().toLocal8Bit().toStdString(); }

QString CommLogPathFor(const QString& stateDir) {
    if (stateDir.isEmpty()) return {};
    QDir dir(stateDir + QStringLiteral("/qsr4800-remote"));
    if (!dir.mkpath(QStringLiteral(".")) || !CanCreateFilesIn(dir.absolutePath())) return {};
    return dir.absoluteFilePath(QStringLiteral("test.txt"));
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

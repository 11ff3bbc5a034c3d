/*
 * Tries the log names in order and takes the first whose lock file can be had at once; the object
 * holds that lock until it is destroyed, so the name stays taken for this editor.
 */
#include "files/qt/comm_log_file.h"

#include <QFileInfo>
#include <QLockFile>

namespace qsr {

CommLogFile::CommLogFile(const QString& logPath) {
    if (logPath.isEmpty()) return;
    const QFileInfo first(logPath);
    for (int n = 1; n <= kMaxEditors; ++n) {
        // For logPath ".../test.txt" and n = 3 this gives ".../test-3.txt".
        const QString path = n == 1 ? first.absoluteFilePath()
                                    : first.absolutePath() + QLatin1Char('/') + first.completeBaseName() +
                                          QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + first.suffix();
        auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        // Only a lock whose editor is gone is stale, however long it ran.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) continue;
        path_ = path;
        lock_ = std::move(lock);
        return;
    }
}

CommLogFile::~CommLogFile() = default;

}  // namespace qsr

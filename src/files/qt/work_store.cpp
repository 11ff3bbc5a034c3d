#include "files/qt/work_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "files/chunks.h"
#include "files/qt/config_location.h"

namespace qsr {

WorkStore::WorkStore(const QString& folder, int lockWaitMs) : folder_(folder) {
    QDir().mkpath(folder_);
    // A marker still there at start was left by an editor that did not end
    // cleanly, unless that editor still runs and holds it.
    const bool markerLeft = QFile::exists(markerPath());
    marker_ = std::make_unique<QLockFile>(markerPath());
    // Only a marker whose editor is gone is stale, however long a session ran.
    marker_->setStaleLockTime(0);
    if (marker_->tryLock(lockWaitMs)) {
        endedCleanly_ = !markerLeft;
    } else {
        otherRunning_ = true;
        marker_.reset();
    }
}

WorkStore::~WorkStore() { EndCleanly(); }

QString WorkStore::settingsPath() const { return folder_ + QStringLiteral("/last-session.xpc"); }

QString WorkStore::bankPath(int bank) const {
    return folder_ + (bank == kBankCard ? QStringLiteral("/last-session-card.qsr") : QStringLiteral("/last-session-internal.qsr"));
}

QString WorkStore::markerPath() const { return folder_ + QStringLiteral("/session.lock"); }

bool WorkStore::copyFound() const { return QFile::exists(settingsPath()); }

namespace {

bool WriteChunk(Banks& banks, int kind, int target, const QString& path) {
    TransferRecord record;
    record.kind = kind;
    record.target = target;
    BuildChunk(record, banks);
    if (record.error != kErrNone || record.length == 0) return false;
    // Written whole under another name and then renamed: a power cut in the
    // middle leaves the last copy as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto length = static_cast<qint64>(record.length);
    if (file.write(reinterpret_cast<const char*>(record.data()), length) != length) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

bool WorkStore::Write(Banks& banks) {
    if (!marker_) return false;
    // Banks first: a copy is found by its settings file, which comes last.
    return WriteChunk(banks, kKindPresetBank, kTargetNoSync, bankPath(kBankInternal)) &&
           WriteChunk(banks, kKindPresetBank, kTargetDisk, bankPath(kBankCard)) &&
           WriteChunk(banks, kKindSet, kTargetDisk, settingsPath());
}

bool WorkStore::Restore(const FileLoader& load, std::string& error) {
    const struct {
        QString path;
        int bank;  // -1: the settings
    } files[] = {{bankPath(kBankInternal), kBankInternal}, {bankPath(kBankCard), kBankCard}, {settingsPath(), -1}};
    for (const auto& f : files) {
        if (f.bank >= 0 && !QFile::exists(f.path)) continue;  // a bank never written
        const std::string path = QFile::encodeName(f.path).toStdString();
        const std::string why = load(path, f.bank);
        if (!why.empty()) {
            error = QFileInfo(f.path).fileName().toStdString() + ": " + why;
            return false;
        }
    }
    return true;
}

void WorkStore::Drop() {
    QFile::remove(settingsPath());
    QFile::remove(bankPath(kBankInternal));
    QFile::remove(bankPath(kBankCard));
}

QString WorkStore::SetAside(const QString& folder, const QString& stamp) {
    if (!copyFound() || !QDir().mkpath(folder)) return {};
    const QDir dir(folder);
    const QString base = stamp + QStringLiteral(" last session");
    const struct {
        QString from;
        QString to;
    } moves[] = {{bankPath(kBankInternal), dir.filePath(base + QStringLiteral(" internal.qsr"))},
                 {bankPath(kBankCard), dir.filePath(base + QStringLiteral(" card.qsr"))},
                 {settingsPath(), dir.filePath(base + QStringLiteral(".xpc"))}};
    // Banks first, the settings file last: the copy is found by its settings
    // file, so a move that fails half-way still leaves it to be offered.
    for (const auto& m : moves) {
        if (!QFile::exists(m.from)) continue;
        QFile::remove(m.to);
        if (!QFile::rename(m.from, m.to) && !(QFile::copy(m.from, m.to) && QFile::remove(m.from))) return {};
    }
    return moves[2].to;
}

void WorkStore::EndCleanly() {
    if (!marker_) return;
    Drop();
    marker_->unlock();
    marker_.reset();
}

QString WorkStoreFolder() {
    const QString log = CommLogPath();
    return log.isEmpty() ? QString() : QFileInfo(log).absolutePath();
}

}  // namespace qsr

// Linking to a unit whose settings differ from the editor's: the question
// (with a look at the differences), the copy kept of the settings replaced,
// and taking the unit's settings as one step of the edit history.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include "files/qt/config_location.h"
#include "files/work_prints.h"
#include "link/comm_log.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"
#include "ui/dialogs/compare_window.h"
#include "ui/edit_history.h"
#include "ui/link_health_view.h"
#include "ui/main_window.h"
#include "ui/remote_app.h"

namespace qsr {

namespace {

// A name that any file system takes: letters, digits, blanks, '-' and '_'.
QString FileNamePart(const std::string& whose) {
    QString out;
    for (QChar c : QString::fromStdString(whose))
        out += (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
                   ? c
                   : QLatin1Char('_');
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("settings") : out;
}

}  // namespace

void RemoteApp::WireLinkDecision(const RemoteServices& services) {
    if (!services.keptFolder.empty()) {
        keptFolder_ = services.keptFolder;
    } else if (!services.transport) {
        const QString data = DataFolderPath();
        if (!data.isEmpty()) keptFolder_ = QDir(data).filePath(QStringLiteral("replaced settings")).toStdString();
    }
    mainWindow->keptSettingsFolder = keptFolder_;
    engine->keepReplacedSettings = [this](const std::string& whose, const std::vector<uint8_t>& setFile) {
        KeepReplacedSettings(whose, setFile);
    };
    // Taking the unit's settings is a step the user can take back: undo
    // brings the editor's settings back (and sends them while linked).
    engine->takeAsUserStep = [this](const std::string& name, const std::function<void()>& take) {
        mainWindow->History->run(QString::fromStdString(name), take);
        // The unit's settings are where they are kept; the editor's replaced
        // ones are in the kept file.
        mainWindow->NoteWorkSaved(kWorkSettings);
        mainWindow->RefreshMainWindow();
    };
    // "Compare…" shows both settings while the question stays open: beside
    // the question, whose buttons stay in sight, and without "Use This
    // Value" until the link is decided (a value used now would be sent to a
    // unit whose link may yet be cancelled, and the question's count would
    // no longer be the window's).
    engine->compareLinkSettings = [this](const SyncEngine::LinkQuestion& q) {
        QWidget* question = QApplication::activeModalWidget();
        CompareWindow* w = mainWindow->Compare->compareWithUnitImage(q.unitSet, q.unitName, question);
        if (!w) return;
        w->holdUse(QStringLiteral("Answer the question first: which settings the link starts from."));
        if (question) w->placeBeside(question);
        questionCompare_ = w;
    };
    // Edits that the unit's own changes overruled on a relink can be looked
    // at and sent deliberately.
    recovery->onMerged = [this](const LinkRecovery::Merge& merge) {
        std::vector<CompareMenu::OverruledEdit> edits;
        for (const LinkRecovery::Conflict& c : merge.conflicts) edits.push_back({c.modix, c.mcix, c.yours});
        mainWindow->Compare->setOverruledEdits(edits);
        if (!edits.empty())
            mainWindow->showStatusMessage(QString::fromStdString(LinkRecovery::KeptText(edits.size())) +
                                          QStringLiteral(": File > Compare With Your Overruled Edits\u2026"));
    };
    engine->onLinkDecided = [this](SyncEngine::LinkDecision decision, const SyncEngine::CloseOutcome& out) {
        if (questionCompare_) questionCompare_->releaseUse();
        questionCompare_ = nullptr;
        if (decision == SyncEngine::LinkDecision::Cancel) {
            mainWindow->connectionClosed(false, std::string(), out.caption);
            mainWindow->runDeviceSync = nullptr;
            // Stand-alone: no levels come any more.
            linkView_->showLinkHealth(std::string(), false);
        }
        if (!lastKept_.empty())
            mainWindow->showStatusMessage(QStringLiteral("The settings replaced are kept in \"%1\" (File > Open Kept Settings…)")
                                              .arg(QString::fromStdString(lastKept_)));
    };
}

std::string RemoteApp::KeepReplacedSettings(const std::string& whose, const std::vector<uint8_t>& setFile) {
    lastKept_.clear();
    if (keptFolder_.empty() || setFile.empty()) return {};
    const QDir dir(QString::fromStdString(keptFolder_));
    if (!dir.mkpath(QStringLiteral("."))) {
        log_->Log("Cannot make the folder %s", keptFolder_.c_str());
        return {};
    }
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                         QLatin1Char(' ') + FileNamePart(whose) + QStringLiteral(".xpc");
    const QString path = dir.filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(setFile.data()), static_cast<qint64>(setFile.size())) !=
            static_cast<qint64>(setFile.size()) ||
        !file.commit()) {
        log_->Log("Cannot keep the replaced settings in %s", path.toLocal8Bit().constData());
        return {};
    }
    lastKept_ = path.toStdString();
    log_->Log("Replaced settings kept in %s", path.toLocal8Bit().constData());
    return lastKept_;
}

}  // namespace qsr

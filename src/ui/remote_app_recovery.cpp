// The copy of the editor's work kept while it runs, and the offer of the last
// session's copy when that session did not end cleanly.

#include <QDateTime>
#include <QString>

#include "files/qt/work_store.h"
#include "files/work_keeper.h"
#include "files/work_prints.h"
#include "link/comm_log.h"
#include "sync/transfer.h"
#include "ui/main_window.h"
#include "ui/remote_app.h"

namespace qsr {

void RemoteApp::SetUpWorkKeeping(const QString& folder, int lockWaitMs) {
    workStore = std::make_unique<WorkStore>(folder, lockWaitMs);
    const WorkKeeper::Start start =
        WorkKeeper::Decide(workStore->otherEditorRunning(), workStore->lastEndedCleanly(), workStore->copyFound());
    if (start == WorkKeeper::Start::Off) {
        workStore.reset();
        return;
    }
    if (start == WorkKeeper::Start::Offer)
        OfferLastSession();
    else
        workStore->Drop();
    workKeeper = std::make_unique<WorkKeeper>(
        *timers_, [this] { return TakeWorkPrints(*banks); }, [this] { return workStore->Write(*banks); });
}

void RemoteApp::OfferLastSession() {
    if (prompter_->ask(Severity::Question, "Restore",
                       "Restore the settings from the last session that did not end cleanly?",
                       {Button::Yes, Button::No}) != Button::Yes) {
        // Not wanted now, but not thrown away: the copy goes to the folder
        // of kept settings, where File > Open Kept Settings… finds it.
        const QString folder = keptFolder_.empty() ? workStore->folder() + QStringLiteral("/replaced settings")
                                                   : QString::fromStdString(keptFolder_);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        const QString kept = workStore->SetAside(folder, stamp);
        if (kept.isEmpty()) {
            // Could not be moved: it stays in the state folder until this
            // session's own copy replaces it; the log says why.
            log_->Log("Cannot move the last session's settings to %s", folder.toLocal8Bit().constData());
            return;
        }
        lastKept_ = kept.toStdString();
        // Said in the status bar, and so in the log.
        mainWindow->showStatusMessage(
            QStringLiteral("The last session's settings are kept in \"%1\" (File > Open Kept Settings…)").arg(kept));
        return;
    }
    std::string error;
    const bool restored = workStore->Restore(
        [this](const std::string& path, int bank) {
            const int err = bank < 0 ? LoadSetFile(*banks, path, kTargetNoSync) : LoadPresetFile(*banks, bank, path);
            return err == kErrNone ? std::string() : FileErrorText(0, err, 0);
        },
        error);
    // Whatever was read is shown; the copy stays until the work is kept
    // again, so a second crash still finds it.
    mainWindow->RefreshPresetMenus(kBankInternal);
    mainWindow->RefreshPresetMenus(kBankCard);
    mainWindow->RefreshMainWindow();
    if (!restored)
        prompter_->ask(Severity::Error, "Restore",
                       "The settings from the last session could not be restored:\n\n" + error, {Button::Ok});
}

}  // namespace qsr

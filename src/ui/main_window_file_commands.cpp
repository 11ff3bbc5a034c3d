// The main window's file commands: sets and preset banks to and from files,
// the settings report, EQ import and export.
#include "ui/main_window.h"
#include "ui/status_messages.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QFileInfo>
#include <cctype>

#include "files/work_prints.h"
#include "link/sender.h"
#include "link/session.h"
#include "model/channel_copy.h"
#include "model/control_text.h"
#include "ui/dialogs/eq_import_dialog.h"
#include "ui/edit_history.h"
#include "ui/report/report_pdf.h"

namespace qsr {

// Creates the record on first use and returns the same one afterwards, so each job's remembered
// file name lasts between commands.
TransferRecord& MainWindow::Record(FileJob job) {
    if (!records_[job]) records_[job] = std::make_unique<TransferRecord>();
    return *records_[job];
}

// Builds a fresh TransferJobs on the window's banks, file dialogs, prompter and log for each
// command; the state that outlives a command is kept in the records.
TransferJobs MainWindow::Jobs() { return TransferJobs(banks_, fileDialogs_, prompter_, log_); }

void MainWindow::onLoadSetTriggered() {
    // The title is set before the branch because LoadSetToUnit opens its file through the same
    // fileDialogs_ object.
    fileDialogs_.openTitle = "Load Set\xE2\x80\xA6";
    // Whenever the load would send (onSyncToPcTriggered), it asks first.
    if (model_.linkState() != 0 && session_) {
        LoadSetToUnit();
        return;
    }
    // Only a load that succeeded clears the undo history and marks the settings as saved; a
    // cancelled or failed load leaves both as they were.
    if (Jobs().LoadSet(Record(JOB_LOAD_SET))) {
        // A loaded set starts a fresh history.
        History->clear();
        NoteWorkSaved(kWorkSettings);
        RefreshMainWindow();
    }
}

void MainWindow::onOpenKeptSettingsTriggered() {
    // With no kept folder the command does nothing. mkpath creates the folder when it is missing,
    // and the trailing "/" replaces the remembered file name, so this Load Set starts from that
    // folder.
    if (keptSettingsFolder.empty()) return;
    QDir().mkpath(QString::fromStdString(keptSettingsFolder));
    Record(JOB_LOAD_SET).fileName = keptSettingsFolder + "/";
    onLoadSetTriggered();
}

void MainWindow::showStatusMessage(const QString& text, bool logged) {
    // Dropped while statusMessages has not been created.
    if (statusMessages) statusMessages->showMessage(text, logged);
}

namespace {

// The open dialog's answer given already (the file chosen before the
// question about it).
class ChosenFile : public FileDialogs {
public:
    // A FileDialogs that answers every open request with the path given here and cancels every
    // save request, so LoadSet reuses the file the user already chose instead of asking again.
    explicit ChosenFile(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> ChooseFileToOpen(int, const std::string&) override { return path_; }
    std::optional<std::string> ChooseFileToSave(int, const std::string&) override { return std::nullopt; }

private:
    std::string path_;
};

}  // namespace

void MainWindow::LoadSetToUnit() {
    // A set loaded while linked goes to the unit at once and changes what it
    // plays: the file is chosen first, then the user says yes to sending it,
    // and the load is one step whose undo sends the previous settings back.
    TransferRecord& record = Record(JOB_LOAD_SET);
    // The dialog is asked for a set file, starting from the record's last file name.
    const std::optional<std::string> path = fileDialogs_.ChooseFileToOpen(kKindSet, record.fileName);
    if (!path || KindOfFileName(*path) != kKindSet) return;  // cancelled, or no set file: as before, silently
    // Only the file's name, without its folder, is used in the question and in the undo step's
    // caption.
    const QString file = QFileInfo(QString::fromLocal8Bit(path->c_str())).fileName();
    // session_ is not null here, because the only caller checks it before calling.
    const std::string unit = DisplayName(session_->current());
    // Any answer but Yes stops the command before anything is loaded.
    if (prompter_.ask(Severity::Question, "Load Set", "Load " + file.toStdString() + " and send it to " + unit + "?",
                      {Button::Yes, Button::No}) != Button::Yes)
        return;
    ChosenFile chosen(*path);
    // These jobs use ChosenFile, so LoadSet takes the file already chosen and shows no second
    // dialog.
    TransferJobs jobs(banks_, chosen, prompter_, log_);
    bool loaded = false;
    // run wraps the load as one undo step. The lambda sets `loaded` by reference, which tells
    // whether the file was actually read.
    History->run(QStringLiteral("Load %1").arg(file), [&] { loaded = jobs.LoadSet(record); });
    if (!loaded) return;
    NoteWorkSaved(kWorkSettings);
    RefreshMainWindow();
    // The EQ page is redrawn by showing it again when it is the current tab.
    if (pageTabs->currentIndex() == PAGE_EQ) onTabShown(PAGE_EQ);
}

void MainWindow::onLoadInternalPresetsTriggered() {
    fileDialogs_.openTitle = "Load Internal Preset\xE2\x80\xA6";
    // On success the internal bank counts as saved and its 60 Store and Recall menu items are
    // rewritten from the loaded names.
    if (Jobs().LoadPresets(Record(JOB_LOAD_INT), kBankInternal)) {
        NoteWorkSaved(kWorkInternal);
        RefreshPresetMenus(kBankInternal);
        RefreshMainWindow();
    }
}

QString MainWindow::ExportReport(const QString& path) {
    ReportSource source;
    // The unit line is filled only while linked with a session. The device number is shown
    // counting from 1, so deviceNumber 0 gives "(device 1)".
    if (model_.linkState() != 0 && session_) {
        const DeviceRecord& dev = session_->current();
        source.unit = DisplayName(dev) + " (device " + std::to_string(dev.deviceNumber + 1) + ")";
    }
    return WriteSettingsReportPdf(model_, banks_, source, path);
}

void MainWindow::onImportEqTriggered() {
    const int modix = model_.SelectedModule;
    // Does nothing unless the selected module is a channel.
    if (!IsChannelModix(modix)) return;
    const QString path = chooseEqFile ? chooseEqFile(false)
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("Import EQ"), QString(),
                                                                     QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty()) return;
    QString error;
    // A failed import with an empty error text shows no message.
    if (ImportEqFile(this, model_, *History, modix, path, &error)) {
        if (pageTabs->currentIndex() == PAGE_EQ) onTabShown(PAGE_EQ);
    } else if (!error.isEmpty()) {
        prompter_.ask(Severity::Error, "Import EQ", error.toStdString(), {Button::Ok});
    }
}

void MainWindow::onExportEqTriggered() {
    const int modix = model_.SelectedModule;
    if (!IsChannelModix(modix)) return;
    // The suggested file name carries the channel's name, as "EQ <channel>.txt";
    // chooseEqFile(true) replaces the dialog when it is set.
    const QString path = chooseEqFile ? chooseEqFile(true)
                                      : QFileDialog::getSaveFileName(this, QStringLiteral("Export EQ"),
                                                                     QStringLiteral("EQ %1.txt").arg(QString::fromStdString(ChannelName(modix))),
                                                                     QStringLiteral("Text files (*.txt)"));
    if (path.isEmpty()) return;
    const QString error = ExportEqFile(model_, modix, path);
    if (!error.isEmpty()) prompter_.ask(Severity::Error, "Export EQ", error.toStdString(), {Button::Ok});
}

void MainWindow::onExportReportTriggered() {
    // Suggested name: the current preset's ("DEFAULT.pdf").
    QString preset = QString::fromStdString(NameFieldText(banks_.current.name)).trimmed();
    // A "/" in the preset name would act as a folder separator in the path, so it becomes "-":
    // "A/B" suggests "A-B.pdf", and an empty name suggests "settings.pdf".
    preset.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString suggested = (preset.isEmpty() ? QStringLiteral("settings") : preset) + QStringLiteral(".pdf");
    QString path = chooseReportFile ? chooseReportFile()
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("Export Report"), suggested,
                                                                   QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    // The extension is added unless the name already ends in it, in any case: "x" becomes "x.pdf",
    // while "x.PDF" is kept as it is.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    const QString error = ExportReport(path);
    if (!error.isEmpty()) prompter_.ask(Severity::Error, std::string(), error.toStdString(), {Button::Ok});
}

void MainWindow::onLoadCardPresetsTriggered() {
    fileDialogs_.openTitle = "Load Card Preset\xE2\x80\xA6";
    if (Jobs().LoadPresets(Record(JOB_LOAD_CARD), kBankCard)) {
        NoteWorkSaved(kWorkCard);
        RefreshPresetMenus(kBankCard);
        RefreshMainWindow();
    }
}

bool MainWindow::SaveSetCommand(bool forgetName) {
    fileDialogs_.saveTitle = "Save Set As\xE2\x80\xA6";
    // forgetName is true for Save As. A cancelled or failed save returns false and leaves the
    // settings counted as unsaved.
    if (!Jobs().SaveSet(Record(JOB_SAVE_SET), forgetName)) return false;
    NoteWorkSaved(kWorkSettings);
    return true;
}

bool MainWindow::SavePresetsCommand(int bank, bool forgetName) {
    // Any bank other than kBankCard is treated as the internal bank when the title, the record and
    // the work part are chosen.
    const bool card = bank == kBankCard;
    fileDialogs_.saveTitle = card ? "Save Card Preset As\xE2\x80\xA6" : "Save Internal Preset As\xE2\x80\xA6";
    if (!Jobs().SavePresets(Record(card ? JOB_SAVE_CARD : JOB_SAVE_INT), bank, forgetName)) return false;
    NoteWorkSaved(card ? kWorkCard : kWorkInternal);
    return true;
}

// Save keeps the remembered file name and Save As (true) drops it.
void MainWindow::onSaveSetTriggered() { SaveSetCommand(false); }
void MainWindow::onSaveSetAsTriggered() { SaveSetCommand(true); }
void MainWindow::onSaveInternalPresetsTriggered() { SavePresetsCommand(kBankInternal, false); }
void MainWindow::onSaveInternalPresetsAsTriggered() { SavePresetsCommand(kBankInternal, true); }
void MainWindow::onSaveCardPresetsTriggered() { SavePresetsCommand(kBankCard, false); }
void MainWindow::onSaveCardPresetsAsTriggered() { SavePresetsCommand(kBankCard, true); }

// ---------------------------------------------------------------------------
// Quitting
// ---------------------------------------------------------------------------

void MainWindow::NoteWorkSaved(int parts) { Unsaved.Saved(parts, TakeWorkPrints(banks_)); }

// Compares work prints taken now from the banks with those noted at the last save or load, and
// returns the WorkPart bits that differ.
int MainWindow::UnsavedParts() const { return Unsaved.Changed(TakeWorkPrints(banks_)); }

bool MainWindow::ConfirmQuit() {
    // An edit still open in the history is part of the work.
    History->commit();
    const int parts = UnsavedParts();
    if (parts == 0) return true;
    std::string what = UnsavedWork::PartsText(parts);
    // Capitalises only the first character of the parts text, so it can begin the sentence.
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    const Button answer =
        prompter_.ask(Severity::Warning, "Quit",
                      what + " have changed since they were last saved.\n\nSave before quitting?",
                      {Button::Save, Button::Discard, Button::Cancel});
    // Discard quits without saving; Cancel or any other answer keeps the editor open.
    if (answer == Button::Discard) return true;
    if (answer != Button::Save) return false;
    // Each changed part with its own Save command; the editor quits only
    // when every one was written.
    if ((parts & kWorkSettings) && !SaveSetCommand(false)) return false;
    // Parts are saved in the order settings, internal, card. The first cancel or failure stops
    // quitting, and any parts saved before it stay saved.
    if ((parts & kWorkInternal) && !SavePresetsCommand(kBankInternal, false)) return false;
    if ((parts & kWorkCard) && !SavePresetsCommand(kBankCard, false)) return false;
    return true;
}

}  // namespace qsr

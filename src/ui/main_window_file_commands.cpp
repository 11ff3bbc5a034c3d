// The main window's file commands: sets and preset banks to and from files,
// the settings report, EQ import and export.
#include "ui/main_window.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>

#include "link/session.h"
#include "model/channel_copy.h"
#include "model/control_text.h"
#include "ui/dialogs/eq_import_dialog.h"
#include "ui/edit_history.h"
#include "ui/report/report_pdf.h"

namespace qsr {

TransferRecord& MainWindow::Record(FileJob job) {
    if (!records_[job]) records_[job] = std::make_unique<TransferRecord>();
    return *records_[job];
}

TransferJobs MainWindow::Jobs() { return TransferJobs(banks_, fileDialogs_, prompter_, log_); }

void MainWindow::onLoadSetTriggered() {
    fileDialogs_.openTitle = "Load Set ..";
    if (Jobs().LoadSet(Record(JOB_LOAD_SET))) {
        // A loaded set starts a fresh history.
        History->clear();
        RefreshMainWindow();
    }
}

void MainWindow::onOpenKeptSettingsTriggered() {
    if (keptSettingsFolder.empty()) return;
    QDir().mkpath(QString::fromStdString(keptSettingsFolder));
    Record(JOB_LOAD_SET).fileName = keptSettingsFolder + "/";
    onLoadSetTriggered();
}

void MainWindow::showStatusMessage(const QString& text) {
    if (StatusPanels[0]) StatusPanels[0]->setText(text);
}

void MainWindow::onLoadInternalPresetsTriggered() {
    fileDialogs_.openTitle = "Load Internal Preset ..";
    if (Jobs().LoadPresets(Record(JOB_LOAD_INT), kBankInternal)) {
        RefreshPresetMenus(kBankInternal);
        RefreshMainWindow();
    }
}

QString MainWindow::ExportReport(const QString& path) {
    ReportSource source;
    if (model_.linkState() != 0 && session_) {
        const DeviceRecord& dev = session_->current();
        source.unit = DisplayName(dev) + " (device " + std::to_string(dev.deviceNumber + 1) + ")";
    }
    return WriteSettingsReportPdf(model_, banks_, source, path);
}

void MainWindow::onImportEqTriggered() {
    const int modix = model_.SelectedModule;
    if (!IsChannelModix(modix)) return;
    const QString path = chooseEqFile ? chooseEqFile(false)
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("Import EQ"), QString(),
                                                                     QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty()) return;
    QString error;
    if (ImportEqFile(this, model_, *History, modix, path, &error)) {
        if (pageTabs->currentIndex() == PAGE_EQ) onTabShown(PAGE_EQ);
    } else if (!error.isEmpty()) {
        prompter_.ask(Severity::Error, "Import EQ", error.toStdString(), {Button::Ok});
    }
}

void MainWindow::onExportEqTriggered() {
    const int modix = model_.SelectedModule;
    if (!IsChannelModix(modix)) return;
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
    preset.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString suggested = (preset.isEmpty() ? QStringLiteral("settings") : preset) + QStringLiteral(".pdf");
    QString path = chooseReportFile ? chooseReportFile()
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("Export Report"), suggested,
                                                                   QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    const QString error = ExportReport(path);
    if (!error.isEmpty()) prompter_.ask(Severity::Error, std::string(), error.toStdString(), {Button::Ok});
}

void MainWindow::onLoadCardPresetsTriggered() {
    fileDialogs_.openTitle = "Load Card Preset ..";
    if (Jobs().LoadPresets(Record(JOB_LOAD_CARD), kBankCard)) {
        RefreshPresetMenus(kBankCard);
        RefreshMainWindow();
    }
}

void MainWindow::onSaveSetTriggered() {
    fileDialogs_.saveTitle = "Save Set As ..";
    Jobs().SaveSet(Record(JOB_SAVE_SET), false);
}

void MainWindow::onSaveSetAsTriggered() {
    fileDialogs_.saveTitle = "Save Set As ..";
    Jobs().SaveSet(Record(JOB_SAVE_SET), true);
}

void MainWindow::onSaveInternalPresetsTriggered() {
    fileDialogs_.saveTitle = "Save Internal Preset As ..";
    Jobs().SavePresets(Record(JOB_SAVE_INT), kBankInternal, false);
}

void MainWindow::onSaveInternalPresetsAsTriggered() {
    fileDialogs_.saveTitle = "Save Internal Preset As ..";
    Jobs().SavePresets(Record(JOB_SAVE_INT), kBankInternal, true);
}

void MainWindow::onSaveCardPresetsTriggered() {
    fileDialogs_.saveTitle = "Save Card Preset As ..";
    Jobs().SavePresets(Record(JOB_SAVE_CARD), kBankCard, false);
}

void MainWindow::onSaveCardPresetsAsTriggered() {
    fileDialogs_.saveTitle = "Save Card Preset As ..";
    Jobs().SavePresets(Record(JOB_SAVE_CARD), kBankCard, true);
}

}  // namespace qsr

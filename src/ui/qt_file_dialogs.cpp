/*
 * Puts the editor's open, save and folder choices on QFileDialog. ChooseFileToOpen and
 * ChooseFileToSave check the kind, then Run builds one modal dialog from the kind's filter and
 * default suffix. Run proposes the given name's folder and file. Folders come from the static
 * directory picker. Every path goes in and out in the local 8-bit encoding, and a cancelled or
 * empty choice comes back as nullopt.
 */
#include "ui/qt_file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace qsr {

QString QtFileDialogs::NameFilter(int kind) {
    const FileKindInfo* info = KindInfo(kind);
    if (!info) return {};
    // "Preset Files (*.QSR)|*.qsr": the description before the bar; the
    // pattern matches both cases, as file names on this platform are case
    // sensitive and the kind is recognised in either case.
    QString filter = QString::fromLatin1(info->filter);
    QString description = filter.section(QLatin1Char('|'), 0, 0);
    int paren = description.indexOf(QLatin1Char('('));
    // The text before the parenthesis is kept only when some text precedes it; with no
    // parenthesis, or one at position 0, the whole description stays, e.g. "Preset Files (*.QSR)"
    // becomes "Preset Files", which then gets " (*.qsr *.QSR)".
    if (paren > 0) description = description.left(paren).trimmed();
    const QString ext = QString::fromLatin1(info->extension);
    return description + QStringLiteral(" (*.") + ext.toLower() + QStringLiteral(" *.") + ext.toUpper() +
           QStringLiteral(")");
}

QString QtFileDialogs::DefaultSuffix(int kind) {
    const FileKindInfo* info = KindInfo(kind);
    // A kind without info gives an empty suffix, so the dialog appends none.
    return info ? QString::fromLatin1(info->defaultExtension).toLower() : QString();
}

std::optional<std::string> QtFileDialogs::ChooseFileToOpen(int kind, const std::string& name) {
    // Opening accepts kinds 0..2 but saving only 0..1; any other kind returns nullopt without
    // showing a dialog.
    if (kind < 0 || kind > 2) return std::nullopt;
    return Run(kind, name, false);
}

std::optional<std::string> QtFileDialogs::ChooseFileToSave(int kind, const std::string& name) {
    if (kind < 0 || kind > 1) return std::nullopt;
    return Run(kind, name, true);
}

std::optional<std::string> QtFileDialogs::ChooseFolder(const std::string& title) {
    const QString dir = QFileDialog::getExistingDirectory(parent_.data(), QString::fromStdString(title));
    if (dir.isEmpty()) return std::nullopt;
    return std::string(dir.toLocal8Bit().constData());
}

std::optional<std::string> QtFileDialogs::Run(int kind, const std::string& name, bool save) {
    QFileDialog dialog(parent_.data());
    dialog.setWindowTitle(QString::fromStdString(save ? saveTitle : openTitle));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilter(NameFilter(kind));
    dialog.setDefaultSuffix(DefaultSuffix(kind));
    if (!name.empty()) {
        // Decoded as locally encoded bytes, matching the toLocal8Bit on the way out; a relative
        // name resolves against the current directory through absolutePath.
        QFileInfo proposal(QString::fromLocal8Bit(name.c_str()));
        dialog.setDirectory(proposal.absolutePath());
        dialog.selectFile(proposal.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog can still report no file, which is treated as a cancel.
    if (files.isEmpty()) return std::nullopt;
    return std::string(files.first().toLocal8Bit().constData());
}

}  // namespace qsr

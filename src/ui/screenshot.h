#pragma once
// `qsr-remote --screenshot DIR`: renders the main window with each of its ten
// pages shown, the preset submenus and every secondary window to PNG files in
// DIR, so the layout can be checked without a display (QT_QPA_PLATFORM=offscreen).

#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace qsr {

class MainWindow;

// Writes main-<nn>-<page>.png for every page, menu-<name>.png for the preset
// submenus and dialog-<name>.png for each window in `dialogs`. Returns the
// files written; on a failure `error` names it and the list is incomplete.
QStringList TakeScreenshots(MainWindow& form, const std::vector<QWidget*>& dialogs, const QString& dir,
                            QString* error);

}  // namespace qsr

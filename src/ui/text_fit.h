#pragma once
// Room for texts that must be read whole: window captions (the window
// manager elides a caption wider than its window: "Synch...esets") and
// status panels whose texts are known beforehand.

#include <QString>
#include <initializer_list>

class QLabel;
class QMessageBox;
class QWidget;

namespace qsr {

// The width a window needs so that its title bar shows `caption` whole:
// the caption in the bold application font (title bars are drawn larger
// and bolder than the dialogs' own 8 pt) plus the window icon, the close
// box and the frame.
int CaptionWidth(const QString& caption);

// Makes a message box at least as wide as its caption needs (message boxes
// size themselves to their text, which may be shorter than the caption).
void FitMessageBoxToCaption(QMessageBox& box);

// The width a framed label needs to show the longest of `texts` whole.
int LabelWidthFor(const QLabel* label, std::initializer_list<QString> texts);

}  // namespace qsr

#pragma once
// The ruler in the middle of the two delay pages: six rows, each with four
// coloured markers (red A, yellow B, blue C, green Sum; 22 x 22 pixels) of
// which the page shows the one in the colour of the row's source. A marker's
// left edge is the delay in pixels; dragging it with the left button reports
// the new pixel position to the page.

#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>

namespace qsr {

class DragTracker;

class DelayRuler : public QWidget {
    Q_OBJECT
public:
    // suffix: "" for the Long Delay page (ImgRed1..), "S" for the Short Delay
    // page (ImgRedS1..). rowTops: the top of each row in the ruler.
    DelayRuler(QWidget* parent, const QString& suffix, const std::array<int, 6>& rowTops);

    QLabel* Marker(int row, int colour) const { return markers_[static_cast<size_t>(row)][static_cast<size_t>(colour)]; }
    int RowTop(int row) const { return rowTops_[static_cast<size_t>(row)]; }
    // Hides the markers of rows firstRow..5.
    void HideRowsFrom(int firstRow);
    // Shows one marker at (left, top of `row`) and hides the other three of
    // its row. A marker already shown is only moved: hiding it would take the
    // mouse grab from a drag in progress.
    void Place(int row, int colour, int left, int rowForTop);
    // Rows whose rule line is drawn (the input group uses four).
    void SetRowsDrawn(int rows);

    // A drag started on a marker (its tag = its row).
    std::function<void(int tag)> onPress;
    // A drag moved: p is the marker's new pixel position (pointer - 11, at
    // least 0).
    std::function<void(int tag, int p)> onDrag;
    // The mouse wheel over a marker: steps to move its delay by (one per
    // notch, ten with Ctrl or Shift).
    std::function<void(int tag, int steps)> onWheel;

    static QPixmap MarkerPixmap(int colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::array<std::array<QLabel*, 4>, 6> markers_{};
    std::array<int, 6> rowTops_;
    int rowsDrawn_ = 6;
    int wheelRest_ = 0;
};

// Layout shared by the Long Delay and Short Delay pages: a header line, then
// rows of edit boxes at a fixed pitch.
namespace delay_layout {
constexpr int kHeaderTop = 2;
constexpr int kFirstRow = 22;
constexpr int kRowPitch = 28;
constexpr int kEditHeight = 22;
inline int RowTop(int row) { return kFirstRow + kRowPitch * row; }
}  // namespace delay_layout

// A caption of the delay pages at (x, y), w wide, optionally bold.
QLabel* DelayPageCaption(QWidget* parent, const QString& text, int x, int y, int w, bool bold = false);

}  // namespace qsr

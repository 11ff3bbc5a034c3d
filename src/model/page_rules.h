#pragma once
// The arithmetic behind the Routing, Sum / Setup and delay pages, kept apart
// from the widgets: where the routing diagram draws its connectors, which
// sum lines show, which channels a stereo link overwrites, and where a delay
// marker sits on its ruler or lands when dragged.

#include <array>
#include <string_view>

namespace qsr {

// ---- Routing diagram ----

// The connector picture between the input lines and the output lines.
inline constexpr int kConnectorWidth = 60;
inline constexpr int kConnectorHeight = 190;
// Heights of the input lines A, B, C, Sum on the left of the diagram.
inline constexpr std::array<int, 4> kInputLineHeights = {16, 72, 127, 181};
// Height of output k's (0..5) line image (320 x 10 pixels).
constexpr int OutputLineTop(int output) { return 8 + 36 * output; }

struct Segment {
    int x0, y0, x1, y1;
};
// The connector of output `output` (0..5) fed by `source` (0 A, 1 B, 2 C,
// 3 Sum; others count as A): from the input's point on the left edge to the
// output's row on the right.
Segment ConnectorLine(int output, int source);

// ---- Sum / Setup page ----

// Which of the lines from inputs A, B, C towards the sum show for a
// `Summer` entry (0 Off, 1 A, 2 B, 3 C, 4 A+B, 5 A+C, 6 B+C): bit 0 A, bit 1
// B, bit 2 C. Unknown entries show none.
unsigned SumLines(int summer);

// Channels that lose their settings when the inputs are linked with entry
// `link` of "In Stereo Link" (0 none, then "B", "B+C", "B+C+SUM").
inline constexpr std::array<std::string_view, 4> kInLinkLostTexts = {"", "B", "B+C", "B+C+SUM"};
// Outputs that lose their settings when the outputs are linked in output
// configurations 1, 2 and 3.
inline constexpr std::array<std::string_view, 3> kOutLinkLostTexts = {"  456", "2 4 6", "3456"};

// ---- Delay rulers ----

inline constexpr double kLongRulerScale = 0.05975;  // pixels per long-delay step
inline constexpr double kShortRulerScale = 0.1195;  // pixels per short-delay step
inline constexpr int kRulerEnd = 239;               // rightmost marker position
inline constexpr int kMarkerSize = 22;              // markers are 22 x 22 pixels
inline constexpr int kMarkerHalf = 11;

// Left edge of a marker for a delay value: trunc(value x scale), 0..239.
int MarkerLeft(int value, double scale);
// The delay a marker dragged to pixel position p (already x - 11, negative
// counts as 0) stands for: trunc(p / scale), capped at max.
int MarkerDragValue(int p, double scale, int max);

}  // namespace qsr

#include "model/page_rules.h"

#include <cmath>

namespace qsr {

namespace {
// Where each input's connectors start on the picture's left edge.
constexpr int kConnectorStart[4] = {12, 68, 124, 178};
}  // namespace

Segment ConnectorLine(int output, int source) {
    const int s = source >= 0 && source < 4 ? source : 0;
    return {0, kConnectorStart[s], kConnectorWidth - 2, 5 + 36 * output};
}

unsigned SumLines(int summer) {
    static constexpr unsigned kLines[7] = {0u, 1u, 2u, 4u, 1u | 2u, 1u | 4u, 2u | 4u};
    return summer >= 0 && summer < 7 ? kLines[summer] : 0u;
}

int MarkerLeft(int value, double scale) {
    if (value < 0) value = 0;
    const int left = static_cast<int>(value * scale);
    return left > kRulerEnd ? kRulerEnd : left;
}

int MarkerDragValue(int p, double scale, int max) {
    if (p < 0) p = 0;
    if (scale <= 0) return 0;
    // A whole pixel must give the value it shows: 239 px is the end of the
    // ruler, so the quotient is nudged past rounding noise before truncation.
    const double v = std::floor(p / scale + 1e-9);
    return v >= max ? max : static_cast<int>(v);
}

}  // namespace qsr

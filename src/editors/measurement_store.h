#pragma once
// The measurements loaded onto the graphs, per channel, for as long as the
// editor runs (they are not saved with the settings). Each one keeps its
// name (the file name), its points and a colour index into the overlay
// palette; a new one takes the first colour no loaded measurement uses, so
// curves on the same graph stay apart.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editors/measurement.h"

namespace qsr {

struct StoredMeasurement {
    std::string name;
    Measurement measurement;
    int colour = 0;  // 0 .. MeasurementStore::kPaletteSize - 1
    GraphCurve onAxis{};  // the levels at the graph columns (NaN outside)
};

class MeasurementStore {
public:
    // Number of overlay colours (the painter's palette has as many).
    static constexpr int kPaletteSize = 8;

    // Adds a measurement to channel modix (1..10). Returns its colour index,
    // or -1 (and keeps nothing) for any other modix or an empty measurement.
    int Add(int modix, std::string name, Measurement m);
    // Removes the channel's measurement at `index`; false when there is none.
    bool Remove(int modix, int index);
    // Removes every measurement of the channel.
    void RemoveAll(int modix);

    // The channel's measurements in the order they were loaded (empty for a
    // modix out of range).
    const std::vector<StoredMeasurement>& Of(int modix) const;
    // Whether any channel has one.
    bool Empty() const;

    // Draw the curves with the channel's EQ and crossover applied (else as
    // measured).
    bool showApplied = false;

    // Goes up on every change of the lists.
    uint64_t revision() const { return revision_; }

private:
    int FreeColour() const;
    std::array<std::vector<StoredMeasurement>, 11> byModix_{};
    uint64_t revision_ = 0;
};

}  // namespace qsr

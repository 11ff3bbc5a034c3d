/*
 * Keeps each channel's loaded measurements with a palette colour and the curve already
 * interpolated onto the graph axis. Add, Remove and RemoveAll bump the revision whenever a list
 * actually changes, so readers can compare revisions to spot changes.
 */
#include "editors/measurement_store.h"

#include "model/model.h"

namespace qsr {

int MeasurementStore::FreeColour() const {
    // Uses are counted over every channel, not just the one being added to.
    std::array<int, kPaletteSize> uses{};
    for (const auto& list : byModix_)
        for (const StoredMeasurement& s : list) ++uses[static_cast<size_t>(s.colour)];
    // The least used colour, the first of those: a free one while there is
    // one, then the palette again from the start.
    int best = 0;
    // Ties go to the lowest index: with colours 0 and 1 used once, 2 is picked; with all eight
    // used once, 0 is.
    for (int c = 1; c < kPaletteSize; ++c)
        if (uses[static_cast<size_t>(c)] < uses[static_cast<size_t>(best)]) best = c;
    return best;
}

int MeasurementStore::Add(int modix, std::string name, Measurement m) {
    if (!IsChannelModix(modix) || m.points.empty()) return -1;
    const int colour = FreeColour();
    StoredMeasurement stored{std::move(name), std::move(m), colour, {}};
    // Interpolated once here: a repaint only adds the channel's response.
    MeasurementOnAxis(stored.measurement, stored.onAxis);
    byModix_[static_cast<size_t>(modix)].push_back(std::move(stored));
    ++revision_;
    return colour;
}

bool MeasurementStore::Remove(int modix, int index) {
    if (!IsChannelModix(modix)) return false;
    auto& list = byModix_[static_cast<size_t>(modix)];
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    list.erase(list.begin() + index);
    ++revision_;
    return true;
}

void MeasurementStore::RemoveAll(int modix) {
    if (!IsChannelModix(modix)) return;
    auto& list = byModix_[static_cast<size_t>(modix)];
    // Clearing an empty list leaves the revision unchanged.
    if (list.empty()) return;
    list.clear();
    ++revision_;
}

const std::vector<StoredMeasurement>& MeasurementStore::Of(int modix) const {
    // A static empty list, so the returned reference stays valid for an out-of-range modix.
    static const std::vector<StoredMeasurement> none;
    return IsChannelModix(modix) ? byModix_[static_cast<size_t>(modix)] : none;
}

bool MeasurementStore::Empty() const {
    for (const auto& list : byModix_)
        if (!list.empty()) return false;
    return true;
}

}  // namespace qsr

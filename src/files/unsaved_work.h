#pragma once
// Which parts of the editor's work changed since they were last saved,
// loaded or taken from the unit: the question asked before quitting.

#include <string>

#include "files/work_prints.h"

namespace qsr {

class UnsavedWork {
public:
    // The parts (WorkPart bits) are now as a file or the unit holds them.
    void Saved(int parts, const WorkPrints& now);
    // The parts that differ from what was last saved.
    int Changed(const WorkPrints& now) const;
    // "the settings", "the settings and the internal presets", "the settings,
    // the internal presets and the card presets".
    static std::string PartsText(int parts);

private:
    WorkPrints saved_;
};

}  // namespace qsr

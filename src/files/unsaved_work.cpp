/*
 * Keeps one fingerprint per work part as last saved, and reports as changed each part whose
 * current fingerprint differs; PartsText turns a set of part bits into an English list.
 */
#include "files/unsaved_work.h"

#include <vector>

namespace qsr {

namespace {
constexpr int kParts[] = {kWorkSettings, kWorkInternal, kWorkCard};
}

void UnsavedWork::Saved(int parts, const WorkPrints& now) {
    if (parts & kWorkSettings) saved_.settings = now.settings;
    if (parts & kWorkInternal) saved_.internal = now.internal;
    if (parts & kWorkCard) saved_.card = now.card;
}

int UnsavedWork::Changed(const WorkPrints& now) const {
    int changed = 0;
    for (int part : kParts)
        if (saved_.of(part) != now.of(part)) changed |= part;
    return changed;
}

std::string UnsavedWork::PartsText(int parts) {
    std::vector<std::string> names;
    if (parts & kWorkSettings) names.push_back("the settings");
    if (parts & kWorkInternal) names.push_back("the internal presets");
    if (parts & kWorkCard) names.push_back("the card presets");
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names the first gap gets ", " and the last " and "; with two names there is
        // only " and ".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace qsr

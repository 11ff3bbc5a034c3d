/*
 * Keeps the window size as [Window] Size in an IniFile and turns any percentage that is not
 * offered into follow-the-screen, both when reading and when writing. The file helpers load the
 * file, change this one key and save it. The file also picks the largest offered size whose
 * rounded pixel size fits a screen, and writes a percentage as a decimal scale factor.
 */
#include "files/window_size.h"

#include <algorithm>

#include "files/ini.h"

namespace qsr {

namespace {
constexpr const char* kSection = "Window";
constexpr const char* kKey = "Size";
}  // namespace

bool IsOfferedWindowSize(int percent) {
    return percent == kFollowScreenSize ||
           std::find(kWindowSizes.begin(), kWindowSizes.end(), percent) != kWindowSizes.end();
}

int ReadWindowSize(const IniFile& ini) {
    const int percent = ini.ReadInteger(kSection, kKey, kFollowScreenSize);
    return IsOfferedWindowSize(percent) ? percent : kFollowScreenSize;
}

void WriteWindowSize(IniFile& ini, int percent) {
    ini.WriteInteger(kSection, kKey, IsOfferedWindowSize(percent) ? percent : kFollowScreenSize);
}

int ReadWindowSizeFile(const std::string& path) {
    IniFile ini;
    if (path.empty() || !ini.Load(path)) return kFollowScreenSize;
    return ReadWindowSize(ini);
}

bool SaveWindowSizeFile(const std::string& path, int percent) {
    if (path.empty()) return false;
    IniFile ini;
    ini.Load(path);  // a missing file starts empty
    WriteWindowSize(ini, percent);
    return ini.Save(path);
}

int LargestFittingWindowSize(int designWidth, int designHeight, int availableWidth, int availableHeight) {
    // Starts at the smallest offered size, so 100 comes back even when nothing fits.
    int best = kWindowSizes.front();
    for (int percent : kWindowSizes) {
        // Whole pixels as the toolkit rounds them.
        const long w = (static_cast<long>(designWidth) * percent + 50) / 100;
        // For a design height of 480 at 125 %: (60000 + 50) / 100 = 600.
        const long h = (static_cast<long>(designHeight) * percent + 50) / 100;
        if (w <= availableWidth && h <= availableHeight) best = std::max(best, percent);
    }
    return best;
}

std::string WindowScaleFactorText(int percent) {
    if (!IsOfferedWindowSize(percent) || percent == kFollowScreenSize) return {};
    std::string text = std::to_string(percent / 100);
    const int rest = percent % 100;
    if (rest != 0) {
        text += '.';
        // Tenths, then hundredths only when non-zero: 125 gives "1" + ".2" + "5" = "1.25", and 150
        // gives "1.5".
        text += std::to_string(rest / 10);
        if (rest % 10 != 0) text += std::to_string(rest % 10);
    }
    return text;
}

}  // namespace qsr

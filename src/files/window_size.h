#pragma once
// The size of the main window, kept in the configuration file:
//
//   [Window] Size=<percent>   0 = follow the screen's scale (the default),
//                             or 100, 125, 150, 200 (percent of the design size)
//
// The editor applies it when it starts (the whole window, fonts and graphs
// scale with it); a value it does not offer reads as "follow the screen".

#include <array>
#include <string>

namespace qsr {

class IniFile;

constexpr int kFollowScreenSize = 0;
// The sizes the Options menu offers, in percent.
constexpr std::array<int, 4> kWindowSizes = {100, 125, 150, 200};

// True for kFollowScreenSize and the offered percentages.
bool IsOfferedWindowSize(int percent);

int ReadWindowSize(const IniFile& ini);
void WriteWindowSize(IniFile& ini, int percent);

// File wrappers: a missing or unreadable file reads as "follow the screen";
// saving keeps every other key of the file. False when writing failed.
int ReadWindowSizeFile(const std::string& path);
bool SaveWindowSizeFile(const std::string& path, int percent);

// The largest offered size at which a window of the design size (plus the
// frame around it, in pixels at 100 %) fits into the available area of a
// screen given in device pixels; 100 when not even that fits.
int LargestFittingWindowSize(int designWidth, int designHeight, int availableWidth, int availableHeight);

// The scale factor of a percentage as text for the toolkit ("1.25"); empty
// for "follow the screen".
std::string WindowScaleFactorText(int percent);

}  // namespace qsr

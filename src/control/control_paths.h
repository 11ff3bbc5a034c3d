#pragma once
// Names of the controls for remote control: a control is addressed by its
// channel and its control, as a path ("out/1/gain", "in/A/mute",
// "out/3/eq/2/freq", "setup/out_link"). Only controls a user sets have a
// path: selection marks, the selected EQ band and the device's own words
// have none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qsr::control {

struct ControlAddress {
    int modix = 0;
    int mcix = 0;
    bool operator==(const ControlAddress&) const = default;
};

// The control a path names, or nullopt. A leading '/' is ignored, channel
// letters and names are read in any case ("in/sum", "IN/a").
std::optional<ControlAddress> FindControlPath(std::string_view path);
// The path of (modix, mcix); "" for a control without one.
std::string ControlPath(int modix, int mcix);
// "in/A", "in/B", "in/C", "in/Sum", "out/1".."out/6", "setup"; "" otherwise.
std::string ChannelPath(int modix);
// Every addressable control: setup, inputs A..Sum, outputs 1..6, each in
// the order of its controls.
const std::vector<ControlAddress>& AddressableControls();

}  // namespace qsr::control

#pragma once
// One unit that `qsr-tool serve` drives: its line (DeviceLink), the
// recovery of its link (LinkRecovery) and its remote-control host
// (HeadlessHost), all on the one event loop. Linking takes the unit as the
// connection window's Sync does (presets and current settings) and turns
// link mode on; releasing turns it off. Each unit keeps its own timers, so a
// unit that is lost or being linked never holds up another.
//
// Log lines go through `log`; a unit of a system begins each with its name
// ("left: released QSR4800 #1").

#include <functional>
#include <memory>
#include <string>

#include "tools/device_link.h"

namespace qsr {
class LinkRecovery;
}  // namespace qsr
namespace qsr::control {
class HeadlessHost;
}  // namespace qsr::control

namespace qsr::tool {

class ServedUnit {
public:
    using Log = std::function<void(const std::string& text, const char* level)>;

    // name: the unit's name in a system, "" for the one unit of --port.
    // quietErrors: the line's complaints go to the log (prefixed) instead of
    // stderr, and a fault repeated by the next attempt is not said again.
    ServedUnit(std::string name, const DeviceLinkOptions& options, Log log, bool jsonLog, bool quietErrors);
    ~ServedUnit();
    ServedUnit(const ServedUnit&) = delete;
    ServedUnit& operator=(const ServedUnit&) = delete;

    // Finds the unit, takes its presets and current settings, turns link
    // mode on and starts the host's tick. 0 when linked, else the exit code
    // (the reason logged). stopAsked is looked at between the steps.
    int Link(const std::function<bool()>& stopAsked);
    // Link mode off (a unit that answers hears it), the port closed.
    // Changes still queued are sent (for a few seconds at most), then the
    // unit is released and its port closed; the log says what was not sent
    // and whether the unit heard the release.
    void Release();
    // No more ticks (status requests, sends) until the unit is linked again:
    // a server that stops quiets every line before releasing them one by one.
    void StopTick();
    // Cancels a transfer under way (a stop asked while linking).
    void CancelTransfer();
    // Starts the host's send tick anew from now (a linked unit only): the
    // units' ticks restarted together fire together, so a group's edits
    // leave for every unit in the same tick.
    void RestartTick();

    bool linked() const { return linked_; }
    bool linking() const { return linking_; }
    const std::string& name() const { return name_; }
    // The unit's name as it reported it.
    std::string deviceName() const;
    int deviceNumber();
    DeviceLink& link() { return link_; }
    control::HeadlessHost& host() { return *host_; }

private:
    void Say(const std::string& text, const char* level = "info");

    std::string name_;
    Log log_;
    bool quietErrors_;
    std::string lastFault_;
    DeviceLink link_;
    std::unique_ptr<LinkRecovery> recovery_;
    struct Health;
    std::unique_ptr<Health> health_;
    std::unique_ptr<control::HeadlessHost> host_;
    bool linked_ = false;
    bool linking_ = false;
};

}  // namespace qsr::tool

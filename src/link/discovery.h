#pragma once
// Finding the devices on the bus, choosing the current one, renaming and
// renumbering it: the logic behind the connection dialog's port list, device
// list and device information boxes. The dialog window implements
// DiscoveryView; timers and the modal question go through TimerPort and
// Prompter, so the whole search runs in tests with simulated time.
//
// A search: ChoosePort(n) -> StartSearch sends SYS_EX_SEARCH and opens an
// 1800 ms window; every SYS_EX_IDENTITY within the window adds a list entry
// and becomes the current device; the entry matching the last device (number
// and id) is selected. A reply after the window is only listed: it never
// changes the current device behind the user's back. When the window ends the selected
// (or else the first) entry becomes current, or, with no reply, the user is
// asked "Could not connect to QSR4800.\nCheck connection." (Abort, Retry);
// Abort leaves the stand-alone entry "Virtual".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/sender.h"
#include "model/ports.h"

namespace qsr {

class ComPort;
class CommLog;
struct Message;

// What the connection dialog shows. Every function defaults to doing nothing.
class DiscoveryView {
public:
    virtual ~DiscoveryView() = default;
    // modelEdit and nameEdit emptied.
    virtual void clearDeviceInfo() {}
    // The found-device list changed (entries, captions, order or selection).
    virtual void listChanged() {}
    // A device became current through the list: deviceNumberBox shows the number
    // (0..15; 32 = none), modelEdit the version text, nameEdit the name.
    virtual void showDeviceInfo(int deviceNumber, const std::string& versionText, const std::string& name) {
        (void)deviceNumber; (void)versionText; (void)name;
    }
    // Busy: dialog and its buttons disabled, hourglass cursor.
    virtual void setBusy(bool busy) { (void)busy; }
    // The progress dialog while searching ("Scanning Port COM n for QSRs").
    virtual void showSearchProgress(const std::string& caption) { (void)caption; }
    virtual void closeSearchProgress() {}
    // syncNowButton, deviceNumberBox, nameEdit and firmwareUpdateButton.
    virtual void setDeviceControlsEnabled(bool enabled) { (void)enabled; }
    // Shows the connection dialog if it is hidden.
    virtual void showDialog() {}
    // The port list should select "COM n" (searchButton without a selection).
    virtual void selectPort(int port) { (void)port; }
};

class Discovery {
public:
    static constexpr int kSearchWindowMs = 1800;

    struct Entry {
        std::string caption;
        DeviceRecord record;
    };

    Discovery(ComPort& port, MessageSender& sender, CommLog& log, TimerPort& timers, Prompter& prompter,
              DeviceRecord& current);
    ~Discovery();

    void setView(DiscoveryView* view) { view_ = view ? view : &noView_; }
    void setSearchWindowMs(int ms) { searchWindowMs_ = ms; }

    // The last device: matched against replies; loaded from and saved to the
    // configuration by the dialog.
    DeviceRecord& last() { return last_; }
    const DeviceRecord& current() const { return current_; }

    // --- dialog handlers ---
    // onPortChanged: empties the list; with a port (1..16) selects it,
    // closes the port, sets busy and starts a search on it.
    void ChoosePort(int port);
    // The configured port is not among the ports found: the list and the
    // device boxes are emptied, the port is closed and none is selected, and
    // what needs a unit is disabled until a port is chosen.
    void PortMissing();
    bool portMissing() const { return portMissing_; }
    // onSearchClicked: the selected port (0 = none) or else the lowest port of
    // the found mask. Returns the port searched (0 = nothing happened).
    int ReSearch(int selectedPort);
    // Opens the port, sends the search, starts the search window. False
    // (and not busy) when the port cannot be opened.
    bool StartSearch();
    // onDeviceSelected: entry i becomes the current and the last device.
    void Select(int index);
    // onDeviceListClicked: with nothing selected, selects the first entry.
    void Click();
    // onDeviceNumberChanged: renumbers the current device to k (0..15); ignored for
    // the stand-alone entry (id 0). onRenumbered is told (old number, new number)
    // after the unit was told, so that whoever remembers the unit follows it.
    void ChangeDeviceNumber(int k);
    std::function<void(int from, int to)> onRenumbered;
    // onNameEditFinished: the current device's name becomes the first 16 characters
    // of the text; the selected entry takes it and the device is told.
    // Returns the name for the box.
    std::string Rename(const std::string& text);

    // --- messages (dispatched by the link session) ---
    void OnIdentity(const Message& m);
    // The editor's own search read back: the line loops (only while searching).
    void OnSearchEcho();
    // End of the search window (TimeoutTimer).
    void OnSearchWindowEnd();

    // --- state ---
    const std::vector<Entry>& entries() const { return entries_; }
    int selectedIndex() const { return selected_; }
    bool searching() const { return searching_; }
    bool searchWindowOpen() const;
    const Timer& timeoutTimer() const { return *timeout_; }
    // Transport medium: set to 1 once a device answered. The value has one
    // owner (the synchronisation engine binds its own); unbound, it is kept here.
    void bindMedium(int* medium) { medium_ = medium ? medium : &ownMedium_; }
    int medium() const { return *medium_; }

private:
    int AddEntry(const std::string& caption, const DeviceRecord& rec);
    // Lists a unit's reply once per device number; returns its entry.
    int ListReply(const DeviceRecord& rec);
    void ClearList();

    ComPort& port_;
    MessageSender& sender_;
    CommLog& log_;
    Prompter& prompter_;
    DeviceRecord& current_;
    DeviceRecord last_;
    DiscoveryView noView_;
    DiscoveryView* view_ = &noView_;
    std::unique_ptr<Timer> timeout_;
    std::vector<Entry> entries_;
    int selected_ = -1;
    bool searching_ = false;
    bool portMissing_ = false;
    int searchWindowMs_ = kSearchWindowMs;
    int ownMedium_ = 0;
    int* medium_ = &ownMedium_;
};

// Question texts.
inline constexpr const char* kNoDeviceText = "Could not connect to QSR4800.\nCheck connection.";
inline constexpr const char* kLoopModeText = "COM port in loop mode ?!?!";
inline constexpr const char* kPromptTitle = "QSR4800 Remote";

}  // namespace qsr

#pragma once
// What the connection window reports to the window it stands in for: that it
// opens, and how it closed (linked to a unit or stand-alone).

#include <string>

namespace qsr {

class ConnectionHost {
public:
    // The connection window opens; the host steps aside until it closes.
    virtual void connectionOpened() = 0;
    // The connection window closed: linked to the unit `unitName`, or
    // stand-alone. A `caption` that is not empty is the host's new title.
    virtual void connectionClosed(bool linked, const std::string& unitName, const std::string& caption) = 0;

protected:
    ~ConnectionHost() = default;
};

}  // namespace qsr

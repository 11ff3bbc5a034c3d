#pragma once
// When the system received a datagram: a server that was frozen (stopped,
// swapped out, busy) reads datagrams that have waited in its socket's
// buffer, and must not take them as new. The kernel stamps each datagram as
// it arrives (SO_TIMESTAMP); the stamp of the next one waiting is read
// with a peek, so the socket's own reading (Qt's) is left as it is.

#include <cstdint>
#include <optional>

namespace qsr::control {

// Asks the system to stamp the datagrams of a bound UDP socket; false where
// it cannot (the arrival is then taken as the time a datagram is read).
bool StampDatagrams(intptr_t descriptor);

// The stamp of the next datagram waiting on the socket, in ms since 1970 on
// the system clock; none when nothing waits or it has no stamp.
std::optional<int64_t> NextDatagramStampMs(intptr_t descriptor);

// The system clock now, in ms since 1970 (the stamps' clock).
int64_t SystemClockMs();

}  // namespace qsr::control

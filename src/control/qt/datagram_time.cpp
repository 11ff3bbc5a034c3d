/*
 * Reads the kernel's arrival stamp of the next waiting datagram by peeking one byte together with
 * its control data, so Qt's own read still gets the whole datagram; where SO_TIMESTAMP is missing,
 * stamping is refused and no stamp is found.
 */
#include "control/qt/datagram_time.h"

#include <chrono>
#include <cstring>

#if defined(__unix__)
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace qsr::control {

#if defined(__unix__) && defined(SO_TIMESTAMP)

bool StampDatagrams(intptr_t descriptor) {
    const int on = 1;
    return setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0;
}

std::optional<int64_t> NextDatagramStampMs(intptr_t descriptor) {
    // One byte is enough: a peek that truncates still carries the control messages.
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Peeked: the datagram stays for the socket's own reading.
    if (recvmsg(static_cast<int>(descriptor), &message, MSG_PEEK | MSG_DONTWAIT) < 0) return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        // Skips other control messages and any too short to hold a timeval.
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP || c->cmsg_len < CMSG_LEN(sizeof(timeval)))
            continue;
        timeval tv{};
        std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
        // Microseconds are truncated: 2 s and 345678 us give 2345 ms.
        return int64_t{tv.tv_sec} * 1000 + tv.tv_usec / 1000;
    }
    return std::nullopt;
}

#else

bool StampDatagrams(intptr_t) { return false; }
std::optional<int64_t> NextDatagramStampMs(intptr_t) { return std::nullopt; }

#endif

int64_t SystemClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace qsr::control

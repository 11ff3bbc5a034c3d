/*
 * Serves one TCP client at a time as a raw byte stream for a poll loop. listen() binds a
 * non-blocking listening socket. Each round the caller collects descriptors with addPollFds, polls
 * them, and hands the results to service, which accepts or replaces the client, appends what it
 * sent to the caller's buffer and flushes queued output. send queues bytes in out_ and flushes at
 * once. out_ belongs to the current client_ and is emptied whenever that client is dropped, so
 * nothing queued for one client reaches the next.
 */
#include "tools/net_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/net_port.h"

namespace qsr::tool {

namespace {

// Output for a client that does not read is dropped beyond this much.
constexpr size_t kMaxOutput = 64 * 1024;

// Keeps the existing status flags and adds O_NONBLOCK; false when either fcntl call fails.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

NetListener::~NetListener() {
    dropClient();
    if (listen_ >= 0) ::close(listen_);
}

// Takes the getaddrinfo results in order and keeps the first socket that binds, listens and
// becomes non-blocking. address_ is read back with getsockname, so port 0 reports the port the
// system actually chose.
bool NetListener::listen(const std::string& hostPort, std::string& error) {
    std::string host;
    int number = 0;
    if (!ReadHostPort(hostPort, host, number, &error)) return false;
    const std::string port = std::to_string(number);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = hostPort + ": " + ::gai_strerror(rc);
        return false;
    }
    // Set before the loop so an empty result list still gives a reason; later failures overwrite
    // it with errno's text.
    error = hostPort + ": no address to listen on";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The backlog is 4 pending connections.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0 && SetNonBlocking(fd)) {
            listen_ = fd;
            break;
        }
        error = hostPort + ": " + std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (listen_ < 0) return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length);
    char text[INET6_ADDRSTRLEN] = "";
    int boundPort = 0;
    if (bound.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&bound);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        boundPort = ntohs(a->sin6_port);
        address_ = "[" + std::string(text) + "]:" + std::to_string(boundPort);
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&bound);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        boundPort = ntohs(a->sin_port);
        address_ = std::string(text) + ":" + std::to_string(boundPort);
    }
    error.clear();
    return true;
}

void NetListener::addPollFds(std::vector<pollfd>& fds) const {
    if (listen_ >= 0) fds.push_back(pollfd{listen_, POLLIN, 0});
    // POLLOUT is asked for only while bytes wait, since a writable socket would otherwise wake
    // poll on every round.
    if (client_ >= 0) fds.push_back(pollfd{client_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
}

void NetListener::dropClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    out_.clear();
}

// note keeps only the last event seen in this pass, and stays "" when no client came or went.
std::string NetListener::service(const std::vector<pollfd>& fds, std::vector<uint8_t>& received) {
    std::string note;
    for (const pollfd& p : fds) {
        // The listen_ >= 0 test keeps an unused -1 entry from matching.
        if (p.fd == listen_ && listen_ >= 0 && (p.revents & POLLIN)) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            // The newcomer takes the line over; answers meant for the one
            // before are not sent to it.
            const bool replaced = client_ >= 0;
            dropClient();
            SetNonBlocking(fd);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            client_ = fd;
            note = replaced ? "network client replaced by a new one" : "network client connected";
        } else if (p.fd == client_ && client_ >= 0 && p.revents) {
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[4096];
                // At most 4096 bytes per round; anything left is reported again by the next poll.
                const ssize_t n = ::read(client_, buf, sizeof buf);
                if (n > 0) {
                    received.insert(received.end(), buf, buf + n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    dropClient();
                    note = "network client gone";
                    continue;
                }
            }
        }
    }
    // Flushing here also sends queued output when only POLLOUT woke the poll.
    flush();
    return note;
}

void NetListener::send(const std::vector<uint8_t>& bytes) {
    if (client_ < 0) return;
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // The whole queue is discarded, not just the excess: 60 KiB waiting plus 8 KiB more gives 68
    // KiB > 65536, which empties out_.
    if (out_.size() > kMaxOutput) out_.clear();
    flush();
}

void NetListener::flush() {
    while (client_ >= 0 && !out_.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // so the error path below drops the client.
        const ssize_t w = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (w > 0) {
            // Only the bytes actually sent are removed, so a partial write keeps the rest in
            // order.
            out_.erase(out_.begin(), out_.begin() + w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // EAGAIN leaves the remainder for the next POLLOUT; a zero-byte write also ends the loop
        // without dropping.
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dropClient();
        break;
    }
}

}  // namespace qsr::tool

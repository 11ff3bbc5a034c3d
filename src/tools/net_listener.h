#pragma once
// The virtual unit on a TCP port (qsr-tool emulate --listen HOST:PORT): a raw
// byte stream, as a network serial server in raw mode gives it. One client at
// a time; a new client takes the line over from the one before.

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qsr::tool {

class NetListener {
public:
    NetListener() = default;
    ~NetListener();
    NetListener(const NetListener&) = delete;
    NetListener& operator=(const NetListener&) = delete;

    // "HOST:PORT" ("[::1]:PORT" for IPv6; PORT 0 picks a free one). False
    // with the reason.
    bool listen(const std::string& hostPort, std::string& error);
    // The address listened on, with the port actually bound.
    const std::string& address() const { return address_; }
    bool hasClient() const { return client_ >= 0; }

    // The descriptors to poll (listening socket, client if any).
    void addPollFds(std::vector<pollfd>& fds) const;
    // After poll: takes a new client, reads what the client sent into
    // received, writes what waits for it. Returns a line for the log when a
    // client came or went ("" otherwise).
    std::string service(const std::vector<pollfd>& fds, std::vector<uint8_t>& received);
    // Queues bytes for the client (dropped when there is none).
    void send(const std::vector<uint8_t>& bytes);

private:
    void dropClient();
    void flush();

    int listen_ = -1;
    int client_ = -1;
    std::string address_;
    std::vector<uint8_t> out_;
};

}  // namespace qsr::tool

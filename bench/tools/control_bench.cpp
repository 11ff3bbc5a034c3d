// qsr-control-bench: figures of the remote control, measured end to end with
// `qsr-tool emulate` (the unit, logging with CLOCK_MONOTONIC stamps when it
// has taken bytes in) and `qsr-tool serve` on loopback ports:
//
//   latency  N OSC sets of output 1's gain, each alone on the line and sent
//            at a varying point of the send tick: the time from the UDP send
//            to the unit having taken the parameter message in; median, 99th
//            percentile and maximum against one send tick (120 ms) plus the
//            message's time on a 38400 baud line.
//   flood    10,000 OSC sets a second for 10 s, spread over the gains and
//            mutes of the six outputs: the largest number of entries in one
//            parameter message the unit receives (the send queue's length
//            when it was sent), the messages, the time the last one arrives
//            after the flood ends, and the server's memory before and after.
//   idle     8 OSC subscribers with meters on, renewing as clients do: the
//            CPU time of `qsr-tool serve` over 10 s, and the events each got.
//
//   clients  the answer time of a well-behaved WebSocket client (a get every
//            20 ms, and a new connection every half second) for S seconds
//            each: quiet, while another client floods OSC /qsr/list (200 a
//            second, answers never read), while 64 connections dribble their
//            request heads a byte a second, and while 200 clients connect at
//            once every 2 s; how many of those got in, and the server's memory.
//
//   qsr-control-bench --tool QSR_TOOL [--sets N] [--flood-seconds S] [--idle-seconds S] [--clients-seconds S]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/osc_codec.h"

using namespace qsr::control;

namespace {

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Sleep(double s) {
    if (s <= 0) return;
    timespec t{static_cast<time_t>(s), static_cast<long>((s - std::floor(s)) * 1e9)};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// A free UDP and TCP port on 127.0.0.1 (asked of the system, then let go).
int FreePort(int type) {
    const int s = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// A child program; its stderr is read through a pipe (non-blocking) or goes to a file.
struct Child {
    pid_t pid = -1;
    int err = -1;
    std::string pending;

    bool Start(const std::vector<std::string>& args, const std::string& errFile = {}) {
        int fds[2] = {-1, -1};
        if (errFile.empty() && ::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (errFile.empty()) {
                ::dup2(fds[1], 2);
            } else {
                const int f = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(f, 2);
            }
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (errFile.empty()) {
            ::close(fds[1]);
            err = fds[0];
            ::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
        }
        return pid > 0;
    }
    // The whole lines read so far (waits at most waitS for the first).
    std::vector<std::string> Lines(double waitS) {
        std::vector<std::string> out;
        if (err < 0) return out;
        pollfd p{err, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(waitS * 1000)) <= 0) return out;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(err, buf, sizeof buf)) > 0) pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            out.push_back(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
        return out;
    }
    void Stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int st = 0;
        for (int i = 0; i < 50 && ::waitpid(pid, &st, WNOHANG) == 0; ++i) Sleep(0.1);
        if (::waitpid(pid, &st, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
        }
        pid = -1;
        if (err >= 0) ::close(err);
        err = -1;
    }
    ~Child() { Stop(); }
};

// utime + stime of a process in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) ut = std::atof(field.c_str());
        if (i == 15) st = std::atof(field.c_str());
    }
    return (ut + st) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long RssKb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Udp {
    int fd = -1;
    sockaddr_in to{};
    explicit Udp(int port) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int big = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~Udp() { ::close(fd); }
    void Send(const OscMessage& m) {
        const std::vector<uint8_t> p = EncodeOscMessage(m);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Datagrams waiting, read and counted.
    int Drain(std::map<std::string, int>* byAddress = nullptr) {
        uint8_t buf[65536];
        int n = 0;
        ssize_t r;
        while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            ++n;
            if (byAddress) {
                std::vector<OscMessage> ms;
                std::string error;
                if (DecodeOscPacket(buf, static_cast<size_t>(r), ms, error))
                    for (const OscMessage& m : ms) ++(*byAddress)[m.address];
            }
        }
        return n;
    }
};

// One received parameter message from an emulator line: its stamp and entries.
struct Received {
    double stamp = 0;
    std::vector<int> bytes;  // from F0
};

// "emulate: [123.456789] in  F0 00 ..." -> stamp and bytes; false otherwise.
bool ReadStampedInput(const std::string& line, Received& out) {
    const size_t open = line.find('[');
    const size_t close = line.find("] in  ");
    if (open == std::string::npos || close == std::string::npos) return false;
    out.stamp = std::atof(line.c_str() + open + 1);
    out.bytes.clear();
    std::istringstream in(line.substr(close + 6));
    std::string hex;
    while (in >> hex && hex != "...") out.bytes.push_back(static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)));
    return true;
}

// Parameter messages (F0 00 20 32 dd 0E 20 count entries... F7) in the bytes of one read.
std::vector<std::vector<int>> ParamMessages(const std::vector<int>& b) {
    std::vector<std::vector<int>> out;
    for (size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] != 0xF0 || b[i + 5] != 0x0E || b[i + 6] != 0x20) continue;
        size_t end = i;
        while (end < b.size() && b[end] != 0xF7) ++end;
        out.emplace_back(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(std::min(end + 1, b.size())));
        i = end;
    }
    return out;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
    return v[std::min(k, v.size() - 1)];
}

struct Rig {
    std::string tool, dir;
    Child emu, serve;
    int oscPort = 0, wsPort = 0;

    bool Start() {
        char tmpl[] = "/tmp/qsr-control-bench.XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = tmpl;
        const std::string line = dir + "/line";
        if (!emu.Start({tool, "emulate", "--verbose", "--stamp", "--link", line})) return false;
        for (int i = 0; i < 50; ++i) {
            struct stat st{};
            if (::lstat(line.c_str(), &st) == 0) break;
            Sleep(0.1);
        }
        oscPort = FreePort(SOCK_DGRAM);
        wsPort = FreePort(SOCK_STREAM);
        const std::string log = dir + "/serve.err";
        if (!serve.Start({tool, "serve", "--port", line, "--osc", "127.0.0.1:" + std::to_string(oscPort), "--ws",
                          "127.0.0.1:" + std::to_string(wsPort)},
                         log))
            return false;
        for (int i = 0; i < 600; ++i) {
            emu.Lines(0.05);  // keeps the emulator's pipe from filling
            std::ifstream f(log);
            std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (s.find("WebSocket and web page on") != std::string::npos) return true;
            if (s.find("error") != std::string::npos && i > 100) break;
        }
        std::fprintf(stderr, "qsr-control-bench: serve did not start (see %s)\n", log.c_str());
        return false;
    }
    void Stop() {
        serve.Stop();
        emu.Stop();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    ~Rig() { Stop(); }
};

int Latency(Rig& rig, int sets) {
    Udp udp(rig.oscPort);
    std::vector<double> ms;
    int lost = 0;
    unsigned seed = 12345;
    for (int i = 0; i < sets; ++i) {
        // -10.0 .. -0.1 dB: every set a new value (steps 50 .. 149).
        const int step = 50 + (i % 100);
        const float db = static_cast<float>(step - 150) / 10.0f;
        rig.emu.Lines(0);
        const double sent = Now();
        udp.Send({"/qsr/out/1/gain", {db}});
        bool seen = false;
        while (!seen && Now() - sent < 2.0) {
            for (const std::string& l : rig.emu.Lines(0.2)) {
                Received r;
                if (!ReadStampedInput(l, r)) continue;
                for (const auto& m : ParamMessages(r.bytes)) {
                    for (size_t e = 8; e + 3 < m.size(); e += 4)
                        if (m[e] == 5 && m[e + 1] == 2 && m[e + 2] * 128 + m[e + 3] == step) seen = true;
                    if (seen) ms.push_back((r.stamp - sent) * 1000.0);
                }
            }
        }
        if (!seen) ++lost;
        udp.Drain();
        // The next set starts at another point of the 120 ms tick.
        seed = seed * 1103515245u + 12345u;
        Sleep(0.02 + (seed >> 16) % 120 / 1000.0);
    }
    // One message of 2 entries (output 1 and its partner) or 1: 17 or 13 bytes.
    const double wireMs = 17 * 10.0 / 38400.0 * 1000.0;
    std::printf("latency: %d OSC sets of out/1/gain, %zu arrived (%d not within 2 s)\n", sets, ms.size(), lost);
    std::printf("latency: median %.1f ms, 99th percentile %.1f ms, max %.1f ms; bound 120 ms + %.1f ms wire = %.1f ms; "
                "%ld over the bound\n",
                Percentile(ms, 50), Percentile(ms, 99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()),
                wireMs, 120 + wireMs, std::count_if(ms.begin(), ms.end(), [&](double v) { return v > 120 + wireMs; }));
    return ms.empty() ? 1 : 0;
}

int Flood(Rig& rig, double seconds, int rate) {
    Udp udp(rig.oscPort);
    const long rssBefore = RssKb(rig.serve.pid);
    const double cpuBefore = CpuSeconds(rig.serve.pid);
    const char* paths[12] = {"/qsr/out/1/gain", "/qsr/out/2/gain", "/qsr/out/3/gain", "/qsr/out/4/gain",
                             "/qsr/out/5/gain", "/qsr/out/6/gain", "/qsr/out/1/mute", "/qsr/out/2/mute",
                             "/qsr/out/3/mute", "/qsr/out/4/mute", "/qsr/out/5/mute", "/qsr/out/6/mute"};
    int maxEntries = 0, messages = 0;
    long entries = 0;
    double lastStamp = 0;
    auto take = [&] {
        for (const std::string& l : rig.emu.Lines(0)) {
            Received r;
            if (!ReadStampedInput(l, r)) continue;
            for (const auto& m : ParamMessages(r.bytes)) {
                const int n = m[7];
                maxEntries = std::max(maxEntries, n);
                entries += n;
                ++messages;
                lastStamp = r.stamp;
            }
        }
    };
    const double start = Now();
    long sent = 0;
    while (Now() - start < seconds) {
        // Sends catch up with the clock in groups of a millisecond.
        const long due = static_cast<long>((Now() - start) * rate);
        while (sent < due) {
            const int k = static_cast<int>(sent % 12);
            if (k < 6) udp.Send({paths[k], {static_cast<float>(-10.0 + (sent / 12 % 100) * 0.1)}});
            else udp.Send({paths[k], {static_cast<int32_t>(sent / 12 % 2)}});
            ++sent;
        }
        udp.Drain();
        take();
        Sleep(0.001);
    }
    const double end = Now();
    // What was queued goes out within a few ticks.
    for (int i = 0; i < 30; ++i) {
        Sleep(0.1);
        take();
    }
    const long rssAfter = RssKb(rig.serve.pid);
    std::printf("flood: %ld OSC sets in %.1f s (%.0f a second) over 12 controls (gains and mutes of outputs 1..6)\n",
                sent, end - start, static_cast<double>(sent) / (end - start));
    std::printf("flood: %d parameter messages reached the unit, %ld entries; largest message %d entries "
                "(the send queue's length when sent; bound: 12 controls and their stereo partners)\n",
                messages, entries, maxEntries);
    std::printf("flood: last message %.0f ms after the last set; serve CPU %.1f s over the flood; "
                "memory %ld KiB before, %ld KiB after\n",
                lastStamp > 0 ? (lastStamp - end) * 1000.0 : 0.0, CpuSeconds(rig.serve.pid) - cpuBefore, rssBefore,
                rssAfter);
    return 0;
}

int Idle(Rig& rig, double seconds) {
    std::vector<std::unique_ptr<Udp>> subs;
    for (int i = 0; i < 8; ++i) subs.push_back(std::make_unique<Udp>(rig.oscPort));
    for (auto& s : subs) s->Send({"/qsr/subscribe", {int32_t{1}}});
    Sleep(0.5);
    std::map<std::string, int> got;
    for (auto& s : subs) s->Drain();
    const double cpu0 = CpuSeconds(rig.serve.pid);
    const double t0 = Now();
    double renewed = t0;
    while (Now() - t0 < seconds) {
        if (Now() - renewed > 5) {
            for (auto& s : subs) s->Send({"/qsr/subscribe", {int32_t{1}}});
            renewed = Now();
        }
        for (auto& s : subs) s->Drain(&got);
        rig.emu.Lines(0);
        Sleep(0.02);
    }
    const double wall = Now() - t0;
    const double cpu = CpuSeconds(rig.serve.pid) - cpu0;
    std::printf("idle: 8 OSC subscribers with meters, %.1f s: serve used %.2f s CPU (%.1f %% of one core)\n", wall,
                cpu, 100.0 * cpu / wall);
    int all = 0;
    for (const auto& [address, n] : got) all += n;
    const int meters = got["/qsr/meters"], limit = got["/qsr/limit"];
    std::printf("idle: messages per subscriber: %.0f /qsr/meters, %.0f /qsr/limit, %.0f others\n", meters / 8.0,
                limit / 8.0, (all - meters - limit) / 8.0);
    return 0;
}

// --- clients: a well-behaved WebSocket client beside floods and crowds ---

// A TCP connection to the server on loopback; -1 when refused.
int ConnectTcp(int port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const char kUpgrade[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A WebSocket client that asks one thing at a time and waits for its answer.
struct WsClient {
    int fd = -1;
    std::string in;
    int nextId = 1;
    ~WsClient() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        in.clear();
    }
    bool Open(int port, double timeoutS) {
        Close();
        fd = ConnectTcp(port, true);
        if (fd < 0) return false;
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::send(fd, kUpgrade, sizeof kUpgrade - 1, MSG_NOSIGNAL) < 0) return false;
        const double t0 = Now();
        while (in.find("\r\n\r\n") == std::string::npos) {
            if (Now() - t0 > timeoutS || !Read()) return false;
        }
        const bool ok = in.rfind("HTTP/1.1 101", 0) == 0;
        in.erase(0, in.find("\r\n\r\n") + 4);
        return ok;
    }
    // Reads what came (false: closed, or nothing within the socket's timeout and then fd < 0).
    bool Read() {
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) in.append(buf, static_cast<size_t>(n));
        if (n == 0) return false;
        return true;
    }
    bool Send(const std::string& text) {
        std::string f;
        f += char(0x81);
        if (text.size() < 126) {
            f += char(0x80 | text.size());
        } else {
            f += char(0x80 | 126);
            f += char((text.size() >> 8) & 0xFF);
            f += char(text.size() & 0xFF);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(mask, 4);
        for (size_t i = 0; i < text.size(); ++i) f += char(text[i] ^ mask[i % 4]);
        return ::send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
    }
    // The next whole frame's text, if one is there.
    bool TakeFrame(std::string& text) {
        if (in.size() < 2) return false;
        size_t length = static_cast<uint8_t>(in[1]) & 0x7F, at = 2;
        if (length == 126) {
            if (in.size() < 4) return false;
            length = (static_cast<size_t>(static_cast<uint8_t>(in[2])) << 8) | static_cast<uint8_t>(in[3]);
            at = 4;
        } else if (length == 127) {
            if (in.size() < 10) return false;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<uint8_t>(in[2 + i]);
            at = 10;
        }
        if (in.size() < at + length) return false;
        text = in.substr(at, length);
        in.erase(0, at + length);
        return true;
    }
    // One get, answered: its time in ms (< 0 when no answer within timeoutS).
    double Ask(double timeoutS) {
        const int id = nextId++;
        const std::string tag = "\"id\":" + std::to_string(id) + ",";
        const double t0 = Now();
        if (!Send("{\"id\":" + std::to_string(id) + ",\"command\":\"get\",\"path\":\"out/1/gain\"}")) return -1;
        while (Now() - t0 < timeoutS) {
            std::string text;
            while (TakeFrame(text))
                if (text.find(tag) != std::string::npos) return (Now() - t0) * 1000.0;
            if (!Read()) return -1;
        }
        return -1;
    }
};

// A load beside the well-behaved client, in its own thread until stopped.
struct Load {
    std::atomic<bool> stop{false};
    std::thread thread;
    void Run(std::function<void(std::atomic<bool>&)> body) {
        thread = std::thread([this, body] { body(stop); });
    }
    ~Load() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// Sends /qsr/list as fast as rate allows and never reads the answers (it
// subscribes first and renews, as the list goes to subscribers only).
void ListFlood(int oscPort, int rate, std::atomic<bool>& stop, long& sent) {
    Udp udp(oscPort);
    int small = 4096;
    ::setsockopt(udp.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const double t0 = Now();
    while (!stop) {
        if (sent % rate == 0) udp.Send({"/qsr/subscribe", {}});
        udp.Send({"/qsr/list", {}});
        ++sent;
        const double due = t0 + static_cast<double>(sent) / rate;
        Sleep(due - Now());
    }
}

// Holds n connections that send their request head a byte a second; one
// that the server closes is opened again at once.
void SlowHeads(int wsPort, int n, std::atomic<bool>& stop, long& reopened) {
    std::vector<int> fds(static_cast<size_t>(n), -1);
    std::vector<size_t> sent(static_cast<size_t>(n), 0);
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n";
    while (!stop) {
        for (size_t i = 0; i < fds.size(); ++i) {
            char buf[256];
            if (fds[i] >= 0 && ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) == 0) {
                ::close(fds[i]);
                fds[i] = -1;
                ++reopened;
            }
            if (fds[i] < 0) {
                fds[i] = ConnectTcp(wsPort, false);
                sent[i] = 0;
            }
            if (fds[i] >= 0 && ::send(fds[i], head.data() + sent[i] % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                ++sent[i];
        }
        for (int t = 0; t < 10 && !stop; ++t) Sleep(0.1);
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// Every period, n clients connect at once and upgrade; they stay until the
// next round. got/rounds: how many got in, the fewest of a round.
void Crowd(int wsPort, int n, double period, std::atomic<bool>& stop, int& fewest, int& rounds, pid_t serve,
           long& rssFirst, long& rssLast) {
    fewest = n;
    while (!stop) {
        std::vector<int> fds;
        for (int i = 0; i < n; ++i) fds.push_back(ConnectTcp(wsPort, false));
        std::vector<int> state(static_cast<size_t>(n), 0);  // 0 connecting, 1 upgrade sent, 2 in, 3 out
        std::vector<std::string> got(static_cast<size_t>(n));
        const double t0 = Now();
        int in = 0, out = 0;
        while (in + out < n && Now() - t0 < period && !stop) {
            std::vector<pollfd> p;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0 && state[i] < 3) {
                    state[i] = 3;
                    ++out;
                }
                if (state[i] >= 2) continue;
                p.push_back({fds[i], static_cast<short>(state[i] == 0 ? POLLOUT : POLLIN), 0});
            }
            if (p.empty() || ::poll(p.data(), p.size(), 50) <= 0) continue;
            for (const pollfd& q : p) {
                if (!q.revents) continue;
                const size_t i = static_cast<size_t>(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
                if (state[i] == 0) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(q.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err || ::send(q.fd, kUpgrade, sizeof kUpgrade - 1, MSG_NOSIGNAL) < 0) {
                        state[i] = 3;
                        ++out;
                    } else {
                        state[i] = 1;
                    }
                    continue;
                }
                char buf[1024];
                const ssize_t r = ::recv(q.fd, buf, sizeof buf, 0);
                if (r <= 0) {
                    state[i] = 3;
                    ++out;
                    continue;
                }
                got[i].append(buf, static_cast<size_t>(r));
                if (got[i].find("\r\n\r\n") != std::string::npos) {
                    const bool ok = got[i].rfind("HTTP/1.1 101", 0) == 0;
                    state[i] = ok ? 2 : 3;
                    ++(ok ? in : out);
                }
            }
        }
        fewest = std::min(fewest, in);
        ++rounds;
        rssLast = RssKb(serve);
        if (rounds == 1) rssFirst = rssLast;
        while (Now() - t0 < period && !stop) Sleep(0.05);
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
}

struct Figures {
    std::vector<double> ms;
    int lost = 0, newAsked = 0, newIn = 0;
};

// The well-behaved client for a while: a get every 20 ms on its connection,
// and every half second a new connection that asks once.
Figures Measure(int wsPort, double seconds) {
    Figures f;
    WsClient c;
    if (!c.Open(wsPort, 5)) {
        f.lost = 1;
        return f;
    }
    const double t0 = Now();
    double lastNew = t0;
    while (Now() - t0 < seconds) {
        const double ms = c.Ask(5);
        if (ms < 0) {
            ++f.lost;
            c.Open(wsPort, 5);
        } else {
            f.ms.push_back(ms);
        }
        if (Now() - lastNew > 0.5) {
            lastNew = Now();
            ++f.newAsked;
            WsClient fresh;
            if (fresh.Open(wsPort, 5) && fresh.Ask(5) >= 0) ++f.newIn;
        }
        Sleep(0.02);
    }
    return f;
}

// quiet: the quiet run's p99, against which a loaded run's is set (0: this
// is the quiet run). Returns whether the run meets the goal: p99 within 2x
// of the quiet run's, nothing lost, every new connection answered.
bool PrintFigures(const char* what, const Figures& f, pid_t serve, const std::string& more, double quiet = 0) {
    const double p99 = Percentile(f.ms, 99);
    char ratio[48] = "";
    if (quiet > 0) std::snprintf(ratio, sizeof ratio, " = %.2fx quiet", p99 / quiet);
    std::printf("clients: %-22s p50 %6.2f ms  p99 %7.2f ms%s  max %7.2f ms  (%zu answers, %d lost; new connections "
                "%d of %d answered; serve %.1f MiB)%s\n",
                what, Percentile(f.ms, 50), p99, ratio, f.ms.empty() ? 0.0 : *std::max_element(f.ms.begin(), f.ms.end()),
                f.ms.size(), f.lost, f.newIn, f.newAsked, RssKb(serve) / 1024.0, more.c_str());
    return !f.ms.empty() && f.lost == 0 && f.newIn == f.newAsked && (quiet <= 0 || p99 <= 2 * quiet);
}

int Clients(Rig& rig, double seconds) {
    std::printf("clients: answer time of a WebSocket get (one every 20 ms, %.0f s each) on its own connection\n",
                seconds);
    std::printf("clients: serve %.1f MiB at start\n", RssKb(rig.serve.pid) / 1024.0);
    const Figures quiet = Measure(rig.wsPort, seconds);
    bool met = PrintFigures("quiet", quiet, rig.serve.pid, "");
    const double q99 = Percentile(quiet.ms, 99);
    long listSent = 0;
    {
        Load load;
        load.Run([&](std::atomic<bool>& stop) { ListFlood(rig.oscPort, 200, stop, listSent); });
        const Figures f = Measure(rig.wsPort, seconds);
        load.stop = true;
        load.thread.join();
        met &= PrintFigures("OSC /qsr/list flood", f, rig.serve.pid,
                            "; " + std::to_string(listSent) + " lists asked (200 a second)", q99);
    }
    Sleep(2);  // the answers still queued leave
    long reopened = 0;
    {
        Load load;
        load.Run([&](std::atomic<bool>& stop) { SlowHeads(rig.wsPort, 64, stop, reopened); });
        Sleep(1);
        const Figures f = Measure(rig.wsPort, seconds);
        load.stop = true;
        load.thread.join();
        met &= PrintFigures("64 slow connections", f, rig.serve.pid,
                            "; the server closed " + std::to_string(reopened) + " of them", q99);
    }
    int fewest = 0, rounds = 0;
    long rssFirst = 0, rssLast = 0;
    {
        Load load;
        load.Run([&](std::atomic<bool>& stop) {
            Crowd(rig.wsPort, 200, 2.0, stop, fewest, rounds, rig.serve.pid, rssFirst, rssLast);
        });
        const Figures f = Measure(rig.wsPort, seconds);
        load.stop = true;
        load.thread.join();
        met &= PrintFigures("200 clients at once", f, rig.serve.pid,
                            "; " + std::to_string(rounds) + " rounds, the fewest in: " + std::to_string(fewest) +
                                " of 200; serve " + std::to_string(rssFirst / 1024) + " MiB after the first round, " +
                                std::to_string(rssLast / 1024) + " MiB after the last",
                            q99);
        met &= fewest == 200;
    }
    std::printf("clients: goal (p99 within 2x of quiet in every phase, nothing lost, every client in): %s\n",
                met ? "met" : "NOT met");
    return quiet.ms.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool;
    int sets = 1000;
    double floodS = 10, idleS = 10, clientsS = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--tool" && more) tool = argv[++i];
        else if (a == "--sets" && more) sets = std::atoi(argv[++i]);
        else if (a == "--flood-seconds" && more) floodS = std::atof(argv[++i]);
        else if (a == "--idle-seconds" && more) idleS = std::atof(argv[++i]);
        else if (a == "--clients-seconds" && more) clientsS = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: qsr-control-bench --tool QSR_TOOL [--sets N] [--flood-seconds S] "
                                 "[--idle-seconds S] [--clients-seconds S]\n");
            return 2;
        }
    }
    if (tool.empty() || ::access(tool.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "qsr-control-bench: --tool names no program\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    int rc = 0;
    // Each figure on a fresh unit and server, so one does not disturb the next.
    if (sets > 0) {
        Rig rig;
        rig.tool = tool;
        if (!rig.Start()) return 1;
        rc |= Latency(rig, sets);
    }
    if (floodS > 0) {
        Rig rig;
        rig.tool = tool;
        if (!rig.Start()) return 1;
        rc |= Flood(rig, floodS, 10000);
    }
    if (idleS > 0) {
        Rig rig;
        rig.tool = tool;
        if (!rig.Start()) return 1;
        rc |= Idle(rig, idleS);
    }
    if (clientsS > 0) {
        Rig rig;
        rig.tool = tool;
        if (!rig.Start()) return 1;
        rc |= Clients(rig, clientsS);
    }
    return rc;
}

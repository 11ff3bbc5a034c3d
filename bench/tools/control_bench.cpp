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
//   qsr-control-bench --tool QSR_TOOL [--sets N] [--flood-seconds S] [--idle-seconds S]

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
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    std::string tool;
    int sets = 1000;
    double floodS = 10, idleS = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--tool" && more) tool = argv[++i];
        else if (a == "--sets" && more) sets = std::atoi(argv[++i]);
        else if (a == "--flood-seconds" && more) floodS = std::atof(argv[++i]);
        else if (a == "--idle-seconds" && more) idleS = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: qsr-control-bench --tool QSR_TOOL [--sets N] [--flood-seconds S] "
                                 "[--idle-seconds S]\n");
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
    return rc;
}

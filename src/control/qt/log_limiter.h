#pragma once
// Keeps a flood of alike log lines (a wrong token 50,000 times a second,
// malformed messages, connections) from flooding the log: lines that differ
// only in their numbers are alike; the first few of a kind in a window pass,
// the rest are counted and said in one line when the window ends
// ("WebSocket client 9: wrong token … 2,000 more like this").

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qsr::control {

class LogLimiter {
public:
    LogLimiter(int64_t windowMs = 10000, int linesPerWindow = 5) : windowMs_(windowMs), perWindow_(linesPerWindow) {}
    void setWindow(int64_t windowMs, int linesPerWindow) {
        windowMs_ = windowMs;
        perWindow_ = linesPerWindow;
    }

    // True when the line is to be written now; otherwise it is counted.
    bool admit(const std::string& line, int64_t nowMs);
    // One line for each kind whose window has ended with lines held back.
    std::vector<std::string> takeSummaries(int64_t nowMs);
    // Kinds being counted (for tests of the bound).
    size_t kinds() const { return kinds_.size(); }

    // "WebSocket client # : wrong token": the line with its numbers blanked.
    static std::string KindOf(const std::string& line);
    // 2000 -> "2,000".
    static std::string Grouped(uint64_t n);

private:
    struct Kind {
        int64_t startMs = 0;
        int passed = 0;
        uint64_t held = 0;
        std::string last;  // the last line held back
    };
    int64_t windowMs_;
    int perWindow_;
    std::map<std::string, Kind> kinds_;
};

}  // namespace qsr::control

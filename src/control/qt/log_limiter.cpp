/*
 * Rate-limits log lines by kind. KindOf turns each line into a key with every run of digits
 * replaced by '#'. admit counts lines per key within a window and lets the first perWindow_
 * through. takeSummaries, called later with the current time, reports and drops every kind whose
 * window has ended. Both work on the kinds_ table, which admit grows and takeSummaries empties.
 */
#include "control/qt/log_limiter.h"

#include <cctype>

namespace qsr::control {

namespace {
// Beyond this many kinds at once, new kinds share one count: the table stays
// small whatever arrives.
constexpr size_t kMaxKinds = 1024;
const std::string kOther = "\x01other";
}  // namespace

// Each run of digits becomes one '#': "client 12 sent 7" gives "client # sent #".
std::string LogLimiter::KindOf(const std::string& line) {
    std::string kind;
    kind.reserve(line.size());
    bool inNumber = false;
    for (char c : line) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (digit && !inNumber) kind += '#';
        else if (!digit) kind += c;
        inNumber = digit;
    }
    return kind;
}

std::string LogLimiter::Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for 2000, i
        // = 1 leaves 3 digits after, giving "2,000".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool LogLimiter::admit(const std::string& line, int64_t nowMs) {
    std::string key = KindOf(line);
    auto it = kinds_.find(key);
    if (it != kinds_.end() && nowMs - it->second.startMs >= windowMs_ && it->second.held == 0) {
        kinds_.erase(it);  // its window is over and nothing waits to be said
        it = kinds_.end();
    }
    if (it == kinds_.end()) {
        // Once the table is full, an unknown kind is counted under the one shared key, and its
        // window starts only if that entry is new.
        if (kinds_.size() >= kMaxKinds) key = kOther;
        it = kinds_.try_emplace(key).first;
        if (it->second.passed == 0 && it->second.held == 0) it->second.startMs = nowMs;
    }
    Kind& k = it->second;
    if (k.passed < perWindow_) {
        ++k.passed;
        return true;
    }
    ++k.held;
    k.last = line;
    return false;
}

std::vector<std::string> LogLimiter::takeSummaries(int64_t nowMs) {
    std::vector<std::string> out;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        const Kind& k = it->second;
        if (nowMs - k.startMs < windowMs_) {
            ++it;
            continue;
        }
        if (k.held == 1) out.push_back(k.last);
        else if (k.held > 1) out.push_back(k.last + " \u2026 " + Grouped(k.held - 1) + " more like this");
        it = kinds_.erase(it);
    }
    return out;
}

}  // namespace qsr::control

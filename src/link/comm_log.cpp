#include "link/comm_log.h"

#include <algorithm>
#include <cstdio>

namespace qsr {

CommLog::CommLog(std::string path) : path_(std::move(path)) {}

void CommLog::Start() {
    if (path_.empty()) return;
    if (FILE* f = std::fopen(path_.c_str(), "w")) std::fclose(f);
}

void CommLog::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
}

void CommLog::Detail(const char* format, ...) {
    if (!verbose_) return;
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
}

void CommLog::LogV(const char* format, va_list args) {
    char line[kMaxLine + 1];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) line[0] = '\0';
    LogText(line);
}

void CommLog::LogText(std::string_view text) {
    const std::string_view cut = text.substr(0, kMaxLine);
    if (!path_.empty()) {
        if (FILE* f = std::fopen(path_.c_str(), "a")) {
            std::fwrite(cut.data(), 1, std::min(cut.find('\0'), cut.size()), f);
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
    // A string of the line only for those who keep or show it: the log is
    // written for every message received, and that must not allocate.
    if (!keep_ && !sink_) return;
    const std::string line(cut);
    if (keep_) lines_.push_back(line);
    if (sink_) sink_(line);
}

CommLog& DefaultCommLog() {
    static CommLog log("test.txt");
    return log;
}

}  // namespace qsr

#include "link/comm_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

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
            // The file's lines carry the time of day, so a fault can be
            // matched with what happened at the rack; those who keep or show
            // the lines get the text alone.
            const auto now = std::chrono::system_clock::now();
            const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
            std::tm local{};
            localtime_r(&seconds, &local);
            std::fprintf(f, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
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

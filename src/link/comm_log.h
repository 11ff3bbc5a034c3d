#pragma once
// The communication log: one line per call appended to "test.txt" in the
// working directory, cut at 255 characters. The file is emptied once at
// program start (Start()). While the connection dialog is shown it installs a
// sink that puts every line into its status bar as well.

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qsr {

class CommLog {
public:
    static constexpr size_t kMaxLine = 255;

    // An empty path writes no file (sinks and kept lines still work).
    explicit CommLog(std::string path = "test.txt");

    // Empties the file (program start).
    void Start();

    // printf-style: one line, at most kMaxLine characters.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogV(const char* format, va_list args);
    // The text as it is (cut at kMaxLine), without formatting.
    void LogText(std::string_view text);
    // A detail line (each value a unit reports, the size of each parameter
    // message): written only with the verbose switch on, so that the log
    // shows the protocol's own lines. Off by default; `[Log] Verbose=1` in
    // the configuration turns it on for the editor.
    void Detail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }

    // Every line is also handed to the sink (the connection dialog's status
    // bar while it is shown). An empty function removes it.
    void setSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    bool hasSink() const { return static_cast<bool>(sink_); }

    // Lines kept in memory as well (tests, the command-line tool).
    void setKeepLines(bool keep) { keep_ = keep; }
    const std::vector<std::string>& lines() const { return lines_; }
    void clearLines() { lines_.clear(); }

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }

private:
    std::string path_;
    std::function<void(const std::string&)> sink_;
    bool keep_ = false;
    bool verbose_ = false;
    std::vector<std::string> lines_;
};

// The program's one communication log, "test.txt".
CommLog& DefaultCommLog();

}  // namespace qsr

#pragma once
// Which communication log file this editor writes. The log lives in the
// user's state folder and is emptied when the editor starts; an editor started
// while another one runs must not empty (nor interleave with) the log of the
// one running, so each running editor holds a lock beside its log, and a
// later one takes the next free name: "test.txt", then "test-2.txt",
// "test-3.txt" … A lock left by an editor that is gone is free again.

#include <QString>
#include <memory>

class QLockFile;

namespace qsr {

class CommLogFile {
public:
    static constexpr int kMaxEditors = 9;

    // logPath: the first log's path ("…/test.txt"); "" for no file.
    explicit CommLogFile(const QString& logPath);
    ~CommLogFile();
    CommLogFile(const CommLogFile&) = delete;
    CommLogFile& operator=(const CommLogFile&) = delete;

    // The log this editor writes; "" when every name is taken (no file then).
    QString path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace qsr

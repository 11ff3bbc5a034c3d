#pragma once
// A small INI ("private profile") reader and writer, and the safe replacement
// of a file on disk that every writer of this program uses.
//
// INI text: "[Section]" lines start a section, "Key=Value" lines hold entries;
// blank lines and lines starting with ';' or '#' are kept as they are.
// Sections and keys are compared without regard to case; values are trimmed
// and one pair of surrounding double quotes is removed when reading. Writing a
// key that exists replaces its value in place; a new key goes to the end of its
// section, a new section to the end of the file, so the order in which a
// program writes its keys is the order they appear in a new file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qsr {

class IniFile {
public:
    IniFile() = default;

    // Replaces the contents with the parsed text ("\n" or "\r\n" line ends).
    void Parse(std::string_view text);
    // The file as text, "\n" line ends.
    std::string ToText() const;

    // Reads a file. A missing or unreadable file gives an empty INI and false.
    bool Load(const std::string& path);
    // Writes the file safely (see WriteFileSafely). False when it failed; the
    // file on disk is then unchanged.
    bool Save(const std::string& path) const;

    bool SectionExists(std::string_view section) const;
    bool KeyExists(std::string_view section, std::string_view key) const;
    // Keys of a section in file order.
    std::vector<std::string> Keys(std::string_view section) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    // A decimal integer (optional sign, blanks around it); anything else, or a
    // number beyond the int range, gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // A check-box state: any non-zero integer is true; unreadable gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Line breaks in a value are turned into blanks so a value never breaks
    // the file's structure.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

private:
    struct Line {
        std::string key;    // empty for comments and blank lines
        std::string value;  // raw text after '=' (untrimmed) for entries
        std::string raw;    // the whole line for comments and blank lines
        bool entry = false;
    };
    struct Section {
        std::string name;  // empty for the lines before the first section
        std::vector<Line> lines;
    };
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    const Line* FindLine(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
};

// ---------------------------------------------------------------------------
// Safe replacement of a file.
// ---------------------------------------------------------------------------

// Outcome of WriteFileSafely.
enum class WriteResult {
    Ok,
    NotCreated,  // the file or its temporary file cannot be created (read-only place, no folder)
    Short,       // the data could not be written completely (disk full, write error)
};

// The system calls used by WriteFileSafely. Tests derive from it to inject
// failures (a full disk midway, a failed flush); the default does the real thing.
class FileOps {
public:
    virtual ~FileOps() = default;
    // Creates a new file for writing (fails if it exists), as POSIX
    // open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); fd or -1.
    virtual int Create(const char* path, unsigned mode);
    // As POSIX write(); returns bytes written or -1.
    virtual long Write(int fd, const void* data, std::size_t size);
    // As POSIX fsync(); 0 on success.
    virtual int Sync(int fd);
    // As POSIX rename(); 0 on success.
    virtual int Rename(const char* from, const char* to);
};

// Writes size bytes to path so that the old file stays untouched unless the new
// one was written completely: the data goes to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target. An
// existing target that is not writable counts as write-protected. The new file
// keeps the permissions of the file it replaces. On failure no temporary file
// is left behind. ops = nullptr uses the real system calls.
WriteResult WriteFileSafely(const std::string& path, const uint8_t* data, std::size_t size,
                            FileOps* ops = nullptr);

}  // namespace qsr

/*
 * Reads, edits and writes INI-style text while keeping comments, blank lines and key order, and
 * replaces files on disk through a temporary file. Parse splits text into sections of lines, where
 * section 0 is an unnamed preamble holding the lines before the first header; every lookup skips
 * it. Entry lines keep key and value, and other lines keep their raw text so ToText writes them
 * back. Save goes through WriteFileSafely, which writes a uniquely named temporary file beside the
 * target, syncs and closes it, renames it over the target and then syncs the directory.
 */
#include "files/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qsr {

namespace {

// Folds only ASCII letters, so other bytes must match exactly; section and key names are compared
// this way.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Strips spaces and tabs from both ends but a CR only from the end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Keeps a written text on one line.
std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

// Replaces all sections. A missing final newline still yields the last line, and a trailing
// newline adds no empty line. For example, "a=1\n[X]\nb=2" gives a preamble holding a=1 and then
// section X holding b=2.
void IniFile::Parse(std::string_view text) {
    sections_.clear();
    sections_.push_back(Section{});
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // CR LF ends a line; further CRs before it (a file saved through two
        // line-ending conversions) are line ends too, not part of a value that
        // would lose them on the next save and load.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = Trim(line);
        // A header needs a leading '[' and a ']' somewhere in the line. Text after the ']' is
        // dropped on save. A line like "[abc" without ']' becomes a raw line.
        if (t.size() >= 2 && t.front() == '[') {
            std::size_t close = t.find(']');
            if (close != std::string_view::npos) {
                Section s;
                s.name = std::string(Trim(t.substr(1, close - 1)));
                sections_.push_back(std::move(s));
                continue;
            }
        }
        Line l;
        std::size_t eq = t.find('=');
        // An entry needs a first character that is not a comment mark, an '=' and a non-empty key.
        // The value comes from the trimmed line, so spaces after '=' survive while trailing spaces
        // do not.
        if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos &&
            !Trim(t.substr(0, eq)).empty()) {
            l.entry = true;
            l.key = std::string(Trim(t.substr(0, eq)));
            l.value = std::string(t.substr(eq + 1));
        } else {
            // Raw lines keep their untrimmed text (minus trailing CRs), so indented comments and
            // malformed lines round-trip.
            l.raw = std::string(line);
        }
        sections_.back().lines.push_back(std::move(l));
    }
}

std::string IniFile::ToText() const {
    std::string out;
    bool first = true;
    for (const Section& s : sections_) {
        // Only an unnamed first section goes without a header. Every written line ends in LF, so
        // CR LF files are saved with LF only.
        if (!first || !s.name.empty()) {
            out += '[';
            out += s.name;
            out += "]\n";
        }
        first = false;
        for (const Line& l : s.lines) {
            if (l.entry) {
                out += l.key;
                out += '=';
                out += l.value;
            } else {
                out += l.raw;
            }
            out += '\n';
        }
    }
    return out;
}

// Clearing first means a failed open leaves the object empty. Binary mode passes CRs through to
// Parse, which handles them.
bool IniFile::Load(const std::string& path) {
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    Parse(ss.str());
    return true;
}

bool IniFile::Save(const std::string& path) const {
    const std::string text = ToText();
    return WriteFileSafely(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ==
           WriteResult::Ok;
}

// Index 0 is the preamble. With duplicate section names the first one wins.
IniFile::Section* IniFile::FindSection(std::string_view name) {
    for (std::size_t i = 1; i < sections_.size(); ++i)
        if (EqualNoCase(sections_[i].name, name)) return &sections_[i];
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    for (std::size_t i = 1; i < sections_.size(); ++i)
        if (EqualNoCase(sections_[i].name, name)) return &sections_[i];
    return nullptr;
}

const IniFile::Line* IniFile::FindLine(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    for (const Line& l : s->lines)
        if (l.entry && EqualNoCase(l.key, key)) return &l;
    return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::KeyExists(std::string_view section, std::string_view key) const {
    return FindLine(section, key) != nullptr;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.entry) keys.push_back(l.key);
    return keys;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& def) const {
    const Line* l = FindLine(section, key);
    if (!l) return def;
    // Quotes are removed only when both ends are '"': "\"\"" gives an empty string, while "\"a"
    // stays as written.
    std::string_view v = Trim(l->value);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const Line* l = FindLine(section, key);
    if (!l) return def;
    std::string_view v = Trim(l->value);
    // from_chars rejects a leading '+', so one is dropped here. Trailing text such as "12abc",
    // values outside int range or hex input all give def.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || ptr != v.data() + v.size() || v.empty()) return def;
    return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any nonzero integer counts as true; words such as "true" fail to parse, so def applies.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Restores the preamble after a failed Load, so a new section lands at index 1 or later and
    // not at index 0, which lookups skip.
    if (sections_.empty()) sections_.push_back(Section{});
    Section* s = FindSection(section);
    if (!s) {
        Section ns;
        // OneLine stops an embedded newline from splitting the line on the next parse.
        ns.name = OneLine(section);
        sections_.push_back(std::move(ns));
        s = &sections_.back();
    }
    // Only the first matching entry is updated; later duplicates keep their values.
    for (Line& l : s->lines) {
        if (l.entry && EqualNoCase(l.key, key)) {
            l.value = OneLine(value);
            return;
        }
    }
    Line l;
    l.entry = true;
    l.key = OneLine(key);
    l.value = OneLine(value);
    // Keep blank lines that end a section after the new entry.
    auto at = s->lines.end();
    while (at != s->lines.begin() && !(at - 1)->entry && Trim((at - 1)->raw).empty()) --at;
    s->lines.insert(at, std::move(l));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    Section* s = FindSection(section);
    if (!s) return;
    // Removes every entry with this key, duplicates included.
    std::erase_if(s->lines, [&](const Line& l) { return l.entry && EqualNoCase(l.key, key); });
}

void IniFile::EraseSection(std::string_view section) {
    // Erases only the first matching section.
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        if (EqualNoCase(sections_[i].name, section)) {
            sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Safe replacement of a file
// ---------------------------------------------------------------------------

int FileOps::Create(const char* path, unsigned mode) {
    // O_EXCL makes an existing name fail with EEXIST, which drives the retry loop in
    // WriteFileSafely.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

long FileOps::Write(int fd, const void* data, std::size_t size) {
    return static_cast<long>(::write(fd, data, size));
}

int FileOps::Sync(int fd) { return ::fsync(fd); }

int FileOps::Rename(const char* from, const char* to) { return std::rename(from, to); }

namespace {

// Quota and full-disk errors map to Short; other creation errors map to NotCreated.
bool IsSpaceError(int e) {
#ifdef EDQUOT
    if (e == EDQUOT) return true;
#endif
    return e == ENOSPC;
}

// Atomic so that concurrent saves in one process get distinct temporary names.
std::atomic<unsigned> tempCounter{0};

}  // namespace

// The target stays untouched until the final rename, and every failure after the temporary file is
// created removes it. A null ops uses the real system calls.
WriteResult WriteFileSafely(const std::string& path, const uint8_t* data, std::size_t size,
                            FileOps* ops) {
    FileOps real;
    if (!ops) ops = &real;
    if (path.empty()) return WriteResult::NotCreated;

    // A symbolic link stays a link: the file it points to is replaced.
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // If realpath fails, target stays the link path and the rename replaces the link itself.
        if (char* real_path = ::realpath(path.c_str(), nullptr)) {
            target = real_path;
            std::free(real_path);
        }
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return WriteResult::NotCreated;
        // A write-protected file stays write-protected, also for a user
        // whom the system would let write anyway.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return WriteResult::NotCreated;
    }

    // Example: "a.ini" gives temporary file "./.a.ini.tmp-PID-N", and "/x/a.ini" gives
    // "/x/.a.ini.tmp-PID-N".
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return WriteResult::NotCreated;

    std::string temp;
    int fd = -1;
    // Up to 100 names are tried, and only EEXIST moves on to the next name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".tmp-" +
               std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(tempCounter++);
        fd = ops->Create(temp.c_str(), 0666);
        if (fd < 0 && errno != EEXIST)
            return IsSpaceError(errno) ? WriteResult::Short : WriteResult::NotCreated;
    }
    if (fd < 0) return WriteResult::NotCreated;
    // Copies the old permission bits and ignores failure. A new file keeps 0666 as limited by the
    // umask.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);

    // fd is set to -1 after the explicit close, so fail never closes the descriptor twice.
    auto fail = [&](WriteResult r) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return r;
    };

    std::size_t done = 0;
    while (done < size) {
        long n = ops->Write(fd, data + done, size - done);
        // Retries on EINTR. A zero-byte write counts as failure, which keeps the loop from
        // spinning forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(WriteResult::Short);
        done += static_cast<std::size_t>(n);
    }
    if (ops->Sync(fd) != 0) return fail(WriteResult::Short);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(WriteResult::Short);
    if (ops->Rename(temp.c_str(), target.c_str()) != 0) return fail(WriteResult::NotCreated);

    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return WriteResult::Ok;
}

}  // namespace qsr

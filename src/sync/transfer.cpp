/*
 * Reads, writes and classifies the files behind transfer records, sends a record's receive or send
 * either to disk or to the device side, and turns error codes into one report. A record carries
 * the kind, the target, the file name, the buffer, the length and the error code from step to
 * step. Loading runs LoadData to choose a path, then FinishReceive and ReadWhole to read it, then
 * ParseChunk into the banks. Saving runs BuildChunk, then StartSend or WriteWhole. The target must
 * be disk while reading or writing and is switched to the parse or build target only around
 * ParseChunk and BuildChunk. TransferJobs adds dialogs and error boxes, while LoadFile and
 * SaveFile report nothing.
 */
#include "sync/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/comm_log.h"

namespace qsr {

namespace {

// Indexed by kind: KindInfo and KindOfFileName both rely on entry 0 being QSR, 1 XPC and 2 BIN.
constexpr FileKindInfo kKinds[] = {
    {"QSR", "Preset Files (*.QSR)|*.qsr", "QSR"},
    {"XPC", "Set Files (*.XPC)|*.xpc", "XPC"},
    {"BIN", "Program Files (*.BIN)|*.bin", "BIN"},
};

// Larger files are no images of this program; refusing them early keeps a
// wrong choice from taking all memory.
constexpr std::size_t kMaxFileSize = 64u * 1024u * 1024u;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

const FileKindInfo* KindInfo(int kind) { return kind >= 0 && kind <= 2 ? &kKinds[kind] : nullptr; }

int KindOfFileName(std::string_view name) {
    // Only the last path part is examined, so a folder's extension never counts: "dir.qsr/file"
    // leaves "FILE", which has no dot and gives -1.
    const std::size_t cut = name.find_last_of("\\/:");
    std::string upper(cut == std::string_view::npos ? name : name.substr(cut + 1));
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Every dot is tried, including a leading one, so ".bin" gives 2. Case folding is ASCII only.
    for (std::size_t dot = upper.find('.'); dot != std::string::npos; dot = upper.find('.', dot + 1)) {
        const std::string_view rest = std::string_view(upper).substr(dot + 1);
        for (int kind = 0; kind < 3; ++kind)
            if (rest == kKinds[kind].extension) return kind;
    }
    return -1;
}

void LoadData(TransferRecord& rec, TransferContext& ctx) {
    rec.error = kErrNone;
    std::optional<std::string> chosen;
    // Without dialogs, or for a kind outside 0..2, nothing is chosen and the result is the same as
    // a cancelled dialog.
    if (ctx.dialogs && KindInfo(rec.kind)) chosen = ctx.dialogs->ChooseFileToOpen(rec.kind, rec.fileName);
    if (!chosen) {
        rec.error = kErrNothing;
        return;
    }
    rec.fileName = *chosen;
    // The chosen name is kept even when its kind is wrong, so the next dialog proposes it again.
    if (KindOfFileName(rec.fileName) != rec.kind) rec.error = kErrIllegal;
}

void ReadWhole(TransferRecord& rec) {
    // Freeing on every failure means no partial or stale data survives an error.
    auto fail = [&](int error) {
        rec.error = error;
        rec.FreeBuffer();
    };
    if (rec.fileName.empty()) return fail(kErrNothing);
    // Opened first and examined through the descriptor: what is read is the
    // file that was opened, even if the name is removed or replaced
    // meanwhile. Without blocking, so that a pipe by that name cannot hang.
    const int fd = ::open(rec.fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(kErrNothing);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kErrNothing);
    }
    // Once fdopen succeeds, the FILE owns fd and closes it. When it fails, fd is still open and is
    // closed by hand. fd is used again below while f is alive.
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        return fail(kErrNothing);
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // The old buffer is dropped before the size checks, so a refused file leaves no earlier
    // content behind.
    rec.FreeBuffer();
    if (size > kMaxFileSize) return fail(kErrMemory);
    // An empty file allocates nothing and skips the loop, ending with length 0.
    if (size > 0 && !rec.Allocate(size)) return fail(kErrMemory);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = std::fread(rec.buffer.data() + done, 1, size - done, f.get());
        // A return of 0 means end of file or an error; either way the short-read check below
        // catches it.
        if (n == 0) break;
        done += n;
    }
    if (done != size) return fail(kErrShort);
    // A file written to while it was read is not taken: bytes beyond the
    // size it had, or another size or time of change now.
    struct stat after {};
    if (std::fgetc(f.get()) != EOF || ::fstat(fd, &after) != 0 || after.st_size != st.st_size ||
        after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return fail(kErrIllegal);
    // size is at most 64 MiB here, so it fits in 32 bits.
    rec.length = static_cast<uint32_t>(size);
    rec.position = 0;
}

void WriteWhole(TransferRecord& rec, TransferContext& ctx) {
    // With nothing to write, it returns without touching the error code.
    if (rec.buffer.empty() || rec.length == 0) return;
    if (rec.fileName.empty()) {
        std::optional<std::string> chosen;
        if (ctx.dialogs) chosen = ctx.dialogs->ChooseFileToSave(rec.kind, rec.fileName);
        if (!chosen || chosen->empty()) return;  // cancelled: nothing written, no error
        rec.fileName = *chosen;
    }
    // Taking the smaller of the two means a length larger than the buffer never reads past it.
    const std::size_t size = std::min<std::size_t>(rec.length, rec.buffer.size());
    // The error is set only on failure; callers clear it beforehand.
    switch (WriteFileSafely(rec.fileName, rec.buffer.data(), size, ctx.fileOps)) {
        case WriteResult::Ok: break;
        case WriteResult::NotCreated: rec.error = kErrCreate; break;
        case WriteResult::Short: rec.error = kErrShort; break;
    }
}

void FinishReceive(TransferRecord& rec, TransferContext& ctx) {
    rec.error = kErrNone;
    if (rec.target == kTargetDisk) {
        ReadWhole(rec);
    } else if (rec.target >= 1 && rec.target <= 3 && ctx.device) {
        // Unpacking the received blocks is the synchronisation's part.
        ctx.device->FinishReceive(rec);
    } else {
        rec.error = kErrTarget;
    }
}

void StartSend(TransferRecord& rec, TransferContext& ctx) {
    rec.error = kErrNone;
    if (rec.target == kTargetDisk) {
        WriteWhole(rec, ctx);
    } else if (rec.target >= 1 && rec.target <= 3 && ctx.device) {
        ctx.device->SendBlock(rec);
    } else {
        rec.error = kErrTarget;
    }
}

// Length is reset so that BuildChunk starts from an empty image. The code is captured before
// ReportFileError clears it, and that copy is the return value.
int SaveData(TransferRecord& rec, TransferContext& ctx) {
    rec.error = kErrNone;
    rec.length = 0;
    if (!ctx.banks) {
        rec.error = kErrNothing;
    } else {
        BuildChunk(rec, *ctx.banks);
        if (rec.error == kErrNone) StartSend(rec, ctx);
    }
    const int error = rec.error;
    if (error != kErrNone) ReportFileError(rec, 1, ctx);
    return error;
}

// Unlisted cases fall through to the generic text: target 0, error 3, flag 1 gives "Not 1 On 0 For
// 3". Three ints fit in 64 bytes.
std::string FileErrorText(int target, int error, int flag) {
    if (target == 0) {
        switch (error) {
            case 1: return flag ? "No File Loaded" : "No File to Save Backup";
            case 2: return "Memory Full";
            case 4: return "Disk Full";
            case 5: return "Disk Write Protected";
            case 6: return "File has Illegal data";
            default: break;
        }
    } else if (target >= 1 && target <= 3) {
        switch (error) {
            case 1: return flag ? "No File to Send" : "File not Send";
            case 2: return "Memory Full";
            case 6: return "File has Illegal data";
            default: break;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Not %d On %d For %d", flag, target, error);
    return buf;
}

void ReportFileError(TransferRecord& rec, int flag, TransferContext& ctx) {
    const std::string text = FileErrorText(rec.target, rec.error, flag);
    if (ctx.prompter)
        ctx.prompter->ask(Severity::Error, "Error", rec.fileName + "\nFile error:      \n\n" + text,
                          {Button::Abort});
    if (ctx.log) ctx.log->Log("File error: %s", text.c_str());
    // Cleared so that later steps on the same record start without the reported error.
    rec.error = kErrNone;
}

int ProgressPercent(int count, int block) {
    if (count <= 0) return 100;
    // The block is clamped into 0..count, and long long keeps done * 100 from overflowing. With
    // count 4 and block 1, done is 2 and the result is (200 + 3) / 4 = 50. A block at or past the
    // last one gives 100, and block -1 gives 0.
    const long long done = std::clamp<long long>(static_cast<long long>(block) + 1, 0, count);
    return static_cast<int>((done * 100 + count - 1) / count);
}

// ---------------------------------------------------------------------------
// File menu jobs
// ---------------------------------------------------------------------------

TransferContext TransferJobs::Context() {
    // device stays null, so only disk targets work through this context.
    TransferContext ctx;
    ctx.banks = &banks_;
    ctx.dialogs = &dialogs_;
    ctx.prompter = &prompter_;
    ctx.log = log_;
    ctx.fileOps = fileOps;
    return ctx;
}

bool TransferJobs::Load(TransferRecord& rec, int kind, int parseTarget) {
    TransferContext ctx = Context();
    rec.kind = kind;
    rec.target = kTargetDisk;
    LoadData(rec, ctx);
    // Errors from LoadData are cleared without a report. Read and parse errors below are reported
    // with flag 0.
    if (rec.error != kErrNone) {  // cancelled or a file of another kind: silent
        rec.error = kErrNone;
        return false;
    }
    FinishReceive(rec, ctx);
    if (rec.error == kErrNone) {
        rec.target = parseTarget;
        ParseChunk(rec, banks_);
    }
    const bool ok = rec.error == kErrNone;
    if (!ok) ReportFileError(rec, 0, ctx);
    // Target, error and buffer are reset on every path after LoadData, while the file name stays
    // for the next use.
    rec.target = kTargetDisk;
    rec.error = kErrNone;
    rec.FreeBuffer();
    return ok;
}

bool TransferJobs::LoadSet(TransferRecord& rec) { return Load(rec, kKindSet, kTargetDisk); }

bool TransferJobs::LoadPresets(TransferRecord& rec, int bank) {
    // Only the internal bank is parsed with kTargetNoSync; every other bank number uses
    // kTargetDisk.
    return Load(rec, kKindPresetBank, bank == kBankInternal ? kTargetNoSync : kTargetDisk);
}

bool TransferJobs::SaveSet(TransferRecord& rec, bool forgetName) {
    TransferContext ctx = Context();
    if (forgetName) rec.fileName.clear();
    rec.kind = kKindSet;
    rec.target = kTargetDisk;
    // An empty name afterwards means the save dialog was cancelled, which counts as not saved even
    // though no error was set.
    const bool ok = SaveData(rec, ctx) == kErrNone && !rec.fileName.empty();  // reports its own errors
    rec.FreeBuffer();
    return ok;
}

bool TransferJobs::SavePresets(TransferRecord& rec, int bank, bool forgetName) {
    TransferContext ctx = Context();
    if (forgetName) rec.fileName.clear();
    rec.kind = kKindPresetBank;
    rec.error = kErrNone;
    rec.length = 0;
    // The target picks the bank while the chunk is built, then means disk.
    rec.target = bank == kBankInternal ? kTargetNoSync : kTargetDisk;
    BuildChunk(rec, banks_);
    rec.target = kTargetDisk;
    // WriteWhole is called directly because the target was put back to disk just above.
    if (rec.error == kErrNone) WriteWhole(rec, ctx);
    // ok is taken before ReportFileError clears the code.
    bool ok = rec.error == kErrNone && !rec.fileName.empty();
    if (rec.error != kErrNone) ReportFileError(rec, 1, ctx);
    rec.FreeBuffer();
    return ok;
}

// ---------------------------------------------------------------------------
// Direct file operations
// ---------------------------------------------------------------------------

namespace {
// Same steps as TransferJobs::Load without a dialog or a report; the first error code is returned.
int LoadFile(Banks& banks, const std::string& path, int kind, int target) {
    TransferRecord rec;
    rec.kind = kind;
    rec.target = kTargetDisk;
    rec.fileName = path;
    ReadWhole(rec);
    if (rec.error != kErrNone) return rec.error;
    rec.target = target;
    ParseChunk(rec, banks);
    return rec.error;
}

int SaveFile(Banks& banks, const std::string& path, int kind, int buildTarget, FileOps* ops) {
    TransferRecord rec;
    rec.kind = kind;
    rec.target = buildTarget;
    rec.fileName = path;
    BuildChunk(rec, banks);
    if (rec.error != kErrNone) return rec.error;
    // Checked after building, so build errors win. With no dialogs in ctx, WriteWhole would
    // otherwise return silently with error 0 and nothing written.
    if (path.empty()) return kErrCreate;
    rec.target = kTargetDisk;
    TransferContext ctx;
    ctx.fileOps = ops;
    WriteWhole(rec, ctx);
    return rec.error;
}
}  // namespace

int LoadSetFile(Banks& banks, const std::string& path, int target) {
    return LoadFile(banks, path, kKindSet, target);
}

int LoadPresetFile(Banks& banks, int bank, const std::string& path) {
    return LoadFile(banks, path, kKindPresetBank, bank == kBankInternal ? kTargetNoSync : kTargetDisk);
}

int SaveSetFile(Banks& banks, const std::string& path, FileOps* ops) {
    return SaveFile(banks, path, kKindSet, kTargetDisk, ops);
}

int SavePresetFile(Banks& banks, int bank, const std::string& path, FileOps* ops) {
    return SaveFile(banks, path, kKindPresetBank, bank == kBankInternal ? kTargetNoSync : kTargetDisk, ops);
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    TransferRecord rec;
    rec.fileName = path;
    rec.target = kTargetDisk;
    ReadWhole(rec);
    if (rec.error != kErrNone) {
        error = FileErrorText(0, rec.error, 1);
        // Only a failed open or a non-regular file gets the system's reason added, taken from
        // errno as it stands after ReadWhole.
        if (rec.error == kErrNothing) error += std::string(" (cannot open: ") + std::strerror(errno) + ")";
        return false;
    }
    // An empty file gives an empty out and true.
    out.assign(rec.data(), rec.data() + rec.length);
    return true;
}

}  // namespace qsr

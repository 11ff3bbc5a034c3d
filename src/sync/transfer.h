#pragma once
// Transfer records on the disk side: recognising a file's kind, choosing
// files, reading and writing whole files, saving the model's images, and the
// one error report shared by file jobs and device transfers.
//
// The record itself (TransferRecord, kinds, error codes) and the chunk
// builder/parser live in src/files/chunks.h.
//
// Typical use by the main window (file menu):
//
//   TransferRecord& rec = loadSetRecord;       // kept between uses (file name)
//   TransferJobs jobs{banks, dialogs, prompter};
//   jobs.LoadSet(rec);                          // "Load Set"
//   jobs.SaveSet(rec, /*forgetName=*/false);    // "Save Set" (asks only without a name)
//   jobs.SaveSet(rec, /*forgetName=*/true);     // "Save Set As.."
//   jobs.LoadPresets(rec, kBankInternal);       // "Load Internal Presets"
//   jobs.SavePresets(rec, kBankCard, false);    // "Save Card Presets"
//
// The dialogs' titles are the caller's: set them on the FileDialogs object
// before each job. Errors of reading, parsing, building and writing are shown
// through the Prompter; a cancelled dialog or a file of another kind ends a
// load silently.

#include <optional>
#include <string>
#include <string_view>

#include "files/chunks.h"
#include "files/ini.h"
#include "model/banks.h"
#include "model/ports.h"

namespace qsr {

class CommLog;

// Open and save dialogs. The GUI implements them with its file dialogs; tests
// and the command-line tool script them. Each returns the chosen path, or
// nothing when cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Open dialog for kinds 0..2 (existing files only, no read-only box).
    virtual std::optional<std::string> ChooseFileToOpen(int kind, const std::string& name) = 0;
    // Save dialog for kinds 0 and 1 (asks before overwriting).
    virtual std::optional<std::string> ChooseFileToSave(int kind, const std::string& name) = 0;
    // Folder dialog (one that may be made in it) with this title.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) {
        (void)title;
        return std::nullopt;
    }
    // Window titles set by the callers before a dialog runs.
    std::string openTitle;
    std::string saveTitle = "Save current settings as...";
};

// Filter, default extension and kind-table extension of a file kind.
struct FileKindInfo {
    const char* extension;         // "QSR", "XPC", "BIN"
    const char* filter;            // "Preset Files (*.QSR)|*.qsr" ...
    const char* defaultExtension;  // "QSR" ...
};
// Kinds 0..2; nullptr for others.
const FileKindInfo* KindInfo(int kind);

// Kind of a file name by its extension, or -1: the name part after the last
// '\', '/' or ':' in upper case; at every '.' the whole rest must equal "QSR",
// "XPC" or "BIN" (my.set.xpc is a set, a.bin.bak is nothing).
int KindOfFileName(std::string_view name);

// Device side of a transfer, supplied by the synchronisation code: unpacking
// received blocks and sending the current block. Without one, device targets
// are refused with error 3.
class DeviceTransfer {
public:
    virtual ~DeviceTransfer() = default;
    virtual void FinishReceive(TransferRecord& record) = 0;
    virtual void SendBlock(TransferRecord& record) = 0;
};

// Everything the disk side works with. Only the members a function needs must
// be set (see each function).
struct TransferContext {
    Banks* banks = nullptr;
    FileDialogs* dialogs = nullptr;
    Prompter* prompter = nullptr;
    DeviceTransfer* device = nullptr;  // targets 1..3
    CommLog* log = nullptr;            // "File error: ..." lines
    FileOps* fileOps = nullptr;        // null: the real system calls
};

// Error 0; asks for a file to open for the record's kind (its name as the
// proposal). Cancelled: error 1. A file of another kind: error 6. Otherwise
// the chosen path becomes the record's name. Needs ctx.dialogs.
void LoadData(TransferRecord& record, TransferContext& ctx);

// Reads the named file into the buffer. Cannot open: error 1; a short read:
// error 4; on any error the buffer is freed.
void ReadWhole(TransferRecord& record);
// The bytes of a whole file; false with the reason (the system's too when the
// file cannot be opened).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Writes the buffer (only when there is one and its length is not zero). No
// name yet: asks with the save dialog; cancelling writes nothing and sets no
// error. The old file is replaced only after the new one was written
// completely; on failure it stays untouched and no temporary file remains
// (error 5 cannot be created / write-protected, error 4 disk full).
void WriteWhole(TransferRecord& record, TransferContext& ctx);

// Error 0; target 0 reads the file, 1..3 hands over to the device side,
// anything else: error 3.
void FinishReceive(TransferRecord& record, TransferContext& ctx);
// Error 0; target 0 writes the file, 1..3 sends the current block, else error 3.
void StartSend(TransferRecord& record, TransferContext& ctx);

// Error and length 0; builds the chunk of the record's kind (needs ctx.banks)
// and, if that worked, StartSend; an error is reported (flag 1). Returns the
// error that was reported (the record's code is cleared by the report).
int SaveData(TransferRecord& record, TransferContext& ctx);

// The text of an error: by target, error code and direction (flag 1 = sent or
// saved, 0 = received or loaded); "Not %d On %d For %d" for other cases.
std::string FileErrorText(int target, int error, int flag);

// Shows the record's file name, "\nFile error:      \n\n" and the text in an
// error box with an Abort button (ctx.prompter), logs "File error: <text>"
// (ctx.log) and clears the error code.
void ReportFileError(TransferRecord& record, int flag, TransferContext& ctx);

// Progress of a device transfer after block `block` (0-based) of `count`:
// the percentage shown, (block + 1) / count rounded up (3 blocks: 34, 67, 100).
int ProgressPercent(int count, int block);
// Only images above 5000 bytes show the progress dialog; smaller ones only
// switch to the busy cursor.
constexpr bool ShowsProgressDialog(uint32_t length) { return length > 5000; }

// The main window's file commands on top of the record functions.
class TransferJobs {
public:
    TransferJobs(Banks& banks, FileDialogs& dialogs, Prompter& prompter, CommLog* log = nullptr)
        : banks_(banks), dialogs_(dialogs), prompter_(prompter), log_(log) {}

    // "Load Set": kind 1, target 0; choose, read, parse into the current
    // settings. True when a set was loaded.
    bool LoadSet(TransferRecord& record);
    // "Load Internal Presets" / "Load Card Presets" into bank 0 or 1.
    bool LoadPresets(TransferRecord& record, int bank);
    // "Save Set" / "Save Set As.." (forgetName: always ask for a name).
    bool SaveSet(TransferRecord& record, bool forgetName);
    // "Save Internal Presets" / "Save Card Presets" (and "As..").
    bool SavePresets(TransferRecord& record, int bank, bool forgetName);

    FileOps* fileOps = nullptr;  // tests inject write failures here

private:
    TransferContext Context();
    bool Load(TransferRecord& record, int kind, int parseTarget);
    Banks& banks_;
    FileDialogs& dialogs_;
    Prompter& prompter_;
    CommLog* log_;
};

// Direct file operations without dialogs (command-line tool, tests). Each
// returns an error code (0 = done); nothing is reported.
int LoadSetFile(Banks& banks, const std::string& path, int target = kTargetDisk);
int LoadPresetFile(Banks& banks, int bank, const std::string& path);
int SaveSetFile(Banks& banks, const std::string& path, FileOps* ops = nullptr);
int SavePresetFile(Banks& banks, int bank, const std::string& path, FileOps* ops = nullptr);

}  // namespace qsr

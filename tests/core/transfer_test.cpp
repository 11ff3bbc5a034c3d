// Transfer records on the disk side: file kinds, reading and safely writing
// whole files, the error texts and the main window's file jobs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/temp_files.h"
#include "link/comm_log.h"
#include "sync/transfer.h"

namespace qsr {
namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;
using test_files::TempDir;

// Dialogs answered from a script; records what was asked.
class ScriptedDialogs : public FileDialogs {
public:
    // Each dialog call takes the front answer. nullopt is read by the code under test as a
    // cancelled dialog.
    std::deque<std::optional<std::string>> answers;
    // kind is the file-kind number, so a set dialog records "open:1" and a set save "save:1".
    std::vector<std::string> asked;  // "open:<kind>" or "save:<kind>"
    std::optional<std::string> ChooseFileToOpen(int kind, const std::string&) override {
        asked.push_back("open:" + std::to_string(kind));
        return Next();
    }
    std::optional<std::string> ChooseFileToSave(int kind, const std::string&) override {
        asked.push_back("save:" + std::to_string(kind));
        return Next();
    }

private:
    // When the script runs out, the answer is nullopt, so a test that asks more often than it
    // scripted sees a cancel rather than a crash.
    std::optional<std::string> Next() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The kind comes from the last extension of the last path part, with case ignored: qsr is 0, xpc
// is 1, bin is 2, and anything else is -1. A backslash ends a path part ("C:\dir.qsr\x"), a colon
// does not ("d:set.bin"), and a trailing dot or a later ".bak" gives -1.
TEST(FileKinds, KindOfFileName) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {
        {"my.set.xpc", 1}, {"preset.QsR", 0}, {"firmware", -1},   {"a.bin.bak", -1},
        {"C:\\dir.qsr\\x", -1}, {"/home/u/show.XPC", 1}, {"d:set.bin", 2}, {"x.qsr.", -1},
        {".qsr", 0}, {"dir.xpc/file", -1}, {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfFileName(c.name), c.kind) << c.name;
    // Filters take the form "Label (*.EXT)|*.ext"; a kind with no entry gets nullptr, so callers
    // must check before reading `filter`.
    EXPECT_STREQ(KindInfo(0)->filter, "Preset Files (*.QSR)|*.qsr");
    EXPECT_STREQ(KindInfo(1)->filter, "Set Files (*.XPC)|*.xpc");
    EXPECT_STREQ(KindInfo(2)->filter, "Program Files (*.BIN)|*.bin");
    EXPECT_EQ(KindInfo(127), nullptr);
}

// FileErrorText(target, error, flag) gives target- and flag-dependent texts for error 1, and for
// errors 2 and 6 the same text on every target and flag shown. Combinations with no text fall back
// to "Not <flag> On <target> For <error>", e.g. (0, 3, 1) gives "Not 1 On 0 For 3".
TEST(FileErrors, EveryText) {
    struct Case {
        int target, error, flag;
        const char* text;
    } cases[] = {
        {0, 1, 1, "No File Loaded"},        {0, 1, 0, "No File to Save Backup"},
        {0, 2, 1, "Memory Full"},           {0, 2, 0, "Memory Full"},
        {0, 4, 1, "Disk Full"},             {0, 4, 0, "Disk Full"},
        {0, 5, 1, "Disk Write Protected"},  {0, 5, 0, "Disk Write Protected"},
        {0, 6, 1, "File has Illegal data"}, {0, 6, 0, "File has Illegal data"},
        {1, 1, 1, "No File to Send"},       {2, 1, 0, "File not Send"},
        {3, 2, 1, "Memory Full"},           {1, 2, 0, "Memory Full"},
        {2, 6, 1, "File has Illegal data"}, {3, 6, 0, "File has Illegal data"},
        {0, 3, 1, "Not 1 On 0 For 3"},      {1, 4, 0, "Not 0 On 1 For 4"},
        {7, 3, 1, "Not 1 On 7 For 3"},      {-1, 6, 0, "Not 0 On -1 For 6"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileErrorText(c.target, c.error, c.flag), c.text);

    // ReportFileError shows one Abort-only error prompt built from the file name, a fixed header
    // and the error text. It logs one line and sets rec.error back to kErrNone.
    ScriptedPrompter prompter;
    // The empty name and setKeepLines(true) keep the log in memory, where lines() can read it
    // back.
    CommLog log("");
    log.setKeepLines(true);
    TransferContext ctx;
    ctx.prompter = &prompter;
    ctx.log = &log;
    TransferRecord rec;
    rec.fileName = "/tmp/show.xpc";
    rec.error = kErrIllegal;
    ReportFileError(rec, 0, ctx);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "/tmp/show.xpc\nFile error:      \n\nFile has Illegal data");
    EXPECT_EQ(prompter.asked[0].buttons, std::vector<Button>{Button::Abort});
    EXPECT_EQ(prompter.asked[0].severity, Severity::Error);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "File error: File has Illegal data");
    EXPECT_EQ(rec.error, kErrNone);
}

// The percentage is rounded up from the count of blocks done, counting the current one: for 3
// blocks, block 0 gives ceil(100/3) = 34 and block 1 gives ceil(200/3) = 67. Totals of 0 or 1 give
// 100.
TEST(Records, ProgressOfATransfer) {
    EXPECT_EQ(ProgressPercent(3, 0), 34);
    EXPECT_EQ(ProgressPercent(3, 1), 67);
    EXPECT_EQ(ProgressPercent(3, 2), 100);
    EXPECT_EQ(ProgressPercent(1, 0), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 100);  // no division by zero
    // The dialog appears only above 5000: 5000 itself gives false.
    EXPECT_FALSE(ShowsProgressDialog(4000));
    EXPECT_FALSE(ShowsProgressDialog(5000));
    EXPECT_TRUE(ShowsProgressDialog(5001));
}

// Targets -1, 4 and 127 are refused with kErrTarget by both FinishReceive and StartSend. Target 2
// is passed on to ctx.device, and with no device it too gives kErrTarget.
TEST(Records, TargetsOutsideTheDiskAndDeviceAreRefused) {
    // The counters show that each call for target 2 reaches the DeviceTransfer once.
    struct Device : DeviceTransfer {
        int received = 0, sent = 0;
        void FinishReceive(TransferRecord&) override { ++received; }
        void SendBlock(TransferRecord&) override { ++sent; }
    } device;
    TransferContext ctx;
    TransferRecord rec;
    for (int target : {-1, 4, 127}) {
        rec.target = target;
        FinishReceive(rec, ctx);
        EXPECT_EQ(rec.error, kErrTarget);
        StartSend(rec, ctx);
        EXPECT_EQ(rec.error, kErrTarget);
    }
    // rec.error still holds kErrTarget from the loop, so the kErrNone after the device calls shows
    // that a passed-on call resets it.
    rec.target = 2;
    FinishReceive(rec, ctx);  // no device side yet
    EXPECT_EQ(rec.error, kErrTarget);
    ctx.device = &device;
    FinishReceive(rec, ctx);
    StartSend(rec, ctx);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(device.received, 1);
    EXPECT_EQ(device.sent, 1);
}

// LoadData asks with the record's kind each time. A cancel gives kErrNothing, a file of another
// kind kErrIllegal, and a matching name kErrNone; ReadWhole then reads the chosen file into buffer
// and length.
TEST(Records, LoadDataAndReadWhole) {
    TempDir dir;
    WriteFile(dir.path() / "a.xpc", "abc");
    WriteFile(dir.path() / "b.qsr", "");
    ScriptedDialogs dialogs;
    TransferContext ctx;
    ctx.dialogs = &dialogs;
    TransferRecord rec;
    rec.kind = kKindSet;

    // The three answers are used in order: cancel, then a preset file, then the set file.
    dialogs.answers = {std::nullopt, (dir.path() / "b.qsr").string(), (dir.path() / "a.xpc").string()};
    LoadData(rec, ctx);
    EXPECT_EQ(rec.error, kErrNothing);  // cancelled
    LoadData(rec, ctx);
    EXPECT_EQ(rec.error, kErrIllegal);  // a preset file chosen for a set
    LoadData(rec, ctx);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"open:1", "open:1", "open:1"}));

    // ReadWhole reads rec.fileName, left by the last LoadData that succeeded.
    ReadWhole(rec);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(rec.length, 3u);
    EXPECT_EQ(std::string(rec.buffer.begin(), rec.buffer.end()), "abc");

    struct Case {
        fs::path path;
        int error;
    } cases[] = {
        {dir.path() / "missing.xpc", kErrNothing},
        {dir.path(), kErrNothing},  // a folder
    };
    for (const Case& c : cases) {
        rec.fileName = c.path.string();
        // The error is cleared so a value left by an earlier step cannot satisfy the check.
        rec.error = 0;
        ReadWhole(rec);
        EXPECT_EQ(rec.error, c.error) << c.path;
        EXPECT_TRUE(rec.buffer.empty());
    }
    // An empty file is a good read of length 0; kErrNothing means no file could be read, not that
    // it held no bytes.
    rec.fileName = (dir.path() / "b.qsr").string();
    rec.error = 0;
    ReadWhole(rec);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(rec.length, 0u);
}

// Files that are not what they seemed when the load began: a pipe (which
// must not hang the editor), a file whose content goes on beyond the size
// it had when opened (as one being written to does). (A file whose name
// goes away while it is read is read whole: it is read through the
// descriptor opened first.)
TEST(Records, FilesThatChangeOrAreNoFilesAreRefusedCleanly) {
    // Uses mkfifo and /proc, so the test needs a POSIX system with procfs.
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.xpc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"a pipe", fifo.string(), kErrNothing},
        // Reported with size 0, yet it holds text: read, it does not end
        // where it should.
        {"content beyond its size", "/proc/self/status", kErrIllegal},
    };
    for (const Case& c : cases) {
        TransferRecord rec;
        rec.kind = kKindSet;
        rec.fileName = c.path;
        // The buffer is given bytes first, so the empty check below shows that a refusal clears it
        // and leaves none of the old content behind.
        rec.Allocate(10);
        ReadWhole(rec);
        EXPECT_EQ(rec.error, c.error) << c.what;
        EXPECT_TRUE(rec.buffer.empty()) << c.what;
        // For the disk target with flag 1, kErrNothing reads "No File Loaded" and kErrIllegal
        // reads "File has Illegal data".
        EXPECT_EQ(FileErrorText(kTargetDisk, rec.error, 1), c.error == kErrNothing ? "No File Loaded" : "File has Illegal data");
    }
}

// File operations that fail on request.
class FailingOps : public FileOps {
public:
    // -1 turns the limit off. The count covers all writes through this object, so each FailingOps
    // serves one save.
    long failWriteAfter = -1;  // bytes accepted before writes fail with ENOSPC
    bool failSync = false;
    bool failRename = false;
    int failCreateErrno = 0;
    long written = 0;
    // The chosen errno decides the result: EACCES and EROFS give kErrCreate, ENOSPC gives
    // kErrShort.
    int Create(const char* path, unsigned mode) override {
        if (failCreateErrno) {
            errno = failCreateErrno;
            return -1;
        }
        return FileOps::Create(path, mode);
    }
    long Write(int fd, const void* data, std::size_t size) override {
        if (failWriteAfter >= 0) {
            const long room = failWriteAfter - written;
            if (room <= 0) {
                errno = ENOSPC;
                return -1;
            }
            // A write that crosses the limit is cut to the room left and returns that shorter
            // count; only the next call fails with ENOSPC.
            size = std::min<std::size_t>(size, static_cast<std::size_t>(room));
        }
        const long n = FileOps::Write(fd, data, size);
        if (n > 0) written += n;
        return n;
    }
    int Sync(int fd) override {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return FileOps::Sync(fd);
    }
    // EXDEV makes the final rename fail after all data is written and synced.
    int Rename(const char* from, const char* to) override {
        if (failRename) {
            errno = EXDEV;
            return -1;
        }
        return FileOps::Rename(from, to);
    }
};

// Each case rewrites the old content, then checks that WriteWhole left it unchanged and left no
// extra file in the folder. Write and sync failures give kErrShort ("Disk Full"), while rename
// failures and refused creates give kErrCreate ("Disk Write Protected").
TEST(SafeSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "show.xpc";
    struct Case {
        const char* what;
        void (*setup)(FailingOps&);
        int error;
    } cases[] = {
        {"disk full midway", [](FailingOps& o) { o.failWriteAfter = 700; }, kErrShort},
        {"disk full at once", [](FailingOps& o) { o.failWriteAfter = 0; }, kErrShort},
        {"flush fails", [](FailingOps& o) { o.failSync = true; }, kErrShort},
        {"replace fails", [](FailingOps& o) { o.failRename = true; }, kErrCreate},
        {"folder refuses new files", [](FailingOps& o) { o.failCreateErrno = EACCES; }, kErrCreate},
        {"read-only file system", [](FailingOps& o) { o.failCreateErrno = EROFS; }, kErrCreate},
        {"no room for a new file", [](FailingOps& o) { o.failCreateErrno = ENOSPC; }, kErrShort},
    };
    ScriptedPrompter prompter;
    TransferContext ctx;
    ctx.prompter = &prompter;
    for (const Case& c : cases) {
        WriteFile(target, "the user's previous file");
        FailingOps ops;
        c.setup(ops);
        ctx.fileOps = &ops;
        TransferRecord rec;
        rec.fileName = target.string();
        // 1646 bytes is larger than the 700-byte limit, so "disk full midway" fails after a
        // partial write.
        rec.Allocate(1646);
        WriteWhole(rec, ctx);
        EXPECT_EQ(rec.error, c.error) << c.what;
        EXPECT_EQ(ReadFile(target), "the user's previous file") << c.what;
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"show.xpc"}) << c.what;
        // The report keeps the exact message texts.
        ReportFileError(rec, 1, ctx);
        EXPECT_EQ(prompter.asked.back().text,
                  target.string() + "\nFile error:      \n\n" + (c.error == kErrShort ? "Disk Full" : "Disk Write Protected"));
    }

    // And without a failure the file is replaced, keeping its permissions.
    ::chmod(target.c_str(), 0640);
    // Without a failure the file keeps its 0640 mode, so the replacement takes the old file's
    // permissions rather than default ones.
    TransferRecord rec;
    rec.fileName = target.string();
    rec.Allocate(3);
    rec.buffer = {'n', 'e', 'w'};
    // nullptr selects the default file operations.
    ctx.fileOps = nullptr;
    WriteWhole(rec, ctx);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"show.xpc"});

    // Saving through a symbolic link replaces the file it points to and
    // keeps the link.
    const fs::path link = dir.path() / "link.xpc";
    // The link and the target both stay, and no temporary file is left beside them.
    fs::create_symlink(target, link);
    rec.fileName = link.string();
    rec.buffer = {'v', '2', '!'};
    WriteWhole(rec, ctx);
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "v2!");
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"link.xpc", "show.xpc"}));
}

// A write-protected file, a missing folder and a read-only folder all give kErrCreate and leave
// nothing new behind.
TEST(SafeSave, WriteProtectedPlaces) {
    TempDir dir;
    TransferContext ctx;
    TransferRecord rec;
    rec.Allocate(10);

    // A write-protected file stays as it is.
    const fs::path locked = dir.path() / "locked.qsr";
    WriteFile(locked, "keep");
    ::chmod(locked.c_str(), 0444);
    rec.fileName = locked.string();
    WriteWhole(rec, ctx);
    EXPECT_EQ(rec.error, kErrCreate);
    EXPECT_EQ(ReadFile(locked), "keep");

    // A folder that does not exist.
    rec.error = 0;
    rec.fileName = (dir.path() / "nowhere" / "x.qsr").string();
    WriteWhole(rec, ctx);
    EXPECT_EQ(rec.error, kErrCreate);

    // A folder without write permission (only meaningful without root rights).
    if (::geteuid() != 0) {
        const fs::path ro = dir.path() / "ro";
        fs::create_directories(ro);
        ::chmod(ro.c_str(), 0555);
        rec.error = 0;
        rec.fileName = (ro / "x.qsr").string();
        WriteWhole(rec, ctx);
        EXPECT_EQ(rec.error, kErrCreate);
        ::chmod(ro.c_str(), 0755);
        EXPECT_TRUE(fs::is_empty(ro));
    }
    std::vector<std::string> left = dir.Files();
    // "ro" exists only when the step above ran, so it is taken out before the list is compared.
    std::erase(left, "ro");
    EXPECT_EQ(left, std::vector<std::string>{"locked.qsr"});  // no temporary file
}

TEST(SafeSave, NoBufferOrCancelledDialogWritesNothingAndReportsNothing) {
    TempDir dir;
    ScriptedDialogs dialogs;
    TransferContext ctx;
    ctx.dialogs = &dialogs;
    TransferRecord rec;
    // Without a buffer WriteWhole returns without asking or failing.
    WriteWhole(rec, ctx);  // no buffer
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_TRUE(dialogs.asked.empty());
    rec.Allocate(4);
    // A buffer with no name opens a save dialog; a cancel is no error and leaves the name empty.
    WriteWhole(rec, ctx);  // no name: asks, cancelled
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(rec.fileName.empty());
    EXPECT_TRUE(dir.Files().empty());
}

// The main window's file commands.
class Jobs : public ::testing::Test {
protected:
    // Members are built in declaration order: banks needs model, and jobs needs banks, dialogs and
    // prompter, so this order must stay.
    TempDir dir;
    Model model;
    Banks banks{model};
    ScriptedDialogs dialogs;
    ScriptedPrompter prompter;
    TransferJobs jobs{banks, dialogs, prompter};
    std::string Path(const char* name) { return (dir.path() / name).string(); }
};

// The first SaveSet asks and keeps the chosen name in rec; the next reuses it without a dialog,
// and Save As (true) asks again.
TEST_F(Jobs, SaveSetAsksOnceThenReusesTheNameAndSaveAsAlwaysAsks) {
    TransferRecord rec;
    dialogs.answers = {Path("one.xpc"), Path("two.xpc")};
    EXPECT_TRUE(jobs.SaveSet(rec, false));
    model.output(0).control(ctl::Gain).SetValue(11, REASON_MODEL);
    EXPECT_TRUE(jobs.SaveSet(rec, false));  // no dialog
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(jobs.SaveSet(rec, true));   // "Save Set As.."
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"save:1", "save:1"}));
    EXPECT_EQ(fs::file_size(Path("one.xpc")), 1646u);
    EXPECT_EQ(fs::file_size(Path("two.xpc")), 1646u);
    EXPECT_TRUE(prompter.asked.empty());

    // A round trip of the changed value through the saved set.
    Model other;
    // A second model loads the saved set, so the gain of 11 can only have come through the file.
    Banks fresh(other);
    ScriptedDialogs d2;
    TransferJobs loader(fresh, d2, prompter);
    d2.answers = {Path("two.xpc")};
    TransferRecord in;
    EXPECT_TRUE(loader.LoadSet(in));
    EXPECT_EQ(other.output(0).value(ctl::Gain), 11);
    EXPECT_EQ(in.fileName, Path("two.xpc"));
    EXPECT_EQ(in.error, kErrNone);
}

// Only a bad file of the right kind is reported: a cancel and a .qsr chosen for a set return false
// without a prompt. The report then clears rec.error.
TEST_F(Jobs, LoadingReportsBadFilesButNotCancelledOrWrongKinds) {
    WriteFile(dir.path() / "bad.xpc", "this is no set file");
    WriteFile(dir.path() / "bank.qsr", "x");
    model.output(2).control(ctl::Gain).SetValue(3, REASON_MODEL);
    // The model is settled first, so the gain of 3 checked at the end shows that the failed load
    // changed nothing.
    model.ProcessChanges();
    TransferRecord rec;
    dialogs.answers = {std::nullopt, Path("bank.qsr"), Path("bad.xpc")};
    EXPECT_FALSE(jobs.LoadSet(rec));
    EXPECT_FALSE(jobs.LoadSet(rec));
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(jobs.LoadSet(rec));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, Path("bad.xpc") + "\nFile error:      \n\nFile has Illegal data");
    EXPECT_EQ(rec.error, kErrNone);
    EXPECT_EQ(model.output(2).value(ctl::Gain), 3);
}

// Saving the internal bank and loading it into the card bank copies every slot: slot 7 with its
// image and its name padded to eight characters ("EIGHT   "), and slot 0 too.
TEST_F(Jobs, PresetBanksTravelBetweenInternalAndCard) {
    model.output(0).control(ctl::Gain).SetValue(90, REASON_MODEL);
    banks.StorePreset(kBankInternal, 7);
    banks.SetPresetName(kBankInternal, 7, "EIGHT");
    TransferRecord save, load;
    dialogs.answers = {Path("int.qsr"), Path("int.qsr")};
    EXPECT_TRUE(jobs.SavePresets(save, kBankInternal, false));
    EXPECT_TRUE(jobs.LoadPresets(load, kBankCard));
    EXPECT_FALSE(banks.slot(kBankCard, 7).empty);
    EXPECT_EQ(banks.PresetName(kBankCard, 7), "EIGHT   ");
    EXPECT_EQ(banks.slot(kBankCard, 7).image, banks.slot(kBankInternal, 7).image);
    EXPECT_FALSE(banks.slot(kBankCard, 0).empty);  // "DEFAULT " came along
    EXPECT_TRUE(prompter.asked.empty());
}

// The name is set beforehand, so SaveSet asks no dialog. The write fails after 100 bytes, which
// gives one "Disk Full" report and leaves the old file alone.
TEST_F(Jobs, AFailedSaveIsReportedAndKeepsTheOldFile) {
    TransferRecord rec;
    rec.fileName = Path("show.xpc");
    WriteFile(rec.fileName, "old");
    FailingOps ops;
    ops.failWriteAfter = 100;
    jobs.fileOps = &ops;
    EXPECT_FALSE(jobs.SaveSet(rec, false));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, rec.fileName + "\nFile error:      \n\nDisk Full");
    EXPECT_EQ(ReadFile(rec.fileName), "old");
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"show.xpc"});
}

// The direct functions return the error code and use no dialogs or prompts.
TEST_F(Jobs, DirectFileOperations) {
    model.output(4).control(ctl::Phase).SetValue(12, REASON_MODEL);
    EXPECT_EQ(SaveSetFile(banks, Path("s.xpc")), kErrNone);
    EXPECT_EQ(SavePresetFile(banks, kBankInternal, Path("p.qsr")), kErrNone);
    Model other;
    Banks fresh(other);
    EXPECT_EQ(LoadSetFile(fresh, Path("s.xpc")), kErrNone);
    EXPECT_EQ(other.output(4).value(ctl::Phase), 12);
    EXPECT_EQ(LoadPresetFile(fresh, kBankCard, Path("p.qsr")), kErrNone);
    // The wrong kind gives kErrIllegal, and a missing file gives kErrNothing.
    EXPECT_EQ(LoadSetFile(fresh, Path("p.qsr")), kErrIllegal);
    EXPECT_EQ(LoadSetFile(fresh, Path("none.xpc")), kErrNothing);
}

}  // namespace
}  // namespace qsr

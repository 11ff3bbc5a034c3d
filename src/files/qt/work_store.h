#pragma once
// The files of a running session's copy (WorkKeeper): the current settings as
// a set file and both preset banks as preset files in the user's state
// folder, each written whole or not at all, and the session's marker: a lock
// file taken at start and removed at a clean end. A marker left by an editor
// that is no longer running means its session did not end cleanly; one held
// by a running editor means another editor keeps its copy here.

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLockFile;

namespace qsr {

class Banks;

class WorkStore {
public:
    // folder: made when missing. lockWaitMs: how long the start waits for an
    // editor that is ending (the one a restart replaces).
    WorkStore(const QString& folder, int lockWaitMs);
    // A clean end (EndCleanly) when it was not said before.
    ~WorkStore();
    WorkStore(const WorkStore&) = delete;
    WorkStore& operator=(const WorkStore&) = delete;

    // What the start found.
    bool otherEditorRunning() const { return otherRunning_; }
    bool lastEndedCleanly() const { return endedCleanly_; }
    bool copyFound() const;

    // Writes the copy of the current settings and both banks; false when a
    // file could not be written (the old one stays then).
    bool Write(Banks& banks);
    // Reads one file of the copy into the settings (bank -1) or a preset
    // bank; "" when it was read, else why not. Reading set and preset files
    // is the transfer code's, above this one: the caller supplies it.
    using FileLoader = std::function<std::string(const std::string& path, int bank)>;
    // Loads the copy (the banks written, then the settings) through `load`;
    // false with the file's name and the reason.
    bool Restore(const FileLoader& load, std::string& error);
    // Removes the copy.
    void Drop();
    // Moves the copy into `folder` (made when missing), each file named
    // "<stamp> last session…"; the path of the moved settings file, or ""
    // when it could not be moved (the copy then stays where it is).
    QString SetAside(const QString& folder, const QString& stamp);
    // The session ended cleanly: the copy and the marker go.
    void EndCleanly();

    QString folder() const { return folder_; }
    QString settingsPath() const;
    QString bankPath(int bank) const;
    QString markerPath() const;

private:
    QString folder_;
    std::unique_ptr<QLockFile> marker_;
    bool otherRunning_ = false;
    bool endedCleanly_ = true;
};

// The folder of the copy in the user's folder for program state (where the
// communication log goes); "" when there is none.
QString WorkStoreFolder();

}  // namespace qsr

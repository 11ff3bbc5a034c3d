#pragma once
// Where the configuration file lives.
//
// The editor keeps one INI file per installation. It sits beside the programs
// (named "qsr-remote.ini", shared by qsr-remote and qsr-tool) when that folder
// is writable. Otherwise it goes to the user's configuration folder
// (XDG_CONFIG_HOME on Linux), under a name that carries a short hash of the
// installation folder, so two installations never share one file; a read-only
// file shipped beside the programs seeds it on first use.

#include <QString>
#include <string>

namespace qsr {

// The configuration file of this installation (creates the per-user folder if
// it is needed). Uses the running program's folder.
QString ConfigFilePath();

// The same decision for a given program folder and per-user configuration
// folder; used by ConfigFilePath and by tests.
QString ConfigFilePathFor(const QString& programDir, const QString& userConfigDir);

// The file for a given program folder, in the user's configuration folder
// when that one is not writable (ConfigFilePath without the application
// object, which the window size needs before it exists).
QString ConfigFilePathForProgram(const QString& programDir);

// ConfigFilePath() as a local 8-bit path for the core code.
std::string ConfigFilePathLocal();

// The communication log "test.txt" in the user's folder for program state:
// $XDG_STATE_HOME/qsr4800-remote (~/.local/state/qsr4800-remote) on Linux,
// the application's local data folder elsewhere. The folder is created; ""
// when it cannot be (no log file is written then).
QString CommLogPath();
// The same for a given state folder (tests).
QString CommLogPathFor(const QString& stateDir);

}  // namespace qsr

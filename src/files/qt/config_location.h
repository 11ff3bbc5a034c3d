#pragma once
// Where the configuration file lives.
//
// The editor and qsr-tool share one INI file, "qsr-remote.ini", kept in the
// user's configuration folder ($XDG_CONFIG_HOME/qsr4800-remote, normally
// ~/.config/qsr4800-remote on Linux; QStandardPaths elsewhere). A file beside
// the programs is used only for a portable set-up: the user put it there, or
// started the editor with --portable, which creates it. A read-only file
// shipped beside the programs seeds the user's file on first use, as does the
// per-installation file of earlier versions (qsr-remote-<hash>.ini in the
// user's folder). Finding the file creates nothing but such a first copy.

#include <QString>
#include <string>

namespace qsr {

// The configuration file of this installation. Uses the running program's
// folder.
QString ConfigFilePath();

// The same decision for a given program folder and per-user configuration
// folder; used by ConfigFilePath and by tests.
QString ConfigFilePathFor(const QString& programDir, const QString& userConfigDir);

// The file for a given program folder (ConfigFilePath without the
// application object, which the window size needs before it exists).
QString ConfigFilePathForProgram(const QString& programDir);

// --portable: the configuration beside the programs from now on (an empty
// file is created there when there is none). False, with the reason in
// `error`, when the folder takes no file.
bool MakePortableConfig(const QString& programDir, QString* error = nullptr);

// Whether the command line asks for a portable set-up (read before the
// application object parses it).
bool PortableRequested(int argc, char** argv);

// Creates the folder the file goes into, for a program that writes it.
bool MakeConfigFolder(const QString& configPath);

// ConfigFilePath() as a local 8-bit path for the core code.
std::string ConfigFilePathLocal();

// The communication log "test.txt" in the user's folder for program state:
// $XDG_STATE_HOME/qsr4800-remote (~/.local/state/qsr4800-remote) on Linux,
// the application's local data folder elsewhere. The folder is created; ""
// when it cannot be (no log file is written then).
QString CommLogPath();
// The same for a given state folder (tests).
QString CommLogPathFor(const QString& stateDir);

// The folder of what the editor keeps for the user (the settings a link or
// a declined restore replaced): "qsr4800-remote" in the user's data folder
// ($XDG_DATA_HOME, normally ~/.local/share, on Linux), named as the
// configuration and state folders are. Data that earlier versions kept in
// "QSR4800 Remote" there is moved over on first use; when it cannot be
// moved, that folder stays in use. "" when there is no data folder.
QString DataFolderPath();
// The same for a given data folder (tests).
QString DataFolderPathFor(const QString& dataHome);

}  // namespace qsr

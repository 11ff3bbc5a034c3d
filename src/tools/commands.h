#pragma once
// Sub-commands of qsr-tool. Each command lives in its own source file and
// registers itself with a static CommandRegistration, so adding a command
// touches no other file.

#include <QStringList>

namespace qsr::tool {

// Runs a command. args are the arguments after the command word; the first
// element is a program name for QCommandLineParser ("qsr-tool <command>").
using CommandFn = int (*)(const QStringList& args);

struct CommandRegistration {
    CommandRegistration(const char* name, const char* synopsis, CommandFn fn);
};

}  // namespace qsr::tool

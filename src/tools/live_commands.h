#pragma once
// `dump` and `set` on a live unit (--port given instead of a file): the
// unit's current settings are pulled first; `set` then applies the edits as
// the editor's boxes do and sends them as parameter messages.

#include <QCommandLineParser>

#include <vector>

#include "tools/param_edits.h"

namespace qsr::tool {

// The options of device_link.h are on the parser already.
int DumpLive(const QCommandLineParser& parser, bool json);
int SetLive(const QCommandLineParser& parser, const std::vector<ParamEdit>& edits);

}  // namespace qsr::tool

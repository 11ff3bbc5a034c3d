/*
 * Returns the version numbers and text the build defines as macros.
 */
#include "version.h"

namespace qsr {

int VersionMajor() { return QSR_VERSION_MAJOR; }
int VersionMinor() { return QSR_VERSION_MINOR; }
const char* VersionText() { return QSR_VERSION_TEXT; }

}  // namespace qsr

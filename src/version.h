#pragma once
// The program's version, as the build gives it (one number for the editor,
// qsr-tool and the package).

namespace qsr {

int VersionMajor();
int VersionMinor();
// "1.16"
const char* VersionText();

}  // namespace qsr

#pragma once
// A guard for JSON read from outside (a fleet manifest, a system file, a
// remote-control request): nesting deeper than a limit is refused before a
// parser recurses into it.

#include <string_view>

namespace qsr {

// True when JSON text nests arrays and objects deeper than `limit` (strings
// skipped).
bool JsonNestedTooDeep(std::string_view text, int limit);

}  // namespace qsr

/*
 * Scans the text once, counting bracket depth outside strings, and returns true at the first
 * opener that goes beyond the limit.
 */
#include "files/json_depth.h"

namespace qsr {

bool JsonNestedTooDeep(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash makes the next character inert, so an escaped quote stays inside the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace qsr

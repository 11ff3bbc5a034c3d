#pragma once
// How qsr-tool prints parameters: the text listing and the JSON of `dump`,
// used for files and for a live unit alike.

#include <string>
#include <string_view>

namespace qsr {
class Model;
}

namespace qsr::tool {

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 are written as the Latin-1 characters they would be
// (JsonString, shared with the fleet manifest).
std::string Json(std::string_view s);
// Pads to a width in characters (UTF-8 continuation bytes take no room).
std::string Pad(std::string s, std::size_t width);

// Every parameter, grouped by module: "  5:2   Gain   -3.5 dB   (115)".
void DumpText(const Model& m);
// The same as a JSON array of {modix, mcix, module, name, value, text};
// indent is put before each line after the first.
void DumpJson(const Model& m, const char* indent);

}  // namespace qsr::tool

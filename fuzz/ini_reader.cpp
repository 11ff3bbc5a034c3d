// Configuration reader: any text parses; what it writes parses to the same
// text again, and every key reads without harm.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/ini.h"
#include "fuzz_check.h"

using namespace qsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile a;
    a.Parse(text);
    const std::string t1 = a.ToText();
    IniFile b;
    b.Parse(t1);
    FUZZ_CHECK(b.ToText() == t1);
    for (const char* section : {"Last", "Settings", "Port"}) {
        for (const std::string& key : a.Keys(section)) {
            (void)a.ReadString(section, key, "");
            (void)a.ReadInteger(section, key, 0);
            (void)a.ReadBool(section, key, false);
        }
    }
    return 0;
}

/*
 * Prints model parameters for qsr-tool, as the text listing and as a JSON array, straight to
 * stdout. Both listings walk ListParameters in its order; Json and Pad are the shared helpers for
 * escaping and column alignment.
 */
#include "tools/model_print.h"

#include <cstdio>

#include "model/control_text.h"
#include "model/model.h"
#include "model/settings_report.h"
#include "sync/fleet.h"

namespace qsr::tool {

std::string Json(std::string_view s) { return JsonString(s); }

std::string Pad(std::string s, std::size_t width) {
    std::size_t chars = 0;
    // A byte counts unless it is a UTF-8 continuation byte: "Gaïn" is 5 bytes but 4 characters, so
    // width 6 adds 2 spaces. Longer text is never cut.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    if (chars < width) s.append(width - chars, ' ');
    return s;
}

void DumpText(const Model& m) {
    int module = -1;
    for (const ParameterLine& p : ListParameters(m)) {
        // A header is printed whenever modix changes, so each module's lines must come together in
        // ListParameters' order.
        if (p.modix != module) {
            std::printf("[%s]\n", p.module.c_str());
            module = p.modix;
        }
        std::printf("  %2d:%-2d  %s %s (%d)\n", p.modix, p.mcix, Pad(p.name, 24).c_str(), Pad(p.text, 20).c_str(),
                    p.value);
    }
}

void DumpJson(const Model& m, const char* indent) {
    // No newline follows the closing bracket, so the caller can go on with the enclosing JSON.
    std::printf("[");
    bool first = true;
    for (const ParameterLine& p : ListParameters(m)) {
        std::printf("%s\n%s  {\"modix\": %d, \"mcix\": %d, \"module\": %s, \"name\": %s, \"value\": %d, "
                    "\"text\": %s}",
                    first ? "" : ",", indent, p.modix, p.mcix, Json(p.module).c_str(), Json(p.name).c_str(), p.value,
                    Json(p.text).c_str());
        first = false;
    }
    std::printf("\n%s]", indent);
}

}  // namespace qsr::tool

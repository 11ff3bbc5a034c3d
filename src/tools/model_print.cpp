#include "tools/model_print.h"

#include <cstdio>

#include "model/control_text.h"
#include "model/model.h"

namespace qsr::tool {

std::string Json(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Length of a valid UTF-8 sequence starting here, or 0.
            std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (len && i + len <= s.size()) {
                for (std::size_t k = 1; k < len; ++k)
                    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 0;
            } else {
                len = 0;
            }
            if (len) {
                out.append(s.substr(i, len));
                i += len - 1;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    return out + "\"";
}

std::string Pad(std::string s, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    if (chars < width) s.append(width - chars, ' ');
    return s;
}

void DumpText(const Model& m) {
    for (const auto& mod : m.modules) {
        bool header = false;
        for (int c = 0; c < mod->count; ++c) {
            const ModuleControl& ctl = mod->control(c);
            if (ctl.max == 0) continue;
            if (!header) {
                std::printf("[%s]\n", ModuleName(mod->modix).c_str());
                header = true;
            }
            std::printf("  %2d:%-2d  %s %s (%d)\n", mod->modix, c, Pad(ControlName(mod->modix, c), 24).c_str(),
                        Pad(ControlText(m, mod->modix, c, ctl.value), 20).c_str(), ctl.value);
        }
    }
}

void DumpJson(const Model& m, const char* indent) {
    std::printf("[");
    bool first = true;
    for (const auto& mod : m.modules) {
        for (int c = 0; c < mod->count; ++c) {
            const ModuleControl& ctl = mod->control(c);
            if (ctl.max == 0) continue;
            std::printf("%s\n%s  {\"modix\": %d, \"mcix\": %d, \"module\": %s, \"name\": %s, \"value\": %d, "
                        "\"text\": %s}",
                        first ? "" : ",", indent, mod->modix, c, Json(ModuleName(mod->modix)).c_str(),
                        Json(ControlName(mod->modix, c)).c_str(), ctl.value,
                        Json(ControlText(m, mod->modix, c, ctl.value)).c_str());
            first = false;
        }
    }
    std::printf("\n%s]", indent);
}

}  // namespace qsr::tool

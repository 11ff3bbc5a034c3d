/*
 * Turns "MODIX:MCIX=TEXT" arguments into edits and applies them to a Model one after another. Each
 * edit goes through the model's edit gateway and then ProcessChanges, so linked controls settle
 * before the next edit is read. The report gives each control's text before and after.
 */
#include "tools/param_edits.h"

#include "model/control_text.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/scales.h"

namespace qsr::tool {

std::optional<ParamEdit> ReadParamEdit(const std::string& a) {
    // The first ':' and the first '=' split the argument, so the text may hold either:
    // "5:71=a:b=c" gives text "a:b=c". "5=3:1" fails because its colon comes after the equals
    // sign.
    const std::size_t colon = a.find(':'), eq = a.find('=');
    if (colon == std::string::npos || eq == std::string::npos || colon > eq) return std::nullopt;
    const auto m = ReadInteger(a.substr(0, colon));
    const auto c = ReadInteger(a.substr(colon + 1, eq - colon - 1));
    if (!m || !c || *m < 0 || *m >= kModuleCount || *c < 0 || *c >= 1000) return std::nullopt;
    return ParamEdit{static_cast<int>(*m), static_cast<int>(*c), a.substr(eq + 1)};
}

bool ApplyParamEdits(Model& m, const std::vector<ParamEdit>& edits, std::string& report,
                     std::vector<std::string>& notes, std::string& error) {
    for (const ParamEdit& a : edits) {
        ModuleControl* ctl = m.control(a.modix, a.mcix);
        // A control whose max is 0 has no range to set, so it counts as no parameter.
        if (!ctl || ctl->max == 0 || !ctl->IsEditable()) {
            error = std::to_string(a.modix) + ":" + std::to_string(a.mcix) + " is no parameter of the " +
                    ModuleName(a.modix) + " module";
            return false;
        }
        std::string why;
        const std::optional<int> value = ParseControlText(m, a.modix, a.mcix, a.text, &why);
        if (!value) {
            error = std::to_string(a.modix) + ":" + std::to_string(a.mcix) + " (" + ControlName(a.modix, a.mcix) +
                    "): " + (why.empty() ? "cannot read the text" : why);
            return false;
        }
        // Taken before SetShown so the report can show the old value next to the new one.
        const int before = ctl->value;
        // A refused value only adds a note; the edit is skipped and the loop continues with true.
        if (m.edits().RuleRefusal(*ctl, *value)) {
            notes.push_back("0:" + std::to_string(a.mcix) + " stays Off in the Mono configuration");
            continue;
        }
        if (m.edits().SetShown(*ctl, *value, EditOrigin::CommandLine).outputsReset)
            notes.push_back("new output configuration, all output settings reset");
        // Runs handlers and links before ctl->value is read back for the report line.
        m.ProcessChanges();
        report += std::to_string(a.modix) + ":" + std::to_string(a.mcix) + " " + ModuleName(a.modix) + " " +
                  ControlName(a.modix, a.mcix) + ": " + ControlText(m, a.modix, a.mcix, before) + " -> " +
                  ControlText(m, a.modix, a.mcix, ctl->value) + "\n";
    }
    return true;
}

}  // namespace qsr::tool

#pragma once
// Typed parameter edits "MODIX:MCIX=TEXT", shared by `qsr-tool set` on a file
// and on a live unit: each text is read as the editor's box of that control
// reads it (same scale and units) and applied as the box applies it (the
// control's own change, its handler, stereo links; a new output
// configuration reconfigures the outputs).

#include <optional>
#include <string>
#include <vector>

namespace qsr {
class Model;
}

namespace qsr::tool {

struct ParamEdit {
    int modix = 0;
    int mcix = 0;
    std::string text;
};

// "5:71=-3,5" -> {5, 71, "-3,5"}; nullopt when it is not MODIX:MCIX=TEXT
// with modix 0..11.
std::optional<ParamEdit> ReadParamEdit(const std::string& arg);

// Applies the edits in order. Each applied edit adds one line
// "5:2 Output 1 Gain: 0 dB -> -3.5 dB" to report; remarks (a setting that
// stays as it is, a reconfiguration) go to notes. Stops at the first edit
// that names no parameter or whose text cannot be read: false, with the
// reason in error (edits before it are applied to the model).
bool ApplyParamEdits(Model& model, const std::vector<ParamEdit>& edits, std::string& report,
                     std::vector<std::string>& notes, std::string& error);

}  // namespace qsr::tool

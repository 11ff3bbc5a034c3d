/*
 * Converts between the model and the flat 758-word preset image, and handles the image's name
 * fields. CaptureImage, ClampImage, ApplyImageValues and SnapshotWordIndex each walk the modules
 * in model order and, within each module, only the CF_STORE controls in control order. Word i
 * therefore means the same control in all four, and a change to that walk must be made in every
 * one of them. Names travel through the names area one character per word and are read back from
 * the low byte.
 */
#include "model/snapshot.h"

#include <algorithm>

namespace qsr {

std::string NameFieldText(const NameField& field) {
    std::string out;
    for (char c : field) {
        // Text ends at the first NUL; a field filled with all 10 characters has no NUL and is read
        // whole.
        if (c == '\0') break;
        const unsigned char u = static_cast<unsigned char>(c);
        // Example: bytes 'A', 'B', 0x01, 'C', 0 give "AB C".
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    return out;
}

NameField MakeNameField(std::string_view text) {
    NameField f{};
    // Bytes past the text stay zero, so "INPUT A " (8 characters) leaves bytes 8 and 9 NUL; text
    // longer than 10 bytes is cut.
    for (std::size_t i = 0; i < f.size() && i < text.size(); ++i) f[i] = text[i];
    return f;
}

std::string NormalizeName8(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        // Stops once 8 characters are kept: "foh left 2" gives "FOH LEFT", and "mix" is padded
        // below to "MIX     ".
        if (out.size() == 8) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    out.resize(8, ' ');
    return out;
}

InputNames InputNames::Defaults() {
    InputNames n;
    n.names[0] = MakeNameField("INPUT A ");
    n.names[1] = MakeNameField("INPUT B ");
    n.names[2] = MakeNameField("INPUT C ");
    n.names[3] = MakeNameField("SUM     ");
    return n;
}

void PutInputNames(const InputNames& names, Snapshot& image) {
    // Forty words from word 718 on: each name's 10 bytes in turn, NUL padding included, one byte
    // zero-extended per word.
    uint16_t* w = image.data() + kSnapshotNamesAt;
    for (const NameField& f : names.names)
        for (char c : f) *w++ = static_cast<uint16_t>(static_cast<unsigned char>(c));
}

InputNames TakeInputNames(const Snapshot& image) {
    InputNames names;
    // Only the low byte of each word is kept, the inverse of PutInputNames.
    const uint16_t* w = image.data() + kSnapshotNamesAt;
    for (NameField& f : names.names)
        for (char& c : f) c = static_cast<char>(*w++ & 0xFF);
    return names;
}

void CaptureImage(const Model& model, const InputNames& names, Snapshot& image) {
    // The image is cleared to 758 zero words first, so any word the writers do not reach reads 0.
    image.words.assign(kSnapshotWords, 0);
    WordWriter out(image.data(), image.size());
    out.Put(static_cast<uint16_t>(model.OutputMode));
    for (const auto& m : model.modules) m->WriteStored(out);
    for (const auto& m : model.modules) out.Put(static_cast<uint16_t>(m->moduleWord));
    PutInputNames(names, image);
}

void ClampImage(const Model& model, Snapshot& image) {
    // A short image is padded with zeros to the full size before any word is read.
    if (image.size() < static_cast<std::size_t>(kSnapshotWords)) image.words.resize(kSnapshotWords, 0);
    uint16_t* w = image.data();
    const int opMax = model.modules[kSetupModix]->control(setupctl::OpMode).max;
    if (w[0] > opMax) w[0] = static_cast<uint16_t>(opMax);
    std::size_t i = 1;
    for (const auto& m : model.modules) {
        for (int c = 0; c < m->count; ++c) {
            const ModuleControl& mc = m->control(c);
            if (!(mc.flags & CF_STORE)) continue;
            // Stops at the module words: those and the names are not values.
            if (i >= static_cast<std::size_t>(kSnapshotModuleWordsAt)) return;
            if (w[i] > mc.max) w[i] = static_cast<uint16_t>(mc.max);
            ++i;
        }
    }
}

ImageLoad ApplyImageValues(Model& model, InputNames& names, const Snapshot& image) {
    ImageLoad r;
    ModuleControl& op = model.setup().control(setupctl::OpMode);
    // The mode is clamped and compared with the current OutputMode before ApplyOutputMode changes
    // it, so configChanged tells whether the image brings a different configuration.
    const int mode = op.Clamp(image.words[0]);
    r.configChanged = mode != model.OutputMode;
    op.value = mode;
    op.Notify(REASON_REFRESH);

    model.ApplyOutputMode();

    // The reader sees only words 1..705, so ReadStored cannot run into the module words.
    WordReader in(image.data() + 1, static_cast<std::size_t>(kSnapshotModuleWordsAt - 1));
    for (auto& m : model.modules) m->ReadStored(in);
    const uint16_t* mw = image.data() + kSnapshotModuleWordsAt;
    for (auto& m : model.modules) m->moduleWord = *mw++;
    names = TakeInputNames(image);
    return r;
}

int SnapshotWordIndex(const Model& model, int modix, int mcix) {
    // Counting starts at 1 because word 0 holds OutputMode: the first stored control of the first
    // module is word 1.
    int i = 1;
    for (const auto& m : model.modules) {
        for (int c = 0; c < m->count; ++c) {
            if (!(m->control(c).flags & CF_STORE)) continue;
            if (m->modix == modix && c == mcix) return i;
            ++i;
        }
    }
    return -1;
}

}  // namespace qsr

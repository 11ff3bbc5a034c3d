#pragma once
// Snapshot: the flat image of everything a preset holds, as 16-bit words.
//
//   word 0             OutputMode (value of setup control 5)
//   words 1 .. S       every stored control (CF_STORE), modules in modix order,
//                      controls in mcix order (S = 705)
//   words S+1 .. S+12  the twelve module words
//   words S+13 .. S+52 the four input names (A, B, C, Sum), 10 characters each,
//                      one character per word in the low byte, NUL-terminated
//
// N = S + 53 = 758 words. The same images live in the preset slots, in set
// and preset files and in transfers to and from the device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace qsr {

constexpr int kModuleWordCount = kModuleCount;   // 12
constexpr int kInputNameChars = 10;
constexpr int kInputNameCount = 4;
constexpr int kSnapshotWords = 1 + kStoredControlCount + kModuleWordCount + kInputNameCount * kInputNameChars;
constexpr int kSnapshotModuleWordsAt = 1 + kStoredControlCount;            // 706
constexpr int kSnapshotNamesAt = kSnapshotModuleWordsAt + kModuleWordCount;  // 718
static_assert(kSnapshotWords == 758);

// One image of N words.
struct Snapshot {
    std::vector<uint16_t> words = std::vector<uint16_t>(kSnapshotWords, 0);
    uint16_t* data() { return words.data(); }
    const uint16_t* data() const { return words.data(); }
    std::size_t size() const { return words.size(); }
    bool operator==(const Snapshot&) const = default;
};

// A 10-byte name field as the images and files carry it (NUL-padded; a name
// that fills the field has no NUL).
using NameField = std::array<char, 10>;

// Text of a name field: up to the first NUL, control characters as blanks.
std::string NameFieldText(const NameField& field);
// A field holding text: cut to 10 bytes, NUL-padded.
NameField MakeNameField(std::string_view text);
// What the user typed made into an 8-character name: upper case, cut to 8
// characters, padded with blanks to 8.
std::string NormalizeName8(std::string_view typed);

// The four input names (Input A, Input B, Input C, Sum).
struct InputNames {
    std::array<NameField, kInputNameCount> names{};
    // "INPUT A ", "INPUT B ", "INPUT C ", "SUM     ".
    static InputNames Defaults();
    bool operator==(const InputNames&) const = default;
};

// Writes the current settings into an image: OutputMode, every module's stored
// controls, the module words and the input names.
void CaptureImage(const Model& model, const InputNames& names, Snapshot& image);

// Writes the default input names into the names area of an image.
void PutInputNames(const InputNames& names, Snapshot& image);
InputNames TakeInputNames(const Snapshot& image);

// Word 0 and every stored control word limited to its control's range (module
// words and names are not values and stay). Images from files and devices
// pass through here so no value beyond a control's last step reaches the
// value tables.
void ClampImage(const Model& model, Snapshot& image);

// The part of a load common to a preset recall and a current-settings load:
// OpMode from word 0 (clamped, widget refresh only), then ApplyOutputMode,
// and the stored controls, module words and input names are taken from the
// image (changed values queue view and handler). The caller holds the sends
// (Model::SendsHeld) for the whole load. Returns whether the output
// configuration changed.
struct ImageLoad {
    bool configChanged = false;
};
ImageLoad ApplyImageValues(Model& model, InputNames& names, const Snapshot& image);

// Locating one control's word in an image: -1 for controls that are not stored.
int SnapshotWordIndex(const Model& model, int modix, int mcix);

}  // namespace qsr

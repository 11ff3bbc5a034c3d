#pragma once
// Every unit of a bus at once: the folder layout of a fleet backup, its
// record (fleet.json), unit lists ("1,3,5-7") and the checks before a unit
// is restored. Shared by `qsr-tool fleet` and the connection window.
//
// A fleet backup is one folder per unit, DIR/NN-NAME/ (NN = device ID 01..16,
// NAME made safe for any file system), holding what a one-unit backup
// writes (card.qsr, internal.qsr, current.xpc), and DIR/fleet.json with the
// date, the port and for every unit its number, name (byte for byte),
// version, key, folder, the files written and what failed.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/json_depth.h"

namespace qsr {

inline constexpr const char* kFleetManifestName = "fleet.json";
inline constexpr const char* kFleetCardFile = "card.qsr";
inline constexpr const char* kFleetInternalFile = "internal.qsr";
inline constexpr const char* kFleetCurrentFile = "current.xpc";

// "NN-NAME": the device ID (1..16) in two digits, a dash and the name with
// every run of bytes outside A-Z a-z 0-9 . _ - (blanks too) made one '_';
// blanks and dots at either end dropped; "unit" when nothing is left. At
// most 3 + 16 bytes for a name of 16.
std::string FleetFolderName(int deviceId, std::string_view name);
// The device ID of a folder name "NN-..." (1..16), or 0.
int FleetFolderDeviceId(std::string_view folder);

// Device IDs from "1,3" or "2-5,9" (1..16); nullopt with *error on a bad list.
std::optional<std::set<int>> ParseUnitList(std::string_view text, std::string* error);

// A unit name as the unit reports it, blanks and zeros at the end removed.
std::string TrimUnitName(std::string_view name);

struct FleetUnitRecord {
    int deviceId = 0;                 // 1..16
    std::string name;                 // as reported (trimmed), any bytes
    std::string version;              // "V 1.05"
    std::string key;                  // "DEV0069M00C01"
    std::string folder;               // "01-FOH_LEFT"
    std::vector<std::string> files;   // written: "card.qsr", ...
    std::vector<std::string> failed;  // what failed: "card presets: No Card Presets Found", ...
    bool ok() const { return failed.empty(); }
};

struct FleetManifest {
    std::string date;  // ISO 8601, UTC
    std::string port;
    std::vector<FleetUnitRecord> units;
    bool allOk() const;
};

// A JSON string of any bytes: quotes, backslashes, control characters and
// bytes that are not UTF-8 escaped, the latter as \u00XX (the Latin-1
// character they would be), so that ParseFleetManifest gives back every byte.
std::string JsonString(std::string_view bytes);


// The manifest as JSON. Names keep every byte: bytes that are not UTF-8 are
// written as \u00XX and read back as that one byte.
std::string FleetManifestJson(const FleetManifest& manifest);
// Reads what FleetManifestJson wrote (other JSON too, as long as it has
// that shape); false with *error when it cannot be read.
bool ParseFleetManifest(std::string_view json, FleetManifest& out, std::string* error);

// Whether a folder may go back to the unit of its number.
enum class RestoreVerdict {
    Go,           // found, not locked, name as expected (or --force)
    Missing,      // no unit of that number answered
    NameDiffers,  // another name than the folder's: refused without force
    Locked,       // the unit reports a lock: refused always
};
RestoreVerdict DecideRestore(bool unitFound, std::string_view expectedName, std::string_view unitName, bool locked,
                             bool force);
// "unit 3 (FOH LEFT) ...": why a verdict other than Go refuses.
std::string RestoreVerdictText(RestoreVerdict verdict, int deviceId, std::string_view expectedName,
                               std::string_view unitName);

}  // namespace qsr

// fleet.json as found on disk: whatever the bytes, reading ends with a
// manifest or a message, never a crash; a manifest read is written again
// and reads back to the same records.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sync/fleet.h"

using namespace qsr;

namespace {
bool SameUnits(const FleetManifest& a, const FleetManifest& b) {
    if (a.date != b.date || a.port != b.port || a.units.size() != b.units.size()) return false;
    for (size_t i = 0; i < a.units.size(); ++i) {
        const FleetUnitRecord &x = a.units[i], &y = b.units[i];
        if (x.deviceId != y.deviceId || x.name != y.name || x.version != y.version || x.key != y.key ||
            x.folder != y.folder || x.files != y.files || x.failed != y.failed)
            return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FleetManifest read;
    std::string error;
    if (!ParseFleetManifest(text, read, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const FleetUnitRecord& u : read.units) FUZZ_CHECK(u.deviceId >= 1 && u.deviceId <= 16);
    FleetManifest again;
    FUZZ_CHECK(ParseFleetManifest(FleetManifestJson(read), again, &error));
    FUZZ_CHECK(SameUnits(read, again));
    return 0;
}

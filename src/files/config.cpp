/*
 * Moves LinkSettings to and from an IniFile, using the sections Communication, Remote, Last, Ports
 * and one section per device key. Loading takes the present field values as defaults for most
 * keys. It clamps the COM port, the device number and the string lengths, and copies current into
 * last only when the last device's own section is found. Saving rewrites the port map as a whole
 * and leaves unlisted device sections alone. The file wrappers load the existing file before
 * saving, so keys this code never writes survive.
 */
#include "files/config.h"

#include <cstdio>

namespace qsr {

namespace {
constexpr const char* kComm = "Communication";
constexpr const char* kRemote = "Remote";
constexpr const char* kLast = "Last";
constexpr const char* kPorts = "Ports";

// Key of one port-map entry: 3 gives "COM3".
std::string ComKey(int n) { return "COM" + std::to_string(n); }
}  // namespace

void LoadLinkSettings(const IniFile& ini, LinkSettings& s) {
    // Unlike the keys that follow, Medium defaults to 0 and not to the present field, so a file
    // without the key leaves the medium at none.
    s.medium = ini.ReadInteger(kComm, "Medium", 0);

    s.stayInSync = ini.ReadBool(kRemote, "InSync", s.stayInSync);
    s.dirXoverToPc = ini.ReadBool(kRemote, "Direction", s.dirXoverToPc);
    // Derived, not read: the file stores only the one direction flag.
    s.dirPcToXover = !s.dirXoverToPc;
    s.dataSyncOne = ini.ReadBool(kRemote, "DataSet", s.dataSyncOne);
    s.syncInternPresets = ini.ReadBool(kRemote, "SyncInternPresets", s.syncInternPresets);
    s.syncCardPresets = ini.ReadBool(kRemote, "SyncCardPresets", s.syncCardPresets);

    s.comPort = ini.ReadInteger(kComm, "ComPort", 0);
    // An out-of-range number such as 17 or -1 falls back to 0, meaning none.
    if (s.comPort < 0 || s.comPort > kMaxComPort) s.comPort = 0;

    for (int n = 1; n <= kMaxComPort; ++n) {
        std::string path = ini.ReadString(kPorts, ComKey(n), "");
        // Empty entries are skipped, and entries already in the map are kept, so loading only adds
        // or overwrites numbers.
        if (!path.empty()) s.ports[n] = path;
    }

    if (ini.SectionExists(kLast)) {
        std::string key = ini.ReadString(kLast, "Device", s.current.key);
        if (key.size() > kMaxDeviceKeyChars) key.resize(kMaxDeviceKeyChars);
        s.current.key = key;
        if (!key.empty() && ini.SectionExists(key)) {
            s.current.id = ini.ReadInteger(key, "Model", s.current.id);
            const int nr = ini.ReadInteger(key, "DeviceNr", s.current.deviceNr);
            // A stored number outside 0..15 that is not 32 is ignored, and the present deviceNr
            // stays.
            if ((nr >= 0 && nr <= 15) || nr == 32) s.current.deviceNr = nr;
            std::string name = ini.ReadString(key, "Name", s.current.name);
            if (name.size() > kMaxDeviceNameChars) name.resize(kMaxDeviceNameChars);
            s.current.name = name;
            // last is copied only when the device's section exists; a [Last] without it still
            // changes current.key.
            s.last = s.current;
        }
    }
}

void SaveLinkSettings(IniFile& ini, const LinkSettings& s, int openedPort,
                      const std::vector<ConfigDevice>& listed) {
    // Always 1, whatever medium was loaded.
    ini.WriteInteger(kComm, "Medium", 1);
    ini.WriteBool(kRemote, "InSync", s.stayInSync);
    ini.WriteBool(kRemote, "Direction", s.dirXoverToPc);
    ini.WriteBool(kRemote, "DataSet", s.dataSyncOne);
    ini.WriteBool(kRemote, "SyncInternPresets", s.syncInternPresets);
    ini.WriteBool(kRemote, "SyncCardPresets", s.syncCardPresets);
    ini.WriteInteger(kComm, "ComPort", openedPort);
    ini.WriteString(kLast, "Device", s.current.key);
    for (const ConfigDevice& d : listed) {
        // A device with an empty key would give an unnamed section, so it is not written.
        if (d.key.empty()) continue;
        ini.WriteInteger(d.key, "Model", d.id);
        ini.WriteInteger(d.key, "DeviceNr", d.deviceNr);
        ini.WriteString(d.key, "Name", d.name);
    }
    // The port map is rewritten as a whole so that forgotten ports disappear.
    for (const std::string& k : ini.Keys(kPorts)) ini.DeleteKey(kPorts, k);
    for (const auto& [n, path] : s.ports)
        if (n >= 1 && n <= kMaxComPort && !path.empty()) ini.WriteString(kPorts, ComKey(n), path);
}

bool LoadLinkSettingsFile(const std::string& path, LinkSettings& settings) {
    IniFile ini;
    const bool found = ini.Load(path);
    // The settings are read even when loading failed, from whatever the IniFile then holds.
    LoadLinkSettings(ini, settings);
    return found;
}

bool SaveLinkSettingsFile(const std::string& path, const LinkSettings& settings, int openedPort,
                          const std::vector<ConfigDevice>& listed) {
    IniFile ini;
    // Loaded first so that sections and keys not written below are kept by Save; a failed load is
    // not reported.
    ini.Load(path);
    SaveLinkSettings(ini, settings, openedPort, listed);
    return ini.Save(path);
}

}  // namespace qsr

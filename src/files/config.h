#pragma once
// The editor's link settings, kept between runs in one INI file: transport
// medium and COM port, the choices of the connection dialog, the device used
// last, the name/number/version of every device listed, and which serial
// device path each "COM n" number stands for.
//
// The connection dialog reads the file when it opens (LoadLinkSettings) and
// writes it when it closes (SaveLinkSettings). Where the file lives is decided
// by src/files/qt/config_location.h.
//
// File layout (keys in the order they are written):
//   [Communication] Medium=1, ComPort=<port opened last in this run, 0 = none>
//   [Remote]        InSync, Direction, DataSet, SyncInternPresets, SyncCardPresets (0/1)
//   [Last]          Device=<device key>
//   [<device key>]  Model, DeviceNr, Name  (one section per listed device)
//   [Ports]         COM1=/dev/ttyUSB0 ... (COM numbers 1..16)

#include <map>
#include <string>
#include <vector>

#include "files/ini.h"

namespace qsr {

// A device as the configuration knows it.
struct ConfigDevice {
    std::string key;   // "DEV%04XM%02dC%02d" (id, device number, port); "DEV0" = stand-alone
    int id = 0;        // version major * 100 + minor
    int deviceNr = 0;  // 0..15, 32 = all devices
    std::string name;
};

// Everything the configuration file holds. Before LoadLinkSettings the fields
// hold the present state of the dialog; they are the defaults of missing keys.
struct LinkSettings {
    int medium = 0;   // 1 = COM port; 0 = none (transfers refused until a device answers)
    int comPort = 0;  // COM number to use, 0 = none
    bool stayInSync = true;
    bool dirXoverToPc = true;  // direction device -> PC
    bool dirPcToXover = false;  // always the opposite of dirXoverToPc after loading
    bool dataSyncOne = true;    // synchronise the current settings
    bool syncInternPresets = true;
    bool syncCardPresets = true;
    ConfigDevice current;  // the device currently chosen
    ConfigDevice last;     // copy of current made when the last device was found in the file
    std::map<int, std::string> ports;  // COM number 1..16 -> serial device path
};

constexpr int kMaxComPort = 16;
constexpr std::size_t kMaxDeviceKeyChars = 15;
constexpr std::size_t kMaxDeviceNameChars = 47;

// Reads the settings in a fixed order: Medium; the five Remote keys
// (present states as defaults); ComPort; the port map; then, if [Last] exists,
// the last device's key and, if its section exists, its id, number and name,
// after which last becomes a copy of current. Unreadable values keep defaults.
void LoadLinkSettings(const IniFile& ini, LinkSettings& settings);

// Writes Medium = 1, the Remote keys, ComPort = openedPort, Last/Device =
// current key, one section per listed device in list order, then the port map.
// Sections of devices not listed stay as they are.
void SaveLinkSettings(IniFile& ini, const LinkSettings& settings, int openedPort,
                      const std::vector<ConfigDevice>& listed);

// File wrappers. Loading a missing file leaves every setting at its default
// and returns false. Saving keeps the other contents of an existing file and
// replaces it safely; write failures are only returned, never reported.
bool LoadLinkSettingsFile(const std::string& path, LinkSettings& settings);
bool SaveLinkSettingsFile(const std::string& path, const LinkSettings& settings, int openedPort,
                          const std::vector<ConfigDevice>& listed);

}  // namespace qsr

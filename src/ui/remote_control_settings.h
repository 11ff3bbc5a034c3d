#pragma once
// The remote control's settings in the editor's configuration file:
//
//   [RemoteControl] Enabled, OscOn, OscAddress, OscPort, WsOn, WsAddress,
//                   WsPort, Token, OscAllow (addresses, comma-separated)
//
// Missing or unreadable keys keep the defaults of ServerSettings (off,
// 127.0.0.1:9000 and 127.0.0.1:9001). A token generated for an address
// beyond loopback is stored, so clients keep working across starts.

#include <string>
#include <vector>

#include "control/server_settings.h"

namespace qsr {

class IniFile;

control::ServerSettings ReadRemoteControlSettings(const IniFile& ini);
void WriteRemoteControlSettings(IniFile& ini, const control::ServerSettings& settings);

// File wrappers: a missing file reads as the defaults; saving keeps every
// other key of the file. False when writing failed.
control::ServerSettings ReadRemoteControlSettingsFile(const std::string& path);
bool SaveRemoteControlSettingsFile(const std::string& path, const control::ServerSettings& settings);

// "a, b,,c" -> {"a", "b", "c"}; and back as "a, b, c".
std::vector<std::string> SplitAddressList(const std::string& text);
std::string JoinAddressList(const std::vector<std::string>& list);

}  // namespace qsr

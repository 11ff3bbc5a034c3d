/*
 * Maps the remote control's ServerSettings to and from the [RemoteControl] section of an IniFile,
 * plus wrappers that load or save it at a file path. Reading starts from a default ServerSettings
 * and replaces each field only with a usable stored value. Hosts are trimmed and fall back to the
 * default when blank; ports outside 1..65535 keep the default; the allow list is one
 * comma-separated string. Saving first loads the existing file, so keys outside the section are
 * written back unchanged.
 */
#include "ui/remote_control_settings.h"

#include "files/ini.h"

namespace qsr {

namespace {
constexpr const char* kSection = "RemoteControl";

// Only blanks and tabs are trimmed: " a\t" gives "a", and a string of blanks gives "".
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Example: 0 or 70000 fall back to def, while 9000 is kept.
int PortOr(int value, int def) { return value >= 1 && value <= 65535 ? value : def; }
}  // namespace

std::vector<std::string> SplitAddressList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets the last piece be read even after a trailing comma. Trace "a, b,,c": the pieces
    // "a", " b", "" and "c" are trimmed, and the empty one is dropped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = Trimmed(text.substr(start, comma - start));
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

std::string JoinAddressList(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) {
        if (!out.empty()) out += ", ";
        out += a;
    }
    return out;
}

control::ServerSettings ReadRemoteControlSettings(const IniFile& ini) {
    control::ServerSettings s;
    s.enabled = ini.ReadBool(kSection, "Enabled", s.enabled);
    s.oscOn = ini.ReadBool(kSection, "OscOn", s.oscOn);
    s.oscHost = Trimmed(ini.ReadString(kSection, "OscAddress", s.oscHost));
    // Blank after trimming means the default-constructed host, never an empty one.
    if (s.oscHost.empty()) s.oscHost = control::ServerSettings().oscHost;
    s.oscPort = PortOr(ini.ReadInteger(kSection, "OscPort", s.oscPort), s.oscPort);
    s.wsOn = ini.ReadBool(kSection, "WsOn", s.wsOn);
    s.wsHost = Trimmed(ini.ReadString(kSection, "WsAddress", s.wsHost));
    if (s.wsHost.empty()) s.wsHost = control::ServerSettings().wsHost;
    s.wsPort = PortOr(ini.ReadInteger(kSection, "WsPort", s.wsPort), s.wsPort);
    s.token = Trimmed(ini.ReadString(kSection, "Token", s.token));
    // A missing key reads as "", which gives an empty list.
    s.oscAllow = SplitAddressList(ini.ReadString(kSection, "OscAllow", std::string()));
    return s;
}

void WriteRemoteControlSettings(IniFile& ini, const control::ServerSettings& s) {
    ini.WriteBool(kSection, "Enabled", s.enabled);
    ini.WriteBool(kSection, "OscOn", s.oscOn);
    ini.WriteString(kSection, "OscAddress", s.oscHost);
    ini.WriteInteger(kSection, "OscPort", s.oscPort);
    ini.WriteBool(kSection, "WsOn", s.wsOn);
    ini.WriteString(kSection, "WsAddress", s.wsHost);
    ini.WriteInteger(kSection, "WsPort", s.wsPort);
    ini.WriteString(kSection, "Token", s.token);
    ini.WriteString(kSection, "OscAllow", JoinAddressList(s.oscAllow));
}

control::ServerSettings ReadRemoteControlSettingsFile(const std::string& path) {
    IniFile ini;
    // A file that fails to load reads the same as no file: all defaults.
    if (path.empty() || !ini.Load(path)) return {};
    return ReadRemoteControlSettings(ini);
}

bool SaveRemoteControlSettingsFile(const std::string& path, const control::ServerSettings& settings) {
    if (path.empty()) return false;
    IniFile ini;
    // Load's result is ignored, so an unreadable file is rewritten holding only this section.
    ini.Load(path);  // a missing file starts empty
    WriteRemoteControlSettings(ini, settings);
    return ini.Save(path);
}

}  // namespace qsr

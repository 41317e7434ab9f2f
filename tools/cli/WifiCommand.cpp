/*
 * Shows or changes the Wi-Fi settings of one sensor. SetupWifiCommand binds the options to a
 * struct that it shares with the runner it returns, so RunWifi sees the parsed values later.
 * RunWifi takes the presence of a setting option as a request to change, and otherwise hands the
 * device to Show. It judges the arguments and reads the password file before it opens the session,
 * so a usage mistake is reported without contacting the sensor.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/PrintableText.h"
#include "tools/host/ResultText.h"
#include "tools/cli/SettingsText.h"

namespace
{
// The count includes the terminating zero, so a text that is sent holds at most 31 characters.
constexpr size_t kWifiTextBytes = 32; // what the sensor reports of each text

struct SWifiOptions
{
    SSessionOptions session;
    std::string ssid;
    std::string password;
    std::string passwordFile;
    std::string mac;
    std::string extra;
    bool showPassword = false;
};

// The password from its file: the first line, without its line end.
bool ReadPassword(const std::string& path, std::string& password, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!ReadDataFile(path, bytes, error))
        return false;
    password.assign(bytes.begin(), bytes.end());
    // Cuts at the first CR or LF, so "abc\r\n" gives "abc". Without a line end find_first_of
    // returns npos and substr keeps the whole text; an empty file gives an empty password.
    password = password.substr(0, password.find_first_of("\r\n"));
    return true;
}

int Show(IKtTavixDevice& device, bool showPassword)
{
    char ssid[kWifiTextBytes] = {};
    char password[kWifiTextBytes] = {};
    unsigned char mac[6] = {};
    char extra[kWifiTextBytes] = {};
    // The call fills all four buffers, which start zeroed; nothing is printed unless it succeeds.
    const int result = device.GetConfigWifiInfo(ssid, password, mac, extra);
    if (result != KT_OK)
        return ReportFailure("reading the Wi-Fi settings", result);
    std::printf("ssid:      %s\n", PrintableField(ssid).c_str());
    std::printf("password:  %s\n",
                showPassword ? PrintableField(password).c_str() : "(hidden; --show-password shows it)");
    std::printf("mac:       %s\n", MACText(mac).c_str());
    std::printf("extra:     %s\n", PrintableField(extra).c_str());
    return kExitSuccess;
}

int RunWifi(const SWifiOptions& options)
{
    // --show-password is not counted, as it only affects showing. --password alone does count, and
    // is then refused for lack of --ssid instead of being ignored while the settings are shown.
    const bool setting = !options.ssid.empty() || !options.password.empty() || !options.passwordFile.empty() ||
                         !options.mac.empty() || !options.extra.empty();
    if (setting && options.ssid.empty())
        return ReportUsage("setting the Wi-Fi needs --ssid");
    if (!options.password.empty() && !options.passwordFile.empty())
        return ReportUsage("give --password or --password-file, not both");
    unsigned char mac[6];
    if (!options.mac.empty() && !ParseMAC(options.mac, mac))
        return ReportUsage("--mac takes a hardware address such as 02:00:00:00:00:01; got \"" + options.mac + "\"");
    std::string password = options.password;
    std::string error;
    if (!options.passwordFile.empty() && !ReadPassword(options.passwordFile, password, error))
        return ReportError(error);
    // The list points at the local password, not options.password, so a password read from a file
    // meets the same limits as one typed on the command line.
    const std::string* texts[] = {&options.ssid, &password, &options.extra};
    // The test is >= because 32 characters would leave no room for the terminating zero: 31 pass,
    // 32 are refused.
    for (const std::string* text : texts)
        if (text->size() >= kWifiTextBytes || text->find_first_of("\t\n") != std::string::npos)
            return ReportUsage("Wi-Fi texts hold at most 31 characters and no tab or line feed");

    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtTavixDevice& device = *session.GetDevice();
    if (!setting)
        return Show(device, options.showPassword);
    // A password or extra text that was not given goes out as an empty string; the present
    // settings are not read and merged first.
    const int result = device.ConfigWifiInfo(options.ssid.c_str(), password.c_str(),
                                             reinterpret_cast<const unsigned char*>(options.mac.c_str()),
                                             options.extra.c_str());
    if (result != KT_OK)
        return ReportFailure("setting the Wi-Fi", result);
    std::printf("Wi-Fi set to network %s\n", options.ssid.c_str());
    return kExitSuccess;
}
} // namespace

CommandRunner SetupWifiCommand(CLI::App& command)
{
    // The options keep references into this struct and are filled in after this function has
    // returned. The runner's copy of the shared pointer keeps the struct alive until then.
    auto options = std::make_shared<SWifiOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--ssid", options->ssid, "name of the network to join");
    command.add_option("--password", options->password, "its password (seen by other users of this machine; "
                                                        "prefer --password-file)");
    command.add_option("--password-file", options->passwordFile, "file whose first line is the password");
    command.add_option("--mac", options->mac, "hardware address text the sensor keeps with the network");
    command.add_option("--extra", options->extra, "extra text the sensor keeps with the network");
    command.add_flag("--show-password", options->showPassword, "print the password when showing the settings");
    command.footer("Without --ssid, shows the settings; the password only with --show-password.");
    return [options] { return RunWifi(*options); };
}

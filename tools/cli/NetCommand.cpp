#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultText.h"
#include "tools/cli/SettingsText.h"

namespace
{
// What the user typed, kept as text until RunNet parses it. An empty string means the option was
// not given, and the port, being a number, has portGiven for that.
struct SNetOptions
{
    SSessionOptions session;
    std::string address;
    std::string mac;
    std::string address2;
    std::string adapter;
    std::string server;
    unsigned int port = 0;
    bool portGiven = false;
    std::string sendImages; // "on" or "off"
};

// The sensor's network settings as the getters read them.
struct SNetSettings
{
    unsigned char address[4] = {};
    unsigned char mac[6] = {};
    unsigned char address2[4] = {};
    unsigned char adapter[4] = {};
    unsigned char server[4] = {};
    unsigned int port = 0;
    bool sendImages = false;
};

// Stops at the first getter that fails. As what is renamed after each call that was made, on
// failure it names the failing step, which the callers pass to ReportFailure.
int ReadSettings(IKtTavixDevice& device, SNetSettings& settings, std::string& what)
{
    int result = device.GetConfigEyeNetWork(settings.address, settings.mac, settings.address2);
    what = "reading the addresses";
    if (result == KT_OK)
    {
        // Adapter index 0 is also the one RunNet writes, so the value shown and the value set
        // belong to the same adapter.
        result = device.GetNetWorkAdapter(0, settings.adapter);
        what = "reading the second adapter";
    }
    if (result == KT_OK)
    {
        result = device.GetConfigThridNetWorkInfo(settings.server, settings.port, settings.sendImages);
        what = "reading the third server";
    }
    return result;
}

// Prints nothing unless all three reads succeed, so the output is a full set of settings or an
// error.
int Show(IKtTavixDevice& device)
{
    SNetSettings settings;
    std::string what;
    const int result = ReadSettings(device, settings, what);
    if (result != KT_OK)
        return ReportFailure(what, result);
    std::printf("address:   %s\n", IPv4Text(settings.address).c_str());
    std::printf("mac:       %s\n", MACText(settings.mac).c_str());
    std::printf("address2:  %s\n", IPv4Text(settings.address2).c_str());
    std::printf("adapter:   %s\n", IPv4Text(settings.adapter).c_str());
    std::printf("server:    %s:%u, images %s\n", IPv4Text(settings.server).c_str(), settings.port,
                settings.sendImages ? "on" : "off");
    return kExitSuccess;
}

int RunNet(const SNetOptions& options)
{
    // Every value is checked before the sensor is touched.
    SNetSettings wanted;
    // Ties each address option to the buffer its bytes go to and to the name used in the error, so
    // that a single loop checks all four.
    const struct
    {
        const std::string* text;
        unsigned char* out;
        const char* option;
    } addresses[] = {{&options.address, wanted.address, "--address"},
                     {&options.address2, wanted.address2, "--address2"},
                     {&options.adapter, wanted.adapter, "--adapter"},
                     {&options.server, wanted.server, "--server"}};
    // Options not given are skipped and leave zeros in wanted. Those zeros must not reach the
    // device, so each use below tests the option text again before it picks wanted over current.
    for (const auto& row : addresses)
        if (!row.text->empty() && !ParseIPv4(*row.text, row.out))
            return ReportUsage(std::string(row.option) + " takes an IPv4 address such as 192.168.1.10; got \"" +
                               *row.text + "\"");
    if (!options.mac.empty() && !ParseMAC(options.mac, wanted.mac))
        return ReportUsage("--mac takes a hardware address such as 02:00:00:00:00:01; got \"" + options.mac + "\"");
    if (!options.sendImages.empty() && options.sendImages != "on" && options.sendImages != "off")
        return ReportUsage("--send-images takes on or off; got \"" + options.sendImages + "\"");
    // Address, mac and address2 go to the device in one call, so giving one of them means writing
    // all three. The same holds for server, port and the image switch in third.
    const bool wired = !options.address.empty() || !options.mac.empty() || !options.address2.empty();
    const bool third = !options.server.empty() || options.portGiven || !options.sendImages.empty();

    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtTavixDevice& device = *session.GetDevice();
    // Reached only when no setting was given, as --port counts through portGiven.
    if (!wired && !third && options.adapter.empty())
        return Show(device);

    // Read even when only the adapter changes. A sensor whose settings cannot be read is reported
    // here, before anything is written.
    SNetSettings current;
    std::string what;
    int result = ReadSettings(device, current, what);
    if (result != KT_OK)
        return ReportFailure(what, result);
    // The groups are written one after another and nothing is rolled back: if a later group fails,
    // the earlier ones stay set, and the lines printed so far tell which.
    if (!options.adapter.empty())
    {
        result = device.SetNetWorkAdapter(0, wanted.adapter);
        if (result != KT_OK)
            return ReportFailure("setting the second adapter", result);
        std::printf("adapter set to %s\n", options.adapter.c_str());
    }
    if (third)
    {
        // With only --port 9000 given, server and send come from current and port is 9000, so the
        // call changes nothing but the port.
        unsigned char* server = options.server.empty() ? current.server : wanted.server;
        const unsigned int port = options.portGiven ? options.port : current.port;
        // The text is empty, "on" or "off" by now, so anything given that is not "on" means off.
        const bool send = options.sendImages.empty() ? current.sendImages : options.sendImages == "on";
        result = device.ConfigThridNetWorkInfo(server, port, send);
        if (result != KT_OK)
            return ReportFailure("setting the third server", result);
        std::printf("server set to %s:%u, images %s\n", IPv4Text(server).c_str(), port, send ? "on" : "off");
    }
    if (wired)
    {
        // Last: the sensor may leave this connection's address.
        const unsigned char* address = options.address.empty() ? current.address : wanted.address;
        const unsigned char* mac = options.mac.empty() ? current.mac : wanted.mac;
        const unsigned char* address2 = options.address2.empty() ? current.address2 : wanted.address2;
        result = device.ConfigEyeNetWork(address, mac, address2);
        if (result != KT_OK)
            return ReportFailure("setting the addresses", result);
        // IPv4Text(address) appears twice on purpose: once as the value set and once as the place
        // to reach the sensor next, which is the old address if --address was not given.
        std::printf("addresses set: %s, %s, %s; the sensor answers at %s from now on\n", IPv4Text(address).c_str(),
                    MACText(mac).c_str(), IPv4Text(address2).c_str(), IPv4Text(address).c_str());
    }
    return kExitSuccess;
}
} // namespace

CommandRunner SetupNetCommand(CLI::App& command)
{
    // Shared because parsing writes into these fields after this function has returned. The port
    // callback and the returned runner each hold a reference that keeps them alive.
    auto options = std::make_shared<SNetOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--address", options->address, "new address of the sensor");
    command.add_option("--mac", options->mac, "new hardware address of the sensor");
    command.add_option("--address2", options->address2, "new second address of the sensor");
    command.add_option("--adapter", options->adapter, "new address of the second network adapter");
    command.add_option("--server", options->server, "address of the third server that may receive images");
    // A callback instead of a plain target, since it must also record that a port was given. The
    // upper limit of 65535 fits the cast to unsigned int.
    AddCountOption(
        command, "--port",
        [options](unsigned long long value) {
            options->port = static_cast<unsigned int>(value);
            options->portGiven = true;
        },
        1, 65535, "port of the third server");
    command.add_option("--send-images", options->sendImages, "on or off: send images to the third server");
    command.footer("Without options, shows the settings. Values not given keep their current setting.\n"
                   "A new --address takes effect at once: the sensor is reached there afterwards.");
    return [options] { return RunNet(*options); };
}

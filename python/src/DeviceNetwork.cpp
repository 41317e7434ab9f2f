// A sensor's network settings: its wired addresses, the second adapter, the third-party
// server, Wi-Fi, and its name. Addresses are dotted texts, MAC addresses "xx:xx:..." texts.
#include <arpa/inet.h>

#include <array>
#include <memory>
#include <string>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "Device.h"
#include "KtNetWorkUtils.h"

namespace py = pybind11;

namespace
{
// In text order: the first number of the dotted text is byte 0, whatever the byte order of the
// host.
typedef std::array<unsigned char, 4> Address;
typedef std::array<unsigned char, 6> Mac;

// Turns the text into the four bytes the library takes. inet_pton wants exactly four decimal
// parts, so short forms with fewer parts are refused.
Address ParseAddress(const std::string& text)
{
    Address address{};
    // Only 1 means success; 0 stands for a malformed text and -1 for an unknown address family, so
    // a plain truth test would let -1 through. The exception reaches Python as ValueError.
    if (inet_pton(AF_INET, text.c_str(), address.data()) != 1)
        throw py::value_error("not an IPv4 address: \"" + text + "\"");
    return address;
}

// Gives the six bytes of a MAC text or raises ValueError. set_wifi calls it for the check alone
// and drops the bytes.
Mac ParseMac(const std::string& text)
{
    Mac mac{};
    if (!MACString2Byte(text.c_str(), mac.data()))
        throw py::value_error("not a MAC address (xx:xx:xx:xx:xx:xx): \"" + text + "\"");
    return mac;
}

// Expects at least four readable bytes at address.
std::string AddressText(const unsigned char* address)
{
    // Room for the longest result: four numbers of three digits and three dots make 15 characters,
    // plus the NUL.
    char text[16] = {};
    IPByte2String(address, text);
    return text;
}

std::string MacText(const unsigned char* mac)
{
    // Six pairs of hex digits and five colons make 17 characters, plus the NUL.
    char text[18] = {};
    MACByte2String(mac, text);
    return text;
}

// A text that goes out NUL-terminated: an embedded NUL would cut it short unseen.
std::string WholeText(const std::string& text, const char* what)
{
    // The search covers the string's full length, past the point where a C string would end: "ab",
    // NUL, "cd" holds five characters here but would go out as "ab". The what text is the
    // argument's name in the error message.
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " must not contain NUL");
    return text;
}

// The data of one get_network or set_network call. Caller and worker share it through a
// shared_ptr, so the pointers handed to the library stay valid for as long as the call runs, even
// if the caller has stopped waiting.
struct SWired
{
    Address address{};
    Mac mac{};
    Address address2{};
};

struct SThirdServer
{
    Address address{};
    unsigned int port = 0;
    bool sendImages = false;
};

// Serves both directions with separate members: set_wifi fills the strings, while the library
// writes get_wifi's answer into the Out arrays and mac.
struct SWifi
{
    std::string ssid;
    std::string password;
    std::string macText;
    std::string extra;
    // The text fields the library fills are plain arrays of 32 bytes, zeroed beforehand; their
    // size is handed to FieldText because an array pointer carries no length.
    char ssidOut[32] = {};
    char passwordOut[32] = {};
    Mac mac{};
    char extraOut[32] = {};
};
} // namespace

// All methods here follow one pattern. A setter checks and converts its arguments on the calling
// thread, so bad text raises before anything is sent; a getter builds its Python result only after
// Run has returned, when the GIL is held again. As Run raises on failure, the code after it sees
// only the data of a successful call.
void BindDeviceNetwork(py::class_<CPyDevice>& device)
{
    device
        .def(
            "get_network",
            [](CPyDevice& self) {
                auto wired = std::make_shared<SWired>();
                self.Run("read the network settings", [wired](IKtTavixDevice& d) {
                    return d.GetConfigEyeNetWork(wired->address.data(), wired->mac.data(), wired->address2.data());
                });
                return py::make_tuple(AddressText(wired->address.data()), MacText(wired->mac.data()),
                                      AddressText(wired->address2.data()));
            },
            "The sensor's wired settings: (address, mac, address2).")
        .def(
            "set_network",
            [](CPyDevice& self, const std::string& address, const std::string& mac, const std::string& address2) {
                auto wired = std::make_shared<SWired>();
                // All three texts are parsed before the command is made, so an error in the last
                // one leaves the sensor's settings as they were.
                wired->address = ParseAddress(address);
                wired->mac = ParseMac(mac);
                wired->address2 = ParseAddress(address2);
                self.Run("set the network settings", [wired](IKtTavixDevice& d) {
                    return d.ConfigEyeNetWork(wired->address.data(), wired->mac.data(), wired->address2.data());
                });
            },
            py::arg("address"), py::arg("mac"), py::arg("address2"),
            "Gives the sensor new wired addresses; it answers on the new address afterwards.")
        .def(
            "get_second_adapter",
            [](CPyDevice& self) {
                auto address = std::make_shared<Address>();
                // Reader and writer both pass adapter number 1; the two must stay the same, or
                // set_second_adapter would change an entry that get_second_adapter does not show.
                self.Run("read the second adapter",
                         [address](IKtTavixDevice& d) { return d.GetNetWorkAdapter(1, address->data()); });
                return AddressText(address->data());
            },
            "The address of the sensor's second network adapter.")
        .def(
            "set_second_adapter",
            [](CPyDevice& self, const std::string& text) {
                auto address = std::make_shared<Address>(ParseAddress(text));
                self.Run("set the second adapter",
                         [address](IKtTavixDevice& d) { return d.SetNetWorkAdapter(1, address->data()); });
            },
            py::arg("address"), "Sets the address of the sensor's second network adapter.")
        .def(
            "get_third_server",
            [](CPyDevice& self) {
                auto server = std::make_shared<SThirdServer>();
                // The spelling Thrid belongs to the library's interface and has to be kept. Port
                // and image flag are read back from the shared struct after the call.
                self.Run("read the third-party server", [server](IKtTavixDevice& d) {
                    return d.GetConfigThridNetWorkInfo(server->address.data(), server->port, server->sendImages);
                });
                return py::make_tuple(AddressText(server->address.data()), server->port, server->sendImages);
            },
            "The third-party server the sensor reports to: (address, port, send_images).")
        .def(
            "set_third_server",
            [](CPyDevice& self, const std::string& address, unsigned int port, bool sendImages) {
                auto server = std::make_shared<SThirdServer>();
                server->address = ParseAddress(address);
                // A negative port never gets here: pybind11 refuses it for an unsigned argument
                // with TypeError.
                server->port = port;
                server->sendImages = sendImages;
                self.Run("set the third-party server", [server](IKtTavixDevice& d) {
                    return d.ConfigThridNetWorkInfo(server->address.data(), server->port, server->sendImages);
                });
            },
            py::arg("address"), py::arg("port"), py::arg("send_images"),
            "Sets the third-party server the sensor reports to.")
        .def(
            "get_wifi",
            [](CPyDevice& self) {
                auto wifi = std::make_shared<SWifi>();
                self.Run("read the Wi-Fi settings", [wifi](IKtTavixDevice& d) {
                    return d.GetConfigWifiInfo(wifi->ssidOut, wifi->passwordOut, wifi->mac.data(), wifi->extraOut);
                });
                return py::make_tuple(FieldText(wifi->ssidOut, sizeof wifi->ssidOut),
                                      FieldText(wifi->passwordOut, sizeof wifi->passwordOut), MacText(wifi->mac.data()),
                                      FieldText(wifi->extraOut, sizeof wifi->extraOut));
            },
            "The sensor's Wi-Fi settings: (ssid, password, mac, extra).")
        .def(
            "set_wifi",
            [](CPyDevice& self, const std::string& ssid, const std::string& password, const std::string& mac,
               const std::string& extra) {
                auto wifi = std::make_shared<SWifi>();
                wifi->ssid = WholeText(ssid, "ssid");
                wifi->password = WholeText(password, "password");
                // Called only to reject a malformed MAC; the library is given the text, not these
                // bytes.
                ParseMac(mac);
                wifi->macText = mac;
                wifi->extra = WholeText(extra, "extra");
                // The MAC goes down as characters, cast to the pointer type the parameter has,
                // whereas GetConfigWifiInfo delivers six bytes. The c_str pointers point into the
                // shared struct, which the lambda keeps alive.
                self.Run("set the Wi-Fi settings", [wifi](IKtTavixDevice& d) {
                    return d.ConfigWifiInfo(wifi->ssid.c_str(), wifi->password.c_str(),
                                            reinterpret_cast<const unsigned char*>(wifi->macText.c_str()),
                                            wifi->extra.c_str());
                });
            },
            py::arg("ssid"), py::arg("password"), py::arg("mac"), py::arg("extra") = "",
            "Sets the sensor's Wi-Fi settings.")
        .def(
            "rename",
            [](CPyDevice& self, const std::string& name) {
                auto text = std::make_shared<std::string>(WholeText(name, "name"));
                // The call takes a writable char pointer, which c_str does not give. &(*text)[0]
                // is NUL-terminated as well, and for an empty name it points at the terminator.
                self.Run("rename the sensor", [text](IKtTavixDevice& d) { return d.RenameDeviceName(&(*text)[0]); });
            },
            py::arg("name"), "Renames the sensor (discovery reports the new name).");
}

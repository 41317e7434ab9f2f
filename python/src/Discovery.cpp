// Sensor descriptions and discovery.
#include <cstring>
#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "Blocking.h"
#include "Held.h"
#include "KtDeviceEnumrator.h"
#include "tools/host/SensorSession.h"

namespace py = pybind11;

// The length is bounded by size because a fixed field may be filled to its last byte with no
// terminating zero. A 16-byte field holding "cam" and a zero gives 3 characters; one with no zero
// gives all 16.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

namespace
{
// member must be a char array inside the structure: sizeof then gives its full capacity. For a
// pointer it would give the pointer's size and cut the text.
#define KTPY_TEXT(member) [](const SKtNLTavixDeviceInfoEx& info) { return FieldText(info.member, sizeof info.member); }

// The text is put together by Python's own str.format, so {!r} quotes the fields and escapes
// unprintable characters as repr does. The numbers are inserted plainly, for example
// resolution=(1280, 960).
std::string Repr(const SKtNLTavixDeviceInfoEx& info)
{
    const py::object text = py::str("DeviceInfo(name={!r}, address={!r}, mac={!r}, protocol={}, resolution=({}, {}))")
                                .format(FieldText(info.name, sizeof info.name), FieldText(info.ip, sizeof info.ip),
                                        FieldText(info.mac, sizeof info.mac), info.protocolVersion,
                                        info.resolution.width, info.resolution.height);
    return text.cast<std::string>();
}

// With search off, the description is made from the arguments, not looked up on the network. The
// found flag is only there because Describe needs a place to write it; the description is returned
// whatever it says. The resolution code and clock variant are handed on without a range check
// here.
SKtNLTavixDeviceInfoEx FromAddress(const std::string& address, unsigned int resolution, unsigned int clock)
{
    SSessionOptions options;
    options.address = address;
    options.resolutionCode = resolution;
    options.clockVariant = clock;
    options.search = false;
    bool found = false;
    return CSensorSession::Describe(options, address, found);
}

// Searches every host interface; what was found when the search ends, or when timeoutMs
// pass first (the search then finishes in the background).
std::vector<SKtNLTavixDeviceInfoEx> Discover(double timeout)
{
    // The factory hands out a reference that the caller owns, so it is adopted, not shared; Share
    // would add a second one that nobody gives back.
    IKtTavixDeviceEnumrator* created = nullptr;
    if (!KtCreateTavixEnumrator(&created))
        throw std::runtime_error("cannot create the device enumerator");
    const CHeld<IKtTavixDeviceEnumrator> enumerator = CHeld<IKtTavixDeviceEnumrator>::Adopt(created);
    int ignored = 0;
    // Seconds become whole milliseconds, with fractions cut off: 5.0 gives 5000 and 0.0005 gives
    // 0. A negative timeout becomes the largest unsigned value, which stands for no limit.
    const unsigned int timeoutMs = timeout < 0 ? 0xFFFFFFFFu : static_cast<unsigned int>(timeout * 1000.0);
    // The lambda holds its own reference on the enumerator, so a search that outlasts the wait
    // still works on a living object after this function has returned. It reports 0 in every case
    // and running out of time is no error here, so neither the code nor the outcome is looked at.
    RunBlocking(
        [enumerator] {
            enumerator->EnumTavixDevice();
            return 0;
        },
        timeoutMs, ignored);
    std::vector<SKtNLTavixDeviceInfoEx> found;
    // The count is asked for on every pass, since after a timeout the search may still be running.
    // An entry whose description cannot be read is skipped, so the list can be shorter than the
    // count.
    for (int i = 0; i < enumerator->GetDeviceCount(); ++i)
    {
        SKtNLTavixDeviceInfoEx info;
        if (enumerator->GetDeviceInfo(i, info))
            found.push_back(info);
    }
    return found;
}
} // namespace

// The properties have no setters, so Python cannot alter a description after it is made. The clock
// is cut out of the raw flags: 0x21 gives clock 1, and its next four bits hold resolution code 2,
// which is 960x1280.
void BindDiscovery(py::module_& module)
{
    // Device takes this type in its constructor. Module.cpp binds discovery first, so that the
    // signature in Device's help shows DeviceInfo and not the C++ name.
    py::class_<SKtNLTavixDeviceInfoEx>(module, "DeviceInfo",
                                       "The description of one sensor, as discovery reports it or as built from "
                                       "its address. Pass it to Device to open that sensor.")
        .def(py::init(&FromAddress), py::arg("address"), py::arg("resolution") = 1, py::arg("clock") = 1,
             "A description built from the sensor's IPv4 address: protocol 3, the resolution code (1-5: 1280x960, "
             "960x1280, 2048x1520, 1536x2048, 4096x3040) and the clock variant of its time stamps.")
        .def_property_readonly("name", KTPY_TEXT(name), "The sensor's name.")
        .def_property_readonly("address", KTPY_TEXT(ip), "IPv4 address of its command connection (port 6677).")
        .def_property_readonly("mac", KTPY_TEXT(mac), "MAC address text.")
        .def_property_readonly("guid", KTPY_TEXT(guid), "Identifier the host gave this MAC address.")
        .def_property_readonly("device_id", KTPY_TEXT(deviceId), "The sensor's device ID text.")
        .def_property_readonly("text", KTPY_TEXT(info), "Free description text.")
        .def_property_readonly("name2", KTPY_TEXT(name2), "Name of the second network adapter.")
        .def_property_readonly("address2", KTPY_TEXT(ip2), "Address of the second network adapter.")
        .def_property_readonly("mac2", KTPY_TEXT(mac2), "MAC address of the second network adapter.")
        .def_property_readonly("version", KTPY_TEXT(version), "Version text of the discovery reply.")
        .def_property_readonly(
            "protocol", [](const SKtNLTavixDeviceInfoEx& info) { return info.protocolVersion; },
            "Protocol version (3 and above pair replies with requests by unique id).")
        .def_property_readonly(
            "hardware_flags", [](const SKtNLTavixDeviceInfoEx& info) { return info.hardwareFlags; },
            "Raw hardware flags: bits 0-3 clock variant, 4-7 resolution code, 8-11 resolution fixed.")
        .def_property_readonly(
            "clock", [](const SKtNLTavixDeviceInfoEx& info) { return info.hardwareFlags & 0xFu; },
            "Clock variant of the sensor's time stamps.")
        .def_property_readonly(
            "resolution",
            [](const SKtNLTavixDeviceInfoEx& info) {
                return py::make_tuple(info.resolution.width, info.resolution.height);
            },
            "Image size (width, height) in pixels.")
        .def("__repr__", &Repr);

    // The returned vector becomes a Python list through pybind11/stl.h; without that include the
    // call would compile but raise TypeError.
    module.def("discover", &Discover, py::arg("timeout") = 5.0,
               "Searches every network of this host for sensors (UDP broadcast) and returns their descriptions. The "
               "search ends 0.8 s after the last answer; timeout (seconds, negative: no limit) bounds the wait, after "
               "which the sensors found so far are returned. Ctrl-C interrupts it.");
}

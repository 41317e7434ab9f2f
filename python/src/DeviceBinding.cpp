// The Device class and the tables it draws on: detect types, point layouts, parameters.
#include <pybind11/stl.h>

#include "Bindings.h"
#include "Device.h"
#include "tools/host/ParameterTable.h"

namespace py = pybind11;

namespace
{
// Every parameter of the tool's table: (name, value kinds, description, readable, writable,
// the form of its value in words).
py::list Parameters()
{
    // The list is built anew on each call, so Python code may change the one it gets without
    // touching the table.
    py::list rows;
    // std::string(count, kind) repeats the kind letter once per value, so a parameter of three
    // values of kind d is listed as "ddd" and the text's length is the number of values. get and
    // set are reduced to booleans: Python learns whether reading or writing is possible, not how
    // it is done.
    for (const SParameter& parameter : ParameterTable())
        rows.append(py::make_tuple(parameter.name, std::string(parameter.count, parameter.kind), parameter.description,
                                   static_cast<bool>(parameter.get), static_cast<bool>(parameter.set),
                                   ParameterForm(parameter)));
    return rows;
}
} // namespace

// The order of the steps matters. pybind11 converts default arguments to Python objects while def
// runs, so Layout must be registered before detect names eData3DPosition as its default; with the
// two swapped, importing the module would fail. The functions called at the end extend the same
// class object, so they need it to exist already.
void BindDevice(py::module_& module)
{
    // Select takes its type as an unsigned int, so a member is passed on as its integer value and
    // a plain number is accepted as well. A new detect type therefore needs a line here only to
    // get a name in Python.
    py::enum_<EKtDetectType>(module, "DetectType", "What the sensor detects; Device.select() picks one.")
        .value("LASER", eDetectLaser)
        .value("LASER1", eDetectLaser1)
        .value("LASER_OBJECT", eDetectLaserObject)
        .value("LASER_PEAK_VALLEY", eDetectLaserPeakValley)
        .value("LINE", eDetectLine)
        .value("RECT", eDetectRect)
        .value("TRIANGLE", eDetectTriangle)
        .value("WORKPIECE_SLOT", eDetectWorkPieceSlot)
        .value("COW_NIPPLE", eDetectCowNipple)
        .value("RED_DATES", eDetectRedDates)
        .value("ASPARAGUS", eDetectAsparagus)
        .value("OBJECT_3D", eDetect3DObject)
        .value("CIRCLE", eDetectCircle)
        .value("LASER17", eDetectLaser17)
        .value("INFRARED_MARK", eDetectInfraredMark)
        .value("INFRARED_MARK19", eDetectInfraredMark19)
        .value("LASER20", eDetectLaser20)
        .value("LASER21", eDetectLaser21);
    // Unlike the detect type, the layout parameters of detect and _start_stream have the
    // enumeration's own type. pybind11 does not convert integers to it, so a plain number raises
    // TypeError before the device is touched.
    py::enum_<EKtResultDataType>(module, "Layout",
                                 "How laser points are decoded: running index with 3D position "
                                 "(POSITION) or the compact float records (POINT).")
        .value("POSITION", eData3DPosition)
        .value("POINT", eData3DPoint);

    module.def("parameters", &Parameters,
               "Every sensor parameter: (name, value kinds, description, readable, writable, form). Kinds, one letter "
               "per value: u/i/s/c whole numbers (unsigned 32, signed 32, unsigned 16, unsigned 8 bits), b on/off, d "
               "floating point; form says the same in words.");

    // Python owns each CPyDevice through pybind11's default holder, so the C++ object, and with it
    // the pointer Raw() hands out, lives until the last Python reference is gone.
    py::class_<CPyDevice> device(module, "Device", "One sensor; see kttavix.Device for the friendly form.");
    // No definition here releases the GIL through a call guard: the methods handle Python objects
    // and must hold it for that, so they give it up themselves around blocking work. Reading
    // version or rois asks the sensor, so even a property can block and raise. The word of select
    // defaults to None, which keeps "not given" apart from a word of 0. The default request of
    // detect is one empty bytes object shared by the calls, which works because bytes cannot
    // change.
    device.def(py::init<const SKtNLTavixDeviceInfoEx&>(), py::arg("info"))
        .def("open", &CPyDevice::Open, "Connects to the sensor and initialises it (no-op when open).")
        .def("close", &CPyDevice::Close, "Stops a stream started here and drops the connection.")
        .def_property_readonly("is_open", &CPyDevice::IsOpen, "True while connected.")
        .def_property_readonly("info", &CPyDevice::Info, "The sensor's description (DeviceInfo).")
        .def_property_readonly("version", &CPyDevice::Version,
                               "The sensor's version texts, asked for now: {'app': ..., 'camera': ..., ...}, only "
                               "the entries it reported.")
        .def_property_readonly("status", &CPyDevice::Status, "The last system status word the sensor reported.")
        .def_property_readonly("q_matrix", &CPyDevice::QMatrix, "The 4 x 4 reprojection matrix (a copy).")
        .def_property_readonly("rois", &CPyDevice::Rois,
                               "The detect regions of the left and right image, read from the sensor: "
                               "((f1, f2, f3, f4), (f1, f2, f3, f4)).")
        .def_property_readonly("resolution", &CPyDevice::Resolution, "Image size (width, height).")
        .def_property_readonly("fix_disparity", &CPyDevice::FixDisparity, "The sensor's fixed disparity.")
        .def_property("command_timeout", &CPyDevice::CommandTimeout, &CPyDevice::SetCommandTimeout,
                      "Seconds a command waits for the sensor (default 10; negative: no limit).")
        .def("select", &CPyDevice::Select, py::arg("type"), py::arg("word") = py::none(),
             "Selects the detect type of later results (infrared marks also take a 32-bit word).")
        .def("detect", &CPyDevice::Detect, py::arg("request") = py::bytes(), py::arg("layout") = eData3DPosition,
             "Runs one detection and returns its Frame, or None when the sensor sent no result.")
        .def("capture", &CPyDevice::Capture, py::arg("timeout") = 5.0,
             "Asks for one image pair and returns (left, right) uint8 arrays (views on the images).")
        .def(
            "set_model_distance",
            [](CPyDevice& self, int nearDistance, int farDistance) {
                // The numbers are captured by value because Run executes the inner lambda on a
                // worker thread and its wait can be interrupted; references to this call's
                // parameters could then outlive them.
                self.Run("set the 3D model distances", [nearDistance, farDistance](IKtTavixDevice& d) {
                    // The returned code is not examined here: Run raises for a failure, with the
                    // text given above as the name of the operation. The order near < far is not
                    // checked on this side either.
                    return d.Set3DModelDetectDistance(nearDistance, farDistance);
                });
            },
            py::arg("near"), py::arg("far"), "Sets the 3D model detection's distance range (near < far).")
        .def(
            "set_model_thresholds",
            [](CPyDevice& self, double first, double second, double third) {
                // The three values are copied into the lambda for the same reason as the
                // distances, and reach the device in the order given. The call writes no output,
                // so it needs no shared storage.
                self.Run("set the 3D model thresholds",
                         [first, second, third](IKtTavixDevice& d) { return d.Set3DModelThres(first, second, third); });
            },
            py::arg("first"), py::arg("second"), py::arg("third"), "Sets the 3D model detection's three thresholds.")
        .def(
            "set_model_min_side",
            [](CPyDevice& self, int side) {
                // The side is an int, so pybind11 refuses a Python float with TypeError instead of
                // rounding it.
                self.Run("set the 3D model minimum side",
                         [side](IKtTavixDevice& d) { return d.Set3DModelMinSide(side); });
            },
            py::arg("side"), "Sets the 3D model detection's minimum side length.")
        .def("_get_parameter", &CPyDevice::GetParameter, py::arg("name"))
        .def("_set_parameter", &CPyDevice::SetParameter, py::arg("name"), py::arg("text"))
        .def("_start_stream", &CPyDevice::StartStream, py::arg("layout"), py::arg("queue"), py::arg("recovery"),
             py::arg("queue_bytes"))
        .def("_stop_stream", &CPyDevice::StopStream)
        .def("_next_frame", &CPyDevice::NextFrame, py::arg("timeout"))
        .def_property_readonly("streaming", &CPyDevice::IsStreaming, "True while a stream started here runs.")
        .def_property_readonly("dropped", &CPyDevice::Dropped,
                               "Results the library dropped because its queue was full (since the device was made).")
        .def_property_readonly("stream_stats", &CPyDevice::StreamStats,
                               "The library's stream health counters: {'frames_received': ..., 'results_dropped': "
                               "..., 'frame_gaps': ..., 'reconnects': ..., 'drift_ppm': ..., ...}.")
        .def("map_time", &CPyDevice::MapTime, py::arg("sensor_time"),
             "The host time (ns, time.monotonic_ns()) of a frame time stamp (us) of the current stream, from the "
             "library's fit of the sensor's clock against the host's.");
    // These add their methods to the class object made above, so they must run before the import
    // ends for Python to see one complete Device. The stores and the detect objects also get the
    // module, the network settings only the class.
    BindDeviceStores(module, device);
    BindDeviceNetwork(device);
    BindDetectObjects(module, device);
}

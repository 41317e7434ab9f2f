// Detect objects: the line, rectangle, triangle, workpiece slot, cow nipple, red dates
// and asparagus detections, configured and triggered on an open device.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Blocking.h"
#include "Device.h"
#include "Errors.h"
#include "KtDetectObject.h"

namespace py = pybind11;

namespace
{
// One detect object attached to a device. The library's object has no lock of its own,
// so every call takes m_lock (on the worker thread of a blocking call too).
class CPyDetect
{
public:
    // The lock is shared, not a plain member, because a worker left behind by an interrupted call
    // may outlive this object. It also keeps the class movable, which pybind11 needs to take over
    // what Create returns.
    CPyDetect(CHeld<IKtDetect> detect) : m_detect(std::move(detect)), m_lock(std::make_shared<std::mutex>()) {}

    unsigned int Type() { return m_detect->GetDetectType(); }

    // Runs call on the object from a worker thread and raises for a failure.
    template <typename Interface> void Run(const std::string& what, const std::function<int(Interface&)>& call)
    {
        As<Interface>(); // TypeError for other kinds, before anything runs
        // The worker gets its own copies of the reference, the lock and call, so all three stay
        // valid when Ctrl-C ends the wait and the command goes on in the background.
        const CHeld<IKtDetect> detect = m_detect;
        const std::shared_ptr<std::mutex> lock = m_lock;
        CheckResult(RunBlocking([detect, lock, call] {
                        // Taken on the worker, not on the calling thread: if an earlier
                        // interrupted call still holds the lock, the wait for it happens with the
                        // GIL released and can itself be interrupted.
                        std::lock_guard<std::mutex> guard(*lock);
                        // The cast cannot fail here, as As() has tried it on the same object; an
                        // exception on this thread would only surface as KT_E_EXCEPTION.
                        return call(*dynamic_cast<Interface*>(detect.Get()));
                    }),
                    what.c_str());
    }

    // Runs a call that sends nothing, under the object's lock.
    template <typename Interface, typename Call> auto Now(const Call& call)
    {
        // The call runs on the calling thread with the GIL held, so unlike one given to Run it may
        // build Python objects and capture by reference.
        Interface& object = As<Interface>();
        std::lock_guard<std::mutex> guard(*m_lock);
        return call(object);
    }

    // The object as one of the detect interfaces; TypeError for another kind.
    template <typename Interface> Interface& As()
    {
        auto* object = dynamic_cast<Interface*>(m_detect.Get());
        if (!object)
            throw py::type_error("not offered by a detect object of type " + std::to_string(Type()));
        // The reference is borrowed from m_detect and valid only while something holds that
        // object.
        return *object;
    }

private:
    CHeld<IKtDetect> m_detect;
    std::shared_ptr<std::mutex> m_lock; // serialises the calls on m_detect
};

CPyDetect Create(CPyDevice& device, unsigned int type)
{
    IKtDetectFactory* factory = nullptr;
    if (!KtCreateDetectFactory(&factory))
        throw std::runtime_error("cannot create the detect factory");
    // Releases the factory on every way out, exceptions included; the detect object made below is
    // held separately.
    const CHeld<IKtDetectFactory> heldFactory = CHeld<IKtDetectFactory>::Adopt(factory);
    IKtDetect* made = nullptr;
    if (!factory->CreateDetectObj(type, nullptr, &made))
        throw py::value_error("no detect object for detect type " + std::to_string(type));
    // Held before the attach is checked, so a failed attach releases the new object when
    // CheckResult raises.
    CHeld<IKtDetect> detect = CHeld<IKtDetect>::Adopt(made);
    CheckResult(KtAttachDetectDevice(detect.Get(), device.Raw()), "attach the detect object");
    return CPyDetect(std::move(detect));
}
} // namespace

// Registers DetectObject and adds detect_object() to the device class, which the caller must have
// registered already. The members follow one pattern: Run carries what may talk to the sensor, Now
// what only reads or stores values. One Python class covers the kinds, and As decides at run time
// whether an operation applies.
void BindDetectObjects(py::module_& module, py::class_<CPyDevice>& device)
{
    py::class_<CPyDetect>(module, "DetectObject",
                          "One detection kind (line to asparagus) attached to a device: set its parameters, then "
                          "detect(). Its results arrive through the device's own results (Device.detect, streams). "
                          "Operations a kind does not offer raise TypeError.")
        .def_property_readonly("type", &CPyDetect::Type, "The detect type it stands for.")
        .def(
            "detect",
            [](CPyDetect& self) {
                self.Run<IKtDetect>("trigger the detection", [](IKtDetect& d) { return d.Detect(); });
            },
            "Triggers one detection.")
        .def(
            "set_distance",
            [](CPyDetect& self, int minimum, int maximum) {
                // Both limits are captured by value because the call may still run after an
                // exception has left this function.
                self.Run<IKtDetectShape>("set the detection distance", [minimum, maximum](IKtDetectShape& d) {
                    return d.SetDetectDistance(minimum, maximum);
                });
            },
            py::arg("minimum"), py::arg("maximum"), "Sets and sends the detection distance range (shapes).")
        .def_property_readonly(
            "distance",
            [](CPyDetect& self) {
                return self.Now<IKtDetectShape>([](IKtDetectShape& d) {
                    int minimum = 0;
                    int maximum = 0;
                    d.GetDetectDistance(minimum, maximum);
                    return py::make_tuple(minimum, maximum);
                });
            },
            "The stored detection distance range (minimum, maximum) (shapes).")
        .def_property(
            "check_shape_count",
            [](CPyDetect& self) {
                return self.Now<IKtDetectShape>([](IKtDetectShape& d) { return d.GetCheckShapeCount(); });
            },
            [](CPyDetect& self, int count) {
                self.Now<IKtDetectShape>([count](IKtDetectShape& d) {
                    d.SetCheckShapeCount(count);
                    return 0;
                });
            },
            "Number of shapes to check (stored, not sent) (shapes).")
        .def_property(
            "rect_sizes",
            [](CPyDetect& self) {
                return self.Now<IKtDetectRect>([](IKtDetectRect& d) {
                    std::vector<SKtNLSizeD> sizes;
                    d.GetDetectRectParam(sizes);
                    // The list is built from copies, so appending to it in Python changes nothing
                    // in the detect object; to add a size, assign a whole new list.
                    py::list out;
                    for (const SKtNLSizeD& size : sizes)
                        out.append(py::make_tuple(size.width, size.height));
                    return out;
                });
            },
            [](CPyDetect& self, const std::vector<std::pair<double, double>>& values) {
                // Copies of the callable share this one vector, which lives as long as the last of
                // them, even on a worker whose caller is gone. An empty list is passed on as an
                // empty vector.
                auto sizes = std::make_shared<std::vector<SKtNLSizeD>>();
                for (const auto& value : values)
                    sizes->push_back({value.first, value.second});
                self.Run<IKtDetectRect>("set the rectangle sizes",
                                        [sizes](IKtDetectRect& d) { return d.SetDetectRectParam(*sizes); });
            },
            "Rectangle sizes [(width, height), ...] sent with the next detect() (rectangles).")
        .def_property(
            "triangles",
            [](CPyDetect& self) {
                return self.Now<IKtDetectTriangle>([](IKtDetectTriangle& d) {
                    std::vector<SKtNLTriangleInfo> triangles;
                    d.GetDetectTriangleParam(triangles);
                    py::list out;
                    for (const SKtNLTriangleInfo& triangle : triangles)
                        out.append(py::make_tuple(triangle.values[0], triangle.values[1], triangle.values[2]));
                    return out;
                });
            },
            [](CPyDetect& self, const std::vector<std::tuple<double, double, double>>& values) {
                auto triangles = std::make_shared<std::vector<SKtNLTriangleInfo>>();
                // A tuple (3, 4, 5) becomes values[0] = 3, values[1] = 4 and values[2] = 5; the
                // outer braces are for the struct, the inner ones for its array.
                for (const auto& value : values)
                    triangles->push_back({{std::get<0>(value), std::get<1>(value), std::get<2>(value)}});
                self.Run<IKtDetectTriangle>("set the triangles", [triangles](IKtDetectTriangle& d) {
                    return d.SetDetectTriangleParam(*triangles);
                });
            },
            "Triangles [(a, b, c), ...] sent with the next detect() (triangles).")
        .def_property(
            "catch_direction",
            [](CPyDetect& self) {
                return self.Now<IKtDetectWorkPieceSlot>([](IKtDetectWorkPieceSlot& d) { return d.GetCatchDirect(); });
            },
            [](CPyDetect& self, unsigned char direction) {
                // pybind11 has converted the argument to an unsigned char before this runs: 0 to
                // 255 pass, 300 raises TypeError.
                self.Run<IKtDetectWorkPieceSlot>("set the catch direction", [direction](IKtDetectWorkPieceSlot& d) {
                    return d.SetCatchDirect(direction);
                });
            },
            "The catch direction, sent when it changes (workpiece slots).")
        .def(
            "send_standard_file",
            [](CPyDetect& self, const std::string& path) {
                // path is captured as a std::string of its own, so c_str() stays valid on the
                // worker even if the caller has been interrupted.
                self.Run<IKtDetectWorkPieceSlot>("send the workpiece standard file", [path](IKtDetectWorkPieceSlot& d) {
                    d.SendWorkpieceStandardFile(path.c_str());
                    return 0;
                });
            },
            py::arg("path"), "Sends the workpiece standard file whole (workpiece slots).")
        .def(
            "send_machine_data_file",
            [](CPyDetect& self, const std::string& path) {
                self.Run<IKtDetectWorkPieceSlot>("send the machine data file", [path](IKtDetectWorkPieceSlot& d) {
                    d.SendMachineDataFile(path.c_str());
                    return 0;
                });
            },
            py::arg("path"), "Sends the machine data file whole (workpiece slots).")
        .def_property(
            "nipple_range",
            [](CPyDetect& self) {
                return self.Now<IKtDetectCowNipple>([](IKtDetectCowNipple& d) {
                    int low = 0;
                    int high = 0;
                    // Both numbers are read in one call under the lock, so no other call through
                    // this object can change one between the two.
                    d.GetDetectCowNippleParam(low, high);
                    return py::make_tuple(low, high);
                });
            },
            [](CPyDetect& self, const std::pair<int, int>& range) {
                // The pair is replaced as a whole: to change only the high value, read the
                // property first and pass its low value along, as in (low, 40).
                self.Run<IKtDetectCowNipple>("set the nipple range", [range](IKtDetectCowNipple& d) {
                    return d.SetDetectCowNippleParam(range.first, range.second);
                });
            },
            "The (low, high) pair of the cow nipple detection, sent when it changes.")
        .def(
            "set_target_width",
            [](CPyDetect& self, double width) {
                // Asks for the base interface, because the setter exists on two separate
                // interfaces and each is tried in turn. Capturing by reference is enough since Now
                // finishes the call before it returns.
                self.Now<IKtDetect>([&](IKtDetect& d) {
                    if (auto* dates = dynamic_cast<IKtDetectRedDates*>(&d))
                        return dates->SetTargetWidth(width);
                    if (auto* asparagus = dynamic_cast<IKtDetectAsparagus*>(&d))
                        return asparagus->SetTargetWidth(width);
                    throw py::type_error("only red dates and asparagus detections take a target width");
                });
            },
            py::arg("width"), "Stores the target width (red dates, asparagus).");

    // Create's first parameter becomes self of the device method, and the object it returns by
    // value is moved into a new Python object.
    device.def("detect_object", &Create, py::arg("type"),
               "A detect object of the given type (LINE to ASPARAGUS) attached to this device.");
}

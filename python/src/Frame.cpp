/*
 * Presents one library result to Python as numbers, tuples and numpy views on the result's memory.
 * The constructor reads the time values at once, so they stay readable after Release. Laser points
 * and images are fetched on first access and cached, while circles and marks are built anew at
 * each access. Whatever still needs the result goes through _Result, which refuses once the frame
 * was released. Each view names the library object as its owner, which keeps the memory alive
 * independently of the frame.
 */
#include "Frame.h"

#include "KtResultCodes.h"
#include "KtStreamStats.h"

#include <cstddef>
#include <stdexcept>

#include "Arrays.h"
#include "Bindings.h"

namespace py = pybind11;

// Members are initialised in the order the class declares them, so m_result has to stay declared
// before the values read through it. The parameter is empty after the move, which is why the
// initialisers ask m_result. The result must not be null.
CFrame::CFrame(CHeld<IKtDetectResult> result, EKtResultDataType layout)
    : m_result(std::move(result)), m_layout(layout), m_type(m_result->GetType()), m_timeStamp(m_result->GetTimeStamp()),
      m_index(m_result->GetFrameIndex())
{
    // Null for a result of another kind, which later makes the point getters answer None. The cast
    // adds no reference, so the pointer is good only while m_result holds the object.
    m_laser = dynamic_cast<IKtDetectLaserResult*>(m_result.Get());
    if (KtGetResultHostTime(m_result.Get(), &m_hostTime) != KT_OK)
        m_hostTime = 0;
}

// The gate for access to the result after construction. pybind11 turns std::invalid_argument into
// a ValueError, so Python code sees an ordinary exception instead of a null dereference.
IKtDetectResult& CFrame::_Result()
{
    if (!m_result)
        throw std::invalid_argument("the frame was released");
    return *m_result.Get();
}

std::string CFrame::Description()
{
    // Zero-filled, so a description that is left unwritten comes out as an empty string.
    char text[256] = {};
    _Result().GetDesc(text);
    return FieldText(text, sizeof text);
}

bool CFrame::_DecodePoints()
{
    if (m_pointsDecoded)
        return m_laser != nullptr;
    // Called only for its check: a first access after Release must raise, and must do so before
    // the flag below records the points as decoded.
    _Result();
    m_pointsDecoded = true;
    if (!m_laser)
        return false;
    int count = 0;
    const SKtNL3DPosition* points = m_laser->Get3DResult(m_layout, count);
    // A null pointer counts as no points whatever count says. The arrays then have the shape (0,
    // 3), which keeps "laser result without points" apart from the None of other results.
    const py::ssize_t n = points ? count : 0;
    const py::ssize_t pointBytes = sizeof(SKtNL3DPosition);
    // The row stride is the size of the whole record, so the view steps over the fields that are
    // not coordinates. Within a row the step is one double: z of point i lies at i *
    // sizeof(SKtNL3DPosition) + 16 bytes from the first x. This needs x, y and z to be adjacent
    // doubles in that order.
    m_points = ViewOn(m_laser, py::dtype::of<double>(), {n, 3}, {pointBytes, sizeof(double)},
                      points ? &points->point.x : nullptr);
    m_pointIndex = ViewOn(m_laser, py::dtype::of<uint32_t>(), {n}, {pointBytes}, points ? &points->index : nullptr);
    int count2D = 0;
    const SKtNL2DPosition* images = m_laser->Get2DResult(m_layout, count2D);
    const py::ssize_t n2D = images ? count2D : 0;
    // The strides run over record, then image, then coordinate. Element [i, 1, 0] lies i records
    // plus one SKtNL2DPoint after the first left x, so right must directly follow left in the
    // record, and y must directly follow x.
    m_imagePoints =
        ViewOn(m_laser, py::dtype::of<int32_t>(), {n2D, 2, 2},
               {sizeof(SKtNL2DPosition), sizeof(SKtNL2DPoint), sizeof(int)}, images ? &images->left.x : nullptr);
    return true;
}

py::object CFrame::Points()
{
    return _DecodePoints() ? m_points : py::none();
}

py::object CFrame::PointIndex()
{
    return _DecodePoints() ? m_pointIndex : py::none();
}

py::object CFrame::ImagePoints()
{
    return _DecodePoints() ? m_imagePoints : py::none();
}

void CFrame::_TakeImages()
{
    if (m_imagesTaken)
        return;
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    _Result().GetSurface(&left, &right);
    // Set only after the surfaces were fetched. On a released frame _Result throws first, so each
    // new attempt raises again instead of finding empty members; images taken before the release
    // are still returned from the cache.
    m_imagesTaken = true;
    // Origins are given as a pair, so both images must be present. Otherwise m_origins stays a
    // null handle.
    if (left && right)
    {
        const SKtNL2DPoint l = left->GetOrigin();
        const SKtNL2DPoint r = right->GetOrigin();
        m_origins = py::make_tuple(py::make_tuple(l.x, l.y), py::make_tuple(r.x, r.y));
    }
    m_left = SurfaceView(left);
    m_right = SurfaceView(right);
}

py::object CFrame::Left()
{
    _TakeImages();
    return m_left;
}

py::object CFrame::Right()
{
    _TakeImages();
    return m_right;
}

py::object CFrame::Origins()
{
    _TakeImages();
    // A default-constructed py::object holds no Python object at all and must not be returned, so
    // it is replaced by None.
    return m_origins ? m_origins : py::none();
}

namespace
{
// N x 3 float32 view of single-precision points.
py::array PointsView(IKtUnknown* owner, const SKtNL3DPointF* points, unsigned int count)
{
    // Null points give an array of shape (0, 3) even when count is not zero.
    const py::ssize_t n = points ? count : 0;
    return ViewOn(owner, py::dtype::of<float>(), {n, 3}, {sizeof(SKtNL3DPointF), sizeof(float)}, points);
}

py::tuple RoiTuple(const SKtNLROIRect& roi)
{
    return py::make_tuple(roi.field1, roi.field2, roi.field3, roi.field4);
}
} // namespace

// None means that the result is of another kind; a circle result that found nothing gives an empty
// list. Lists and dicts are fresh at each call, so a caller may change them without affecting the
// next access.
py::object CFrame::Circles()
{
    auto* circle = dynamic_cast<IKtDetectCircleResult*>(&_Result());
    if (!circle)
        return py::none();
    int count = 0;
    const SKtNL3DCircleObjectResult* objects = circle->GetCircle3DResult(count);
    py::list out;
    // The null tests sit in the loop conditions, so a missing array of objects or circles simply
    // yields an empty list, whatever its count says.
    for (int i = 0; objects && i < count; ++i)
    {
        const SKtNL3DCircleObjectResult& object = objects[i];
        py::list circles;
        for (int c = 0; object.circles && c < object.circleCount; ++c)
        {
            const SKtNL3DCircleResult& one = object.circles[c];
            py::dict entry;
            entry["scalar"] = one.scalar;
            entry["center"] = py::make_tuple(one.point.x, one.point.y, one.point.z);
            // The owner is the whole circle result, so keeping a single points array keeps all of
            // the result's memory in use. Both arrays share pointCount; if one pointer is null,
            // only that array is empty.
            entry["points"] = PointsView(circle, one.points, one.pointCount);
            entry["aux_points"] = PointsView(circle, one.auxPoints, one.pointCount);
            circles.append(entry);
        }
        py::dict entry;
        entry["type"] = static_cast<unsigned int>(object.circleType);
        entry["left_roi"] = RoiTuple(object.leftROI);
        entry["right_roi"] = RoiTuple(object.rightROI);
        entry["circles"] = circles;
        out.append(entry);
    }
    // The function returns a py::object while out is a py::list; the move hands over its reference
    // without counting up and down.
    return std::move(out);
}

py::object CFrame::Marks()
{
    auto* marks = dynamic_cast<IKtDetectInfraredMarkResult*>(&_Result());
    if (!marks)
        return py::none();
    int count = 0;
    const SKtCircleMarkPosInfo* records = marks->GetMarkPos(count);
    const py::ssize_t n = records ? count : 0;
    const py::ssize_t size = sizeof(SKtCircleMarkPosInfo);
    // Each row is one raw record, with a stride of the record size and then of one byte. Callers
    // pick out fields by byte offset, for example bytes 16 to 23 of a row for the float64 at 16.
    return ViewOn(marks, py::dtype::of<uint8_t>(), {n, size}, {size, 1}, records);
}

void CFrame::Release()
{
    // m_laser points into the object that m_result holds, so it is cleared before that reference
    // goes. A second call finds both already null and changes nothing.
    m_laser = nullptr;
    m_result.Reset();
}

void BindFrames(py::module_& module)
{
    // No constructor is bound, so Python code cannot create a Frame itself. __enter__ returns the
    // very object it was called on, and __exit__ returns None, so an exception raised inside a
    // with block goes on after the release. __repr__ uses stored values only and therefore also
    // works on a released frame.
    py::class_<CFrame>(module, "Frame",
                       "One result of the sensor. Its arrays are read-only views on the result's own memory (no "
                       "copy); any array keeps the result alive, also after the frame, its stream and its device "
                       "are gone. frame.copy() detaches the data; frame.release() gives the result back early.")
        .def_property_readonly("type", &CFrame::Type, "Detect type of the result (a DetectType value).")
        .def_property_readonly("timestamp", &CFrame::TimeStamp, "Time stamp of the frame, in microseconds.")
        .def_property_readonly("index", &CFrame::Index, "Running index of the frame.")
        .def_property_readonly("host_time", &CFrame::HostTime,
                               "When the frame was received: nanoseconds of the host's monotonic clock "
                               "(time.monotonic_ns()); 0 for a result of no stream.")
        .def_property_readonly("description", &CFrame::Description, "The result's short name.")
        .def_property_readonly("points", &CFrame::Points,
                               "The kept 3D points as an N x 3 float64 array (x, y, z), or None for results "
                               "without laser points.")
        .def_property_readonly("point_index", &CFrame::PointIndex,
                               "Running number of each kept point (N uint32), or None.")
        .def_property_readonly("image_points", &CFrame::ImagePoints,
                               "Each point in the camera images as an N x 2 x 2 int32 array: [i, 0] is (x, y) in "
                               "the left image, [i, 1] in the right one; None without laser points.")
        .def_property_readonly("left", &CFrame::Left, "The left image as a uint8 array (H x W, or H x W x 3), or None.")
        .def_property_readonly("right", &CFrame::Right, "The right image, as left.")
        .def_property_readonly("origins", &CFrame::Origins,
                               "Where the left and right images lie in the full camera frame: ((x, y), (x, y)), "
                               "or None without images.")
        .def_property_readonly("circles", &CFrame::Circles,
                               "Circle results: one dict per circle object (type, left_roi, right_roi, circles); "
                               "each circle has scalar, center (x, y, z) and points / aux_points (N x 3 float32 "
                               "views). None for other results.")
        .def_property_readonly("marks", &CFrame::Marks,
                               "Infrared mark results: the marks' 176-byte records, sorted, as an N x 176 uint8 "
                               "view (bytes 16, 24, 32 hold the second, first and third sort key as float64). None "
                               "for other results.")
        .def_property_readonly("released", &CFrame::IsReleased, "True once release() was called.")
        .def("release", &CFrame::Release,
             "Gives the result back to the library's pool now. Arrays taken before stay valid.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](CFrame& frame, py::args) { frame.Release(); })
        .def("__repr__", [](const CFrame& frame) {
            return "Frame(index=" + std::to_string(frame.Index()) + ", timestamp=" + std::to_string(frame.TimeStamp()) +
                   ", type=" + std::to_string(frame.Type()) + ")";
        });
}

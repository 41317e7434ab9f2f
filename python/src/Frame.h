// One result as Python sees it: its time values, and its points and images as numpy views
// on the result's own memory.
#ifndef KTPY_FRAME_H
#define KTPY_FRAME_H

#include <pybind11/numpy.h>

#include "Held.h"
#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "KtPoints.h"
#include "KtShapeResult.h"

// Thread safety: Python calls it with the GIL held, which serialises the result's getters.
class CFrame
{
public:
    CFrame(CHeld<IKtDetectResult> result, EKtResultDataType layout);

    unsigned int Type() const { return m_type; }
    unsigned long long TimeStamp() const { return m_timeStamp; }
    unsigned long long Index() const { return m_index; }
    // Host monotonic time (ns) at which the frame was received; 0 for a result of no stream.
    unsigned long long HostTime() const { return m_hostTime; }
    // The result's short name.
    std::string Description();
    // N x 3 float64 view of the kept 3D points; None for results without laser points.
    pybind11::object Points();
    // N uint32 view of the kept points' running numbers; None likewise.
    pybind11::object PointIndex();
    // N x 2 x 2 int32 view: [i, 0] = (x, y) in the left image, [i, 1] in the right one.
    pybind11::object ImagePoints();
    // The left and right camera images (H x W or H x W x 3 uint8 views), None when absent.
    pybind11::object Left();
    pybind11::object Right();
    // Where each image lies in the full camera frame: ((x, y), (x, y)), or None.
    pybind11::object Origins();
    // Circle results: one dict per circle object (type, left_roi, right_roi, circles), each
    // circle a dict of scalar, center and its points (views); None for other results.
    pybind11::object Circles();
    // Infrared mark results: the marks' records as an N x 176 uint8 view; None otherwise.
    pybind11::object Marks();
    // Gives the result back to its pool now; arrays already taken stay valid.
    void Release();
    bool IsReleased() const { return !m_result; }

private:
    IKtDetectResult& _Result();
    // Decodes the laser points once; false for results without them.
    bool _DecodePoints();
    void _TakeImages();

    CHeld<IKtDetectResult> m_result;
    IKtDetectLaserResult* m_laser = nullptr; // not owned: m_result seen as a laser result, or null
    EKtResultDataType m_layout;
    unsigned int m_type;
    unsigned long long m_timeStamp;
    unsigned long long m_index;
    unsigned long long m_hostTime = 0;
    bool m_pointsDecoded = false;
    bool m_imagesTaken = false;
    pybind11::object m_points; // cached views, so that every access returns the same arrays
    pybind11::object m_pointIndex;
    pybind11::object m_imagePoints;
    pybind11::object m_left;
    pybind11::object m_right;
    pybind11::object m_origins;
};

#endif

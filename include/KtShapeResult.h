// Results of the shape and object detections: circles; lines, rectangles and triangles;
// workpiece slots; infrared marks; cow nipples, asparagus and red dates; 3D model objects.
// Each is a pooled IKtDetectResult with its own getters after the common slots.
// Pointers a getter hands out are owned by the result and stay valid until the result's
// next fill, that is until the host gives its last reference back and the pool recycles it.
// When a getter's count is 0 its pointer is not to be used.
// Thread safety (every result here): AddRef and Release from any thread; the getters from
// one thread at a time. A result is filled before it is handed out and only read after.
#ifndef KT_SHAPE_RESULT_H
#define KT_SHAPE_RESULT_H

#include <vector>

#include "KtCommon.h"
#include "KtDetectResult.h"
#include "KtPoints.h"

// Kind of a detected circle object: the sensor's numbers, passed through unchanged.
enum EKtNL3DCircleType : unsigned int
{
};

// One circle as the sensor reported it.
struct SKtNL3DCircleResult
{
    float scalar;           // the sensor's value for the circle
    SKtNL3DPointF point;    // projected into both images
    SKtNL3DPointF auxPoint1;
    SKtNL3DPointF auxPoint2;
    SKtNL3DPointF* points;    // pointCount entries, owned by the result; projected
    SKtNL3DPointF* auxPoints; // pointCount entries, owned by the result; one per point
    unsigned int pointCount;
};

// The same circle projected into the two images.
struct SKtNL2DCircleResult
{
    double scalar; // the 3D record's scalar, widened
    SKtNL2DPoint leftPoint;
    SKtNL2DPoint rightPoint;
    SKtNL2DPoint* leftPoints;  // pointCount entries, owned by the result
    SKtNL2DPoint* rightPoints; // pointCount entries, owned by the result
    unsigned int pointCount;
};

// One detected circle object in 3D.
struct SKtNL3DCircleObjectResult
{
    EKtNL3DCircleType circleType;
    SKtNLROIRect leftROI;  // first rectangle reported with the object
    SKtNLROIRect rightROI; // second rectangle reported with the object
    SKtNL3DCircleResult* circles; // circleCount entries, owned by the result
    int circleCount;
};

// The same object in the two images; type, rectangles and counts as in the 3D record.
struct SKtNL2DCircleObjectResult
{
    EKtNL3DCircleType circleType;
    SKtNLROIRect leftROI;
    SKtNLROIRect rightROI;
    SKtNL2DCircleResult* circles; // circleCount entries, owned by the result
    int circleCount;
};

// Circle detection (type 12): the objects as reported in 3D and projected into both
// images with the device's Q matrix; same objects, circles and points in the same order.
class IKtDetectCircleResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectCircle; }
    // Number of circle objects.
    virtual int GetCircleResultCnt() = 0;
    // First 3D object; count = objects.
    virtual SKtNL3DCircleObjectResult* GetCircle3DResult(int& count) = 0;
    // First 2D object; count = objects.
    virtual SKtNL2DCircleObjectResult* GetCircle2DResult(int& count) = 0;
};

// A line's two end points in both images, and its value.
struct SKtNL2DLineResult
{
    SKtNL2DPoint leftPoints[2];
    SKtNL2DPoint rightPoints[2];
    double edgeValue;
};

// A line's two end points in 3D, and its value.
struct SKtNL3DLineResult
{
    SKtNL3DPoint points[2];
    double edgeValue;
};

// A rectangle's four vertices in both images, and its per-edge values.
struct SKtNL2DRectResult
{
    SKtNL2DPoint leftPoints[4];
    SKtNL2DPoint rightPoints[4];
    double edgeValues[4];
};

// A rectangle's four vertices in 3D, and its per-edge values.
struct SKtNL3DRectResult
{
    SKtNL3DPoint points[4];
    double edgeValues[4];
};

// A triangle's three vertices in both images, and its per-edge values.
struct SKtNL2DTriangleResult
{
    SKtNL2DPoint leftPoints[3];
    SKtNL2DPoint rightPoints[3];
    double edgeValues[3];
};

// A triangle's three vertices in 3D, and its per-edge values.
struct SKtNL3DTriangleResult
{
    SKtNL3DPoint points[3];
    double edgeValues[3];
};

// Line detection (type 4): one 2D and one 3D record per line, same order.
class IKtDetectLineResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectLine; }
    // First 3D record; count = lines.
    virtual SKtNL3DLineResult* Get3DResult(int& count) = 0;
    // First 2D record; count = lines.
    virtual SKtNL2DLineResult* Get2DResult(int& count) = 0;
};

// Rectangle detection (type 5): one 2D and one 3D record per rectangle, same order.
class IKtDetectRectResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectRect; }
    // First 3D record; count = rectangles.
    virtual SKtNL3DRectResult* Get3DResult(int& count) = 0;
    // First 2D record; count = rectangles.
    virtual SKtNL2DRectResult* Get2DResult(int& count) = 0;
};

// Triangle detection (type 6): one 2D and one 3D record per triangle, same order.
class IKtDetectTriangleResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectTriangle; }
    // First 3D record; count = triangles.
    virtual SKtNL3DTriangleResult* Get3DResult(int& count) = 0;
    // First 2D record; count = triangles.
    virtual SKtNL2DTriangleResult* Get2DResult(int& count) = 0;
};

// Workpiece slot detection (type 7): the slot's edge lines and corner points, in 3D and
// in the left image (2D lines fill leftPoints only; 2D corners fill left only).
class IKtDetectWorkPieceSlotResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectWorkPieceSlot; }
    // First 3D line; count = lines.
    virtual SKtNL3DLineResult* Get3DLineResult(int& count) = 0;
    // First 2D line; count = lines.
    virtual SKtNL2DLineResult* Get2DLineResult(int& count) = 0;
    // First 3D corner (index 0, 1, ... in sensor order); count = corners.
    virtual SKtNL3DPosition* Get3DConnerPointResult(int& count) = 0;
    // First 2D corner; count = corners.
    virtual SKtNL2DPosition* Get2DConnerPointResult(int& count) = 0;
};

// One infrared mark as the sensor measured it (176 bytes, handed over unchanged). The
// library reads only the three sort keys.
struct SKtCircleMarkPosInfo
{
    unsigned char leading[16];
    double secondKey; // byte 16
    double firstKey;  // byte 24
    double thirdKey;  // byte 32
    unsigned char trailing[136];
};

// Infrared mark detection (types 18 and 19; reports 18): the marks sorted by firstKey,
// then secondKey, then thirdKey. GetSurface returns false: its images are not handed out.
class IKtDetectInfraredMarkResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectInfraredMark; }
    // First sorted mark; count = marks.
    virtual SKtCircleMarkPosInfo* GetMarkPos(int& count) = 0;
    // Does nothing.
    virtual void SaveFile(const char* path) = 0;
};

// Cow nipple detection (type 8): one 3D and one 2D position per nipple, same order.
class IKtDetectCowNippleResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectCowNipple; }
    // First 3D position; count = nipples.
    virtual SKtNL3DPosition* Get3DResult(int& count) = 0;
    // First 2D position (left and right image); count = nipples.
    virtual SKtNL2DPosition* Get2DResult(int& count) = 0;
};

// Asparagus detection (type 10): one object's position and length.
class IKtDetectAsparagusResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectAsparagus; }
    // The object's position.
    virtual void GetObjectPos(int& x, int& y) = 0;
    // The object's length.
    virtual double GetObjectLength() = 0;
};

// Red dates detection (type 9): an area value, three size values and a bounding box.
class IKtDetectRedResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectRedDates; }
    // The area value.
    virtual double GetRedDatesAcreage() = 0;
    // The three size values, in the sensor's order.
    virtual void GetRedDateSize(double& size1, double& size2, double& size3) = 0;
    // The bounding box.
    virtual void GetRedDateObjBox(SKtNLROIRect& box) = 0;
};

// One edge of a 3D model object: the sensor's two words, carried unchanged.
struct SKtNL3DObjectLine
{
    unsigned int values[2];
};

// One face of a 3D model object: the sensor's values, carried unchanged.
struct SKt3DObjectPanelInfo
{
    std::vector<unsigned int> values;
};

// A matched object in 3D.
struct SKt3DObject3DInfo
{
    SKtNL3DPoint grabPoint; // the first grab point sent; zero when none was
    std::vector<SKtNL3DPoint> points;
    std::vector<SKtNL3DObjectLine> lines;
    std::vector<SKt3DObjectPanelInfo> panels;
};

// A matched object in the two images.
struct SKt3DObject2DInfo
{
    int box[4]; // x1, y1, x2, y2; zero when none was sent
    std::vector<SKtNL2DPoint> leftPoints;
    std::vector<SKtNL2DPoint> rightPoints;
    std::vector<SKtNL3DObjectLine> lines;
    std::vector<SKt3DObjectPanelInfo> panels;
};

// One matched object.
struct SKt3DObjectInfo
{
    unsigned int objectType; // as the sensor sent it
    SKt3DObject3DInfo info3D;
    SKt3DObject2DInfo info2D; // empty for objects the sensor sent no 2D record for
};

// 3D model detection (type 11): the objects matched against the configured model, read by
// index, and the lines found (as in the line result).
class IKtDetect3DObjectResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetect3DObject; }
    // Number of objects.
    virtual int Get3DObjectResultCnt() = 0;
    // Object index's type; 0xFFFFFFFF for an index out of range.
    virtual unsigned int Get3DObjectType(int index) = 0;
    // Object index in 3D; null for an index out of range.
    virtual SKt3DObject3DInfo* Get3DObjectResult(int index) = 0;
    // Object index in the two images; null for an index out of range.
    virtual SKt3DObject2DInfo* Get2DObjectResult(int index) = 0;
    // Object index's grab point (the address of its 3D record); null out of range.
    virtual SKtNL3DPoint* Get3DObjectGrabPoint(int index) = 0;
    // First 3D line, count = lines; null when there are none.
    virtual SKtNL3DLineResult* Get3DLineResult(int& count) = 0;
    // First 2D line, count = lines; null when there are none.
    virtual SKtNL2DLineResult* Get2DLineResult(int& count) = 0;
};

#endif

/*
 * Turns a detection result into a tree of named values, using a table that maps each result type
 * to a describing function. DescribeResult adds the values common to all kinds, then FindKind
 * picks the row whose function casts the result to its own interface and adds the contents to the
 * same node. The functions share no state and copy the numbers they read, so the finished tree
 * holds no pointers into the result. Where 3D and image records come as separate arrays, they are
 * paired by index up to the shorter count.
 */
#include "tools/host/ResultDescription.h"

#include <algorithm>

#include "KtLaserResult.h"
#include "KtShapeResult.h"

namespace
{
// Gives a flat list, which the readable form prints on one line as [x, y, z].
CResultNode Point3D(double x, double y, double z)
{
    return CResultNode::Numbers({x, y, z});
}

// Accepts any record with x, y and z members. Passing them as three arguments selects the overload
// above, so this does not call itself, and converts float members to double on the way.
template <typename T>
CResultNode Point3D(const T& point)
{
    return Point3D(point.x, point.y, point.z);
}

CResultNode Point2D(const SKtNL2DPoint& point)
{
    // The casts matter because a braced list rejects narrowing: an integer member would not
    // compile here without one.
    return CResultNode::Numbers({static_cast<double>(point.x), static_cast<double>(point.y)});
}

// Lists field1 to field4 in that order and without names, so a reader of the output tells them
// apart by position alone.
CResultNode Rect(const SKtNLROIRect& rect)
{
    return CResultNode::Numbers({static_cast<double>(rect.field1), static_cast<double>(rect.field2),
                                 static_cast<double>(rect.field3), static_cast<double>(rect.field4)});
}

// The one describing function that uses layout: the point count is asked for in that layout. The
// count comes back through the second argument, and the call's return value is dropped.
void DescribeLaser(IKtDetectResult* result, EKtResultDataType layout, CResultNode& node)
{
    int count = 0;
    static_cast<IKtDetectLaserResult*>(result)->Get3DResult(layout, count);
    node.Add("points", CResultNode::Number(count));
}

// The layout stays unnamed because this kind has no use for it; the parameter is there so that the
// function fits the describe pointer in SKindRow.
void DescribeLaserObject(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    int count = 0;
    static_cast<IKtDetectLaserObjectResult*>(result)->Get3DLaserLineResult(count);
    node.Add("lines", CResultNode::Number(count));
}

// Pairs entry i of both arrays, so each must hold at least count entries; callers pass the smaller
// of the two counts. The index is taken from the 3D record. A count of 0 gives an empty list
// without reading either array.
CResultNode Positions(const SKtNL3DPosition* points3D, const SKtNL2DPosition* points2D, int count)
{
    CResultNode list = CResultNode::List();
    for (int i = 0; i < count; ++i)
    {
        list.Append(CResultNode::Object()
                        .Add("index", CResultNode::Number(points3D[i].index))
                        .Add("point", Point3D(points3D[i].point))
                        .Add("left", Point2D(points2D[i].left))
                        .Add("right", Point2D(points2D[i].right)));
    }
    return list;
}

void DescribePeakValley(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectLaserPeakValleyResult* peaks = static_cast<IKtDetectLaserPeakValleyResult*>(result);
    int count3D = 0, count2D = 0;
    const SKtNL3DPosition* peaks3D = peaks->Get3DPeakResult(count3D);
    const SKtNL2DPosition* peaks2D = peaks->Get2DPeakResult(count2D);
    // The smaller count must be taken here, before the valley calls below overwrite both
    // variables. With 3 peaks in 3D and 2 in the images, two pairs are listed and the third peak
    // is left out.
    node.Add("peaks", Positions(peaks3D, peaks2D, std::min(count3D, count2D)));
    const SKtNL3DPosition* valleys3D = peaks->Get3DValleyResult(count3D);
    const SKtNL2DPosition* valleys2D = peaks->Get2DValleyResult(count2D);
    node.Add("valleys", Positions(valleys3D, valleys2D, std::min(count3D, count2D)));
}

// The per-edge values of a shape (the line's record has one, named edgeValue).
const double* EdgeValues(const SKtNL3DLineResult& record)
{
    // The single value is handed out as an array of one, so only element 0 may be read. The line's
    // row in kKinds therefore sets E to 1.
    return &record.edgeValue;
}
// Serves the records that hold an edgeValues array. For the line's record the plain function above
// is chosen, since overload resolution prefers a non-template when both match equally well.
template <typename TRecord>
const double* EdgeValues(const TRecord& record)
{
    return record.edgeValues;
}

// Lines, rectangles and triangles: each shape's vertices in 3D and both images, its edges.
template <typename TInterface, unsigned int V, unsigned int E>
void DescribeShapes(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    // V and E come from the row in kKinds, such as 4 and 4 for a rectangle. They alone bound the
    // inner loops, so they must fit the vertex and edge arrays of this interface's records.
    TInterface* shapes = static_cast<TInterface*>(result);
    int count3D = 0, count2D = 0;
    const auto* records3D = shapes->Get3DResult(count3D);
    const auto* records2D = shapes->Get2DResult(count2D);
    CResultNode list = CResultNode::List();
    for (int i = 0; i < std::min(count3D, count2D); ++i)
    {
        // These lists start empty for each shape. Position k means the same vertex in all three,
        // which is how a reader matches a 3D corner to its two image points.
        CResultNode points = CResultNode::List(), left = CResultNode::List(), right = CResultNode::List();
        for (unsigned int k = 0; k < V; ++k)
        {
            points.Append(Point3D(records3D[i].points[k]));
            left.Append(Point2D(records2D[i].leftPoints[k]));
            right.Append(Point2D(records2D[i].rightPoints[k]));
        }
        const double* edges = EdgeValues(records3D[i]);
        CResultNode edgeValues = CResultNode::List();
        for (unsigned int e = 0; e < E; ++e)
            edgeValues.Append(CResultNode::Number(edges[e]));
        list.Append(CResultNode::Object().Add("points", points).Add("left", left).Add("right", right).Add(
            "edges", edgeValues));
    }
    node.Add("shapes", list);
}

// Reads two pairs of arrays, first the lines and then the corner points. Image points come from
// the left image only, unlike the shapes above, which give both images.
void DescribeSlot(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectWorkPieceSlotResult* slot = static_cast<IKtDetectWorkPieceSlotResult*>(result);
    int count3D = 0, count2D = 0;
    const SKtNL3DLineResult* lines3D = slot->Get3DLineResult(count3D);
    const SKtNL2DLineResult* lines2D = slot->Get2DLineResult(count2D);
    CResultNode lines = CResultNode::List();
    for (int i = 0; i < std::min(count3D, count2D); ++i)
    {
        lines.Append(CResultNode::Object()
                         .Add("from", Point3D(lines3D[i].points[0]))
                         .Add("to", Point3D(lines3D[i].points[1]))
                         .Add("imageFrom", Point2D(lines2D[i].leftPoints[0]))
                         .Add("imageTo", Point2D(lines2D[i].leftPoints[1]))
                         .Add("value", CResultNode::Number(lines3D[i].edgeValue)));
    }
    node.Add("lines", lines);
    // The two counts are reused from here on, so the loop over the lines has to be finished first.
    const SKtNL3DPosition* corners3D = slot->Get3DConnerPointResult(count3D);
    const SKtNL2DPosition* corners2D = slot->Get2DConnerPointResult(count2D);
    CResultNode corners = CResultNode::List();
    for (int j = 0; j < std::min(count3D, count2D); ++j)
        corners.Append(CResultNode::Object()
                           .Add("point", Point3D(corners3D[j].point))
                           .Add("image", Point2D(corners2D[j].left)));
    node.Add("corners", corners);
}

void DescribeCowNipple(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectCowNippleResult* nipples = static_cast<IKtDetectCowNippleResult*>(result);
    int count3D = 0, count2D = 0;
    const SKtNL3DPosition* positions3D = nipples->Get3DResult(count3D);
    const SKtNL2DPosition* positions2D = nipples->Get2DResult(count2D);
    node.Add("nipples", Positions(positions3D, positions2D, std::min(count3D, count2D)));
}

void DescribeRedDates(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectRedResult* dates = static_cast<IKtDetectRedResult*>(result);
    double a = 0, b = 0, c = 0;
    dates->GetRedDateSize(a, b, c);
    // Starts at zero so that the box has defined values whatever the call below writes.
    SKtNLROIRect box = {0, 0, 0, 0};
    dates->GetRedDateObjBox(box);
    node.Add("acreage", CResultNode::Number(dates->GetRedDatesAcreage()))
        .Add("size", CResultNode::Numbers({a, b, c}))
        .Add("box", Rect(box));
}

// The position arrives through two integer arguments and is cast to double for the braced list,
// while the length is a plain number of its own.
void DescribeAsparagus(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectAsparagusResult* asparagus = static_cast<IKtDetectAsparagusResult*>(result);
    int x = 0, y = 0;
    asparagus->GetObjectPos(x, y);
    node.Add("position", CResultNode::Numbers({static_cast<double>(x), static_cast<double>(y)}))
        .Add("length", CResultNode::Number(asparagus->GetObjectLength()));
}

// Objects are fetched one at a time by index, with the same index for the 3D and the 2D record,
// rather than as arrays with a count. The lines that follow are read once for the result as a
// whole, not per object.
void DescribeObjects(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetect3DObjectResult* objects = static_cast<IKtDetect3DObjectResult*>(result);
    CResultNode list = CResultNode::List();
    for (int i = 0; i < objects->Get3DObjectResultCnt(); ++i)
    {
        const SKt3DObject3DInfo* info3D = objects->Get3DObjectResult(i);
        const SKt3DObject2DInfo* info2D = objects->Get2DObjectResult(i);
        // Points, edges and faces are given as sizes only: an object with 8 points, 12 lines and 6
        // panels adds the numbers 8, 12 and 6, not their coordinates.
        list.Append(CResultNode::Object()
                        .Add("objectType", CResultNode::Number(objects->Get3DObjectType(i)))
                        .Add("grab", Point3D(info3D->grabPoint))
                        .Add("points", CResultNode::Number(static_cast<double>(info3D->points.size())))
                        .Add("edges", CResultNode::Number(static_cast<double>(info3D->lines.size())))
                        .Add("faces", CResultNode::Number(static_cast<double>(info3D->panels.size())))
                        .Add("box", CResultNode::Numbers({static_cast<double>(info2D->box[0]),
                                                          static_cast<double>(info2D->box[1]),
                                                          static_cast<double>(info2D->box[2]),
                                                          static_cast<double>(info2D->box[3])})));
    }
    node.Add("objects", list);
    int count = 0;
    // These lines have no image counterpart here, so count alone bounds the loop and no smaller
    // count is needed.
    const SKtNL3DLineResult* lines = objects->Get3DLineResult(count);
    CResultNode lineList = CResultNode::List();
    for (int i = 0; i < count; ++i)
        lineList.Append(CResultNode::Object()
                            .Add("from", Point3D(lines[i].points[0]))
                            .Add("to", Point3D(lines[i].points[1]))
                            .Add("value", CResultNode::Number(lines[i].edgeValue)));
    node.Add("lines", lineList);
}

// Builds two levels: the outer list pairs 3D and 2D objects by index, and each object carries its
// own list of circles.
void DescribeCircles(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    IKtDetectCircleResult* circles = static_cast<IKtDetectCircleResult*>(result);
    int count3D = 0, count2D = 0;
    const SKtNL3DCircleObjectResult* objects3D = circles->GetCircle3DResult(count3D);
    const SKtNL2DCircleObjectResult* objects2D = circles->GetCircle2DResult(count2D);
    CResultNode list = CResultNode::List();
    for (int i = 0; i < std::min(count3D, count2D); ++i)
    {
        CResultNode circleList = CResultNode::List();
        for (int j = 0; j < objects3D[i].circleCount; ++j)
        {
            // One circle is merged from both records: the centre and the point count come from the
            // 3D side, the scalar and the two image points from the 2D side.
            const SKtNL3DCircleResult& circle3D = objects3D[i].circles[j];
            const SKtNL2DCircleResult& circle2D = objects2D[i].circles[j];
            circleList.Append(CResultNode::Object()
                                  .Add("scalar", CResultNode::Number(circle2D.scalar))
                                  .Add("centre", Point3D(circle3D.point))
                                  .Add("left", Point2D(circle2D.leftPoint))
                                  .Add("right", Point2D(circle2D.rightPoint))
                                  .Add("points", CResultNode::Number(circle3D.pointCount)));
        }
        list.Append(CResultNode::Object()
                        .Add("circleType", CResultNode::Number(static_cast<double>(objects3D[i].circleType)))
                        .Add("leftROI", Rect(objects3D[i].leftROI))
                        .Add("rightROI", Rect(objects3D[i].rightROI))
                        .Add("circles", circleList));
    }
    node.Add("objects", list);
}

// Each mark becomes a bare list of its first, second and third key. The keys go into the braces
// without a cast, so their type must convert to double without narrowing.
void DescribeMarks(IKtDetectResult* result, EKtResultDataType, CResultNode& node)
{
    int count = 0;
    const SKtCircleMarkPosInfo* marks = static_cast<IKtDetectInfraredMarkResult*>(result)->GetMarkPos(count);
    CResultNode list = CResultNode::List();
    for (int i = 0; i < count; ++i)
        list.Append(CResultNode::Numbers({marks[i].firstKey, marks[i].secondKey, marks[i].thirdKey}));
    node.Add("marks", list);
}

// Ties a type value to its printed name and to the function that reads its contents. That function
// must cast to the interface belonging to the type, because static_cast checks nothing at run
// time.
struct SKindRow
{
    unsigned int type; // as GetType() reports it
    const char* name;
    void (*describe)(IKtDetectResult* result, EKtResultDataType layout, CResultNode& node);
};

// Both the name and the contents of a result are found through this table, so a new kind needs a
// row here. The shape rows differ only in their template arguments: a line has 2 vertices and 1
// edge value, a triangle 3 and 3.
const SKindRow kKinds[] = {
    {eDetectLaser, "laser", DescribeLaser},
    {eDetectLaserObject, "laser object", DescribeLaserObject},
    {eDetectLaserPeakValley, "peak/valley", DescribePeakValley},
    {eDetectLine, "line", DescribeShapes<IKtDetectLineResult, 2, 1>},
    {eDetectRect, "rectangle", DescribeShapes<IKtDetectRectResult, 4, 4>},
    {eDetectTriangle, "triangle", DescribeShapes<IKtDetectTriangleResult, 3, 3>},
    {eDetectWorkPieceSlot, "workpiece slot", DescribeSlot},
    {eDetectCowNipple, "cow nipple", DescribeCowNipple},
    {eDetectRedDates, "red dates", DescribeRedDates},
    {eDetectAsparagus, "asparagus", DescribeAsparagus},
    {eDetect3DObject, "3D object", DescribeObjects},
    {eDetectCircle, "circle", DescribeCircles},
    {eDetectInfraredMark, "infrared mark", DescribeMarks},
};

// Searches from the top and returns the first match, so a second row with the same type would not
// be reached. Null means that no row has the type.
const SKindRow* FindKind(unsigned int type)
{
    for (const SKindRow& row : kKinds)
    {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}
} // namespace

// The name is a string literal, so the pointer stays valid for the whole run and is not to be
// freed.
const char* ResultKindName(unsigned int type)
{
    const SKindRow* row = FindKind(type);
    return row ? row->name : "unknown";
}

// The result must not be null, as its type is read at once. No reference is taken or released
// here; the caller keeps its own.
CResultNode DescribeResult(IKtDetectResult* result, EKtResultDataType layout)
{
    const unsigned int type = result->GetType();
    CResultNode node = CResultNode::Object();
    node.Add("kind", CResultNode::Text(ResultKindName(type)))
        .Add("type", CResultNode::Number(type))
        .Add("timeStamp", CResultNode::Number(static_cast<double>(result->GetTimeStamp())))
        .Add("frameIndex", CResultNode::Number(static_cast<double>(result->GetFrameIndex())));
    const SKindRow* row = FindKind(type);
    // A type without a row still gives a usable tree: kind "unknown" with the type, time stamp and
    // frame index, and nothing more.
    if (row)
        row->describe(result, layout, node);
    return node;
}

#include "tools/sim/lib/SimResultPayloads.h"

#include <algorithm>
#include <cmath>

#include "KtDetectResult.h"
#include "framework/KtByteWriter.h"
#include "tools/sim/lib/SimScene.h"

namespace
{
const unsigned int kRimPoints = 16;
const unsigned int kMarkRecordBytes = 176;
const int kMarkCountFactor = 5;

// Pixel position of a 3D point in the left or right image, as the host's projection has it.
void Project(const SSimResultContext& context, double x, double y, double z, bool right, double& u, double& v)
{
    const double* q = context.qMatrix;
    const double disparity = (q[11] - q[15] * z) / (q[14] * z);
    const double w = q[14] * disparity + q[15];
    u = x * w - q[3];
    v = y * w - q[7];
    if (right)
        u += static_cast<double>(context.fixDisparity) - disparity;
}

// Belt position under the laser line in this frame, and the offset from the laser plane of a
// point at belt position s.
double BeltPosition(uint64_t frameNumber)
{
    return std::fmod(static_cast<double>(frameNumber) * CSimScene::kBeltStep, CSimScene::kPeriod);
}

double PlaneY(double objectS, double beltS)
{
    return CSimScene::kLaserPlaneY + (objectS - beltS);
}

void PutPointF(CKtByteWriter& writer, double x, double y, double z)
{
    writer.Write(static_cast<float>(x)).Write(static_cast<float>(y)).Write(static_cast<float>(z));
}

// The image box of a set of points: first, second, third and fourth ROI fields are left,
// right, top and bottom, as the scene's regions.
SKtNLROIRect ImageBox(const SSimResultContext& context, const std::vector<SKtNL3DPoint>& points, bool right)
{
    double left = 1e9, rightEdge = -1e9, top = 1e9, bottom = -1e9;
    for (const SKtNL3DPoint& point : points)
    {
        double u = 0, v = 0;
        Project(context, point.x, point.y, point.z, right, u, v);
        left = std::min(left, u);
        rightEdge = std::max(rightEdge, u);
        top = std::min(top, v);
        bottom = std::max(bottom, v);
    }
    return SKtNLROIRect{static_cast<int>(left), static_cast<int>(rightEdge), static_cast<int>(top),
                        static_cast<int>(bottom)};
}

void AppendImages(const SSimResultContext& context, std::vector<unsigned char>& out)
{
    if (context.laser && (!context.laser->leftImage.empty() || !context.laser->rightImage.empty()))
        context.laser->AppendImages(out);
}

// Circles: one object of one circle per upright cylinder whose top crosses the laser line.
// The circle's point is the top's centre, its points the rim; scalar is the radius, the
// first auxiliary triple the top's normal, the second (radius, height, 0).
void AppendCircles(const SSimResultContext& context, std::vector<unsigned char>& out)
{
    const double s = BeltPosition(context.frameNumber);
    std::vector<const SSimSceneObject*> seen;
    for (const SSimSceneObject& object : CSimScene::Objects())
    {
        if (object.kind == SSimSceneObject::eUprightCylinder && std::fabs(object.s - s) <= object.halfSize)
            seen.push_back(&object);
    }
    CKtByteWriter writer(out);
    writer.Write(static_cast<int32_t>(seen.size()));
    for (const SSimSceneObject* object : seen)
    {
        const double z = CSimScene::kBeltDistance - object->height;
        const double y = PlaneY(object->s, s);
        std::vector<SKtNL3DPoint> rim(kRimPoints);
        for (unsigned int k = 0; k < kRimPoints; ++k)
        {
            const double angle = 2.0 * M_PI * k / kRimPoints;
            rim[k] = SKtNL3DPoint{object->x + object->halfSize * std::cos(angle),
                                  y + object->halfSize * std::sin(angle), z};
        }
        writer.Write(1u).Write(ImageBox(context, rim, false)).Write(ImageBox(context, rim, true)).Write(1);
        writer.Write(static_cast<float>(object->halfSize));
        PutPointF(writer, object->x, y, z);
        PutPointF(writer, 0, 0, -1);
        PutPointF(writer, object->halfSize, object->height, 0);
        writer.Write(kRimPoints);
        for (const SKtNL3DPoint& point : rim)
        {
            PutPointF(writer, point.x, point.y, point.z);
            PutPointF(writer, 0, 0, -1);
        }
    }
    AppendImages(context, out);
}

// Marks: the scene's fixed marks, listed in an order that turns with the frame number (the
// host sorts them). Each 176-byte record: id, 0, radius in pixels, left image u (byte 16),
// left image v (byte 24), z (byte 32), x, y, right image u, v, then zeros.
void AppendMarks(const SSimResultContext& context, std::vector<unsigned char>& out)
{
    const std::vector<SKtNL3DPoint>& marks = CSimScene::Marks();
    CKtByteWriter writer(out);
    writer.Write(static_cast<int32_t>(marks.size() * kMarkCountFactor));
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const size_t id = (i + context.frameNumber) % marks.size();
        const SKtNL3DPoint& mark = marks[id];
        double leftU = 0, leftV = 0, rightU = 0, rightV = 0;
        Project(context, mark.x, mark.y, mark.z, false, leftU, leftV);
        Project(context, mark.x, mark.y, mark.z, true, rightU, rightV);
        const size_t start = out.size();
        writer.Write(static_cast<uint32_t>(id)).Write(0u).Write(CSimScene::kMarkRadiusPixels);
        writer.Write(leftU).Write(leftV).Write(mark.z).Write(mark.x).Write(mark.y).Write(rightU).Write(rightV);
        writer.WriteZeros(kMarkRecordBytes - (out.size() - start));
    }
    AppendImages(context, out);
}

// A box's eight corners (top four first), twelve edges and six faces.
const unsigned int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
const unsigned int kBoxFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                      {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

void PutEdgesAndFaces(CKtByteWriter& writer)
{
    writer.Write(12u);
    for (const auto& edge : kBoxEdges)
        writer.Write(edge[0]).Write(edge[1]);
    writer.Write(6u);
    for (const auto& face : kBoxFaces)
    {
        writer.Write(4u);
        for (unsigned int corner : face)
            writer.Write(corner);
    }
}

// One vertex block of a line record: unread, left x, y, unread, right x, y, unread, 3D x, y,
// z, three unread.
void PutVertex(CKtByteWriter& writer, const SSimResultContext& context, const SKtNL3DPoint& point)
{
    double leftU = 0, leftV = 0, rightU = 0, rightV = 0;
    Project(context, point.x, point.y, point.z, false, leftU, leftV);
    Project(context, point.x, point.y, point.z, true, rightU, rightV);
    writer.Write(0.0).Write(leftU).Write(leftV).Write(0.0).Write(rightU).Write(rightV).Write(0.0);
    writer.Write(point.x).Write(point.y).Write(point.z).Write(0.0).Write(0.0).Write(0.0);
}

// 3D objects: one per box under the laser line, its corners, edges and faces in 3D and in
// both images, its type the box's number in the scene; the line list holds the laser line
// across each box's top; the left camera image follows.
void AppendObjects(const SSimResultContext& context, std::vector<unsigned char>& out)
{
    const double s = BeltPosition(context.frameNumber);
    const std::vector<SSimSceneObject>& objects = CSimScene::Objects();
    std::vector<unsigned int> seen;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i].kind == SSimSceneObject::eBox && std::fabs(objects[i].s - s) <= objects[i].halfLength)
            seen.push_back(static_cast<unsigned int>(i));
    }
    const size_t start = out.size() - (context.timeHeader ? 12 : 0);
    CKtByteWriter writer(out);
    if (!context.timeHeader)
        writer.WriteZeros(12);
    const size_t lineOffsetAt = out.size();
    writer.Write(0u).Write(static_cast<uint32_t>(seen.size()));
    std::vector<std::vector<SKtNL3DPoint>> corners;
    for (unsigned int index : seen)
    {
        const SSimSceneObject& box = objects[index];
        const double y = PlaneY(box.s, s);
        const double top = CSimScene::kBeltDistance - box.height;
        std::vector<SKtNL3DPoint> points;
        for (double z : {top, CSimScene::kBeltDistance})
        {
            points.push_back({box.x - box.halfSize, y - box.halfLength, z});
            points.push_back({box.x + box.halfSize, y - box.halfLength, z});
            points.push_back({box.x + box.halfSize, y + box.halfLength, z});
            points.push_back({box.x - box.halfSize, y + box.halfLength, z});
        }
        writer.Write(index).Write(0u).Write(1u).Write(box.x).Write(y).Write(top);
        writer.Write(static_cast<uint32_t>(points.size()));
        for (const SKtNL3DPoint& point : points)
            writer.Write(point.x).Write(point.y).Write(point.z);
        PutEdgesAndFaces(writer);
        corners.push_back(points);
    }
    writer.Write(static_cast<uint32_t>(seen.size()));
    for (size_t j = 0; j < seen.size(); ++j)
    {
        const std::vector<SKtNL3DPoint> topFace(corners[j].begin(), corners[j].begin() + 4);
        const SKtNLROIRect box = ImageBox(context, topFace, false);
        writer.Write(0u).Write(seen[j]).Write(1u);
        writer.Write(static_cast<double>(box.field1)).Write(static_cast<double>(box.field3));
        writer.Write(static_cast<double>(box.field2)).Write(static_cast<double>(box.field4));
        writer.Write(static_cast<uint32_t>(corners[j].size()));
        for (const SKtNL3DPoint& point : corners[j])
        {
            double leftU = 0, leftV = 0, rightU = 0, rightV = 0;
            Project(context, point.x, point.y, point.z, false, leftU, leftV);
            Project(context, point.x, point.y, point.z, true, rightU, rightV);
            writer.Write(leftU).Write(leftV).Write(rightU).Write(rightV);
        }
        PutEdgesAndFaces(writer);
    }
    const uint32_t lineOffset = static_cast<uint32_t>(out.size() - start);
    std::copy(reinterpret_cast<const unsigned char*>(&lineOffset),
              reinterpret_cast<const unsigned char*>(&lineOffset) + sizeof(lineOffset), out.begin() + lineOffsetAt);
    // Without lines the list is left out: the host then reads the image from here.
    if (!seen.empty())
    {
        writer.Write(static_cast<int32_t>(seen.size()));
        for (unsigned int index : seen)
        {
            const SSimSceneObject& box = objects[index];
            const double top = CSimScene::kBeltDistance - box.height;
            PutVertex(writer, context, {box.x - box.halfSize, CSimScene::kLaserPlaneY, top});
            PutVertex(writer, context, {box.x + box.halfSize, CSimScene::kLaserPlaneY, top});
            writer.Write(2.0 * box.halfSize);
        }
    }
    if (context.laser && !context.laser->leftImage.empty())
        writer.WriteBytes(context.laser->leftImage.data(), context.laser->leftImage.size());
}

struct SSimPayloadRow
{
    unsigned int detectType;
    void (*append)(const SSimResultContext& context, std::vector<unsigned char>& out);
};

const SSimPayloadRow kRows[] = {
    {eDetect3DObject, AppendObjects},
    {eDetectCircle, AppendCircles},
    {eDetectInfraredMark, AppendMarks},
    {eDetectInfraredMark19, AppendMarks},
};

const SSimPayloadRow* Find(unsigned int detectType)
{
    for (const SSimPayloadRow& row : kRows)
    {
        if (row.detectType == detectType)
            return &row;
    }
    return nullptr;
}
} // namespace

bool SimResultPayloads::Serves(unsigned int detectType)
{
    return Find(detectType) != nullptr;
}

bool SimResultPayloads::Append(unsigned int detectType, const SSimResultContext& context, std::vector<unsigned char>& out)
{
    const SSimPayloadRow* row = Find(detectType);
    if (!row)
        return false;
    row->append(context, out);
    return true;
}

// The sensor's wire records of lines, rectangles and triangles, and their reduction to the
// 2D and 3D records that the host reads.
#ifndef KT_ALGO_SHAPE_RECORDS_H
#define KT_ALGO_SHAPE_RECORDS_H

#include "KtShapeResult.h"
#include "results/KtMatrixUtils.h"

// Doubles of one vertex block: unread, left x, y, unread, right x, y, unread, 3D x, y, z,
// then three unread.
enum EKtAlgoVertex
{
    eVertexLeftX = 1,
    eVertexLeftY = 2,
    eVertexRightX = 4,
    eVertexRightY = 5,
    eVertex3DX = 7,
    eVertex3DY = 8,
    eVertex3DZ = 9,
    eVertexDoubles = 13
};

// One shape of V vertices and E edges as the sensor sends it.
template <unsigned int V, unsigned int E>
struct SKtAlgoShapeResult
{
    enum
    {
        kVertices = V,
        kEdges = E
    };
    double vertices[V][eVertexDoubles];
    double edgeValues[E];
};

typedef SKtAlgoShapeResult<2, 1> SKtAlgoLineResult;     // 216 bytes
typedef SKtAlgoShapeResult<4, 4> SKtAlgoRectResult;     // 448 bytes
typedef SKtAlgoShapeResult<3, 3> SKtAlgoTriangleResult; // 336 bytes

namespace KtAlgoShapeRecords
{
// The per-edge values of a host record (the line's record has one, named edgeValue).
inline double* EdgeValues(SKtNL2DLineResult& record) { return &record.edgeValue; }
inline double* EdgeValues(SKtNL3DLineResult& record) { return &record.edgeValue; }
template <typename TRecord>
inline double* EdgeValues(TRecord& record)
{
    return record.edgeValues;
}

// Image coordinates truncated toward zero; 3D vertices and edge values copied.
template <unsigned int V, unsigned int E, typename T2D, typename T3D>
void Convert(const SKtAlgoShapeResult<V, E>& wire, T2D& out2D, T3D& out3D)
{
    for (unsigned int k = 0; k < V; ++k)
    {
        const double* vertex = wire.vertices[k];
        out2D.leftPoints[k].x = KtMatrixUtils::TruncToInt(vertex[eVertexLeftX]);
        out2D.leftPoints[k].y = KtMatrixUtils::TruncToInt(vertex[eVertexLeftY]);
        out2D.rightPoints[k].x = KtMatrixUtils::TruncToInt(vertex[eVertexRightX]);
        out2D.rightPoints[k].y = KtMatrixUtils::TruncToInt(vertex[eVertexRightY]);
        out3D.points[k].x = vertex[eVertex3DX];
        out3D.points[k].y = vertex[eVertex3DY];
        out3D.points[k].z = vertex[eVertex3DZ];
    }
    double* edges2D = EdgeValues(out2D);
    double* edges3D = EdgeValues(out3D);
    for (unsigned int e = 0; e < E; ++e)
        edges2D[e] = edges3D[e] = wire.edgeValues[e];
}
}

#endif

// Stacks laser profiles into a height map: one row per frame, one column per position
// across the line, grey level by height (nearer to the sensor is brighter).
#ifndef HOST_RANGE_IMAGE_H
#define HOST_RANGE_IMAGE_H

#include <cstddef>
#include <string>
#include <vector>

#include "KtMemory.h"
#include "KtPoints.h"

// Thread safety: one thread at a time.
class CRangeImage
{
public:
    // Frames beyond this many are not added, so that a long stream stays bounded.
    static constexpr size_t kMaxRows = 16384;
    // Grey level of the farthest point; pixels without a point stay 0.
    static constexpr int kFarthestGrey = 40;

    // Adds one profile as the next row.
    void AddProfile(const SKtNL3DPosition* points, int count);

    size_t GetRows() const { return m_rowStart.size(); }
    // Columns of the image: the largest point count of a row (at least 1).
    size_t GetColumns() const { return m_columns; }

    // Renders the rows into a new grey surface from pool; one reference for the caller,
    // null when there are no rows or no surface.
    IKtSurface* Render(IKtSurfacePool* pool) const;
    // Renders and writes the image to path as PNG or JPEG by its name; false with error set on failure.
    bool Save(const std::string& path, IKtSurfacePool* pool, std::string& error) const;

private:
    struct SSample
    {
        float x;
        float z;
    };
    std::vector<SSample> m_samples;  // every row's points, row after row
    std::vector<size_t> m_rowStart;  // index of each row's first sample
    size_t m_columns = 1;
    float m_xMin = 0.0f;
    float m_xMax = 0.0f;
    float m_zMin = 0.0f;
    float m_zMax = 0.0f;
};

#endif

/*
 * Collects profiles as rows of x and z samples and renders them as a grey image in which a smaller
 * z is brighter. AddProfile appends to one flat sample array, notes where each row starts and
 * widens the shared bounds; Render scales all rows by those final bounds, so it gives the full
 * picture only after the last profile.
 */
#include "tools/host/RangeImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/host/ImageFile.h"

void CRangeImage::AddProfile(const SKtNL3DPosition* points, int count)
{
    if (m_rowStart.size() >= kMaxRows)
        return;
    // Recorded before the checks below, so an empty profile still takes a row and the rows keep
    // their spacing.
    m_rowStart.push_back(m_samples.size());
    if (!points || count <= 0)
        return;
    m_columns = std::max(m_columns, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float>(points[i].point.x);
        const float z = static_cast<float>(points[i].point.z);
        // One NaN or infinity would spoil the bounds for the whole image.
        if (!std::isfinite(x) || !std::isfinite(z))
            continue;
        if (m_samples.empty())
        {
            m_xMin = m_xMax = x;
            m_zMin = m_zMax = z;
        }
        m_xMin = std::min(m_xMin, x);
        m_xMax = std::max(m_xMax, x);
        m_zMin = std::min(m_zMin, z);
        m_zMax = std::max(m_zMax, z);
        m_samples.push_back(SSample{x, z});
    }
}

IKtSurface* CRangeImage::Render(IKtSurfacePool* pool) const
{
    const size_t rows = m_rowStart.size();
    IKtSurface* surface = nullptr;
    if (!pool || rows == 0 ||
        !pool->GetSurface(static_cast<unsigned int>(m_columns), static_cast<unsigned int>(rows), eSurfaceGray8,
                          &surface))
        return nullptr;
    unsigned char* pixels = surface->GetData();
    const unsigned int stride = surface->GetStride();
    const double xSpan = m_xMax - m_xMin;
    const double zSpan = m_zMax - m_zMin;
    for (size_t row = 0; row < rows; ++row)
    {
        unsigned char* line = pixels + row * stride;
        // Zero marks columns without a sample.
        std::memset(line, 0, m_columns);
        const size_t end = row + 1 < rows ? m_rowStart[row + 1] : m_samples.size();
        for (size_t i = m_rowStart[row]; i < end; ++i)
        {
            const SSample& sample = m_samples[i];
            // With x from 0 to 10 and 101 columns, x = 2.5 lands in column 25.
            const size_t column =
                xSpan > 0.0 ? static_cast<size_t>(std::lround((sample.x - m_xMin) / xSpan * (m_columns - 1))) : 0;
            // The smallest z gives 1 and grey 255, the largest gives 0 and kFarthestGrey; a flat
            // scan gets the middle.
            const double nearness = zSpan > 0.0 ? (m_zMax - sample.z) / zSpan : 0.5;
            const int grey = kFarthestGrey + static_cast<int>(std::lround(nearness * (255 - kFarthestGrey)));
            // Where two points share a column the higher one shows.
            line[column] = static_cast<unsigned char>(std::max<int>(line[column], grey));
        }
    }
    return surface;
}

bool CRangeImage::Save(const std::string& path, IKtSurfacePool* pool, std::string& error) const
{
    IKtSurface* surface = Render(pool);
    if (!surface)
    {
        error = m_rowStart.empty() ? "no frames for the range image" : "no surface for the range image";
        return false;
    }
    const bool saved = WriteImageFile(path, surface, error);
    // Render hands over a reference, which is released whether or not the write succeeded.
    KtSafeRelease(&surface);
    return saved;
}

/*
 * Simulates a laser line sensor looking down on a conveyor belt with a fixed set of objects that
 * repeats every belt period. MakeFrame turns a frame number into a belt position, samples the
 * height under the laser line into 3D points, then projects those same points into a left and a
 * right grey image and encodes both. One reprojection matrix, set up in the constructor, ties
 * points and pixels together. Brightness and the two image regions are the state that
 * ApplySettings changes between frames; otherwise a frame depends only on its number and the
 * configuration.
 */
#include "tools/sim/lib/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Tallest object, so that the image band covers every height the scene shows.
constexpr double kTallest = 120.0;
// Rows of margin above and below the laser line in the image band.
constexpr int kBandMargin = 12;
// Laser line brightness above the background, and its vertical spread in pixels.
constexpr double kLinePeak = 230.0;
// Four rows from its centre the line adds 230 * exp(-16 / 2.42), about 0.3 of a grey level, so
// drawing further out would change almost nothing.
constexpr double kLineSigma = 1.1;
constexpr int kLineHalfRows = 4;

// A box's index here is the type AppendObjects reports, so reordering the list changes the
// results. Heights must stay within kTallest: the highest box is 110, and the lying cylinder peaks
// at twice its radius, 80. HeightAt wraps the belt position but not the objects, so one reaching
// past either end of the period would be cut off there.
const std::vector<SSimSceneObject> g_objects = {
    {SSimSceneObject::eBox, -120.0, 60.0, 45.0, 40.0, 60.0},
    {SSimSceneObject::eUprightCylinder, 20.0, 70.0, 45.0, 0.0, 90.0},
    {SSimSceneObject::eBox, 140.0, 50.0, 30.0, 25.0, 110.0},
    {SSimSceneObject::eLyingCylinder, -100.0, 160.0, 40.0, 35.0, 0.0},
    {SSimSceneObject::eDiamond, 90.0, 155.0, 45.0, 0.0, 70.0},
    {SSimSceneObject::eBox, 10.0, 165.0, 15.0, 15.0, 30.0},
};

// The index of a mark is the id AppendMarks sends for it.
const std::vector<SKtNL3DPoint> g_marks = {
    {-170.0, CSimScene::kLaserPlaneY, CSimScene::kBeltDistance},
    {-60.0, CSimScene::kLaserPlaneY, CSimScene::kBeltDistance},
    {60.0, CSimScene::kLaserPlaneY, CSimScene::kBeltDistance},
    {170.0, CSimScene::kLaserPlaneY, CSimScene::kBeltDistance},
};
// Brightness of a drawn mark.
constexpr unsigned char kMarkLevel = 250;

// Height of one object above the belt at (x, s), zero outside its footprint; points exactly on the
// edge still count as inside.
double ObjectHeight(const SSimSceneObject& object, double x, double s)
{
    const double dx = x - object.x;
    const double ds = s - object.s;
    switch (object.kind)
    {
    case SSimSceneObject::eBox:
        return (std::fabs(dx) <= object.halfSize && std::fabs(ds) <= object.halfLength) ? object.height : 0.0;
    case SSimSceneObject::eDiamond:
        return (std::fabs(dx) + std::fabs(ds) <= object.halfSize) ? object.height : 0.0;
    case SSimSceneObject::eUprightCylinder:
        return (dx * dx + ds * ds <= object.halfSize * object.halfSize) ? object.height : 0.0;
    case SSimSceneObject::eLyingCylinder:
        if (std::fabs(dx) > object.halfSize || std::fabs(ds) > object.halfLength)
            return 0.0;
        // The axis lies one radius above the belt. With radius 40 and dx 24 the height is 40 + 32
        // = 72; at dx 40 it is still 40, then drops straight to the belt, because the underside is
        // hidden from above.
        return object.halfSize + std::sqrt(object.halfSize * object.halfSize - dx * dx);
    }
    return 0.0;
}

// A fixed pattern of faint texture for the background, so that images are not flat.
unsigned char Background(int column, int row)
{
    // Depends only on the position within the region, so plot can recompute the same background
    // under the line and repeated frames match. Unsigned arithmetic lets the products wrap; the
    // result lies between 16 and 31.
    uint32_t h = static_cast<uint32_t>(column) * 73856093u ^ static_cast<uint32_t>(row) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<unsigned char>(16 + (h & 15));
}

// Releases a surface when the scope ends.
struct SSurfaceHolder
{
    IKtSurface* surface = nullptr;
    ~SSurfaceHolder() { KtSafeRelease(&surface); }
};
} // namespace

CSimScene::CSimScene(const SSimSceneConfig& config, IKtSurfacePool* pool)
    : m_config(config), m_pool(pool), m_qMatrix{}, m_leftROI{}, m_rightROI{}
{
    KtSafeAddRef(m_pool);
    const double width = m_config.resolution.width;
    const double height = m_config.resolution.height;
    const double focal = 0.78 * width;
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // Reprojection: (u, v, d) -> (u - cx, v - cy, f, d / B); the rule of the result
    // decoders inverts it as u = x f / z + cx, v = y f / z + cy, d = f B / z.
    m_qMatrix[0] = 1.0;
    m_qMatrix[3] = -cx;
    m_qMatrix[5] = 1.0;
    m_qMatrix[7] = -cy;
    m_qMatrix[11] = focal;
    m_qMatrix[14] = 1.0 / kBaseline;

    // Nearer surfaces show the line further from the image centre, so the belt and the tallest
    // object bound the rows it can reach. The top is rounded down to a multiple of 8 and the
    // bottom up to one of 16: lines at 503 and 550 give a band from 488 to 576.
    const int lineAtBelt = static_cast<int>(cy + focal * kLaserPlaneY / kBeltDistance);
    const int lineAtTop = static_cast<int>(cy + focal * kLaserPlaneY / (kBeltDistance - kTallest)) + 1;
    const int top = std::max(0, (lineAtBelt - kBandMargin) / 8 * 8);
    const int bottom = std::min(static_cast<int>(m_config.resolution.height),
                                (lineAtTop + kBandMargin + 15) / 16 * 16);
    // Fields are left, right, top and bottom, with right and bottom exclusive.
    m_leftROI = {0, static_cast<int>(m_config.resolution.width), top, bottom};
    m_rightROI = m_leftROI;
}

CSimScene::~CSimScene()
{
    KtSafeRelease(&m_pool);
}

const std::vector<SSimSceneObject>& CSimScene::Objects()
{
    return g_objects;
}

const std::vector<SKtNL3DPoint>& CSimScene::Marks()
{
    return g_marks;
}

double CSimScene::HeightAt(double x, double s)
{
    // fmod keeps the sign of s, so a negative position needs one period added to land in range.
    s = std::fmod(s, kPeriod);
    if (s < 0.0)
        s += kPeriod;
    double height = 0.0;
    // Overlapping objects do not stack: the tallest wins, and the bare belt gives zero.
    for (const SSimSceneObject& object : g_objects)
        height = std::max(height, ObjectHeight(object, x, s));
    return height;
}

void CSimScene::MakeProfile(uint64_t frame, std::vector<SKtNL3DPosition>& points) const
{
    const unsigned int count = m_config.pointsPerFrame;
    const double s = std::fmod(static_cast<double>(frame) * kBeltStep, kPeriod);
    points.resize(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        // Samples sit at the centres of equal cells: four points fall at -3/8, -1/8, 1/8 and 3/8
        // of the belt width.
        const double x = -kBeltWidth / 2.0 + kBeltWidth * (i + 0.5) / count;
        SKtNL3DPosition& point = points[i];
        // The caller's vector may be reused, and resize keeps old elements, so each is cleared
        // before its fields are set.
        std::memset(&point, 0, sizeof point);
        point.index = i;
        point.point.x = x;
        point.point.y = kLaserPlaneY;
        point.point.z = kBeltDistance - HeightAt(x, s);
    }
}

// Must stay in step with Project in SimResultPayloads.cpp, or reported positions drift from the
// drawn ones. The row is the same in both images; only the column shifts, by the fixed disparity
// minus the point's own. z must not be zero.
void CSimScene::Project(const SKtNL3DPoint& point, bool right, double& u, double& v) const
{
    const double* q = m_qMatrix;
    const double disparity = (q[11] - q[15] * point.z) / (q[14] * point.z);
    const double w = q[14] * disparity + q[15];
    u = point.x * w - q[3];
    v = point.y * w - q[7];
    if (right)
        u += static_cast<double>(GetFixDisparity()) - disparity;
}

// Draws one camera's view of the profile. Returns null without a pool, for an empty region or when
// the pool yields no surface; otherwise the caller must release the result.
IKtSurface* CSimScene::RenderImage(const std::vector<SKtNL3DPosition>& points, bool right)
{
    const SKtNLROIRect& roi = right ? m_rightROI : m_leftROI;
    const int width = roi.field2 - roi.field1;
    const int height = roi.field4 - roi.field3;
    IKtSurface* surface = nullptr;
    if (!m_pool || width <= 0 || height <= 0 ||
        !m_pool->GetSurface(static_cast<unsigned int>(width), static_cast<unsigned int>(height), eSurfaceGray8,
                            &surface))
        return nullptr;
    surface->SetOrigin(SKtNL2DPoint{roi.field1, roi.field3});
    unsigned char* pixels = surface->GetData();
    const unsigned int stride = surface->GetStride();
    // Exposure and gain scale everything the camera sees.
    auto lit = [this](double level) { return static_cast<unsigned char>(std::min(255.0, level * m_brightness)); };
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[row * stride + column] = lit(Background(column, row));

    // Draws the line between consecutive projected points, column by column, with a
    // Gaussian profile across it, as a laser line looks through a band-pass filter.
    auto plot = [&](double u, double v) {
        const int column = static_cast<int>(std::lround(u)) - roi.field1;
        if (column < 0 || column >= width)
            return;
        const double centre = v - roi.field3;
        const int first = static_cast<int>(std::floor(centre)) - kLineHalfRows;
        for (int row = std::max(0, first); row <= std::min(height - 1, first + 2 * kLineHalfRows); ++row)
        {
            const double distance = row - centre;
            const double level = kLinePeak * std::exp(-distance * distance / (2.0 * kLineSigma * kLineSigma));
            unsigned char& pixel = pixels[row * stride + column];
            // Taking the maximum instead of adding keeps closely spaced plots from piling up
            // brightness on the same pixel.
            pixel = std::max(pixel, lit(Background(column, row) + level));
        }
    };
    double previousU = 0.0;
    double previousV = 0.0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        double u;
        double v;
        Project(points[i].point, right, u, v);
        if (i > 0)
        {
            const double span = std::max(std::fabs(u - previousU), std::fabs(v - previousV));
            // Steps are at most half a pixel, so height jumps leave no gaps in the line. A span of
            // 3.2 gives 7 steps: six points in between, then the end point below; the start was
            // drawn in the previous round.
            const int steps = std::max(1, static_cast<int>(std::ceil(span * 2.0)));
            for (int step = 1; step < steps; ++step)
            {
                const double t = static_cast<double>(step) / steps;
                plot(previousU + (u - previousU) * t, previousV + (v - previousV) * t);
            }
        }
        plot(u, v);
        previousU = u;
        previousV = v;
    }
    if (m_config.marks)
    {
        // Marks are drawn last, over the laser line, and at a fixed level that brightness does not
        // scale.
        for (const SKtNL3DPoint& mark : g_marks)
        {
            double u;
            double v;
            Project(mark, right, u, v);
            const int radius = static_cast<int>(std::ceil(kMarkRadiusPixels));
            for (int row = static_cast<int>(v) - radius; row <= static_cast<int>(v) + radius; ++row)
                for (int column = static_cast<int>(u) - radius; column <= static_cast<int>(u) + radius; ++column)
                {
                    const double du = column - u;
                    const double dv = row - v;
                    const int x = column - roi.field1;
                    const int y = row - roi.field3;
                    // The circle is tested in full image coordinates, the bounds in region
                    // coordinates, so a mark partly outside the region is clipped.
                    if (du * du + dv * dv <= kMarkRadiusPixels * kMarkRadiusPixels && x >= 0 && x < width && y >= 0 &&
                        y < height)
                        pixels[y * stride + x] = kMarkLevel;
                }
        }
    }
    return surface;
}

void CSimScene::ApplySettings(const SSimSourceSettings& settings)
{
    m_brightness = settings.brightness;
    const int width = static_cast<int>(m_config.resolution.width);
    const int height = static_cast<int>(m_config.resolution.height);
    auto fits = [&](const SKtNLROIRect& roi) {
        return roi.field1 >= 0 && roi.field1 < roi.field2 && roi.field2 <= width && roi.field3 >= 0 &&
               roi.field3 < roi.field4 && roi.field4 <= height;
    };
    // Both regions are taken or neither, so one bad region leaves the previous pair in force;
    // brightness is applied either way.
    if (fits(settings.leftROI) && fits(settings.rightROI))
    {
        m_leftROI = settings.leftROI;
        m_rightROI = settings.rightROI;
    }
}

uint64_t CSimScene::RepeatPeriod() const
{
    // The belt moves a whole number of steps per period, so frame n shows what n + period shows.
    constexpr double kSteps = kPeriod / kBeltStep;
    // A period of 200 with a step of 0.5 would give 400 frames, while a step of 0.3 would not
    // compile. Images repeat only as long as the settings stay the same.
    static_assert(kSteps == static_cast<double>(static_cast<uint64_t>(kSteps)), "whole steps per belt period");
    return static_cast<uint64_t>(kSteps);
}

bool CSimScene::MakeFrame(uint64_t frameNumber, SSimLaserFrame& frame)
{
    // The points come first because both images are drawn from them. They stay filled even when
    // encoding fails and false is returned.
    MakeProfile(frameNumber, frame.points);
    frame.leftImage.clear();
    frame.rightImage.clear();
    if (!m_config.images)
        return true;
    SSurfaceHolder left;
    SSurfaceHolder right;
    left.surface = RenderImage(frame.points, false);
    right.surface = RenderImage(frame.points, true);
    // The right image is encoded only if the left one succeeded.
    return SSimLaserFrame::EncodeImage(left.surface, m_config.jpegQuality, frame.leftImage) &&
           SSimLaserFrame::EncodeImage(right.surface, m_config.jpegQuality, frame.rightImage);
}

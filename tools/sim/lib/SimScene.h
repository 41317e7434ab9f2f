// The emulated sensor's view: a laser line across a conveyor on which boxes and
// cylinders pass. Each frame is one profile of 3D points on the laser plane, and the
// left and right camera images of that line as JPEG.
#ifndef SIM_SCENE_H
#define SIM_SCENE_H

#include <cstdint>
#include <vector>

#include "KtCommon.h"
#include "KtMemory.h"
#include "KtPoints.h"
#include "tools/sim/lib/SimDeviceSource.h"

// What a scene is made with.
struct SSimSceneConfig
{
    unsigned int pointsPerFrame = 400;     // points in each profile, spread evenly across the belt
    SKtVideoResolution resolution{1280, 960};
    bool images = true;                    // whether each frame carries the two camera images
    int jpegQuality = 75;                  // 1-100
    bool marks = false;                    // whether the images show the fixed infrared marks
};

// One object on the belt. Positions in millimetres: x across the belt (0 in the middle),
// s along it from the start of the scene period; height above the belt.
struct SSimSceneObject
{
    enum EKind
    {
        eBox,             // axis-aligned rectangle footprint, flat top
        eDiamond,         // box turned by 45 degrees: |dx| + |ds| <= halfSize
        eUprightCylinder, // disc footprint, flat top
        eLyingCylinder    // axis along the belt; rounded profile of radius halfSize
    };
    EKind kind;
    double x;        // centre across the belt
    double s;        // centre along the belt
    double halfSize; // half width across the belt (radius for cylinders)
    double halfLength; // half length along the belt (boxes and lying cylinders)
    double height;   // height of the flat top (boxes, upright cylinders)
};

// Thread safety: one thread at a time per scene; the const geometry getters from any thread.
class CSimScene : public ISimFrameSource
{
public:
    // Millimetres of belt that pass the laser line between two frames.
    static constexpr double kBeltStep = 1.0;
    // Length of the belt pattern; the scene repeats after it.
    static constexpr double kPeriod = 240.0;
    // Belt width across the laser line and the belt's distance from the cameras.
    static constexpr double kBeltWidth = 400.0;
    static constexpr double kBeltDistance = 600.0;
    // The laser plane is y = kLaserPlaneY in the left camera's frame.
    static constexpr double kLaserPlaneY = 80.0;
    // Baseline between the two cameras.
    static constexpr double kBaseline = 100.0;
    // Radius of a drawn infrared mark.
    static constexpr double kMarkRadiusPixels = 3.0;

    // pool: where the rendered images come from (one reference held).
    CSimScene(const SSimSceneConfig& config, IKtSurfacePool* pool);
    ~CSimScene() override;
    CSimScene(const CSimScene&) = delete;
    CSimScene& operator=(const CSimScene&) = delete;

    // The 16 doubles of the reprojection matrix, row-major, as the sensor reports it.
    const double* GetQMatrix() const { return m_qMatrix; }
    // Regions of the two images that the JPEGs cover; the images are placed at
    // (field1, field3). field2 and field4 hold the right and bottom edges (exclusive).
    // Brightness scales the images; regions that fit the resolution replace the images'
    // regions.
    void ApplySettings(const SSimSourceSettings& settings) override;

    const SKtNLROIRect& GetLeftROI() const { return m_leftROI; }
    const SKtNLROIRect& GetRightROI() const { return m_rightROI; }
    unsigned int GetFixDisparity() const { return 0; }
    const SSimSceneConfig& GetConfig() const { return m_config; }

    // Height of the scene's surface above the belt at x across and s along the belt
    // (s taken modulo the period).
    static double HeightAt(double x, double s);
    // The objects of one scene period.
    static const std::vector<SSimSceneObject>& Objects();
    // The fixed infrared marks: on the laser plane at the belt's distance, across the view.
    static const std::vector<SKtNL3DPoint>& Marks();

    // The profile of frame number frame: pointsPerFrame points ordered by x, each with
    // its running number as index. Reuses points' storage.
    void MakeProfile(uint64_t frame, std::vector<SKtNL3DPosition>& points) const;

    // The profile of frame number frameNumber and, when images are on, its left and right
    // JPEG. False when an image cannot be rendered or encoded.
    bool MakeFrame(uint64_t frameNumber, SSimLaserFrame& frame) override;
    // The frames of one belt period.
    uint64_t RepeatPeriod() const override;

    // Renders the laser line of points into the left or right image region; the bright
    // line lies where the reprojection rule puts each point. Returns one new reference.
    IKtSurface* RenderImage(const std::vector<SKtNL3DPosition>& points, bool right);

private:
    // Pixel position of a point in the left or right image, unrounded.
    void Project(const SKtNL3DPoint& point, bool right, double& u, double& v) const;

    SSimSceneConfig m_config;
    IKtSurfacePool* m_pool;  // one reference held
    double m_qMatrix[16];
    SKtNLROIRect m_leftROI;
    SKtNLROIRect m_rightROI;
    double m_brightness = 1.0;
};

#endif

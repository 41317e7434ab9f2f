// Point records of laser and shape results, and the point layouts a caller can ask for.
#ifndef KT_POINTS_H
#define KT_POINTS_H

// Pixel coordinates in one camera image.
struct SKtNL2DPoint
{
    int x;
    int y;
};

// One point in the left and in the right image.
struct SKtNL2DLRPoint
{
    SKtNL2DPoint left;
    SKtNL2DPoint right;
};

// A kept point's running number and its two image positions.
struct SKtNL2DPosition
{
    unsigned int index;
    SKtNL2DPoint left;
    SKtNL2DPoint right;
};

struct SKtNL3DPoint
{
    double x;
    double y;
    double z;
};

struct SKtNL3DPointF
{
    float x;
    float y;
    float z;
};

// A kept point's running number and its 3D coordinates.
struct SKtNL3DPosition
{
    unsigned int index;
    SKtNL3DPoint point;
};

// Bytes 12 to 15 are not written by the library.
struct SKtNLPointXYZ
{
    float x;
    float y;
    float z;
    float reserved;
};

struct SKtNLPointXYZRGBA
{
    float x;
    float y;
    float z;
    unsigned int rgba; // not written by the library
};

struct SKtNLPointXYZGray
{
    float x;
    float y;
    float z;
    float gray; // not written by the library
};

struct SKtNLPointXYZI
{
    float x;
    float y;
    float z;
    float intensity; // not written by the library
    float reserved[4];
};

struct SKtNLPointRGBA_D
{
    double x;
    double y;
    double z;
    unsigned int rgba; // not written by the library
    unsigned int reserved;
};

// The point layout a caller asks for, with the records (3D / 2D) that the laser block
// (IKtLaserEyeResultBlock) hands out for it. The laser result (IKtDetectLaserResult)
// takes layouts 0 and 1 only and hands out SKtNL3DPosition / SKtNL2DPosition for both.
enum EKtResultDataType
{
    eData3DPosition = 0,   // SKtNL3DPosition / SKtNL2DPosition
    eData3DPoint = 1,      // SKtNL3DPointF / SKtNL2DLRPoint
    eDataPointXYZ = 2,     // SKtNLPointXYZ / SKtNL2DLRPoint
    eDataPointXYZRGBA = 3, // SKtNLPointXYZRGBA / SKtNL2DLRPoint
    eDataPointXYZGray = 4, // SKtNLPointXYZGray / SKtNL2DLRPoint
    eDataPointXYZI = 5,    // SKtNLPointXYZI / SKtNL2DLRPoint
    eDataPointRGBAD = 6    // SKtNLPointRGBA_D / SKtNL2DLRPoint
};

#endif

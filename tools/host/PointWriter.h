// Writes streamed laser points to a file as PLY (binary little-endian), CSV or XYZ text.
// Each profile is placed along the travel axis (y): a frame index f lies (f - first) times
// the scan step further on than the first frame written, so the file holds the scanned
// surface, not profiles on top of each other.
#ifndef HOST_POINT_WRITER_H
#define HOST_POINT_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "KtPoints.h"

// Thread safety: one thread at a time.
class CPointWriter
{
public:
    enum EFormat
    {
        ePly,
        eCsv,
        eXyz
    };

    CPointWriter() = default;
    ~CPointWriter();
    CPointWriter(const CPointWriter&) = delete;
    CPointWriter& operator=(const CPointWriter&) = delete;

    // The format for a file name by its extension (.ply, .csv, .xyz, any case); false
    // for any other extension.
    static bool FormatFromPath(const std::string& path, EFormat& format);

    // Creates the file; false with error set when the extension is unknown or the file
    // cannot be created. scanStep: travel per frame in millimetres (0: profiles stacked).
    bool Open(const std::string& path, double scanStep = 0.0);
    // Appends count points of the frame with index frame.
    bool Write(const SKtNL3DPosition* points, int count, uint64_t frame);
    // Completes the file (a PLY header gets its vertex count) and closes it; false with
    // error set when a write failed.
    bool Close();

    uint64_t GetPointCount() const { return m_pointCount; }
    const std::string& GetError() const { return m_error; }

private:
    std::string PlyHeader(uint64_t vertexCount) const;

    FILE* m_file = nullptr; // owned
    EFormat m_format = ePly;
    std::string m_path;
    std::string m_error;
    uint64_t m_pointCount = 0;
    bool m_failed = false;
    double m_scanStep = 0.0;     // millimetres of travel per frame index
    bool m_hasFirstFrame = false;
    uint64_t m_firstFrame = 0;   // index of the first frame written
};

#endif

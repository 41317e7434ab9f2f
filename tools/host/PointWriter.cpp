/*
 * Streams 3D points to a file in one of three formats chosen by the extension. Open must succeed
 * first and writes the head, if the format has one; Write appends one profile per call, and Close
 * finishes the file. Since a PLY header states the vertex count ahead of the data, Open writes it
 * with count 0 and Close overwrites it with one of the same length. A failed write is remembered
 * in m_failed, which stops further points and makes Close return false.
 */
#include "tools/host/PointWriter.h"

#include <cerrno>
#include <cstring>

#include "tools/host/ImageFile.h"

namespace
{
// Room reserved for the PLY header; a comment line pads the final header to this size,
// so the vertex count can be written once the points are known.
constexpr size_t kPlyHeaderBytes = 256;
constexpr size_t kWriteBuffer = 1 << 20;

// Shifting gives little-endian order on any host: 0x01020304 is stored as 04 03 02 01.
void PutWord(unsigned char* out, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void PutFloat(unsigned char* out, float value)
{
    uint32_t bits;
    // Copies the bit pattern; reading the float through a uint32_t pointer would be undefined
    // behaviour.
    std::memcpy(&bits, &value, sizeof bits);
    PutWord(out, bits);
}
} // namespace

// Only closes the file. Without a call to Close, a PLY header keeps its vertex count of 0.
CPointWriter::~CPointWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool CPointWriter::FormatFromPath(const std::string& path, EFormat& format)
{
    const std::string extension = LowerExtension(path);
    if (extension == "ply")
        format = ePly;
    else if (extension == "csv")
        format = eCsv;
    else if (extension == "xyz")
        format = eXyz;
    else
        return false;
    return true;
}

std::string CPointWriter::PlyHeader(uint64_t vertexCount) const
{
    const std::string head = "ply\nformat binary_little_endian 1.0\n";
    const std::string tail = "element vertex " + std::to_string(vertexCount) +
                             "\nproperty float x\nproperty float y\nproperty float z\nproperty uint frame\nend_header\n";
    const std::string commentStart = "comment laser points";
    // The fixed text, one newline and a one-digit count take 156 bytes, leaving 100 spaces; a
    // five-digit count leaves 96. Even 20 digits, the most a uint64_t needs, fit.
    const size_t used = head.size() + commentStart.size() + 1 + tail.size();
    return head + commentStart + std::string(kPlyHeaderBytes - used, ' ') + "\n" + tail;
}

bool CPointWriter::Open(const std::string& path, double scanStep)
{
    if (!FormatFromPath(path, m_format))
    {
        m_error = "unknown point file extension (use .ply, .csv or .xyz): " + path;
        return false;
    }
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
    {
        m_error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Must come before any other operation on the stream.
    std::setvbuf(m_file, nullptr, _IOFBF, kWriteBuffer);
    m_path = path;
    m_pointCount = 0;
    m_failed = false;
    m_scanStep = scanStep;
    m_hasFirstFrame = false;
    if (m_format == ePly)
    {
        const std::string header = PlyHeader(0);
        m_failed = std::fwrite(header.data(), 1, header.size(), m_file) != header.size();
    }
    else if (m_format == eCsv)
        m_failed = std::fputs("frame,index,x,y,z\n", m_file) < 0;
    return !m_failed;
}

bool CPointWriter::Write(const SKtNL3DPosition* points, int count, uint64_t frame)
{
    // An empty profile succeeds without fixing the first frame, so travel counts from the first
    // frame with points.
    if (!m_file || count <= 0 || !points)
        return m_file != nullptr;
    if (!m_hasFirstFrame)
    {
        m_hasFirstFrame = true;
        m_firstFrame = frame;
    }
    // Converting before subtracting lets an earlier frame give negative travel instead of
    // wrapping. With a step of 0.1, frame 105 after first frame 100 moves by 0.5.
    const double travel = m_scanStep * (static_cast<double>(frame) - static_cast<double>(m_firstFrame));
    for (int i = 0; i < count && !m_failed; ++i)
    {
        const SKtNL3DPoint& p = points[i].point;
        const double y = p.y + travel;
        if (m_format == ePly)
        {
            // Layout must match the properties in PlyHeader: three floats, then the low 32 bits of
            // the frame.
            unsigned char record[16];
            PutFloat(record, static_cast<float>(p.x));
            PutFloat(record + 4, static_cast<float>(y));
            PutFloat(record + 8, static_cast<float>(p.z));
            PutWord(record + 12, static_cast<uint32_t>(frame));
            m_failed = std::fwrite(record, 1, sizeof record, m_file) != sizeof record;
        }
        else if (m_format == eCsv)
            m_failed = std::fprintf(m_file, "%llu,%u,%.4f,%.4f,%.4f\n", static_cast<unsigned long long>(frame),
                                    points[i].index, p.x, y, p.z) < 0;
        else
            m_failed = std::fprintf(m_file, "%.4f %.4f %.4f\n", p.x, y, p.z) < 0;
    }
    if (m_failed)
        m_error = "writing " + m_path + " failed: " + std::strerror(errno);
    else
        m_pointCount += static_cast<uint64_t>(count);
    return !m_failed;
}

bool CPointWriter::Close()
{
    if (!m_file)
        return !m_failed;
    if (!m_failed && m_format == ePly)
    {
        const std::string header = PlyHeader(m_pointCount);
        m_failed = std::fseek(m_file, 0, SEEK_SET) != 0 ||
                   std::fwrite(header.data(), 1, header.size(), m_file) != header.size();
    }
    // Buffered data may reach the disk only here, so a full disk can first show up in this result.
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    if (m_failed)
        m_error = "writing " + m_path + " failed: " + std::strerror(errno);
    return !m_failed;
}

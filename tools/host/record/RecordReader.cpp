/*
 * Reads a recording from a stdio file, checking sizes and checksums before it hands data on. Open
 * verifies the head and the header and then uses Rewind to stand at the first record, from where
 * Next goes forward one record per call. The first damage found is kept in m_problem, and Next
 * repeats that answer until Rewind clears it.
 */
#include "tools/host/record/RecordReader.h"

#include <cerrno>
#include <cstring>

#include "tools/host/record/RecordChecksum.h"

namespace
{
uint32_t Word(const unsigned char* bytes)
{
    // Copying avoids an unaligned access, as the bytes may lie at any address.
    uint32_t value = 0;
    memcpy(&value, bytes, sizeof value);
    return value;
}
} // namespace

CRecordReader::~CRecordReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool CRecordReader::Open(const std::string& path, std::string& error)
{
    if (m_file)
        std::fclose(m_file);
    // Decoding appends parameters and replies, so those of an earlier file must go first.
    m_header = SRecordHeader();
    m_path = path;
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
    {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char head[kRecordHeadBytes];
    if (std::fread(head, 1, sizeof head, m_file) != sizeof head || memcmp(head, kRecordMagic, sizeof kRecordMagic) != 0)
    {
        error = path + " is not a recording";
        return false;
    }
    const uint32_t version = Word(head + 8);
    const uint32_t headerBytes = Word(head + 12);
    if (version != kRecordFormatVersion)
    {
        error = path + " is a recording of format version " + std::to_string(version) + "; this tool reads version " +
                std::to_string(kRecordFormatVersion);
        return false;
    }
    // Checked before the buffer is allocated, so a damaged length cannot ask for more than 16 MiB
    // and the checksum.
    if (headerBytes > kMaxRecordHeaderBytes)
    {
        error = path + ": the header claims " + std::to_string(headerBytes) + " bytes";
        return false;
    }
    std::vector<unsigned char> body(headerBytes + kRecordChecksumBytes);
    if (std::fread(body.data(), 1, body.size(), m_file) != body.size())
    {
        error = path + ": the header is cut short";
        return false;
    }
    // The checksum comes before decoding, so damaged bytes are not taken for sections.
    if (RecordCrc32c(0, body.data(), headerBytes) != Word(body.data() + headerBytes))
    {
        error = path + ": the header fails its checksum";
        return false;
    }
    std::string why;
    if (!DecodeRecordHeaderBody(body.data(), headerBytes, m_header, why))
    {
        error = path + ": " + why;
        return false;
    }
    // The body here includes its CRC: a header of 1000 bytes puts the first record at 16 + 1004 =
    // 1020.
    m_firstRecord = static_cast<long>(kRecordHeadBytes + body.size());
    return Rewind();
}

bool CRecordReader::Rewind()
{
    m_recordsRead = 0;
    m_problem.clear();
    m_offset = static_cast<uint64_t>(m_firstRecord);
    // The seek also clears the end-of-file state, so Next can read again after eNextEnd.
    return m_file && std::fseek(m_file, m_firstRecord, SEEK_SET) == 0;
}

CRecordReader::ENext CRecordReader::_Damaged(const std::string& why)
{
    // m_offset moves only after a whole record, so it still names the start of the bad one; the
    // record number counts from 1.
    m_problem = m_path + ": record " + std::to_string(m_recordsRead + 1) + " at byte " + std::to_string(m_offset) +
                " " + why + "; " + std::to_string(m_recordsRead) + " whole records read";
    return eNextDamaged;
}

// The frame is valid only with eNextRecord; on damage its bytes may be partly read or unchecked.
CRecordReader::ENext CRecordReader::Next(SRecordFrame& frame)
{
    if (!m_file)
        return _Damaged("cannot be read: no file is open");
    if (!m_problem.empty())
        return eNextDamaged;
    unsigned char prefix[kRecordPrefixBytes];
    const size_t got = std::fread(prefix, 1, sizeof prefix, m_file);
    // Only an end exactly between two records is clean; 1 to 15 bytes of prefix, or a read error,
    // count as damage.
    if (got == 0 && std::feof(m_file))
        return eNextEnd;
    if (got != sizeof prefix)
        return _Damaged("is cut short");
    if (Word(prefix) != kRecordMarker)
        return _Damaged("does not begin with a record marker");
    const uint32_t length = Word(prefix + 4);
    if (length > kMaxRecordFrameBytes)
        return _Damaged("claims a frame of " + std::to_string(length) + " bytes");
    frame.bytes.resize(length + kRecordChecksumBytes);
    if (std::fread(frame.bytes.data(), 1, frame.bytes.size(), m_file) != frame.bytes.size())
        return _Damaged("is cut short");
    // The sum skips the 4 marker bytes and covers length and time, then continues over the frame,
    // just as the writer computes it.
    uint32_t crc = RecordCrc32c(0, prefix + 4, sizeof prefix - 4);
    crc = RecordCrc32c(crc, frame.bytes.data(), length);
    if (crc != Word(frame.bytes.data() + length))
        return _Damaged("fails its checksum");
    frame.bytes.resize(length);
    memcpy(&frame.hostTimeNs, prefix + 8, sizeof frame.hostTimeNs);
    // A frame of 100 bytes moves the offset by 16 + 100 + 4 = 120.
    m_offset += sizeof prefix + length + kRecordChecksumBytes;
    ++m_recordsRead;
    return eNextRecord;
}

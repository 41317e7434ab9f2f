// Reads a recording: its header, then its records one by one. A file cut short (a crash
// while recording) or damaged reads up to its last whole, intact record; Problem() then
// says where and why reading stopped.
#ifndef RECORD_READER_H
#define RECORD_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/record/RecordHeader.h"

// One recorded frame.
struct SRecordFrame
{
    std::vector<unsigned char> bytes; // the frame as received ("cmds" ... "cmde")
    uint64_t hostTimeNs = 0;          // host monotonic time at which it was received
};

// Thread safety: one thread at a time.
class CRecordReader
{
public:
    enum ENext
    {
        eNextRecord,  // frame holds the next record
        eNextEnd,     // the file ended cleanly after its last record
        eNextDamaged  // the rest of the file cannot be read; see Problem()
    };

    CRecordReader() = default;
    ~CRecordReader();
    CRecordReader(const CRecordReader&) = delete;
    CRecordReader& operator=(const CRecordReader&) = delete;

    // Opens path and reads its header; false with error set when the file cannot be read
    // or is no recording of a version this reader knows.
    bool Open(const std::string& path, std::string& error);
    const SRecordHeader& GetHeader() const { return m_header; }

    // Reads the next record into frame, reusing its storage.
    ENext Next(SRecordFrame& frame);
    // Goes back to the first record.
    bool Rewind();

    // Records read since the last Open or Rewind.
    uint64_t GetRecordsRead() const { return m_recordsRead; }
    // Why the last Next returned eNextDamaged; empty otherwise.
    const std::string& GetProblem() const { return m_problem; }

private:
    ENext _Damaged(const std::string& why);

    FILE* m_file = nullptr; // owned
    std::string m_path;
    SRecordHeader m_header;
    long m_firstRecord = 0;  // file offset of the first record
    uint64_t m_offset = 0;   // file offset of the next record
    uint64_t m_recordsRead = 0;
    std::string m_problem;
};

#endif

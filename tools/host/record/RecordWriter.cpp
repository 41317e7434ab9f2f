/*
 * Passes frames from a producer thread to a writer thread through a ring of reusable buffers, and
 * from there to a file. Append fills the slot at m_head and _Run empties the one at m_tail; each
 * side advances only its own counter, so the slots need no lock. Open resets this state before it
 * starts the thread, and Close joins the thread before it touches the file.
 */
#include "tools/host/record/RecordWriter.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/host/record/RecordChecksum.h"

namespace
{
// Stdio buffer of the file: large writes, few system calls.
constexpr size_t kFileBufferBytes = 1u << 20;
// The writer thread also looks for work this often, in case a wake-up was missed.
constexpr int kIdlePollMs = 2;
} // namespace

CRecordWriter::CRecordWriter(size_t queueSlots) : m_slots(queueSlots < 2 ? 2 : queueSlots) {}

CRecordWriter::~CRecordWriter()
{
    std::string ignored;
    Close(ignored);
}

bool CRecordWriter::Open(const std::string& path, const SRecordHeader& header, std::string& error)
{
    if (m_open)
    {
        error = "the recording is already open";
        return false;
    }
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
    {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The buffer must be set before the first write to the stream.
    std::setvbuf(m_file, nullptr, _IOFBF, kFileBufferBytes);
    std::vector<unsigned char> head;
    EncodeRecordHeader(header, head);
    // Flushing here makes a full disk show up as a failure of Open and not only with later
    // records.
    if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size() || std::fflush(m_file) != 0)
    {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    m_head = 0;
    m_tail = 0;
    m_written = 0;
    m_dropped = 0;
    m_highWater = 0;
    m_failed = false;
    m_stopping = false;
    m_open = true;
    // Started last, because the thread reads the counters and flags set above.
    m_thread = std::thread(&CRecordWriter::_Run, this);
    return true;
}

bool CRecordWriter::Append(const unsigned char* frame, size_t length, uint64_t hostTimeNs)
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    // Both counters only grow while the file is open, so their difference is the number of slots
    // in use. The acquire pairs with the release in _Run: a slot seen as free is no longer being
    // read.
    const uint64_t waiting = head - m_tail.load(std::memory_order_acquire);
    if (!m_open || m_failed || !frame || length > kMaxRecordFrameBytes || waiting >= m_slots.size())
    {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // With 1024 slots, position 1030 falls on slot 6.
    std::vector<unsigned char>& slot = m_slots[head % m_slots.size()];
    slot.resize(kRecordPrefixBytes + length + kRecordChecksumBytes);
    const uint32_t frameLength = static_cast<uint32_t>(length);
    memcpy(slot.data(), &kRecordMarker, 4);
    memcpy(slot.data() + 4, &frameLength, 4);
    memcpy(slot.data() + 8, &hostTimeNs, 8);
    memcpy(slot.data() + kRecordPrefixBytes, frame, length);
    // The release publishes the slot, so it must come after the copies; the writer thread would
    // otherwise see a half-filled record.
    m_head.store(head + 1, std::memory_order_release);
    // Only the producer changes this value, so a separate load and store are enough.
    if (waiting + 1 > m_highWater.load(std::memory_order_relaxed))
        m_highWater.store(waiting + 1, std::memory_order_relaxed);
    // A writer thread with work left does not wait, so a wake-up is needed only when the queue
    // looked empty.
    if (waiting == 0)
        m_wake.notify_one();
    return true;
}

bool CRecordWriter::_WriteSlot(std::vector<unsigned char>& record)
{
    // The slot has room for the checksum behind the frame: one write per record.
    const size_t checked = record.size() - kRecordChecksumBytes;
    // For a record of 120 bytes, checked is 116: the sum covers bytes 4 to 115, leaving out the
    // marker, and is stored at 116.
    const uint32_t crc = RecordCrc32c(0, record.data() + 4, checked - 4);
    memcpy(record.data() + checked, &crc, sizeof crc);
    return std::fwrite(record.data(), 1, record.size(), m_file) == record.size();
}

void CRecordWriter::_Run()
{
    for (;;)
    {
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire))
        {
            if (m_stopping)
                break;
            // Nothing queued: hand what is buffered to the system while the producer is quiet.
            std::fflush(m_file);
            std::unique_lock<std::mutex> lock(m_wakeLock);
            m_wake.wait_for(lock, std::chrono::milliseconds(kIdlePollMs));
            continue;
        }
        // After a failure slots are still taken but not written, so the queue keeps emptying and
        // the loop can reach its exit.
        if (!m_failed && !_WriteSlot(m_slots[tail % m_slots.size()]))
        {
            m_error = std::string("cannot write the recording: ") + std::strerror(errno);
            m_failed = true;
        }
        // Counts records the stream accepted; their bytes may still be in its buffer.
        if (!m_failed)
            m_written.fetch_add(1, std::memory_order_relaxed);
        // Hands the slot back to the producer, which may overwrite it at once, so nothing may use
        // the record after this.
        m_tail.store(tail + 1, std::memory_order_release);
    }
}

bool CRecordWriter::Close(std::string& error)
{
    // Closing twice, or without an open file, succeeds and does nothing, so the destructor can
    // call this after an explicit Close.
    if (!m_open)
        return true;
    m_stopping = true;
    m_wake.notify_one();
    m_thread.join();
    m_open = false;
    bool ok = !m_failed;
    if (ok && std::fflush(m_file) != 0)
    {
        m_error = std::string("cannot write the recording: ") + std::strerror(errno);
        ok = false;
    }
    // The file is closed even after a failure, but the first error is the one kept.
    if (std::fclose(m_file) != 0 && ok)
    {
        m_error = std::string("cannot close the recording: ") + std::strerror(errno);
        ok = false;
    }
    m_file = nullptr;
    if (!ok)
        error = m_error;
    return ok;
}

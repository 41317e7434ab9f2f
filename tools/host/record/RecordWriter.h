// Writes a recording: the header when it opens, then one record per frame that a single
// producer thread appends. Appending copies the frame into a bounded queue and returns at
// once; a thread of the writer's own checksums and writes the records, so a slow disk
// costs dropped (and counted) records, never a blocked producer.
#ifndef RECORD_WRITER_H
#define RECORD_WRITER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/record/RecordHeader.h"

// Thread safety: Append from one producer thread at a time; the counters from any thread;
// Open and Close from one owning thread, not while Append runs.
class CRecordWriter
{
public:
    // queueSlots: frames that may wait for the disk (at least 2).
    explicit CRecordWriter(size_t queueSlots = 1024);
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // Creates path, writes the header and starts the writer thread; false with error set
    // when the file cannot be created or written.
    bool Open(const std::string& path, const SRecordHeader& header, std::string& error);
    // Queues one frame received at hostTimeNs (host monotonic clock). False when it was
    // dropped: the queue was full, the file failed or the writer is not open. Allocates
    // only while a queue slot grows to the largest frame seen.
    bool Append(const unsigned char* frame, size_t length, uint64_t hostTimeNs);
    // Writes what is queued, flushes and closes; false with error set when a write failed.
    bool Close(std::string& error);

    uint64_t GetWritten() const { return m_written; }
    uint64_t GetDropped() const { return m_dropped; }
    // Most frames that waited in the queue at once.
    uint64_t GetQueueHighWater() const { return m_highWater; }

private:
    void _Run();
    bool _WriteSlot(std::vector<unsigned char>& record);

    std::vector<std::vector<unsigned char>> m_slots; // prefix and frame; the CRC is added by _Run
    std::atomic<uint64_t> m_head{0}; // next slot the producer fills
    std::atomic<uint64_t> m_tail{0}; // next slot the writer thread writes
    std::mutex m_wakeLock;           // guards nothing but the wait of the writer thread
    std::condition_variable m_wake;
    std::thread m_thread;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false};
    std::string m_error;             // written by the writer thread before m_failed is set
    FILE* m_file = nullptr;          // owned
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_highWater{0};
};

#endif

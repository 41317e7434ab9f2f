// The memory stream: sizes are checked in 64 bits and refused beyond 32-bit range.
#include "KtMemory.h"

#include <cstdint>
#include <cstring>
#include <new>

// Keeps a byte stream either in a buffer it owns and grows, or over a caller's bytes, which Write
// refuses to touch. Write appends at m_size while Read advances m_pos, so writing doesn't disturb
// the read position. If the first allocation fails, the stream starts with capacity 0 and a later
// Write tries again through Reserve.
CKtMemFile::CKtMemFile(unsigned int capacity)
    : m_data(nullptr), m_size(0), m_capacity(0), m_pos(0), m_owned(true)
{
    if (capacity > 0)
    {
        m_data = new (std::nothrow) unsigned char[capacity];
        if (m_data)
            m_capacity = capacity;
    }
}

// The bytes stay the caller's and must outlive the stream; null data gives an empty stream
// whatever the length.
CKtMemFile::CKtMemFile(unsigned char* data, unsigned int length)
    : m_data(data), m_size(data ? length : 0), m_capacity(0), m_pos(0), m_owned(false)
{
}

CKtMemFile::~CKtMemFile()
{
    if (m_owned)
        delete[] m_data;
}

bool CKtMemFile::Open(unsigned int)
{
    m_pos = 0;
    return true;
}

bool CKtMemFile::Reserve(unsigned int extra)
{
    const uint64_t needed = static_cast<uint64_t>(m_size) + extra;
    if (needed <= m_capacity)
        return true;
    if (needed > UINT32_MAX)
        return false;
    // Doubling keeps repeated small writes cheap. With 100 bytes full, 10 more grow the buffer to
    // 200, while 300 more grow it to the 400 needed.
    uint64_t grown = static_cast<uint64_t>(m_capacity) * 2;
    if (grown < needed)
        grown = needed;
    if (grown > UINT32_MAX)
        grown = UINT32_MAX;
    unsigned char* larger = new (std::nothrow) unsigned char[static_cast<size_t>(grown)];
    if (!larger)
        return false;
    if (m_size > 0)
        memcpy(larger, m_data, m_size);
    // The old buffer goes only after the copy, so a failed allocation leaves the stream as it was.
    delete[] m_data;
    m_data = larger;
    m_capacity = static_cast<unsigned int>(grown);
    return true;
}

bool CKtMemFile::Write(const unsigned char* data, unsigned int length)
{
    if (!m_owned || (!data && length > 0))
        return false;
    if (length == 0)
        return true;
    // Bytes of this stream itself move when it grows: remember where they start.
    const uintptr_t source = reinterpret_cast<uintptr_t>(data);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_data);
    const bool own = m_data && source >= start && source < start + m_size;
    const size_t ownOffset = own ? static_cast<size_t>(source - start) : 0;
    if (!Reserve(length))
        return false;
    // Reserve may have freed the buffer data pointed into; the same offset in the new one holds
    // the same bytes.
    if (own)
        data = m_data + ownOffset;
    memmove(m_data + m_size, data, length);
    m_size += length;
    return true;
}

bool CKtMemFile::Read(unsigned char* data, unsigned int& count)
{
    // All or nothing: asking for 11 bytes with 10 left sets count to 0 and leaves the position.
    // m_pos never passes m_size, so the subtraction can't wrap.
    if (count > m_size - m_pos || (!data && count > 0))
    {
        count = 0;
        return false;
    }
    if (count > 0)
        memcpy(data, m_data + m_pos, count);
    m_pos += count;
    return true;
}

unsigned char* CKtMemFile::GetBuffer(unsigned int offset)
{
    if (!m_data || offset > m_size)
        return nullptr;
    // An offset equal to m_size gives the end pointer. A Write that grows the stream invalidates
    // earlier pointers.
    return m_data + offset;
}

unsigned int CKtMemFile::GetFileSize() const
{
    return m_size;
}

unsigned int CKtMemFile::GetPos() const
{
    return m_pos;
}

void CKtMemFile::Clear()
{
    // The buffer and its capacity stay for the next writes.
    m_size = 0;
    m_pos = 0;
}

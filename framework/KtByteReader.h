// The one bounds-checked way to read bytes that came from the wire.
#ifndef KT_BYTE_READER_H
#define KT_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// A cursor over (data, length). Every read checks the bytes that remain and fails,
// reading nothing, when they are too few; a failed read leaves the cursor where it was.
// Values are copied in host order (little-endian on every supported target).
class CKtByteReader
{
public:
    CKtByteReader(const void* data, size_t length)
        : m_data(static_cast<const unsigned char*>(data)), m_length(data ? length : 0), m_pos(0) {}

    size_t Remaining() const { return m_length - m_pos; }
    size_t Position() const { return m_pos; }
    size_t Length() const { return m_length; }
    // Pointer to the next unread byte (null when nothing was given).
    const unsigned char* Current() const { return m_data ? m_data + m_pos : nullptr; }

    // True when count more bytes are present.
    bool Has(uint64_t count) const { return count <= Remaining(); }

    // Copies sizeof(T) bytes into value.
    template <typename T>
    bool Read(T& value)
    {
        if (!Has(sizeof(T)))
            return false;
        memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }

    // Copies count bytes into out.
    bool ReadBytes(void* out, uint64_t count)
    {
        if (!Has(count))
            return false;
        if (count)
            memcpy(out, m_data + m_pos, static_cast<size_t>(count));
        m_pos += static_cast<size_t>(count);
        return true;
    }

    // Hands out a pointer to the next count bytes without copying and advances.
    bool View(uint64_t count, const unsigned char*& out)
    {
        if (!Has(count))
            return false;
        out = m_data + m_pos;
        m_pos += static_cast<size_t>(count);
        return true;
    }

    // Advances by count bytes.
    bool Skip(uint64_t count)
    {
        if (!Has(count))
            return false;
        m_pos += static_cast<size_t>(count);
        return true;
    }

    // Reads a value at an absolute offset without moving the cursor.
    template <typename T>
    bool PeekAt(uint64_t offset, T& value) const
    {
        if (offset > m_length || sizeof(T) > m_length - offset)
            return false;
        memcpy(&value, m_data + offset, sizeof(T));
        return true;
    }

    // True when count records of recordSize bytes are present (no overflow).
    bool HasRecords(uint64_t count, uint64_t recordSize) const
    {
        if (recordSize != 0 && count > Remaining() / recordSize)
            return false;
        return true;
    }

private:
    const unsigned char* m_data; // not owned
    size_t m_length;
    size_t m_pos;
};

#endif

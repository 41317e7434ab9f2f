// The one way to lay out bytes for the wire, the counterpart of CKtByteReader.
#ifndef KT_BYTE_WRITER_H
#define KT_BYTE_WRITER_H

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// Appends values in order to a byte vector (not owned; must outlive the writer). Values
// are copied in host order (little-endian on every supported target). Callers bound the
// total size before writing; the vector grows as needed.
class CKtByteWriter
{
public:
    explicit CKtByteWriter(std::vector<unsigned char>& out) : m_out(out) {}

    // Bytes held by the vector, including any it held before this writer.
    size_t Size() const { return m_out.size(); }

    // Makes room for count more bytes, so that the writes after it do not reallocate.
    void Reserve(size_t count) { m_out.reserve(m_out.size() + count); }

    // Appends the sizeof(T) bytes of value.
    template <typename T>
    CKtByteWriter& Write(const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "only plain values go on the wire");
        return WriteBytes(&value, sizeof(T));
    }

    // Appends count bytes of data; a null data appends nothing.
    CKtByteWriter& WriteBytes(const void* data, size_t count)
    {
        if (data && count)
        {
            // resize + memcpy: GCC 12 at -O3 wrongly warns of overflow in a ranged insert
            // of a few bytes.
            const size_t at = m_out.size();
            m_out.resize(at + count);
            std::memcpy(m_out.data() + at, data, count);
        }
        return *this;
    }

    // Appends count zero bytes.
    CKtByteWriter& WriteZeros(size_t count)
    {
        m_out.insert(m_out.end(), count, 0);
        return *this;
    }

    // Appends a field of exactly width bytes: the text (cut at width bytes), NUL-padded.
    // A null text gives a field of NULs.
    CKtByteWriter& WriteTextField(const char* text, size_t width)
    {
        size_t used = 0;
        while (text && used < width && text[used] != '\0')
            ++used;
        WriteBytes(text, used);
        return WriteZeros(width - used);
    }

    // Appends the text with its terminating NUL (a null text gives a lone NUL).
    CKtByteWriter& WriteText(const char* text)
    {
        if (text)
            WriteBytes(text, strlen(text));
        return WriteZeros(1);
    }

private:
    std::vector<unsigned char>& m_out; // not owned
};

#endif

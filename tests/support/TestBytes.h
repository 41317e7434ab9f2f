// Byte strings of the tests: a value's bytes as they lie in memory, little-endian words
// and concatenation.
#ifndef KT_TEST_BYTES_H
#define KT_TEST_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <vector>

typedef std::vector<unsigned char> Bytes;

template <typename T>
Bytes ToBytes(const T& value)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
    return Bytes(bytes, bytes + sizeof(T));
}

inline Bytes Le32(uint32_t value)
{
    return Bytes{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                 static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

#endif

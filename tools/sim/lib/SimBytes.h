// Building the emulator's payloads: a value's bytes appended as they lie in memory (the
// sensor's byte order is the host's, little-endian).
#ifndef SIM_BYTES_H
#define SIM_BYTES_H

#include <vector>

template <typename T>
void SimAppendValue(std::vector<unsigned char>& out, const T& value)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

#endif

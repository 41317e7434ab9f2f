// Building the emulator's payloads: a value's bytes appended as they lie in memory (the
// sensor's byte order is the host's, little-endian).
#ifndef SIM_BYTES_H
#define SIM_BYTES_H

#include <vector>

#include "framework/KtByteWriter.h"

template <typename T>
void SimAppendValue(std::vector<unsigned char>& out, const T& value)
{
    CKtByteWriter(out).Write(value);
}

#endif

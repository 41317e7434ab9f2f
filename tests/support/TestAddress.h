// Loopback addresses for emulated sensors in tests.
#ifndef KT_TESTS_SUPPORT_TEST_ADDRESS_H
#define KT_TESTS_SUPPORT_TEST_ADDRESS_H

#include <unistd.h>

#include <string>

// The loopback address 127.N.rest, N chosen by the process id, so that runs of the tests by
// other builds on the same machine never meet the same emulator address.
inline std::string LoopbackAddress(const std::string& rest)
{
    static const std::string prefix = "127." + std::to_string(150 + getpid() % 100) + ".";
    return prefix + rest;
}

#endif

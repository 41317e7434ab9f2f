/*
 * Turns result codes into text and prints one-line errors, returning 1 so that callers can pass it
 * on as exit status.
 */
#include "tools/host/ResultText.h"

#include <cstdio>
#include <cstring>

#include "KtResultCodes.h"

std::string ResultText(int code)
{
    const char* name = KtResultCodeName(code);
    // Compares the characters, not the pointers: this name marks a sensor's own status.
    if (std::strcmp(name, KT_SENSOR_STATUS_NAME) == 0)
        return "status " + std::to_string(code) + " reported by the sensor";
    return std::string(KtResultCodeText(code)) + ", " + name + " (" + std::to_string(code) + ")";
}

int ReportFailure(const std::string& what, int code)
{
    std::fprintf(stderr, "tavix: %s failed: %s\n", what.c_str(), ResultText(code).c_str());
    return 1;
}

int ReportError(const std::string& message)
{
    std::fprintf(stderr, "tavix: %s\n", message.c_str());
    return 1;
}

// Arbitrary Wi-Fi text through the entry parser: the chosen entry's fields never hold a
// separator and never reach past the text's first NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/KtWifiText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const char* text = reinterpret_cast<const char*>(input);
    SKtWifiEntry entry;
    if (!KtParseWifiText(text, size, entry))
        return 0;
    const size_t textLength = strnlen(text, size);
    for (const std::string* field : {&entry.ssid, &entry.password, &entry.macText, &entry.extra})
        if (field->find_first_of("\t\n") != std::string::npos || field->size() > textLength)
            abort();
    if (entry.ssid.empty())
        abort();
    return 0;
}

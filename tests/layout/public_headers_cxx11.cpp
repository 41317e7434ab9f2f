// Compiled as C++11: every public header must build there, and its records must come out
// as in the library's own standard.
#include "KtTavix.h"
#include "public_records.h"

#if __cplusplus != 201103L
#error "this translation unit must be compiled as C++11"
#endif

#define KT_RECORD_LAYOUT(record) {#record, sizeof(record), alignof(record)},

static const SRecordLayout g_cxx11Layouts[] = {KT_PUBLIC_RECORDS(KT_RECORD_LAYOUT)};

const SRecordLayout* Cxx11RecordLayouts(std::size_t& count)
{
    count = sizeof(g_cxx11Layouts) / sizeof(g_cxx11Layouts[0]);
    return g_cxx11Layouts;
}

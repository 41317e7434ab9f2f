/*
 * Turns a result code into its name or its descriptive text. Both lookups scan one static table
 * expanded from the header's code list, and a code without a row gets a sensor status string, so
 * callers never receive null.
 */
#include "KtResultCodes.h"

namespace
{
struct SResultCodeRow
{
    int code;
    const char* name;
    const char* text;
};

#define KT_RESULT_CODE_ROW(name, number, text) {name, #name, text},
const SResultCodeRow g_resultCodes[] = {KT_RESULT_CODE_LIST(KT_RESULT_CODE_ROW)};
#undef KT_RESULT_CODE_ROW

const SResultCodeRow* FindResultCode(int code)
{
    for (const SResultCodeRow& row : g_resultCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}
} // namespace

const char* KtResultCodeName(int code)
{
    const SResultCodeRow* row = FindResultCode(code);
    return row ? row->name : KT_SENSOR_STATUS_NAME;
}

const char* KtResultCodeText(int code)
{
    const SResultCodeRow* row = FindResultCode(code);
    return row ? row->text : "a status code of the sensor's own, passed on by the library";
}

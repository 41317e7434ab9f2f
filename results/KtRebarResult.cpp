/*
 * Turns a received rebar payload into an SKtRebarResult. The parser reads the leading words,
 * proves that the counted items and two fixed blocks are present, and only then copies them out.
 * Items arrive in a short or a long form, and the short one is widened so that callers see a
 * single item type. Bytes left after the fixed blocks go to the image decoder.
 */
#include "KtRebarResult.h"

#include <cmath>
#include <cstdint>

#include "KtResultCodes.h"
#include "framework/KtByteReader.h"

namespace
{
constexpr unsigned int kLongItemBytes = 56;
constexpr unsigned int kShortItemBytes = 48;
constexpr unsigned int kPositionBlockBytes = 104;
constexpr unsigned int kExtraBytes = 56;
constexpr unsigned int kProtocolWithFormWord = 3;

static_assert(sizeof(SKtNLCounterItem) == kLongItemBytes, "the long item form is the record byte for byte");
static_assert(sizeof(SKtNLPosition) == 48, "position record layout");

// Copies instead of casting the pointer, because a field in the payload may sit at an address that
// is not aligned for T.
template <typename T>
T ReadAt(const unsigned char* block, size_t offset)
{
    T value;
    memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Truncation toward zero to signed 32-bit; values outside the range saturate.
int TruncateToInt(double value)
{
    // The negated test also catches NaN, which becomes INT32_MIN. The bound lies one below
    // INT32_MIN because -2147483648.5 still truncates to a value that fits.
    if (!(value > -2147483649.0))
        return INT32_MIN;
    if (!(value < 2147483648.0))
        return INT32_MAX;
    return static_cast<int>(value);
}

SKtNLCounterItem ShortItem(const unsigned char* item)
{
    SKtNLCounterItem out;
    memset(&out, 0, sizeof(out));
    out.value0 = ReadAt<uint32_t>(item, 0);
    out.value1 = ReadAt<uint32_t>(item, 4);
    // The short record has no bytes for value2: value1 ends at offset 8 and value3 starts there.
    out.value2 = -1.0f;
    memcpy(out.value3, item + 8, sizeof(out.value3));
    out.value4 = ReadAt<uint32_t>(item, 16);
    out.value5 = ReadAt<uint32_t>(item, 20);
    out.value6 = ReadAt<double>(item, 24);
    out.value7 = ReadAt<double>(item, 32);
    out.value8 = ReadAt<double>(item, 40);
    return out;
}

// Narrows the 104-byte block to the 48-byte record. Bytes 4 to 7, 24 to 31, 48 to 55 and those
// from 80 on are not carried over.
SKtNLPosition Position(const unsigned char* block)
{
    SKtNLPosition out;
    memset(&out, 0, sizeof(out));
    out.index = ReadAt<uint32_t>(block, 0);
    out.left.x = TruncateToInt(ReadAt<double>(block, 8));
    out.left.y = TruncateToInt(ReadAt<double>(block, 16));
    out.right.x = TruncateToInt(ReadAt<double>(block, 32));
    out.right.y = TruncateToInt(ReadAt<double>(block, 40));
    out.point.x = ReadAt<double>(block, 56);
    out.point.y = ReadAt<double>(block, 64);
    out.point.z = ReadAt<double>(block, 72);
    return out;
}
}

int KtParseRebarResult(unsigned int protocolVersion, unsigned char* data, unsigned int length, IKtSurfacePool* pool,
                       SKtRebarResult* out)
{
    if (!data || !out || length == 0)
        return KT_E_DATA_MISSING;
    CKtByteReader reader(data, length);
    uint32_t form = 0;
    uint32_t count = 0;
    uint32_t value = 0;
    // Up to version 3 there is no form word, so form stays 0 and selects the short items.
    if (protocolVersion > kProtocolWithFormWord && !reader.Read(form))
        return KT_E_RESULT_DATA_SHORT;
    if (!reader.Read(count) || !reader.Read(value))
        return KT_E_RESULT_DATA_SHORT;
    // With form 0 and a count of 2, the check below asks for 2 * 48 + 104 + 56 = 256 bytes.
    const unsigned int itemBytes = form != 0 ? kLongItemBytes : kShortItemBytes;
    // Everything the counts announce must be present before anything is stored or allocated.
    if (!reader.HasRecords(count, itemBytes) ||
        !reader.Has(static_cast<uint64_t>(count) * itemBytes + kPositionBlockBytes + kExtraBytes))
        return KT_E_RESULT_DATA_SHORT;

    const unsigned char* items = nullptr;
    const unsigned char* position = nullptr;
    const unsigned char* extra = nullptr;
    // These calls cannot run short, since the check above covered the sum of their lengths. Their
    // order is the payload's layout.
    reader.View(static_cast<uint64_t>(count) * itemBytes, items);
    reader.View(kPositionBlockBytes, position);
    reader.View(kExtraBytes, extra);

    // The result is first written here, so a payload refused as short leaves it unchanged.
    out->resultValue = value;
    out->items.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* item = items + static_cast<size_t>(i) * itemBytes;
        if (form != 0)
            memcpy(&out->items[i], item, kLongItemBytes);
        else
            out->items[i] = ShortItem(item);
    }
    out->positions.assign(1, Position(position));
    memcpy(out->extra, extra, kExtraBytes);

    if (reader.Remaining() >= 1)
    {
        // The image comes from the caller's pool: the framework decodes into pooled surfaces only.
        const SKtNL2DPoint origin = {0, 0};
        KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(reader.Current()),
                                           static_cast<unsigned int>(reader.Remaining()), origin, pool, &out->image);
    }
    return 1;
}

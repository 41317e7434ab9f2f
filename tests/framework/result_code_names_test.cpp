// Every code declared in the public header has its name and a sentence; other codes are
// described as the sensor's own status.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "KtResultCodes.h"

namespace
{
struct SDeclaredCode
{
    const char* name;
    int code;
    const char* text;
};
#define KT_DECLARED_CODE(name, number, text) {#name, name, text},
const SDeclaredCode kDeclaredCodes[] = {KT_RESULT_CODE_LIST(KT_DECLARED_CODE)};
#undef KT_DECLARED_CODE
} // namespace

TEST(ResultCodeNames, EveryDeclaredCodeHasItsOwnNameAndASentence)
{
    const std::string sensorText = KtResultCodeText(123456789);
    std::set<std::string> texts;
    std::set<int> codes;
    for (const SDeclaredCode& declared : kDeclaredCodes)
    {
        EXPECT_TRUE(codes.insert(declared.code).second) << declared.name << " repeats a code";
        EXPECT_STREQ(KtResultCodeName(declared.code), declared.name) << declared.code;
        const std::string text = KtResultCodeText(declared.code);
        EXPECT_EQ(text, declared.text) << declared.name;
        EXPECT_NE(text, sensorText) << declared.name;
        EXPECT_TRUE(texts.insert(text).second) << declared.name << " shares its sentence: " << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << declared.name;
    }
    EXPECT_GT(codes.size(), 20u);
}

TEST(ResultCodeNames, CodesOfTheSensorAreDescribedAsSuch)
{
    for (int code : {1, -123, -79998, 2147483647})
    {
        EXPECT_STREQ(KtResultCodeName(code), KT_SENSOR_STATUS_NAME) << code;
        EXPECT_NE(std::string(KtResultCodeText(code)).find("sensor"), std::string::npos) << code;
    }
}

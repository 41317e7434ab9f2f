// Every code declared in the public header has its name and a sentence; other codes are
// described as the sensor's own status.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "KtResultCodes.h"

namespace
{
// The header this test walks, found beside the test's own source.
std::string HeaderText()
{
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../../include/KtResultCodes.h";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace

TEST(ResultCodeNames, EveryDeclaredCodeHasItsOwnNameAndASentence)
{
    const std::string header = HeaderText();
    ASSERT_FALSE(header.empty()) << "header not found";
    const std::regex declaration(R"((KT_(?:OK|E_[A-Z0-9_]+))\s*=\s*(-?[0-9]+))");
    const std::string sensorText = KtResultCodeText(123456789);
    std::set<std::string> texts;
    int codes = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it, ++codes)
    {
        const std::string name = (*it)[1];
        const int code = std::stoi((*it)[2]);
        EXPECT_STREQ(KtResultCodeName(code), name.c_str()) << code;
        const std::string text = KtResultCodeText(code);
        EXPECT_NE(text, sensorText) << name << " has no row of its own";
        EXPECT_TRUE(texts.insert(text).second) << name << " shares its sentence: " << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << name;
    }
    EXPECT_GT(codes, 20) << "the header's declarations were not found";
}

TEST(ResultCodeNames, CodesOfTheSensorAreDescribedAsSuch)
{
    // Both signs and the largest 32-bit int are tried, because the sign or size of a number alone
    // must not make it a declared code.
    for (int code : {1, -123, -79998, 2147483647})
    {
        EXPECT_STREQ(KtResultCodeName(code), KT_SENSOR_STATUS_NAME) << code;
        EXPECT_NE(std::string(KtResultCodeText(code)).find("sensor"), std::string::npos) << code;
    }
}

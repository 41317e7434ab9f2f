// Every code declared in the public header has its name and a sentence; other codes are
// described as the sensor's own status.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
// Every "KT_OK = 0" or "KT_E_NAME = -123" declaration of the header, in order.
std::vector<std::pair<std::string, int>> Declarations(const std::string& header)
{
    std::vector<std::pair<std::string, int>> found;
    for (size_t at = header.find("KT_"); at != std::string::npos; at = header.find("KT_", at + 1))
    {
        size_t end = at;
        while (end < header.size() && (std::isupper(static_cast<unsigned char>(header[end])) ||
                                       std::isdigit(static_cast<unsigned char>(header[end])) || header[end] == '_'))
            ++end;
        const std::string name = header.substr(at, end - at);
        size_t value = header.find_first_not_of(' ', end);
        if ((name != "KT_OK" && name.compare(0, 5, "KT_E_") != 0) || value == std::string::npos ||
            header[value] != '=')
            continue;
        value = header.find_first_not_of(' ', value + 1);
        found.emplace_back(name, std::stoi(header.substr(value)));
    }
    return found;
}
} // namespace

TEST(ResultCodeNames, EveryDeclaredCodeHasItsOwnNameAndASentence)
{
    const std::string header = HeaderText();
    ASSERT_FALSE(header.empty()) << "header not found";
    const std::string sensorText = KtResultCodeText(123456789);
    std::set<std::string> texts;
    int codes = 0;
    for (const auto& declaration : Declarations(header))
    {
        ++codes;
        const std::string& name = declaration.first;
        const int code = declaration.second;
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
    for (int code : {1, -123, -79998, 2147483647})
    {
        EXPECT_STREQ(KtResultCodeName(code), KT_SENSOR_STATUS_NAME) << code;
        EXPECT_NE(std::string(KtResultCodeText(code)).find("sensor"), std::string::npos) << code;
    }
}

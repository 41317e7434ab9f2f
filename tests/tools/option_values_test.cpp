// Times and counts as a user types them on the command line.
#include <gtest/gtest.h>

#include "tools/host/OptionValues.h"

TEST(OptionValues, TimesNeedTheirUnitAndStayWithinRange)
{
    // The longest time taken is 1440 min, 1440 * 60000 = 86400000 ms, so 1441 min is refused; 24h
    // is just as long, but h is not accepted as a unit. At the low end 0.0004s is 0.4 ms, less
    // than the 1 ms that is still taken.
    const struct
    {
        const char* text;
        bool valid;
        long long milliseconds;
    } cases[] = {
        {"5s", true, 5000},       {"500ms", true, 500},  {"0.5s", true, 500}, {"2min", true, 120000},
        {"1ms", true, 1},         {"24h", false, 0},     {"1440min", true, 86400000},
        {"1441min", false, 0},    {"5", false, 0},       {"0s", false, 0},    {"0.0004s", false, 0},
        {"-1s", false, 0},        {"s", false, 0},       {"5 s", false, 0},   {"1e3ms", false, 0},
        {"nan s", false, 0},      {"", false, 0},        {"5sec", false, 0},
    };
    for (const auto& c : cases)
    {
        std::chrono::milliseconds value{0};
        std::string error;
        EXPECT_EQ(ParseDuration(c.text, value, error), c.valid) << c.text;
        // The value is compared for accepted texts alone; after a refusal the check is on the
        // message, which must show the user valid examples.
        if (c.valid)
        {
            EXPECT_EQ(value.count(), c.milliseconds) << c.text;
        }
        else
        {
            EXPECT_NE(error.find("such as 5s, 500ms or 2min"), std::string::npos) << c.text << ": " << error;
        }
    }
}

// Goes through FormatDuration and back through ParseDuration, so the written form is free as long
// as no millisecond is lost, as with 1500.
TEST(OptionValues, TimesAreShownTheWayTheyAreRead)
{
    for (long long ms : {1LL, 500LL, 1500LL, 5000LL, 120000LL, 86400000LL})
    {
        std::chrono::milliseconds back{0};
        std::string error;
        const std::string text = FormatDuration(std::chrono::milliseconds(ms));
        ASSERT_TRUE(ParseDuration(text, back, error)) << text;
        EXPECT_EQ(back.count(), ms) << text;
    }
    EXPECT_EQ(FormatDuration(std::chrono::milliseconds(5000)), "5s");
}

TEST(OptionValues, WholeNumbersOutsideTheirRangeOrNotWholeAreRefusedInWords)
{
    // The range asked for below is 1 to 5, so 0 and 6 lie just outside it. The last text is larger
    // than 64 bits can hold and must be refused, not wrapped into the range.
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {{"1", true},  {"5", true},   {"0", false},  {"6", false},  {"-1", false},
                 {"+2", false}, {"2.0", false}, {"", false}, {"0x3", false}, {"99999999999999999999999", false}};
    for (const auto& c : cases)
    {
        unsigned long long value = 0;
        std::string error;
        EXPECT_EQ(ParseWholeNumber(c.text, 1, 5, value, error), c.valid) << c.text;
        if (!c.valid)
        {
            EXPECT_NE(error.find("a whole number from 1 to 5; got \""), std::string::npos) << error;
        }
    }
}

// GUID texts, current-directory file names and the global settings.
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

#include "KtKernel.h"

TEST(Guid, HasTheDashedLowerCaseFormAndIsUniqueAcrossManyCalls)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i)
    {
        char buffer[64];
        memset(buffer, 'Z', sizeof(buffer));
        KtStringUtils::CreateGUID(buffer);
        std::string guid(buffer);
        ASSERT_EQ(36u, guid.size()) << guid;
        for (size_t c = 0; c < guid.size(); ++c)
        {
            if (c == 8 || c == 13 || c == 18 || c == 23)
                ASSERT_EQ('-', guid[c]) << guid;
            else
                ASSERT_TRUE(isxdigit(static_cast<unsigned char>(guid[c])) && !isupper(static_cast<unsigned char>(guid[c])))
                    << guid;
        }
        EXPECT_TRUE(seen.insert(guid).second) << "repeated " << guid;
    }
}

TEST(FileName, JoinsTheCurrentDirectoryBaseAndExtension)
{
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    char buffer[256];
    KtFilesUtils::MakeCurDirFileName("left_0001", "png", buffer);
    EXPECT_EQ(std::string(cwd) + "/left_0001.png", buffer);
}

TEST(FileName, LongNameIsCutToTheBufferAndTerminated)
{
    char buffer[256 + 8];
    memset(buffer, 'Z', sizeof(buffer));
    std::string longBase(600, 'b');
    KtFilesUtils::MakeCurDirFileName(longBase.c_str(), "png", buffer);
    EXPECT_EQ(255u, strlen(buffer));
    for (size_t i = 256; i < sizeof(buffer); ++i)
        EXPECT_EQ('Z', buffer[i]) << "wrote past 256 bytes";
}

TEST(GlobalSetting, SavingFailedImagesIsOffUntilTheHostTurnsItOn)
{
    CKtGlobalSetting* setting = KtGlobalSetting::GetSetting();
    ASSERT_NE(nullptr, setting);
    EXPECT_FALSE(setting->IsSaveFailedImage());
    setting->SetSaveFailedImage(true);
    EXPECT_TRUE(KtGlobalSetting::GetSetting()->IsSaveFailedImage());
    setting->SetSaveFailedImage(false);
    EXPECT_FALSE(setting->IsSaveFailedImage());
}

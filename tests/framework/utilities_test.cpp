// GUID texts, current-directory file names and the global settings.
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "KtKernel.h"

// Checks the text helpers and the settings object by comparing whole results: the GUID form and
// its uniqueness, the file name built from the current directory, and the save-failed-images
// switch. Buffers are filled with a marker byte where stray or missing writes matter. The cases
// that change process-wide state, the current directory and the setting, put it back before they
// end.
TEST(Guid, HasTheDashedLowerCaseFormAndIsUniqueAcrossManyCalls)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i)
    {
        char buffer[64];
        // 'Z' is no hexadecimal digit, so a position left unwritten inside the text fails the
        // digit check below.
        memset(buffer, 'Z', sizeof(buffer));
        KtStringUtils::CreateGUID(buffer);
        std::string guid(buffer);
        ASSERT_EQ(36u, guid.size()) << guid;
        for (size_t c = 0; c < guid.size(); ++c)
        {
            // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23, and 32 digits
            // plus 4 dashes give the 36 checked above.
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
    // The 8 bytes past the 256 that the function may fill act as a guard zone.
    char buffer[256 + 8];
    memset(buffer, 'Z', sizeof(buffer));
    std::string longBase(600, 'b');
    KtFilesUtils::MakeCurDirFileName(longBase.c_str(), "png", buffer);
    // 255 characters plus the terminator use the 256 bytes exactly.
    EXPECT_EQ(255u, strlen(buffer));
    for (size_t i = 256; i < sizeof(buffer); ++i)
        EXPECT_EQ('Z', buffer[i]) << "wrote past 256 bytes";
}

TEST(FileName, StaysInTheCurrentDirectoryWhenItsAbsolutePathCannotBeUsed)
{
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof(saved)));
    char root[] = "/tmp/kt_filename_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(root));

    // A directory whose absolute path leaves no room for the name in 256 bytes: a cut
    // absolute path would name a file in one of its parents.
    std::vector<std::string> deep;
    std::string path = root;
    for (int level = 0; level < 3; ++level)
    {
        // Three levels of 101 characters add 303 to the root, which is already more than 256.
        path += "/" + std::string(100, static_cast<char>('a' + level));
        ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << path;
        deep.push_back(path);
    }
    // A current directory that was removed: getcwd fails, and "/" is not where it was.
    const std::string removed = std::string(root) + "/removed";
    ASSERT_EQ(0, mkdir(removed.c_str(), 0700));

    struct Case
    {
        const char* name;
        std::string directory;
        bool removeFirst;
    };
    const Case cases[] = {{"path too long", deep.back(), false}, {"directory removed", removed, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, chdir(c.directory.c_str()));
        // Removal has to follow chdir, since a missing directory cannot be entered. The result is
        // asserted only after the return to the saved directory.
        const bool ready = !c.removeFirst || rmdir(c.directory.c_str()) == 0;
        char buffer[256] = "";
        KtFilesUtils::MakeCurDirFileName("left_0001", "png", buffer);
        // Goes back before the remaining checks, so a failing one does not leave later tests in a
        // temporary directory.
        ASSERT_EQ(0, chdir(saved));
        ASSERT_TRUE(ready);
        EXPECT_STREQ("./left_0001.png", buffer);
    }
    // Deepest first, because rmdir removes only empty directories.
    for (auto it = deep.rbegin(); it != deep.rend(); ++it)
        rmdir(it->c_str());
    rmdir(root);
}

TEST(GlobalSetting, SavingFailedImagesIsOffUntilTheHostTurnsItOn)
{
    CKtGlobalSetting* setting = KtGlobalSetting::GetSetting();
    ASSERT_NE(nullptr, setting);
    EXPECT_FALSE(setting->IsSaveFailedImage());
    setting->SetSaveFailedImage(true);
    EXPECT_TRUE(KtGlobalSetting::GetSetting()->IsSaveFailedImage());
    // The settings object is shared by the process, so the default is restored for other tests.
    setting->SetSaveFailedImage(false);
    EXPECT_FALSE(setting->IsSaveFailedImage());
}

// Files of the tests that run programs: paths of their own in the test's temporary
// directory, and whole files read back.
#ifndef KT_TEST_FILES_H
#define KT_TEST_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// A path named after name, unique to this test process.
inline std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "tavix_" + std::to_string(getpid()) + "_" + name;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The number of line ends in text.
inline int CountLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

#endif

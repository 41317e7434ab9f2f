// The viewer's page, built into the program: its HTML, script and style sheet.
#ifndef VIEW_PAGE_H
#define VIEW_PAGE_H

#include <cstddef>
#include <string>

struct SViewFile
{
    const char* path;        // as requested, e.g. "/view.js"
    const char* contentType;
    const unsigned char* data;
    size_t size;
};

// The built-in file served at path ("/" is the page), or null.
const SViewFile* FindViewFile(const std::string& path);

#endif

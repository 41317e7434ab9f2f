// Image files written in the format their name says: PNG for .png, JPEG for .jpg and .jpeg.
#ifndef HOST_IMAGE_FILE_H
#define HOST_IMAGE_FILE_H

#include <string>

#include "KtMemory.h"

// The extension of path after its last dot, in lower case; empty when the file name has none.
std::string LowerExtension(const std::string& path);

// True when path names an image file this tool writes (.png, .jpg, .jpeg, in any case);
// otherwise false with error saying which names are taken.
bool CheckImagePath(const std::string& path, std::string& error);

// Writes the surface to path as PNG or JPEG by its name; false with error set when the name
// has another extension or the file cannot be written.
bool WriteImageFile(const std::string& path, IKtSurface* surface, std::string& error);

#endif

/*
 * Writes a surface to an image file in the format chosen by the path's extension. CheckImagePath
 * and WriteImageFile both go through LowerExtension, so a caller can test a name early and get the
 * same verdict when writing. JPEG is encoded in memory and written here, while PNG is left to the
 * library.
 */
#include "tools/host/ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// JPEG quality of written images: close to the sensor's own images, a fraction of PNG's size.
constexpr int kJpegQuality = 90;

bool IsJpeg(const std::string& extension)
{
    return extension == "jpg" || extension == "jpeg";
}

bool WriteJpeg(const std::string& path, IKtSurface* surface)
{
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    if (!KtImageUtils::EncodeJpeg(surface, kJpegQuality, &bytes, &length))
        return false;
    // The file is opened only after encoding succeeded, so a failed encoding does not truncate an
    // existing file.
    FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(bytes, 1, length, file) == length;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only then.
    if (file)
        written = std::fclose(file) == 0 && written;
    KtImageUtils::FreeEncoded(bytes);
    return written;
}
} // namespace

std::string LowerExtension(const std::string& path)
{
    // A slash after the last dot means that the dot belongs to a directory: "out.d/image" has no
    // extension, while "out.d/image.PNG" gives "png".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool CheckImagePath(const std::string& path, std::string& error)
{
    const std::string extension = LowerExtension(path);
    if (extension == "png" || IsJpeg(extension))
        return true;
    error = "cannot tell the image format of " + path + ": name it .png, .jpg or .jpeg";
    return false;
}

bool WriteImageFile(const std::string& path, IKtSurface* surface, std::string& error)
{
    if (!CheckImagePath(path, error))
        return false;
    // The check above leaves only png for the second branch.
    const bool written = IsJpeg(LowerExtension(path)) ? WriteJpeg(path, surface)
                                                      : KtImageUtils::SaveImage(path.c_str(), surface, nullptr);
    if (!written)
        error = "cannot write " + path;
    return written;
}

#include "tools/host/ToolVersion.h"

#include "KtVersion.h"

std::string VersionText(const std::string& program)
{
    // The first line is the one help2man and scripts read: name and version.
    std::string text = program + " " + KT_PROJECT_VERSION + "\nlibKtTavixDevice " + KtGetLibraryVersion();
    const std::string revision = BuildRevision();
    if (!revision.empty())
        text += "\nrevision " + revision;
    return text;
}

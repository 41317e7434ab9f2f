// The version lines of the tools' --version.
#ifndef HOST_VERSION_TOOL_VERSION_H
#define HOST_VERSION_TOOL_VERSION_H

#include <string>

// The git revision the tools were built from ("v1.0.0-3-g0123456789ab", "-dirty" when the
// checkout had changes), or "" when the sources were no git checkout.
const char* BuildRevision();

// "<program> <project version>", then the version of the libKtTavixDevice in use and,
// when known, the revision, one per line.
std::string VersionText(const std::string& program);

#endif

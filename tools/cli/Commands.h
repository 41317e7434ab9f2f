// The tool's subcommands. Each returns the process exit status (0 success, 1 failure)
// and prints one line naming what failed, with the library's code, on failure.
#ifndef CLI_COMMANDS_H
#define CLI_COMMANDS_H

#include <string>

#include "tools/cli/SensorSession.h"

struct SStreamOptions
{
    SSessionOptions session;
    unsigned long long frames = 0; // stop after this many frames (0: no limit)
    double seconds = 0.0;          // stop after this long (0: no limit)
    std::string layout = "position";
    std::string output;            // points file (.ply, .csv, .xyz), empty for none
    std::string rangeImage;        // height map PNG, empty for none
    double timeout = 5.0;          // give up when no frame arrives for this long
    bool progress = true;          // live line on a terminal
};

struct SSnapshotOptions
{
    SSessionOptions session;
    std::string left;
    std::string right;
    unsigned int timeoutMs = 5000;
};

int RunList();
int RunInfo(const SSessionOptions& options);
// Prints one parameter, or every readable one when name is empty.
int RunGet(const SSessionOptions& options, const std::string& name);
int RunSet(const SSessionOptions& options, const std::string& name, const std::string& value);
int RunStream(const SStreamOptions& options);
int RunSnapshot(const SSnapshotOptions& options);

// Set by the first SIGINT or SIGTERM once the handlers are installed; the stream ends
// cleanly when it sees it. A second signal ends the program.
bool IsInterrupted();
void InstallInterruptHandlers();

#endif

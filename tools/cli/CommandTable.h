// The subcommands of tavix, one row each; main walks this table and nothing else.
#ifndef CLI_COMMAND_TABLE_H
#define CLI_COMMAND_TABLE_H

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

// Runs a subcommand once the command line is parsed; returns the exit status
// (kExitSuccess, kExitFailure or kExitUsage of CommandOptions.h).
using CommandRunner = std::function<int()>;

struct SCommand
{
    const char* name;    // the word after tavix
    const char* summary; // one line in tavix --help
    // Declares the subcommand's arguments and options on command and returns its runner,
    // which reads the values those options were bound to.
    CommandRunner (*setup)(CLI::App& command);
};

// Every subcommand, in the order tavix --help lists them.
const std::vector<SCommand>& CommandTable();

#endif

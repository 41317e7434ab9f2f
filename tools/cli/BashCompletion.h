// The bash completion of tavix, written from its parsed command table.
#ifndef CLI_BASH_COMPLETION_H
#define CLI_BASH_COMPLETION_H

#include <CLI/CLI.hpp>

#include <string>

// A bash script defining the completion function _tavix and binding it to program: the
// commands (at every level of nesting) and each one's options, from app as main built it.
// Words that are neither, such as addresses and file names, complete as file names.
std::string BashCompletion(const CLI::App& app, const std::string& program);

#endif

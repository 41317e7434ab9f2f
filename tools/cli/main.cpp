// tavix: finds, inspects, configures and streams laser vision sensors from the shell.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KtTavix.h"
#include "tools/cli/BashCompletion.h"
#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ToolVersion.h"

namespace
{
std::string CommandNames()
{
    std::string names;
    for (const SCommand& row : CommandTable())
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    return names;
}

// The first argument that is not an option: the command word, or null.
const char* CommandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return argv[i];
    return nullptr;
}

// The first argument before the command word that is no option of tavix itself, or null.
const char* UnknownTopOption(const CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i)
    {
        const std::string argument = argv[i];
        const std::string name = argument.substr(0, argument.find('='));
        bool known = name.size() > 1 && app.get_option_no_throw(name) != nullptr;
        // Short flags may come together: -vv.
        if (!known && name.size() > 2 && name[1] != '-')
        {
            known = true;
            for (size_t c = 1; c < name.size() && known; ++c)
                known = app.get_option_no_throw(std::string("-") + name[c]) != nullptr;
        }
        if (!known)
            return argv[i];
    }
    return nullptr;
}

bool IsCommand(const char* word)
{
    for (const SCommand& row : CommandTable())
        if (std::strcmp(word, row.name) == 0)
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tavix: find, inspect, configure and stream laser vision sensors"};
    app.require_subcommand(1);
    int verbosity = 0;
    app.add_flag("-v,--verbose", verbosity, "log the library's information lines (twice: debug lines)");
    app.set_version_flag("--version", VersionText("tavix"), "print the versions of tavix and of the library, and exit");

    std::vector<std::pair<CLI::App*, CommandRunner>> commands;
    for (const SCommand& row : CommandTable())
    {
        CLI::App* command = app.add_subcommand(row.name, row.summary);
        CommandRunner runner = row.setup(*command);
        const std::string footer = command->get_footer();
        command->footer(footer.empty() ? kExitStatusHelp : footer + "\n\n" + kExitStatusHelp);
        commands.emplace_back(command, std::move(runner));
    }
    // After the subcommands, which would otherwise start with a copy of it.
    app.footer(kExitStatusHelp);
    // The build writes the installed completion script with this; users never need it.
    if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0)
    {
        std::fputs(BashCompletion(app, "tavix").c_str(), stdout);
        return kExitSuccess;
    }

    const char* word = CommandWord(argc, argv);
    if (word && !IsCommand(word))
        return ReportUsage("unknown command \"" + std::string(word) + "\"; the commands are " + CommandNames() +
                           " (tavix --help)");
    if (const char* option = UnknownTopOption(app, argc, argv))
        return ReportUsage("unknown option \"" + std::string(option) + "\" (tavix --help)");
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return app.exit(error);
        if (app.get_subcommands().empty())
            return ReportUsage("a command is needed: " + CommandNames() + " (tavix --help)");
        const std::string name = app.get_subcommands().front()->get_name();
        return ReportUsage(name + ": " + error.what() + " (tavix " + name + " --help)");
    }

    // The tool reports failures itself, one line each; the library's own lines only on request.
    KtLogUtils::SetLogLevel(verbosity == 0 ? 0 : verbosity == 1 ? KtLogUtils::eLogInfo : KtLogUtils::eLogDebug);
    for (const auto& command : commands)
        if (command.first->parsed())
            return command.second();
    return ReportUsage("a command is needed: " + CommandNames() + " (tavix --help)");
}

#include "tools/cli/BashCompletion.h"

#include <vector>

namespace
{
std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Every subcommand of app, parsed or not (get_subcommands() alone lists the parsed ones).
std::vector<const CLI::App*> Subcommands(const CLI::App& app)
{
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// One case of the completion function per command, reached by its path ("/data/read").
void WriteCases(const CLI::App& app, const std::string& path, std::string& paths, std::string& cases)
{
    std::vector<std::string> commands;
    for (const CLI::App* command : Subcommands(app))
        commands.push_back(command->get_name());
    std::vector<std::string> options;
    for (const CLI::Option* option : app.get_options())
    {
        if (!option->nonpositional() || option->get_group().empty())
            continue;
        for (const std::string& name : option->get_snames())
            options.push_back("-" + name);
        for (const std::string& name : option->get_lnames())
            options.push_back("--" + name);
    }
    cases += "        \"" + path + "\") commands=\"" + Join(commands) + "\" options=\"" + Join(options) + "\" ;;\n";
    for (const CLI::App* command : Subcommands(app))
    {
        const std::string child = path + "/" + command->get_name();
        paths += (paths.empty() ? "" : "|") + ("\"" + child + "\"");
        WriteCases(*command, child, paths, cases);
    }
}
} // namespace

std::string BashCompletion(const CLI::App& app, const std::string& program)
{
    std::string paths;
    std::string cases;
    WriteCases(app, "", paths, cases);
    const std::string function = "_" + program;
    return "# bash completion of " + program + ": its commands and their options, written by " + program +
           " --bash-completion\n" + function +
           "()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" commands=\"\" options=\"\" i\n"
           "    # The command the words so far name; other words are its arguments.\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case \"$path/${COMP_WORDS[i]}\" in\n"
           "            " +
           paths +
           ") path=\"$path/${COMP_WORDS[i]}\" ;;\n"
           "        esac\n"
           "    done\n"
           "    case \"$path\" in\n" +
           cases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F " +
           function + " " + program + "\n";
}

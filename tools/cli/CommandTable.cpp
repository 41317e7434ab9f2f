/*
 * Pairs each subcommand's word and help line with the function that sets it up. The table holds
 * plain function pointers, so building it declares no options and contacts no sensor; that starts
 * when a row's setup is called, and the runner it returns does the work later. The setup functions
 * are declared here by hand, so a name or signature that differs from the definition shows up when
 * linking, not when compiling.
 */
#include "tools/cli/CommandTable.h"

// Adding a subcommand: write <Name>Command.cpp defining its setup function (declare the
// options with CommandOptions.h: AddSensorArguments for a sensor, AddDurationOption for
// times, AddCountOption for counts), declare the function below, add its row to the
// table, and add the file to the tavix sources in CMakeLists.txt.
CommandRunner SetupListCommand(CLI::App& command);
// A row without a declaration does not compile, but a declaration without a row does, and that
// command then cannot be reached through the table.
CommandRunner SetupInfoCommand(CLI::App& command);
CommandRunner SetupGetCommand(CLI::App& command);
CommandRunner SetupSetCommand(CLI::App& command);
CommandRunner SetupStreamCommand(CLI::App& command);
CommandRunner SetupSnapshotCommand(CLI::App& command);
CommandRunner SetupViewCommand(CLI::App& command);
CommandRunner SetupDetectCommand(CLI::App& command);
CommandRunner SetupObjectsCommand(CLI::App& command);
CommandRunner SetupRecordCommand(CLI::App& command);
CommandRunner SetupStatsCommand(CLI::App& command);
CommandRunner SetupDataCommand(CLI::App& command);
CommandRunner SetupAlgoCommand(CLI::App& command);
CommandRunner SetupNetCommand(CLI::App& command);
CommandRunner SetupWifiCommand(CLI::App& command);
CommandRunner SetupRenameCommand(CLI::App& command);
CommandRunner SetupModelCommand(CLI::App& command);
CommandRunner SetupPublishCommand(CLI::App& command);

// The vector is built on the first call and kept until the program exits, so the reference stays
// valid and later calls return the same table.
const std::vector<SCommand>& CommandTable()
{
    // Fields are positional: word, summary, setup. The texts are string literals, so the bare
    // pointers in SCommand stay valid. The row for algo, for example, leads to SetupAlgoCommand,
    // which adds --name, --out and --raw to the command it is given and returns a runner that
    // calls RunAlgo.
    static const std::vector<SCommand> commands = {
        {"list", "search the networks and list the sensors that answer", SetupListCommand},
        {"info", "open a sensor and show its description, versions, status and geometry", SetupInfoCommand},
        {"get", "read one parameter, or every readable parameter", SetupGetCommand},
        {"set", "write one parameter", SetupSetCommand},
        {"stream", "stream laser profiles, optionally saving points and a range image", SetupStreamCommand},
        {"snapshot", "capture one image pair", SetupSnapshotCommand},
        {"view", "serve a live view of the sensor to a browser", SetupViewCommand},
        {"detect", "set a detection's parameters through its detect object and trigger it", SetupDetectCommand},
        {"objects", "assemble the objects passing under the laser line and print each one's size", SetupObjectsCommand},
        {"record", "record a sensor's stream to a file that tavix-sim --replay plays back", SetupRecordCommand},
        {"stats", "stream for a while and print the stream health counters", SetupStatsCommand},
        {"data", "read or write the sensor's stored data (named areas, key, kernel and custom data)",
         SetupDataCommand},
        {"algo", "list the sensor's algorithm libraries, or save one's data to a file", SetupAlgoCommand},
        {"net", "show or change the sensor's addresses, second adapter and third server", SetupNetCommand},
        {"wifi", "show or change the Wi-Fi network the sensor joins", SetupWifiCommand},
        {"rename", "give the sensor a new name", SetupRenameCommand},
        {"model", "load a 3D model description from a JSON file into the sensor", SetupModelCommand},
        {"publish", "publish sensors' descriptions, states, events, health and frame summaries to an MQTT broker",
         SetupPublishCommand},
    };
    return commands;
}

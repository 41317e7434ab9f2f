// tavix: finds, inspects, configures and streams laser vision sensors from the shell.
#include <CLI/CLI.hpp>

#include "KtTavix.h"
#include "tools/cli/Commands.h"

namespace
{
// Options every subcommand that opens a sensor takes.
void AddSessionOptions(CLI::App* command, SSessionOptions& options)
{
    command->add_option("ADDRESS", options.address, "IPv4 address of the sensor")->required();
    command->add_option("--resolution", options.resolutionCode,
                        "resolution code used when the sensor is not found by discovery "
                        "(1: 1280x960, 2: 960x1280, 3: 2048x1520, 4: 1536x2048, 5: 4096x3040)")
        ->check(CLI::Range(1, 5))
        ->capture_default_str();
    command->add_option("--clock", options.clockVariant,
                        "clock variant of the time stamps used when the sensor is not found by discovery "
                        "(0: 1 s, 1: 20 ns, 2: 1 us ticks)")
        ->check(CLI::Range(0, 15))
        ->capture_default_str();
    command->add_flag("--no-search{false}", options.search,
                      "do not look for the sensor by discovery; describe it from its address");
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tavix: find, inspect, configure and stream laser vision sensors"};
    app.require_subcommand(1);
    int verbosity = 0;
    app.add_flag("-v,--verbose", verbosity, "log the library's information lines (twice: debug lines)");

    SSessionOptions session;
    std::string name;
    std::string value;

    CLI::App* list = app.add_subcommand("list", "search the networks and list the sensors that answer");
    CLI::App* info = app.add_subcommand("info", "open a sensor and show its description, versions, status and geometry");
    AddSessionOptions(info, session);

    CLI::App* get = app.add_subcommand("get", "read one parameter, or every readable parameter");
    AddSessionOptions(get, session);
    get->add_option("NAME", name, "parameter name (omit to list all)");

    CLI::App* set = app.add_subcommand("set", "write one parameter");
    AddSessionOptions(set, session);
    set->add_option("NAME", name, "parameter name")->required();
    set->add_option("VALUE", value, "value; several numbers separated by commas")->required();

    SStreamOptions stream;
    CLI::App* streamCommand = app.add_subcommand("stream", "stream laser profiles, optionally saving points and a range image");
    AddSessionOptions(streamCommand, session);
    streamCommand->add_option("--frames", stream.frames, "stop after this many frames");
    streamCommand->add_option("--seconds", stream.seconds, "stop after this many seconds")->check(CLI::NonNegativeNumber);
    streamCommand->add_option("--layout", stream.layout, "point layout asked of each result")
        ->check(CLI::IsMember({"position", "point"}))
        ->capture_default_str();
    streamCommand->add_option("--output", stream.output, "write the points to this file (.ply, .csv or .xyz)");
    streamCommand->add_option("--range-image", stream.rangeImage, "write the profiles stacked as a height map PNG");
    streamCommand->add_option("--timeout", stream.timeout, "give up when no frame arrives for this many seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    streamCommand->add_flag("--no-progress{false}", stream.progress, "no live line on a terminal");

    SSnapshotOptions snapshot;
    CLI::App* snapshotCommand = app.add_subcommand("snapshot", "capture one image pair");
    AddSessionOptions(snapshotCommand, session);
    snapshotCommand->add_option("--left", snapshot.left, "write the left image to this PNG")->required();
    snapshotCommand->add_option("--right", snapshot.right, "write the right image to this PNG")->required();
    snapshotCommand->add_option("--timeout", snapshot.timeoutMs, "milliseconds to wait for the images")
        ->capture_default_str();

    CLI11_PARSE(app, argc, argv);

    // The tool reports failures itself, one line each; the library's own lines only on request.
    KtLogUtils::SetLogLevel(verbosity == 0 ? 0 : verbosity == 1 ? KtLogUtils::eLogInfo : KtLogUtils::eLogDebug);
    if (list->parsed())
        return RunList();
    if (info->parsed())
        return RunInfo(session);
    if (get->parsed())
        return RunGet(session, name);
    if (set->parsed())
        return RunSet(session, name, value);
    if (streamCommand->parsed())
    {
        stream.session = session;
        return RunStream(stream);
    }
    snapshot.session = session;
    return RunSnapshot(snapshot);
}

// tavix-sim: plays one sensor on a local address until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include <CLI/CLI.hpp>

#include "tools/sim/lib/SimSensor.h"

int main(int argc, char** argv)
{
    CLI::App app{"Emulated laser vision sensor"};
    std::string address = "127.0.0.1";
    app.add_option("--address", address, "IPv4 address to listen on (TCP port 6677)");
    CLI11_PARSE(app, argc, argv);

    // The signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CSimSensor sensor(address);
    sensor.SetEventSink([](const std::string& line) {
        printf("%s\n", line.c_str());
        fflush(stdout);
    });
    if (!sensor.Start())
    {
        fprintf(stderr, "cannot listen on %s:%u\n", address.c_str(), CSimSensor::kPort);
        return 1;
    }
    printf("listening on %s:%u\n", address.c_str(), CSimSensor::kPort);
    fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sensor.Stop();
    printf("stopped\n");
    return 0;
}

// kestra-virtual-unit: one virtual KESTRA unit on a virtual bus directory.
#include "sim/UnitScenarios.h"
#include "sim/VirtualUnit.h"
#include "sim/app/VirtualUnitCommandLine.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    VirtualUnitCommandLine command;
    std::string error;
    if (!ParseVirtualUnitCommandLine(args, &command, &error)) {
        std::fprintf(stderr, "kestra-virtual-unit: %s\nTry 'kestra-virtual-unit --help'.\n",
                     error.c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(VirtualUnitUsage().c_str(), stdout);
        return 0;
    }
    if (command.listScenarios) {
        for (const auto& s : UnitScenarios()) std::printf("%-22s %s\n", s.name, s.summary);
        return 0;
    }

    // The signals are taken by sigwait below: block them before any thread
    // starts, so that every thread inherits the mask and none is interrupted.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    VirtualUnit unit(command.options);
    if (!command.quiet) {
        unit.SetLineSink([](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    }
    if (!unit.Attach(command.busDir, &error)) {
        std::fprintf(stderr, "kestra-virtual-unit: cannot attach to %s: %s\n",
                     command.busDir.c_str(), error.c_str());
        return 1;
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    unit.Detach();
    if (!command.quiet) {
        std::printf("detached on signal %d\n", signal);
        std::fflush(stdout);
    }
    return 0;
}

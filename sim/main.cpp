// chengling-sim: the simulated futures service.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "sim/cli.h"
#include "sim/sim_log.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
    using namespace cl::sim;
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        std::cerr << "chengling-sim: " << error << "\n\n" << UsageText();
        return 2;
    }
    if (options.help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << "chengling-sim 0.1.0 (API 6.3.15)\n";
        return 0;
    }
    SetLogLevel(options.logLevel);
    if (!options.command.empty()) return RunAccountCommand(options, std::cout, std::cerr);

    // Every thread started from here on inherits the blocked signals; the main
    // thread waits for them and stops the service cleanly.
    // A shell may start us with SIGINT ignored (a background job); an ignored
    // signal is dropped instead of waiting to be taken, so restore it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator sim(options.config);
    if (!sim.Start(&error)) {
        Log(LogLevel::Error, "sim", "cannot start", {{"error", error}});
        std::cerr << "chengling-sim: " << error << "\n";
        return 1;
    }
    std::cout << ServingSummary(sim) << "Stop with Ctrl+C.\n" << std::flush;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    Log(LogLevel::Info, "sim", "stopping", {{"signal", signal == SIGINT ? "SIGINT" : "SIGTERM"}});
    sim.Stop();
    Log(LogLevel::Info, "sim", "stopped");
    return 0;
}

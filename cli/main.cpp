// zunova-cli: the player's flash and volumes from a terminal.
#include "cli/cli_context.h"
#include "cli/interrupt.h"
#include "cli/usage.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

// Builds the command tree and parses it. Parsing runs the chosen command's callback, which leaves
// its status in context.exitCode, and main then turns that into the process's exit status.
int main(int argc, char** argv) {
    zunova::cli::CliContext context;
    CLI::App app{"Command-line companion of Zunova, the manager of the printer-port MP3 player."};
    // Exactly one command must be given; a run with none is a parse error, which UsageExit
    // reports.
    app.require_subcommand(1);
    app.fallthrough();  // global options may also follow the command
    // The help text shows each option's default value.
    app.option_defaults()->always_capture_default();
    app.set_version_flag("--version", std::string("zunova-cli ") + ZUNOVA_VERSION);
    auto& options = context.options;
    app.add_option("--port", options.portSetting,
                   "Port to use: " + zunova::PortSettingForms() +
                       " (default: $ZUNOVA_PORT, else the printer ports the kernel lists, through ppdev, and only "
                       "where it lists none the emulated player in the user's data folder)");
    app.add_option("--trace", options.traceFile,
                   "Write every port access to this file, for a bug report (default: $ZUNOVA_TRACE)");
    app.add_option("--memory", options.memory, "Memory to work on")
        ->check(CLI::IsMember({"internal", "card"}));
    app.add_flag("--stats", options.stats, "Tell on stderr how many port writes and reads the command made");
    app.add_flag("-y,--yes", options.assumeYes, "Answer Yes to every question");

    zunova::cli::RegisterDeviceCommands(app, context);
    zunova::cli::RegisterVolumeCommands(app, context);
    zunova::cli::RegisterSongCommands(app, context);
    zunova::cli::RegisterMessageCommands(app, context);
    zunova::cli::RegisterRestoreCommands(app, context);
    zunova::cli::RegisterSelftestCommand(app, context);
    // Set after the commands are registered: a subcommand takes over its parent's footer.
    app.footer("Examples:\n"
               "  zunova-cli detect                     find the player on a printer port or the emulated one\n"
               "  zunova-cli --port ppdev detect        use /dev/parportN only\n"
               "  zunova-cli --trace t.txt selftest     check the player and keep a port trace for a bug report\n"
               "  zunova-cli --port emulator:/tmp/player --memory card read 0 512\n"
               "Run zunova-cli COMMAND --help for the options of a command.\n" +
               std::string(zunova::cli::kExitStatusText) + "\n");

    // An unknown command is caught before parsing, so it gets its own message and the usage
    // status.
    if (const std::string unknown = zunova::cli::UnknownCommand(app, argc, argv); !unknown.empty()) {
        std::cerr << "Unknown command: " << unknown << " (zunova-cli --help lists the commands).\n";
        return zunova::cli::kExitUsage;
    }
    // This must come before parse, because CLI11 runs the command callbacks inside parse, and the
    // running command has to be able to see a request to stop.
    zunova::cli::CatchInterrupts();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return zunova::cli::UsageExit(app, error);
    }
    // Runs once the command has ended, whether it succeeded or failed; a parse error has already
    // returned above.
    context.ReportStats();
    // A command the signal did not stop itself ran on to its end, its changes written.
    if (zunova::cli::Interrupted() && context.exitCode != zunova::cli::kExitInterrupted) {
        std::cerr << "Interrupted; the command finished first.\n";
        return zunova::cli::kExitInterrupted;
    }
    // With no interrupt outstanding, the command's own outcome decides the status.
    return context.ExitStatus();
}

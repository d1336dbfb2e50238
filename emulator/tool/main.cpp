// zunova-emu: makes and inspects emulated players and does what their firmware does.
#include "emulator/tool/commands.h"

int main(int argc, char** argv) {
    using namespace zunova::emulator::tool;
    CLI::App app{"Makes and inspects emulated players for Zunova, plays, records and forgets as their firmware does, and pulls or plugs their cable.", "zunova-emu"};
    // Exactly one subcommand must be given, and its callback sets status.
    app.require_subcommand(1, 1);
    int status = kExitOk;
    AddCreateCommand(app, &status);
    AddShowCommand(app, &status);
    AddPlayCommand(app, &status);
    AddRecordCommand(app, &status);
    AddForgetCommand(app, &status);
    AddCableCommands(app, &status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and similar requests end parsing with CLI::Success; app.exit prints the output
        // and returns their exit code.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        // A parse error prints its message and then exits with kExitUsage, whatever app.exit
        // returns.
        return kExitUsage;
    }
    return status;
}

// zunova-emu: makes and inspects emulated players.
#include "emulator/tool/commands.h"

int main(int argc, char** argv) {
    using namespace zunova::emulator::tool;
    CLI::App app{"Makes and inspects emulated players for Zunova.", "zunova-emu"};
    app.require_subcommand(1, 1);
    int status = kExitOk;
    AddCreateCommand(app, &status);
    AddShowCommand(app, &status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return status;
}

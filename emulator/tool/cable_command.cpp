// unplug and plug: pull the player's cable or put it back, also under a program that is
// using the player at that moment.
#include "emulator/player.h"
#include "emulator/tool/commands.h"

#include <iostream>
#include <memory>

namespace zunova::emulator::tool {

namespace {

// Registers one subcommand whose callback calls SetCableOut with a fixed direction: true for
// unplug, false for plug.
void AddCableCommand(CLI::App& app, int* status, const char* name, bool out, const char* description,
                     const char* done) {
    // The folder string is held in a shared_ptr so that it outlives this function; CLI11 fills it
    // during parsing, and the callback reads it afterwards.
    auto dir = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("DIR", *dir, "Folder of the player")->required();
    command->callback([dir, status, out, done] {
        // On failure the error goes to stderr and the status is kExitFailed; nothing is printed to
        // stdout.
        if (const Result<void> set = Player::SetCableOut(*dir, out); !set) {
            std::cerr << "zunova-emu: " << set.Error() << "\n";
            *status = kExitFailed;
            return;
        }
        std::cout << "The player in " << *dir << " is " << done << ".\n";
        *status = kExitOk;
    });
}

}  // namespace

// Both commands share one status pointer; only the subcommand that runs writes to it.
void AddCableCommands(CLI::App& app, int* status) {
    AddCableCommand(app, status, "unplug", true,
                    "Pull the cable of the player in DIR: it answers nothing until plugged back in. A program "
                    "using it notices within a few thousand port accesses.",
                    "unplugged");
    AddCableCommand(app, status, "plug", false,
                    "Plug the player in DIR back in: it wakes up as after a power cut and waits for the wake-up "
                    "sequence.",
                    "plugged in");
}

}  // namespace zunova::emulator::tool

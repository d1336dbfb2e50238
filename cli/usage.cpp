/*
 * Supports usage errors. UnknownCommand scans argv for the first word that is not an option, an
 * option's value or a subcommand name. UsageExit lets CLI11 print the parse error and maps its
 * result onto this program's exit statuses.
 */
#include "cli/usage.h"

#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

#include <string_view>

namespace zunova::cli {

std::string UnknownCommand(const CLI::App& app, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") return "";
        if (word.starts_with("-")) {
            // A global option whose value is the next word.
            const CLI::Option* option = app.get_option_no_throw(std::string(word));
            // Skips the following word only when the option needs a value and it was not written
            // as "name=value".
            if (option != nullptr && option->get_items_expected_min() > 0 && word.find('=') == std::string_view::npos) ++i;
            continue;
        }
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
            if (command->check_name(std::string(word))) return "";
        return std::string(word);
    }
    return "";
}

int UsageExit(const CLI::App& app, const CLI::ParseError& error) {
    return const_cast<CLI::App&>(app).exit(error) == 0 ? kExitOk : kExitUsage;
}

}  // namespace zunova::cli

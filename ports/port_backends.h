#pragma once

#include "ports/select.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zunova {

// One way of reaching a player, as a port setting names it: the backend's name alone
// ("ppdev"), its name, a colon and an argument ("ppdev:/dev/parport1"), or, for the
// default, nothing at all. Everything a setting decides is in its row, so that adding a
// backend is adding a row.
struct PortBackend {
    std::string_view name;  // the setting's prefix before the colon; empty for the default
    bool bare;              // the name alone is a setting
    std::string_view help;  // the setting's forms as help texts list them; empty for the default
    // Why the argument after the colon is none of this backend, as a sentence naming the
    // right form; empty when it is one. setting is the whole setting, for quoting.
    std::string (*check)(const std::string& setting, const std::string& argument);
    // Opens the port; the argument is empty for the bare name.
    Result<OpenedPort> (*open)(const std::string& argument, PortSystems& systems);
    // The lock files of the player it opens, with kernel listing the printer ports.
    std::vector<std::filesystem::path> (*lockFiles)(const std::string& argument, PpdevSystem& kernel);
    // Whether the folders of those files may be made before the lock is taken.
    bool makesLockFolders;
};

// Every backend, the emulated player beside the real ones, in the order help texts list them.
std::span<const PortBackend> PortBackends();

// The backend a setting names and what follows its prefix.
struct NamedBackend {
    const PortBackend& backend;
    std::string argument;  // empty for the bare name
    bool bare;
};

// The row whose form setting has; nullopt for a setting no backend knows.
std::optional<NamedBackend> FindPortBackend(const std::string& setting);

}  // namespace zunova

#pragma once

#include "cli/cli_context.h"

#include <string>

namespace zunova::cli {

// The cluster view of read: cluster `cluster` (decimal or 0x hex) of the selected memory's
// volume as a hex dump from its flash address, or its bytes into outputFile when one is
// named. Writes nothing to the player. Returns an exit status.
int RunReadCluster(CliContext& context, const std::string& cluster, const std::string& outputFile);

}  // namespace zunova::cli

#include "cli/command_support.h"

#include <iostream>

namespace zunova::cli {

int CheckChosenMemory(const CliContext& context, int found) {
    if (found < 0) {
        std::cerr << kNoPlayerText << '\n';
        return kExitNoPlayer;
    }
    if ((found & PresenceBit(context.Memory())) == 0) {
        std::cerr << "The player has no " << context.MemoryName() << " with a known flash chip.\n";
        return kExitFailed;
    }
    return kExitOk;
}

int ReachMemory(CliContext& context, PlayerDevice& device) {
    return CheckChosenMemory(context, device.Port().ProbeAndIdentify());
}

}  // namespace zunova::cli

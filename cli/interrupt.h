#pragma once

namespace zunova::cli {

// The status a command ends with when Ctrl+C (SIGINT) or SIGTERM stopped it: 128 + SIGINT,
// as a shell reports a program the signal ended.
inline constexpr int kExitInterrupted = 130;

// From now on SIGINT and SIGTERM only ask the running command to stop, as the window's
// "Cancel!" does: the command looks at the request where stopping leaves the player sound
// (a download between clusters, any command after its write-back), never inside a write.
void CatchInterrupts();
// True once SIGINT or SIGTERM arrived.
bool Interrupted();

}  // namespace zunova::cli

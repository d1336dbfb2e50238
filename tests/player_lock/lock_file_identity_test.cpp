// The lock keeps a second program out also when its file is removed under it, and counted
// holds give the player back only when the last one ends.
#include "portio/player_lock.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zunova {
namespace {

// Open descriptors of this process on path.
int OpenDescriptorsOn(const std::filesystem::path& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string().starts_with(path.string())) ++count;
    }
    return count;
}

TEST(PlayerLockFile, AFileRemovedWhileALaterProgramWaitsOnItIsNotTheLockThatProgramGets) {
    testing::ScratchDir dir;
    const std::filesystem::path file = EmulatedPlayerLockFile(dir.Path());
    PlayerLock first({file}, "zunova");
    ASSERT_TRUE(first.Take());
    // A holder line naming no live process: the waiting program keeps looking at the file
    // it opened instead of giving up at once.
    std::ofstream(file) << "program gone\npid 0\n";

    PlayerLock waiting({file}, "zunova-cli");
    // True when the waiting program was turned away because another one holds the player.
    std::future<bool> refusedAsHeld =
        std::async(std::launch::async, [&waiting] { return !waiting.Take() && waiting.HeldByOther(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (OpenDescriptorsOn(file) < 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_GE(OpenDescriptorsOn(file), 2) << "the waiting program never opened the lock file";

    // The file goes away; a third program makes a new one and takes it; the first ends.
    std::filesystem::remove(file);
    PlayerLock third({file}, "zunova-emu");
    ASSERT_TRUE(third.Take());
    first.Release();

    EXPECT_TRUE(refusedAsHeld.get()) << "two programs hold the player";
    EXPECT_FALSE(waiting.Held());
}

TEST(PlayerLockFile, TheEndOfAnInnerHoldKeepsThePlayer) {
    testing::ScratchDir dir;
    const std::vector<std::filesystem::path> files{EmulatedPlayerLockFile(dir.Path())};
    PlayerLock lock(files, "zunova");
    PlayerHolds holds(lock);
    PlayerLock other(files, "zunova-cli");
    {
        const PlayerHold outer(&holds);
        ASSERT_TRUE(outer);
        {
            const PlayerHold inner(&holds);
            ASSERT_TRUE(inner);
            EXPECT_FALSE(holds.Outermost());
        }
        EXPECT_TRUE(lock.Held());
        EXPECT_FALSE(other.Take()) << "the inner hold gave the player away";
        EXPECT_TRUE(other.HeldByOther()) << "the inner hold gave the player away";
    }
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(other.Take());
}

}  // namespace
}  // namespace zunova

// The in-memory flash the fast fuzz target runs the volume on must behave as the emulated
// player's NAND does, or the fuzzing would judge a volume the player never holds: the same
// volume operations over both leave byte-identical memories.
#include "volume_device/formatted_player.h"

#include "support/memory_flash.h"
#include "volume/volume.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::EmulatedPlayer;
using testing::MakeConfig;
using testing::MemoryFlash;
using testing::Pattern;

// A format, a song of three clusters written into its chain, a deletion and a second song,
// each with its write-back.
void Operate(Volume& volume, FlashMemory& flash) {
    ASSERT_EQ(volume.Initialize(0), 0);
    const std::uint32_t clusterBytes = volume.Geometry().clusterBytes;
    bool first = true;
    for (const char* name : {"FIRST   MP3", "SECOND  MP3"}) {
        SongEntry entry;
        std::copy(name, name + 11, entry.Bytes().begin());
        entry.SetSize(2 * clusterBytes + 77);
        const int index = volume.AddSong(entry, 128);
        ASSERT_GE(index, 0);
        const std::vector<std::uint8_t> data = Pattern(entry.Size(), static_cast<std::uint8_t>(index + 5));
        volume.WriteSongData(index, data.data(), entry.Size());
        ASSERT_EQ(volume.update(nullptr, 0), 0);
        if (first) {
            ASSERT_TRUE(volume.EraseAndDeleteSong(index));
            ASSERT_EQ(volume.update(nullptr, 0), 0);
            first = false;
        }
    }
    // A rewrite that starts and ends inside blocks keeps the rest of them.
    const std::vector<std::uint8_t> middle = Pattern(3 * clusterBytes, 9);
    flash.RewriteRange(volume.ClusterAddress(20) + 100, static_cast<std::uint32_t>(middle.size()), middle.data());
}

TEST(MemoryFlash, LeavesTheBytesTheEmulatedPlayerLeaves) {
    for (const std::uint8_t chip : {testing::k1MiBChip, testing::k16MiBChip}) {
        SCOPED_TRACE(static_cast<int>(chip));
        EmulatedPlayer emulated(MakeConfig({chip}));
        PlayerDevice device(emulated.Port());
        ASSERT_GT(device.Detect(), 0);
        device.Port().ProbeAndIdentify();
        Operate(device.LoadedVolume(), device.LoadedVolume().Flash());

        MemoryFlash memory(LookUpChip(chip));
        Volume volume(memory);
        Operate(volume, memory);

        const std::span<std::uint8_t> flashed = memory.Bytes();
        ASSERT_EQ(flashed.size(), emulated.Player().Memory(0).size());
        const auto differ = std::mismatch(flashed.begin(), flashed.end(), emulated.Image(kInternalMemory));
        EXPECT_EQ(differ.first, flashed.end()) << "first difference at " << (differ.first - flashed.begin());
        Volume again(memory);
        EXPECT_NE(again.Load() & kLoadVolumeValid, 0);
        EXPECT_EQ(again.SongDirectory().SongCount(), 1u);
    }
}

}  // namespace
}  // namespace zunova

// The Initialize command's workflow on the emulated player: format, detection of the same
// memory, configuration and skip frame, and where it stops when a step fails.
#include "volume_device/formatted_player.h"

#include "device/configuration_data.h"
#include "player/player_initialize.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::EmulatedPlayer;
using testing::IsErased;
using testing::MakeConfig;

// Address where these tests expect the uploaded configuration data in each memory image.
constexpr std::uint32_t kConfigurationAddress = 831;

// Copies length bytes from the emulator's raw image of the memory, starting at address, without
// going through the port, so the check sees what is stored.
std::vector<std::uint8_t> ImageBytes(EmulatedPlayer& player, MemorySelect memory, std::uint32_t address,
                                     std::size_t length) {
    const std::uint8_t* image = player.Image(memory);
    return {image + address, image + address + length};
}

// True when the configuration data sits at its address in that memory's image, byte for byte.
bool HoldsConfiguration(EmulatedPlayer& player, MemorySelect memory) {
    const std::span<const std::uint8_t> configuration = ConfigurationData();
    return ImageBytes(player, memory, kConfigurationAddress, configuration.size()) ==
           std::vector<std::uint8_t>(configuration.begin(), configuration.end());
}

// A blank player, the memory to initialize, and the quality value that the first record's header
// must carry.
struct BlankCase {
    const char* name;
    emulator::PlayerConfig config;
    MemorySelect memory;
    std::uint8_t quality;
};

class InitializeBlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(InitializeBlankTest, WritesVolumeConfigurationAndSkipFrameOnTheSelectedMemory) {
    const BlankCase& c = GetParam();
    EmulatedPlayer player(c.config);
    PlayerDevice device(player.Port());
    // Initialize works on whichever memory is selected, so the case picks it beforehand.
    device.SelectMemory(c.memory);

    const InitializeResult result = InitializePlayerMemory(device, c.quality);
    ASSERT_EQ(result.outcome, InitializeOutcome::kDone);
    // The test relies on the internal valid bits, scaled by the memory's presence bit, naming the
    // volume-valid and records-valid bits of the formatted memory; both must be set in the
    // detection's flags.
    const DetectFlags valid = PresenceBit(c.memory) * (kInternalVolumeValid | kInternalRecordsValid);
    EXPECT_EQ(result.flags & valid, valid);
    EXPECT_EQ(device.Selection(), c.memory) << "the detection keeps to the memory that was formatted";
    // Record entry 0 carries the chosen quality in its header, so both 0 and 1 must reach the
    // flash.
    EXPECT_EQ(device.LoadedVolume().Records().Entry(0).HeaderByte(RecordEntry::kQualityOffset), c.quality);

    EXPECT_TRUE(HoldsConfiguration(player, c.memory));
    // The volume map block on flash must match the one the device loaded, showing that the
    // detection read back what the format wrote.
    EXPECT_EQ(ImageBytes(player, c.memory, kVolumeMapBlockAddress, VolumeMapBlock::kSize),
              std::vector<std::uint8_t>(device.LoadedVolume().VolumeMap().Bytes().begin(), device.LoadedVolume().VolumeMap().Bytes().end()));
    const VolumeGeometry& g = device.LoadedVolume().Geometry();
    // The skip frame cluster must hold exactly what BuildSkipFrame gives for this cluster size.
    EXPECT_EQ(ImageBytes(player, c.memory, g.ClusterAddress(kSkipFrameCluster), g.clusterBytes),
              BuildSkipFrame(g.clusterBytes));
    if (c.memory == kCardMemory) {
        // Formatting the card must leave at least the first 0x8000 bytes of internal memory
        // erased.
        EXPECT_TRUE(IsErased(ImageBytes(player, kInternalMemory, 0, 0x8000))) << "the other memory is left alone";
    }
}

// Quality 0 and 1 are both accepted; two chip sizes on internal memory and a card next to internal
// memory cover the selection.
INSTANTIATE_TEST_SUITE_P(
    Memories, InitializeBlankTest,
    ::testing::Values(BlankCase{"Internal1MiBHigh", MakeConfig({testing::k1MiBChip}), kInternalMemory, 0},
                      BlankCase{"Internal16MiBLow", MakeConfig({testing::k16MiBChip}), kInternalMemory, 1},
                      BlankCase{"Card8MiBBesideInternal",
                                MakeConfig({testing::k1MiBChip}, testing::k8MiBChip), kCardMemory, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitializePlayerMemory, WornSystemAreaStopsBeforeTheUpload) {
    auto config = MakeConfig({testing::k1MiBChip});
    config.badBlocksInternal = {0};  // the partition sector's block
    EmulatedPlayer player(config);
    PlayerDevice device(player.Port());

    // With block 0 bad, the format fails in the system area before anything else is written.
    const InitializeResult result = InitializePlayerMemory(device, 0);
    EXPECT_EQ(result.outcome, InitializeOutcome::kSystemAreaWorn);
    EXPECT_EQ(result.flags, 0) << "no detection after a format that failed";
    // The erased span runs from address 0 past the configuration data, so neither the format's
    // later steps nor the upload reached the flash.
    EXPECT_TRUE(IsErased(ImageBytes(player, kInternalMemory, 0, kConfigurationAddress + 4044)))
        << "no signatures, no parameter blocks, no configuration";
    // A fresh detection agrees that the internal volume is not valid.
    EXPECT_EQ(device.Detect() & kInternalVolumeValid, 0);
}

TEST(InitializePlayerMemory, RefusalsChangeNothing) {
    EmulatedPlayer player(MakeConfig({testing::k1MiBChip}));
    PlayerDevice device(player.Port());
    // Quality 2 is outside the accepted values, and a card request with no card present is refused
    // as well; neither may touch the flash.
    EXPECT_EQ(InitializePlayerMemory(device, 2).outcome, InitializeOutcome::kRefused) << "no such quality";
    device.SelectMemory(kCardMemory);
    EXPECT_EQ(InitializePlayerMemory(device, 0).outcome, InitializeOutcome::kRefused) << "no card in the slot";
    EXPECT_TRUE(IsErased(ImageBytes(player, kInternalMemory, 0, 0x8000)));
}

// The player is pulled out after a number of port accesses counted from the end of a run
// that was not disturbed: early, while the flash is erased, or late, in the skip frame.
struct PulledCase {
    const char* name;
    bool early;
    InitializeOutcome outcome;
};

class InitializePulledTest : public ::testing::TestWithParam<PulledCase> {};

TEST_P(InitializePulledTest, ThePlayerPulledOutMidWayIsReported) {
    const PulledCase& c = GetParam();
    const auto config = MakeConfig({testing::k1MiBChip});
    // Access count of an undisturbed run, measured on a separate emulator with the same
    // configuration.
    std::uint64_t undisturbed = 0;
    {
        EmulatedPlayer twin(config);
        PlayerDevice device(twin.Port());
        // Counted from just before the call, so the emulator's setup accesses are left out.
        const std::uint64_t before = twin.Player().AccessCount();
        ASSERT_EQ(InitializePlayerMemory(device, 0).outcome, InitializeOutcome::kDone);
        undisturbed = twin.Player().AccessCount() - before;
    }
    // For an undisturbed run of, say, 50,000 accesses, the late case pulls the player after 48,000
    // and the early one after 2,000.
    EmulatedPlayer player(config);
    PlayerDevice device(player.Port());
    // The skip frame of a 4 KiB cluster alone takes well over 2,000 accesses.
    player.Player().UnplugAfter(c.early ? 2000 : undisturbed - 2000);

    const InitializeResult result = InitializePlayerMemory(device, 0);
    EXPECT_EQ(result.outcome, c.outcome);
    const VolumeGeometry& g = device.LoadedVolume().Geometry();
    // In both cases the skip frame never becomes complete on the flash.
    EXPECT_NE(ImageBytes(player, kInternalMemory, g.ClusterAddress(kSkipFrameCluster), g.clusterBytes),
              BuildSkipFrame(g.clusterBytes));
    if (c.early) {
        // Pulled early, the detection after the format finds no player, so the outcome is
        // kNotValidAfterFormat and the configuration is never uploaded.
        EXPECT_EQ(result.flags, kNoPlayer);
        EXPECT_FALSE(HoldsConfiguration(player, kInternalMemory)) << "nothing uploaded after a failed detection";
    } else {
        // Pulled late, the configuration was already written before the skip frame, and the loss
        // itself is reported as kNoPlayer.
        EXPECT_TRUE(HoldsConfiguration(player, kInternalMemory));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InitializePulledTest,
    ::testing::Values(PulledCase{"WhileErasing", true, InitializeOutcome::kNotValidAfterFormat},
                      PulledCase{"InTheSkipFrame", false, InitializeOutcome::kNoPlayer}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zunova

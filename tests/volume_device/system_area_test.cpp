// The system area after the Initialize command's upload on the emulated player: the three
// parameter blocks, the configuration data behind them and the skip frame in cluster 3.
#include "volume_device/formatted_player.h"

#include "device/configuration_data.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;

// Each parameter is the list of bad blocks on the internal chip: either none, or blocks 37 and
// 900.
class SystemAreaTest : public ::testing::TestWithParam<std::vector<std::uint32_t>> {};

TEST_P(SystemAreaTest, BlocksConfigurationAndSkipFrameLieWhereThePlayerLooks) {
    auto config = Internal(testing::k16MiBChip);
    config.badBlocksInternal = GetParam();
    FormattedPlayer player(config);
    PlayerDevice& device = player.device;
    const auto configuration = ConfigurationData();
    // The configuration data and the skip frame go through the same calls the Initialize command's
    // upload uses. Both must return 0.
    ASSERT_EQ(device.LoadedVolume().UploadConfiguration(configuration.data(), static_cast<std::uint32_t>(configuration.size())), 0);
    const auto frame = BuildSkipFrame(device.LoadedVolume().Geometry().clusterBytes);
    ASSERT_EQ(device.LoadedVolume().WriteSkipFrame(frame.data(), static_cast<std::uint32_t>(frame.size())), 0);

    // The areas sit back to back: the volume map takes 512..546, 0xFF padding 547..559, the mode
    // table 560..767 and the player map 768..830.
    const auto volumeMap = player.FlashBytes(512, 35);
    EXPECT_TRUE(std::ranges::equal(volumeMap, device.LoadedVolume().VolumeMap().Bytes()));
    EXPECT_EQ(volumeMap[0], 12);
    EXPECT_EQ(LoadLe32(volumeMap, 3), 0x5400u);
    // Offset 31 of the volume map holds 831, the address where the configuration data begins: 768
    // + 63 = 831.
    EXPECT_EQ(LoadLe32(volumeMap, 31), 831u);
    EXPECT_EQ(player.FlashBytes(547, 13), std::vector<std::uint8_t>(13, 0xFF));
    EXPECT_TRUE(std::ranges::equal(player.FlashBytes(560, 208), ModeTableBlock().Bytes()));
    const auto playerMap = player.FlashBytes(768, 63);
    EXPECT_TRUE(std::ranges::equal(playerMap, device.LoadedVolume().PlayerMap().Bytes()));
    EXPECT_EQ(LoadLe16(playerMap, 3), 997);
    // The bad-cluster list is the initialisation's, kept through the detection after it.
    const std::uint16_t highestBad = GetParam().empty() ? 0 : static_cast<std::uint16_t>(GetParam().back());
    EXPECT_EQ(LoadLe16(playerMap, 31), highestBad);
    // 831 + 4044 = 4875, so the byte right after the configuration data must still be erased.
    EXPECT_TRUE(std::ranges::equal(player.FlashBytes(831, 4044), configuration));
    EXPECT_EQ(player.Flash()[4875], 0xFF);
    EXPECT_EQ(player.ClusterBytes(kSkipFrameCluster), frame);
    // The first song cluster, 4, stays erased after the upload.
    EXPECT_EQ(player.Flash()[device.LoadedVolume().ClusterAddress(4)], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(BadBlocks, SystemAreaTest,
                         ::testing::Values(std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{37, 900}));

}  // namespace
}  // namespace zunova

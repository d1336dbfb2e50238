// How an emulated player keeps itself: its configuration file and its memory images.
#include "emulator/chip_catalogue.h"
#include "player_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zunova::testing {
namespace {

// Bytes the file does not have keep the value 0xCC, so a short file shows up as 0xCC and cannot
// pass for erased 0xFF.
std::vector<std::uint8_t> FileBytes(const std::string& path, std::size_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count, 0xCC);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

TEST_F(PlayerTest, NewImagesAreErasedAndSizedByTheirListedChips) {
    // The internal image is chip 0 followed by a 1 MiB chip; the card is one 4 MiB chip.
    EXPECT_EQ(std::filesystem::file_size(dir / "internal.img"), kChip0Bytes + (1u << 20));
    EXPECT_EQ(std::filesystem::file_size(dir / "card.img"), 4u << 20);
    // The 16 bytes start 8 before the end of chip 0, so they cover the last 8 bytes of chip 0 and
    // the first 8 of the next chip, and all must be erased.
    EXPECT_EQ(FileBytes(dir / "internal.img", kChip0Bytes - 8, 16), std::vector<std::uint8_t>(16, 0xFF));
}

TEST_F(PlayerTest, ProgrammedDataReachesTheFileAndSurvivesReopening) {
    Wake(3);
    const std::vector<std::uint8_t> data = {0x12, 0x34, 0xF1, 0xF1, 0x00};
    // The data includes 0xF1 and 0x00 bytes, which must be stored as plain data like any other
    // value.
    wire->ProgramPage(2, 16, data);
    // The expected offset is page 2, column 16 of the chip that starts right after chip 0, with
    // 256 bytes per page, giving kChip0Bytes + 528; it is read while the player is still open.
    EXPECT_EQ(FileBytes(dir / "internal.img", kChip0Bytes + 2 * 256 + 16, 5), data);  // before any close
    // After reopening, the configuration must read back exactly as SmallConfig, and the page must
    // still hold the data.
    Reopen();
    EXPECT_EQ(player->Config(), SmallConfig());
    Wake(3);
    EXPECT_EQ(wire->ReadPage(2, 16, 5), data);
}

TEST(PlayerConfigText, RoundTripsEveryField) {
    emulator::PlayerConfig config = SmallConfig();
    // No base, version 15 (16 is refused below) and zero busy polls: these edge values must also
    // survive the text form.
    config.base.reset();
    config.version = 15;
    config.busyPolls = 0;
    const auto roundTrip = [](const emulator::PlayerConfig& c) {
        return emulator::ParsePlayerConfig(emulator::FormatPlayerConfig(c));
    };
    EXPECT_EQ(roundTrip(config), config) << roundTrip(config).Error();
    config.base = 0x3BC;
    EXPECT_EQ(roundTrip(config), config) << roundTrip(config).Error();
    // 0xD010 is outside the classic port range, and ValidatePlayerConfig accepts it as well.
    config.base = 0xD010;  // a PCI card
    config.portMode = emulator::PortMode::kPs2;
    config.accessNs = 1000;
    EXPECT_EQ(roundTrip(config), config) << roundTrip(config).Error();
    // 123456789012 is larger than 2^32, so the access number of each fault must round-trip as a
    // 64-bit value.
    for (const emulator::ProcessFault fault : {emulator::ProcessFault::Kill, emulator::ProcessFault::Stop}) {
        config.processFault = fault;
        config.processFaultAccess = 123456789012ull;
        EXPECT_EQ(roundTrip(config), config) << roundTrip(config).Error();
    }
}

TEST(PlayerConfigText, RefusesWhatItCannotRead) {
    // Each text breaks exactly one rule: a wrong slot count, a value out of range, a missing
    // required line, an unknown line, an unknown port mode or fault, or a fault without a valid
    // access.
    const char* texts[] = {
        "base 0x378\nversion 0\ninternal 0x75 - - - - - -\ncard -\n",        // seven slots
        "base 0x378\nversion 16\ninternal - - - - - - - -\ncard -\n",        // version too large
        "base 0x378\nversion 0\ninternal - - - - - - - -\n",                 // no card line
        "base 0x378\nversion 0\ninternal - - - - - - - -\ncard 0x100\n",     // not a byte
        "base 0x378\nversion 0\ninternal - - - - - - - -\ncard -\ncolour 3\n",
        "base 0x378\nversion 0\nbusy_polls 1001\ninternal - - - - - - - -\ncard -\n",
        "base 0x378\nversion 0\nport usb\ninternal - - - - - - - -\ncard -\n",
        "base 0x378\nversion 0\naccess_ns 1000001\ninternal - - - - - - - -\ncard -\n",
        "base 0x378\nversion 0\ninternal - - - - - - - -\ncard -\nprocess_fault pause 10\n",  // no such fault
        "base 0x378\nversion 0\ninternal - - - - - - - -\ncard -\nprocess_fault kill 0\n",   // no access 0
        "base 0x378\nversion 0\ninternal - - - - - - - -\ncard -\nprocess_fault kill\n",
    };
    // Every text must fail, and each failure must carry a message, not just a false result.
    for (const char* text : texts) {
        const auto config = emulator::ParsePlayerConfig(text);
        EXPECT_FALSE(config) << text;
        EXPECT_FALSE(config.Error().empty());
    }
}

TEST(PlayerConfigText, TakesTheDefaultsOfTheOptionalLinesWhenTheyAreMissing) {
    // Only the four required lines are given; busy_polls, port and access_ns must take their
    // defaults.
    auto config = emulator::ParsePlayerConfig("base 0x378\nversion 0\ninternal - - - - - - - -\ncard -\n");
    ASSERT_TRUE(config) << config.Error();
    EXPECT_EQ(config->busyPolls, 2u);
    EXPECT_EQ(config->portMode, emulator::PortMode::kEcp);
    EXPECT_EQ(config->accessNs, 0u);
}

TEST(PlayerConfigCheck, RefusesBasesAndBadBlocksThatCannotBe) {
    emulator::PlayerConfig config = SmallConfig();
    EXPECT_EQ(emulator::ValidatePlayerConfig(config), "");
    // From the comment, the internal memory has 768 blocks, numbered 0 to 767, so index 768 lies
    // past the last one.
    config.badBlocksInternal = {512 + 256};  // 512 + 256 blocks in the internal memory
    EXPECT_NE(emulator::ValidatePlayerConfig(config), "");
    config = SmallConfig();
    // Its registers up to base + 0x402 must fit the 16-bit I/O space.
    config.base = 0xFC00;
    EXPECT_NE(emulator::ValidatePlayerConfig(config), "");
    // 0x80 is refused as well, and Create, given this rejected base, must fail with a message that
    // names 0x378.
    config.base = 0x80;
    EXPECT_NE(emulator::ValidatePlayerConfig(config), "");
    ScratchDir dir;
    const auto refused = emulator::Player::Create(dir / "p", config);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Error().find("0x378"), std::string::npos) << refused.Error();
    // 0xD010 + 0x402 = 0xD412 fits the I/O space, so this base passes.
    config.base = 0xD010;
    EXPECT_EQ(emulator::ValidatePlayerConfig(config), "");
}

TEST_F(PlayerTest, OpenRefusesAMissingOrDamagedPlayer) {
    // The player is released before its files are damaged, so the checks below open the folder
    // afresh.
    player.reset();
    // A card image of 1000 bytes instead of 4 MiB must make Open fail with a message that names
    // card.img.
    std::filesystem::resize_file(dir / "card.img", 1000);
    const auto shortImage = emulator::Player::Open(dir.Path().string());
    EXPECT_FALSE(shortImage);
    EXPECT_NE(shortImage.Error().find("card.img"), std::string::npos) << shortImage.Error();
    // With player.conf also gone, the message must name the configuration file instead.
    std::filesystem::remove(dir / "player.conf");
    const auto noConfig = emulator::Player::Open(dir.Path().string());
    EXPECT_FALSE(noConfig);
    EXPECT_NE(noConfig.Error().find("player.conf"), std::string::npos) << noConfig.Error();
}

}  // namespace
}  // namespace zunova::testing

// zunova-cli --json: one JSON document on stdout, names as the player's own firmware lists
// them, and the plain listings with their rows alone on stdout.
#include "device/emulated_player.h"
#include "emulator/firmware_records.h"
#include "emulator/firmware_songs.h"
#include "emulator/flash_image.h"
#include "emulator/player.h"
#include "player/player_device.h"
#include "songs/name_text.h"
#include "songs/song_library.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Json = nlohmann::json;

// The single internal chip slot the test player is built with, passed to MakeConfig.
constexpr std::uint8_t k8MiBChip = 0xE6;

// Renders each byte as two lower-case hex digits. The cast to unsigned char keeps bytes above 0x7F
// from sign-extending, so "CAF\xE9" becomes "434146e9" and not a run of f's.
std::string Hex(const std::string& bytes) {
    std::string hex;
    for (const char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        hex += pair;
    }
    return hex;
}

// A player whose songs carry names other programs could have stored: a long one, Windows-1252
// bytes, a name cut inside a UTF-8 character, control characters and an escape sequence;
// and one message the player recorded.
class CliJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = testing::MakeConfig({k8MiBChip});
        // Fill uses ASSERT, which returns only from Fill itself, so SetUp checks for a fatal
        // failure before going on.
        Fill();
        ASSERT_FALSE(HasFatalFailure());
        // A detection gives the fresh recording its chains, as the window's would.
        ASSERT_EQ(Run("defrag").status, 0);
    }

    // Songs are stored through the program's own PlayerDevice and SongLibrary. The message is then
    // recorded by the emulator's firmware routine directly on the flash image.
    void Fill() {
        auto created = emulator::Player::Create(dir / "player", config);
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        PlayerDevice device(*player);
        device.SelectMemory(kInternalMemory);
        testing::FormatForPlay(device);
        // Detect returns a set of bits, and the internal volume must read as valid after
        // formatting before songs are added.
        ASSERT_NE(device.Detect() & kInternalVolumeValid, 0);
        testing::ScriptedInteraction user;
        SongLibrary library(device, user);
        library.AttachVolume();
        const std::pair<std::string, bool> names[] = {
            {"CAF\xE9.MP3", false},
            {"ABCDEFG\xC3.MP3", false},
            {"TAB\tX.MP3", false},
            {std::string(200, 'L') + " a very long name.mp3", true},
            {"line\nbreak \x1B[31mred\x1B[0m \"quoted\" \\ and \xC2\x9B" "2J.mp3", true},
        };
        for (const auto& [bytes, isLong] : names) {
            SongEntry entry;
            // A long name goes to StoreLongName with the entry marked at kLongNameMarkOffset; a
            // return of 0 is success.
            if (isLong) {
                entry.Bytes()[SongEntry::kLongNameMarkOffset] = kLongNameMark;
                ASSERT_EQ(library.StoreLongName(bytes, entry), 0);
            } else {
                // A short name is split at its last dot into at most 8 name bytes and 3 extension
                // bytes. "ABCDEFG\xC3.MP3" has its dot at 8 and keeps all 8 bytes, ending on a
                // lone UTF-8 lead byte, while "TAB\tX.MP3" keeps 5.
                const std::size_t dot = bytes.rfind('.');
                std::memcpy(entry.Bytes().data(), bytes.data(), std::min<std::size_t>(dot, 8));
                std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, bytes.data() + dot + 1, 3);
            }
            entry.SetSize(100);
            const int index = device.LoadedVolume().AddSong(entry, 128);
            ASSERT_GE(index, 0);
            // 100 bytes of data, matching the size set on the entry.
            const std::vector<std::uint8_t> data(100, 0x5A);
            device.LoadedVolume().WriteSongData(index, data.data(), 100);
        }
        // WriteBack runs before the system area is read back below, where the message is recorded.
        library.WriteBack();
        emulator::FlashImage flash(player->Memory(kInternalMemory), config, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        // 20000 bytes of 0x90 make the one message. A return of 0 is success; any other value
        // comes with an explanation in problem.
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, std::vector<std::uint8_t>(20000, 0x90), &problem), 0)
            << problem;
    }

    testing::CliRun Run(const std::string& arguments) {
        return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir);
    }

    // The player's own view of the memory, as its firmware reads the flash.
    template <typename List>
    auto Firmware(List list) {
        // Reopens the player from its folder, so list sees what the CLI runs left behind, and
        // returns list's result. EXPECT is used because ASSERT cannot be used in a function that
        // returns a value.
        auto opened = emulator::Player::Open(dir / "player");
        EXPECT_TRUE(opened) << opened.Error();
        emulator::FlashImage flash((*opened)->Memory(kInternalMemory), config, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        EXPECT_TRUE(volume) << problem;
        return list(flash, *volume);
    }

    testing::ScratchDir dir;
    emulator::PlayerConfig config;
};

TEST_F(CliJsonTest, SongsAreListedAsThePlayerListsThem) {
    const testing::CliRun ls = Run("ls --json");
    ASSERT_EQ(ls.status, 0) << ls.err;
    const Json document = Json::parse(ls.out);  // throws on anything beside the one document
    const auto firmware = Firmware(emulator::ListSongs);
    const Json& songs = document.at("songs");
    ASSERT_EQ(songs.size(), firmware.size());
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        SCOPED_TRACE(firmware[i].name);
        // Rows must come in the firmware's order, each matching by index, raw name bytes as hex,
        // the NameText rendering of those bytes, and size.
        EXPECT_EQ(songs[i].at("index").get<int>(), firmware[i].index);
        EXPECT_EQ(songs[i].at("name_hex").get<std::string>(), Hex(firmware[i].name));
        EXPECT_EQ(songs[i].at("name").get<std::string>(), NameText(firmware[i].name));
        EXPECT_EQ(songs[i].at("size").get<std::uint32_t>(), firmware[i].size);
    }
    EXPECT_EQ(document.at("memory"), "internal");
    EXPECT_GT(document.at("free_bytes").get<std::uint64_t>(), 0u);
}

TEST_F(CliJsonTest, MessagesAreListedAsThePlayerListsThem) {
    const testing::CliRun messages = Run("messages --json");
    ASSERT_EQ(messages.status, 0) << messages.err;
    const Json list = Json::parse(messages.out).at("messages");
    const auto firmware = Firmware(emulator::ListMessages);
    ASSERT_EQ(list.size(), firmware.size());
    ASSERT_EQ(list.size(), 1u);
    // The single message is compared by slot and by its length in whole clusters.
    EXPECT_EQ(list[0].at("slot").get<int>(), firmware[0].index);
    EXPECT_EQ(list[0].at("bytes").get<std::uint32_t>(), firmware[0].clusters * 8192) << "8 KiB clusters";
}

TEST_F(CliJsonTest, EveryReportIsOneDocumentAndNothingElseOnStdout) {
    // Each report command must exit 0 and put one JSON document on stdout that parses.
    for (const char* command : {"detect", "info", "check", "ls", "messages", "selftest"}) {
        SCOPED_TRACE(command);
        const testing::CliRun run = Run(std::string(command) + " --json");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NO_THROW(Json::parse(run.out)) << run.out;
        // A '{' on stderr would mean part of a document went there.
        EXPECT_EQ(run.err.find('{'), std::string::npos) << run.err;
    }
    const Json check = Json::parse(Run("check --json").out);
    EXPECT_TRUE(check.at("consistent").get<bool>()) << check.dump();
    EXPECT_TRUE(check.at("findings").empty());
    const Json info = Json::parse(Run("info --json").out);
    // Five songs from Fill and the one recorded message.
    EXPECT_EQ(info.at("songs").get<int>(), 5);
    EXPECT_EQ(info.at("messages").get<int>(), 1);
}

TEST_F(CliJsonTest, PlainListingsPrintOnlyTheirRowsOnStdout) {
    const struct {
        const char* command;
        std::size_t rows;
        const char* summary;
    } cases[] = {{"ls", 5, "Internal memory: "}, {"messages", 1, "Internal memory: 1 message"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const testing::CliRun run = Run(c.command);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::size_t rows = 0;
        for (std::string line; std::getline(lines, line); ++rows)
            EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(c.command[0] == 'l' ? rows : rows + 1)) << line;
        EXPECT_EQ(rows, c.rows) << run.out;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace zunova

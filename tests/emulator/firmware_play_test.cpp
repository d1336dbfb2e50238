// The player's firmware playing the songs of a volume laid out by hand in the test.
#include "emulator/firmware_songs.h"
#include "firmware_fixture.h"

namespace zunova::testing {
namespace {

// The parameter is the table width, 12 or 16. It goes to FirmwareFixture, and the suite runs each
// test once per width under the names Fat12 and Fat16.
class FirmwarePlay : public ::testing::TestWithParam<int> {};

TEST_P(FirmwarePlay, ListsSongsInDirectoryOrderAndPlaysEachWholeFromBothChains) {
    FirmwareFixture f(GetParam());
    // 2 * 8192 + 100 = 16484 bytes need three clusters, so the chain {5, 9, 6} is filled exactly,
    // jumping forward and back through the volume.
    const Bytes first = Telling(2 * HandVolume::kClusterBytes + 100, 1);
    const Bytes second = Telling(HandVolume::kClusterBytes, 2);  // exactly one cluster, a spare one linked
    f.volume->AddSong("Intro", "mp3", first, {5, 9, 6});
    f.volume->AddLongNamedSong("A rather long song name.mp3", 4, 2, second, {12, 11});
    // An empty song still needs one cluster, because AddSong reads clusters.front() and
    // clusters.back().
    f.volume->AddSong("NOEXT", "", {}, {7});
    f.volume->AddSong("gap", "mp3", second, {25});
    f.volume->AddSong("hidden", "mp3", first, {20, 21, 22});
    // Zeroing the first byte of entry 3 ("gap") ends the list there, so "hidden" in entry 4 is
    // never listed either.
    f.volume->SongEntry(3)[0] = 0;  // the end of the list, whatever follows
    // AddSong writes 0xFA at byte 12 of the "NOEXT" entry. With 0x0A there instead, the song is
    // expected to be listed but not complete.
    f.volume->SongEntry(2)[12] = 0x0A;

    const auto volume = f.Boot();
    const auto songs = emulator::ListSongs(*f.flash, volume);
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].name, "Intro.mp3");
    EXPECT_EQ(songs[1].name, "A rather long song name.mp3");
    EXPECT_EQ(songs[2].name, "NOEXT");
    EXPECT_TRUE(songs[0].complete);
    EXPECT_FALSE(songs[2].complete);
    // AddSong stores 1:02:03, so the song plays for 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    EXPECT_EQ(songs[0].playSeconds, 3723u);

    const Bytes expected[] = {first, second, {}};
    for (int i = 0; i < 3; ++i) {
        // The buffer is filled with 0xCC first, so the empty third song shows that ReadSong
        // replaces the buffer rather than appending to it.
        Bytes played(7, 0xCC);
        std::string problem;
        EXPECT_EQ(emulator::ReadSong(*f.flash, volume, i, &played, &problem), 0) << problem;
        EXPECT_EQ(played, expected[i]) << "song " << i;
    }
    Bytes none;
    std::string problem;
    // Index 3 is one past the three listed songs.
    EXPECT_EQ(emulator::ReadSong(*f.flash, volume, 3, &none, &problem), emulator::kFirmwareNoSuchEntry);
}

// Each case damages the first song's chain, or its size, once, and names a word the reported
// problem must contain.
struct Damage {
    const char* what;
    std::uint32_t table;  // 0: the entry's size field instead
    std::uint16_t cluster;
    std::uint16_t value;
    const char* says;
};

TEST_P(FirmwarePlay, ReportsABrokenChainAndStillPlaysTheOtherSongs) {
    // These are the same marks as HandVolume::EndMark and BadMark for the width under test.
    const std::uint16_t end = GetParam() == 12 ? 0x0FFF : 0xFFFF;
    const std::uint16_t bad = GetParam() == 12 ? 0x0FF7 : 0xFFF7;
    // The chain is 5, 9, 6. kFat1 holds each cluster's next link and kFat2 its previous one. So
    // kFat1[6] = 5 sends the forward walk back to its start, and kFat2[9] = end stops the backward
    // walk from 6 after only 6 and 9.
    const Damage cases[] = {
        {"forward link to a free cluster", HandVolume::kFat1, 9, 30, "free"},
        {"forward loop", HandVolume::kFat1, 6, 5, "loops"},
        {"forward link to cluster 1", HandVolume::kFat1, 5, 1, "not a data cluster"},
        {"forward link beyond the volume", HandVolume::kFat1, 5, 600, "not a data cluster"},
        {"forward chain through a bad mark", HandVolume::kFat1, 9, bad, "bad"},
        {"backward chain ends early", HandVolume::kFat2, 9, end, "disagree"},
        {"backward loop", HandVolume::kFat2, 5, 6, "loops"},
        {"chain shorter than the size", 0, 0, 0, "shorter"},
    };
    for (const Damage& d : cases) {
        // A fresh fixture per case means each damage is the only one on its volume.
        FirmwareFixture f(GetParam());
        const Bytes data = Telling(2 * HandVolume::kClusterBytes + 100, 3);
        f.volume->AddSong("Broken", "mp3", data, {5, 9, 6});
        // The second song shares no cluster with the first, so its chain stays whole whatever the
        // case damages.
        f.volume->AddSong("Sound", "mp3", data, {15, 16, 17});
        if (d.table == 0)
            f.volume->SongEntry(0)[30] = 0x01;  // 64 KiB more than the chain holds
        else
            f.volume->SetFat(d.table, d.cluster, d.value);
        const auto volume = f.Boot();
        Bytes played;
        std::string problem;
        EXPECT_EQ(emulator::ReadSong(*f.flash, volume, 0, &played, &problem), emulator::kFirmwareBrokenChain)
            << d.what;
        EXPECT_NE(problem.find(d.says), std::string::npos) << d.what << ": " << problem;
        // played and problem are reused from the failed read. The good song must still come back
        // whole in played.
        EXPECT_EQ(emulator::ReadSong(*f.flash, volume, 1, &played, &problem), 0) << d.what;
        EXPECT_EQ(played, data) << d.what;
    }
}

INSTANTIATE_TEST_SUITE_P(FatWidths, FirmwarePlay, ::testing::Values(12, 16),
                         [](const auto& info) { return "Fat" + std::to_string(info.param); });

TEST(FirmwareSystemArea, RefusesMissingDisagreeingAndOversizedMapBlocks) {
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::uint8_t value;
    };
    // Each case changes one byte of the map blocks HandVolume writes at 512 (volume map) and 768
    // (player map). Byte 768 holds the player map's width of 12, so 16 there disagrees with the
    // volume map.
    const Case cases[] = {
        {"signature", 512 + 1, 0xAA},
        {"player map width", 768, 16},
        {"cluster size", 512 + 27 + 1, 0x30},        // 0x3000: not a power of two
        {"cluster count", 768 + 4, 0x10},            // 4096 + 497 clusters do not fit 4 MiB
        {"record directory", 768 + 11 + 3, 0x7F},    // far beyond the memory
    };
    for (const Case& c : cases) {
        FirmwareFixture f(12);
        // Memory 0 is the image the fixture's HandVolume was written into.
        f.player->Memory(0)[c.offset] = c.value;
        std::string problem;
        EXPECT_FALSE(emulator::ReadSystemArea(*f.flash, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    FirmwareFixture blank(12);
    // 1024 bytes of 0xFF cover both map blocks, at 512 and 768.
    std::fill_n(blank.player->Memory(0).begin(), 1024, 0xFF);
    std::string problem;
    EXPECT_FALSE(emulator::ReadSystemArea(*blank.flash, &problem));
    EXPECT_NE(problem.find("not initialised"), std::string::npos) << problem;
}

TEST(FirmwareSongNames, AReferenceOutsideTheNameClusterIsReportedNotFollowed) {
    FirmwareFixture f(12);
    // The long name sits in cluster 4 at offset 8000 = 0x1F40. The entry keeps that offset
    // little-endian in bytes 2 and 3.
    f.volume->AddLongNamedSong("Some long enough name.mp3", 4, 8000, Telling(10, 4), {10});
    f.volume->SongEntry(0)[3] = 0x40;  // offset 0x4040: beyond the cluster
    const auto songs = emulator::ListSongs(*f.flash, f.Boot());
    ASSERT_EQ(songs.size(), 1u);
    // The song is still listed, with the bad reference reported in nameProblem.
    EXPECT_FALSE(songs[0].nameProblem.empty());
    // A name running into the cluster's end stops there.
    FirmwareFixture g(12);
    // The 19-character name ends exactly at byte 8192 of cluster 4.
    g.volume->AddLongNamedSong("Ends at the cluster", 4, 8192 - 19, Telling(10, 4), {10});
    // Byte 4 is the low byte of the name length, 19 here, so the length becomes 255.
    g.volume->SongEntry(0)[4] = 0xFF;  // a length far beyond the cluster
    EXPECT_EQ(emulator::ListSongs(*g.flash, g.Boot())[0].name, "Ends at the cluster");
}

}  // namespace
}  // namespace zunova::testing

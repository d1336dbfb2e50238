/*
 * Tests CheckMp3File, which reads a file on disk and reports through a result code and a SongState
 * what it found: the bitrate of the first MPEG frame header, whether the last 128 bytes are a
 * version 1 tag, or why the file was refused. Each case writes its bytes to a scratch file through
 * the fixture and starts from a state holding kEarlierBitrate. A case that expects that value
 * therefore proves the check left the bitrate alone. Synthesized files come from Mp3Recipe and
 * cover leading version 2 tags whose bodies hide a false sync, MPEG-2.5 streams, and tags that
 * declare more bytes than the file has. MpegBitrateKbps is checked directly against rows of its
 * table.
 */
#include "songs/mp3_check.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::Mp3Recipe;
using testing::SynthesizeMp3;

constexpr int kEarlierBitrate = 777;  // what a previous check left behind

class CheckMp3FileTest : public ::testing::Test {
protected:
    // Every call overwrites the same scratch file, and the state carries over between calls within
    // one test.
    int Check(const std::vector<std::uint8_t>& bytes) {
        testing::WriteBytes(dir_ / "song.mp3", bytes);
        return CheckMp3File(dir_ / "song.mp3", state_);
    }

    testing::ScratchDir dir_;
    SongState state_{.m_nBitrateKbps = kEarlierBitrate};
};

struct Mp3Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
    int bitrate;
};

void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

// The 0xCC fill gives the search bytes to read past the four-byte head; since 0xCC is never 0xFF,
// the fill adds no sync of its own.
std::vector<std::uint8_t> Bytes(std::vector<std::uint8_t> head, std::size_t fill = 300) {
    head.insert(head.end(), fill, 0xCC);
    return head;
}

Mp3Recipe Id3v2Recipe(std::size_t body, bool footer = false) {
    return Mp3Recipe{.id3v2BodyBytes = body, .id3v2Footer = footer};
}

// The header declares 1000 bytes more than the 200-byte body, so its size reaches past the end of
// the file, and the case expects no frame header rather than the one frame behind the tag.
Mp3Recipe Id3v2PastEnd() {
    Mp3Recipe recipe = Id3v2Recipe(200);
    recipe.frameCount = 1;
    recipe.id3v2DeclaredExtra = 1000;
    return recipe;
}

// MPEG-2.5 Layer III at bitrate index 1 in 52-byte frames; with frames set to 1 the stream is a
// lone header.
Mp3Recipe Mpeg25Recipe(std::size_t id3v2Body = 0, std::vector<std::uint8_t> leading = {}, int frames = 8) {
    return Mp3Recipe{.mpeg1 = false, .mpeg25 = true, .bitrateIndex = 1, .frameCount = frames, .frameBytes = 52,
                     .leading = std::move(leading), .id3v2BodyBytes = id3v2Body};
}

std::vector<std::uint8_t> Id3v2Only() {
    Mp3Recipe recipe = Id3v2Recipe(200);
    recipe.frameCount = 0;
    return SynthesizeMp3(recipe);
}

// The bitrate index is the high four bits of a header's third byte. 0x90 gives 9, which MPEG-1
// Layer III maps to 128 kbit/s, while 0xF0 gives 15, refused as kMp3BadBitrate.
const Mp3Case kMp3Cases[] = {
    {"Mpeg1Layer3At128", Bytes({0xFF, 0xFB, 0x90, 0x44}), kMp3Untagged, 128},
    {"Mpeg1Layer3At128Tagged", SynthesizeMp3({.id3v1 = true}), kMp3Tagged, 128},
    {"Mpeg2Layer3Index8", SynthesizeMp3({.mpeg1 = false, .bitrateIndex = 8}), kMp3Untagged, 64},
    {"Mpeg2Layer1Index14", SynthesizeMp3({.mpeg1 = false, .layer = 1, .bitrateIndex = 14}), kMp3Untagged, 256},
    {"Mpeg1Layer2Index14", SynthesizeMp3({.layer = 2, .bitrateIndex = 14}), kMp3Untagged, 384},
    {"FreeFormat", SynthesizeMp3({.bitrateIndex = 0}), kMp3Untagged, 0},
    {"SyncAfterLeadingData", SynthesizeMp3({.leading = {0x00, 0xFF, 0x12, 0xFF, 0xEF}}), kMp3Untagged, 128},
    {"HeaderTooShortForTag", {0xFF, 0xFB, 0x90, 0x44}, kMp3Untagged, 128},
    {"NoSync", Bytes({0xFF, 0xEF, 0x12, 0xFF}), kMp3NoFrameHeader, kEarlierBitrate},
    {"Empty", {}, kMp3NoFrameHeader, kEarlierBitrate},
    {"EndsAfterSync", {0x00, 0xFF, 0xFB}, kMp3NoFrameHeader, kEarlierBitrate},
    {"ReservedLayer", Bytes({0xFF, 0xF9, 0x90, 0x44}), kMp3ReservedLayer, kEarlierBitrate},
    {"BitrateIndex15", Bytes({0xFF, 0xFB, 0xF0, 0x44}), kMp3BadBitrate, kEarlierBitrate},
    {"Id3v2FalseSyncSkipped", SynthesizeMp3(Id3v2Recipe(600)), kMp3Untagged, 128},
    {"Id3v2WithFooterSkipped", SynthesizeMp3(Id3v2Recipe(600, true)), kMp3Untagged, 128},
    {"Id3v2AndId3v1", SynthesizeMp3({.id3v1 = true, .id3v2BodyBytes = 600}), kMp3Tagged, 128},
    // The size of a tag with cover art, 21 KiB: its four syncsafe bytes 00 01 28 00 read as a
    // plain number would skip 74 KiB, past the end of the file.
    {"Id3v2Of21KiB", SynthesizeMp3(Id3v2Recipe(21 * 1024)), kMp3Untagged, 128},
    {"Id3v2PastTheEnd", SynthesizeMp3(Id3v2PastEnd()), kMp3NoFrameHeader, kEarlierBitrate},
    {"Id3v2AndNothingElse", Id3v2Only(), kMp3NoFrameHeader, kEarlierBitrate},
    // 8 kbit/s at 11025 Hz: frames of 52 bytes, whose sync the player's search never finds.
    {"Mpeg25Layer3", SynthesizeMp3(Mpeg25Recipe()), kMp3Mpeg25, kEarlierBitrate},
    {"Mpeg25AfterId3v2", SynthesizeMp3(Mpeg25Recipe(600)), kMp3Mpeg25, kEarlierBitrate},
    {"Mpeg25AfterLeadingData", SynthesizeMp3(Mpeg25Recipe(0, {0x00, 0xFF, 0xE3, 0x12})), kMp3Mpeg25, kEarlierBitrate},
    // A lone header is no stream: its sync may be chance.
    {"Mpeg25HeaderAlone", SynthesizeMp3(Mpeg25Recipe(0, {}, 1)), kMp3NoFrameHeader, kEarlierBitrate},
    // MPEG-2 at 22050 Hz in frames of its own length: MP3 the player times.
    {"Mpeg2Layer3Frames", SynthesizeMp3({.mpeg1 = false, .bitrateIndex = 8, .frameBytes = 208}), kMp3Untagged, 64},
};

class CheckMp3FileCases : public CheckMp3FileTest, public ::testing::WithParamInterface<Mp3Case> {};

TEST_P(CheckMp3FileCases, GivesResultAndBitrate) {
    EXPECT_EQ(Check(GetParam().bytes), GetParam().result);
    EXPECT_EQ(state_.m_nBitrateKbps, GetParam().bitrate);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckMp3FileCases, ::testing::ValuesIn(kMp3Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckMp3FileTest, TheFalseSyncInsideTheTagWouldGiveAnotherBitrate) {
    // The same tag body read as stream data: proves the fixture's false sync is a real one.
    std::vector<std::uint8_t> bytes = SynthesizeMp3(Id3v2Recipe(600));
    // Overwriting the "ID3" signature turns the tag into plain data, so the search stops at the
    // sync in its body instead of skipping past it.
    std::fill(bytes.begin(), bytes.begin() + 3, 0xCC);
    EXPECT_EQ(Check(bytes), kMp3Untagged);
    EXPECT_EQ(state_.m_nBitrateKbps, testing::kFalseSyncKbps);
}

TEST_F(CheckMp3FileTest, KeepsTheLast128BytesAsTheTag) {
    const std::vector<std::uint8_t> bytes = SynthesizeMp3({.id3v1 = true});
    ASSERT_EQ(Check(bytes), kMp3Tagged);
    // The tag is the file's final 128 bytes, copied whole into the state's buffer.
    EXPECT_TRUE(std::equal(state_.m_abTag.begin(), state_.m_abTag.end(), bytes.end() - 128));
}

TEST_F(CheckMp3FileTest, MissingFileCannotBeOpened) {
    EXPECT_EQ(CheckMp3File(dir_ / "absent.mp3", state_), kMp3CannotOpen);
    // A directory path fails the same way as an absent file, and neither touches the bitrate.
    EXPECT_EQ(CheckMp3File(dir_.Path(), state_), kMp3CannotOpen);
    EXPECT_EQ(state_.m_nBitrateKbps, kEarlierBitrate);
}

// Version 1 is MPEG-1 and 0 is MPEG-2. For each pair, index 0 gives 0 (free format), 15 is
// invalid, and indexes 1 and 14 give the row's lowest and highest bitrates.
TEST(MpegBitrateKbps, RowsOfBothVersions) {
    struct Row {
        int version, layer, index1, index14;
    };
    for (const Row& r : {Row{1, 1, 32, 448}, Row{1, 2, 32, 384}, Row{1, 3, 32, 320}, Row{0, 1, 32, 256},
                         Row{0, 2, 8, 160}, Row{0, 3, 8, 160}}) {
        SCOPED_TRACE(::testing::Message() << "version " << r.version << " layer " << r.layer);
        EXPECT_EQ(MpegBitrateKbps(r.version, r.layer, 0), 0);
        EXPECT_EQ(MpegBitrateKbps(r.version, r.layer, 1), r.index1);
        EXPECT_EQ(MpegBitrateKbps(r.version, r.layer, 14), r.index14);
        EXPECT_EQ(MpegBitrateKbps(r.version, r.layer, 15), kInvalidBitrate);
    }
    EXPECT_EQ(MpegBitrateKbps(1, 3, 9), 128);
    EXPECT_EQ(MpegBitrateKbps(0, 3, 3), 24);
    EXPECT_EQ(MpegBitrateKbps(0, 1, 9), 144);
    // A layer outside 1 to 3, such as 0, has no row and gives kInvalidBitrate.
    EXPECT_EQ(MpegBitrateKbps(1, 0, 9), kInvalidBitrate);
}

}  // namespace
}  // namespace zunova

// What a file holds decides how it is taken: container signatures before the frame search,
// ID3 version 2 tags in a row, and the variable-bitrate test of the first frames.
#include "songs/mp3_check.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a literal, inner zeros included.
template <std::size_t N>
Bytes Text(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A frame sync of MPEG-1 Layer III at 128 kbit/s, which compressed data holds by chance.
const Bytes kChanceSync{0xFF, 0xFB, 0x90, 0x44};

// An ID3 version 2.3 tag of body bytes whose body holds a frame sync of 32 kbit/s.
Bytes Id3v2Tag(std::uint32_t body) {
    Bytes tag{'I', 'D', '3', 3, 0, 0, static_cast<std::uint8_t>(body >> 21 & 0x7F),
              static_cast<std::uint8_t>(body >> 14 & 0x7F), static_cast<std::uint8_t>(body >> 7 & 0x7F),
              static_cast<std::uint8_t>(body & 0x7F)};
    tag.resize(tag.size() + body, 0x00);
    const Bytes falseSync{0xFF, 0xFB, 0x10, 0x44};
    std::copy(falseSync.begin(), falseSync.end(), tag.begin() + 20);
    return tag;
}

// One whole MPEG-1 Layer III frame at 44.1 kHz, stereo, without padding; marker (Xing, Info,
// VBRI) placed where a reader of that header looks.
Bytes Frame(int bitrateIndex, std::string_view marker = {}) {
    constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    Bytes frame(static_cast<std::size_t>(144000 * kKbps[bitrateIndex] / 44100), 0x00);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = static_cast<std::uint8_t>(bitrateIndex << 4);
    frame[3] = 0x44;
    const std::size_t at = marker == "VBRI" ? 36 : 4 + 32;  // both after 32 bytes for stereo MPEG-1
    std::copy(marker.begin(), marker.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
    return frame;
}

Bytes Frames(std::initializer_list<int> indexes, std::string_view marker) {
    Bytes all;
    bool first = true;
    for (const int index : indexes) {
        const Bytes frame = Frame(index, first ? marker : std::string_view{});
        all.insert(all.end(), frame.begin(), frame.end());
        first = false;
    }
    return all;
}

struct ContentCase {
    const char* name;
    Bytes bytes;
    int result;
    int bitrate;  // what the check leaves in the state; 0: none found
    bool variable = false;
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

Bytes Head(Bytes bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

Bytes Body() { return Joined({Bytes(40, 0x11), kChanceSync, Bytes(400, 0x22)}); }

const ContentCase kContentCases[] = {
    {"WaveWithChanceSync", Joined({Text("RIFF\x24\x10\0\0WAVEfmt "), Body()}), kMp3SoundFile, 0},
    {"Flac", Joined({Text("fLaC"), Body()}), kMp3SoundFile, 0},
    {"Ogg", Joined({Text("OggS"), Body()}), kMp3SoundFile, 0},
    {"Aiff", Joined({Text("FORM\0\0\x10\0AIFFCOMM"), Body()}), kMp3SoundFile, 0},
    {"Aifc", Joined({Text("FORM\0\0\x10\0AIFCFVER"), Body()}), kMp3SoundFile, 0},
    {"M4a", Joined({Text("\0\0\0\x20" "ftypM4A "), Body()}), kMp3OtherFormat, 0},
    {"Matroska", Joined({Bytes{0x1A, 0x45, 0xDF, 0xA3}, Body()}), kMp3OtherFormat, 0},
    {"Avi", Joined({Text("RIFF\x24\x10\0\0AVI LIST"), Body()}), kMp3OtherFormat, 0},
    {"RiffOfAnotherKindIsSearched", Joined({Text("RIFF\x24\x10\0\0RMP3data"), Body()}), kMp3Untagged, 128},
    {"TwoId3v2TagsInARow", Joined({Id3v2Tag(300), Id3v2Tag(900), Frames({9, 9}, {})}), kMp3Untagged, 128},
    {"ThreeId3v2TagsInARow", Joined({Id3v2Tag(30), Id3v2Tag(30), Id3v2Tag(30), Frames({11}, {})}), kMp3Untagged, 192},
    {"SecondId3v2PastTheEnd", Joined({Id3v2Tag(30), Head(Id3v2Tag(5000), 100)}),
     kMp3NoFrameHeader, 0},
    {"XingAndFramesVary", Frames({9, 11, 5, 9}, "Xing"), kMp3Untagged, 128, true},
    {"VbriAndFramesVary", Frames({9, 9, 14}, "VBRI"), kMp3Untagged, 128, true},
    {"XingAfterId3v2Tags", Joined({Id3v2Tag(30), Id3v2Tag(30), Frames({9, 5}, "Xing")}), kMp3Untagged, 128, true},
    {"InfoAndFramesAlike", Frames({9, 9, 9, 9}, "Info"), kMp3Untagged, 128, false},
    {"FramesVaryWithoutHeader", Frames({9, 11, 5}, {}), kMp3Untagged, 128, false},
};

class Mp3ContentCases : public ::testing::TestWithParam<ContentCase> {
protected:
    testing::ScratchDir dir_;
};

TEST_P(Mp3ContentCases, CheckFollowsWhatTheFileHoldsNotItsName) {
    const ContentCase& c = GetParam();
    testing::WriteBytes(dir_ / "song.mp3", c.bytes);
    SongState state{.m_bVariableBitrate = !c.variable};
    EXPECT_EQ(CheckMp3File(dir_ / "song.mp3", state), c.result);
    EXPECT_EQ(state.m_nBitrateKbps, c.bitrate);
    if (c.result >= 0) {
        EXPECT_EQ(state.m_bVariableBitrate, c.variable);
        EXPECT_EQ(IsVariableBitrateStream(c.bytes), c.variable);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3ContentCases, ::testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariableBitrateStream, NothingBeyondTheFirstFrameIsNotVariable) {
    const Bytes varying = Frames({9, 11}, "Xing");
    // The second frame's header is cut short: nothing is seen to vary.
    EXPECT_FALSE(IsVariableBitrateStream(Head(varying, 417 + 3)));
    EXPECT_TRUE(IsVariableBitrateStream(Head(varying, 417 + 4)));
    EXPECT_FALSE(IsVariableBitrateStream({}));
    EXPECT_FALSE(IsVariableBitrateStream(Text("ID3")));
}

}  // namespace
}  // namespace zunova

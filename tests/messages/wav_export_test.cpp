/*
 * Checks the WAV export: BuildWavHeader writes a 46-byte little-endian header for 8-bit mono sound
 * at 9000 Hz with an 18-byte format chunk, WavDataSize gives the sample bytes for a number of
 * decoded clusters, and the prompt, format line and file name follow from plain numbers.
 */
#include "messages/sound_codec.h"
#include "messages/wav_export.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

TEST(BuildWavHeader, EightBitMonoAt9000Hz) {
    // The RIFF size 0x126 is data 0x100 plus 38: the 46 header bytes less the 8 of the RIFF tag
    // and its size field.
    const WavHeader expected{
        'R', 'I', 'F', 'F', 0x26, 0x01, 0x00, 0x00, 'W', 'A', 'V', 'E',  //
        'f', 'm', 't', ' ', 18, 0, 0, 0,                                  // format chunk of 18 bytes
        1, 0, 1, 0,                                                       // plain samples, one channel
        0x28, 0x23, 0, 0, 0x28, 0x23, 0, 0,                               // 9000 samples and bytes a second
        1, 0, 8, 0, 0, 0,                                                 // one byte a frame, 8 bits, no extra
        'd', 'a', 't', 'a', 0x00, 0x01, 0x00, 0x00,
    };
    EXPECT_EQ(BuildWavHeader(0x100), expected);
}

struct ExportSize {
    std::uint32_t clusterBytes;
    std::uint8_t soundMode;
    std::uint32_t dataSize;
    const char* formatLine;
};

class MessageExportSizes : public ::testing::TestWithParam<ExportSize> {};

TEST_P(MessageExportSizes, TwentyClusters) {
    const ExportSize& e = GetParam();
    // 20 clusters of 16384 bytes decode to 32736 samples each, giving 654720; in 8-bit mode, 20
    // clusters of 8192 give 163840.
    const std::uint32_t dataSize = WavDataSize(20, DecodedClusterBytes(e.clusterBytes, e.soundMode));
    EXPECT_EQ(dataSize, e.dataSize);
    const WavHeader header = BuildWavHeader(dataSize);
    const auto get32 = [&header](std::size_t at) {
        // The top byte is widened before the shift by 24, so it cannot land in the sign bit of an
        // int; the lower bytes fit after plain promotion.
        return std::uint32_t{header[at]} | header[at + 1] << 8 | header[at + 2] << 16 | std::uint32_t{header[at + 3]} << 24;
    };
    EXPECT_EQ(get32(4) + 8, dataSize + kWavHeaderBytes) << "RIFF size counts the rest of the file";
    EXPECT_EQ(get32(42), dataSize);
    // The format line shows the data size, then the whole file size: 654720 + 46 = 654766.
    EXPECT_EQ(MessageFormatLine(kMessageSampleRate, dataSize), e.formatLine);
}

INSTANTIATE_TEST_SUITE_P(Qualities, MessageExportSizes,
                         ::testing::Values(ExportSize{16384, kSoundModeDifferences, 654720,
                                                      "9000 Hz 8bit Mono, 654720(654766)bytes"},
                                           ExportSize{8192, kSoundMode8Bit, 163840,
                                                      "9000 Hz 8bit Mono, 163840(163886)bytes"}));

TEST(MessageTexts, PromptAndProposedName) {
    // The prompt numbers the message one above its first argument and shows both arguments as
    // given; the file name takes its number unpadded.
    EXPECT_EQ(MessagePrompt(0, 1), "Message #1 (0, 1)");
    EXPECT_EQ(MessagePrompt(2, 7), "Message #3 (2, 7)");
    EXPECT_EQ(ProposedMessageFileName(7), "message#7.wav");
    EXPECT_EQ(ProposedMessageFileName(95), "message#95.wav");
}

}  // namespace
}  // namespace zunova

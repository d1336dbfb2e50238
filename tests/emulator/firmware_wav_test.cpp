// The sound the player's recording input takes from WAV files.
#include "emulator/firmware_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zunova::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of value, least significant first.
void Append(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters, with no terminator.
void AppendText(Bytes& out, const char* text) { out.insert(out.end(), text, text + 4); }

// A WAV file with a chunk the reader must step over before the data.
Bytes Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data,
          std::uint32_t declaredData = 0) {
    Bytes file;
    AppendText(file, "RIFF");
    // The RIFF size is left at 0, and these tests still expect ReadWav to accept the file.
    Append(file, 0, 4);
    AppendText(file, "WAVE");
    AppendText(file, "fmt ");
    Append(file, 16, 4);
    Append(file, format, 2), Append(file, channels, 2), Append(file, rate, 4);
    // The byte rate and block align follow from the format: 18000 Hz, 2 channels and 16 bits give
    // 72000 and 4.
    Append(file, rate * channels * bits / 8, 4), Append(file, channels * bits / 8, 2), Append(file, bits, 2);
    AppendText(file, "LIST");
    Append(file, 3, 4);
    file.insert(file.end(), {'a', 'b', 'c', 0});  // odd length, padded
    AppendText(file, "data");
    // A declaredData of 0 means the real length of data.
    Append(file, declaredData != 0 ? declaredData : static_cast<std::uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(FirmwareWav, MixesChannelsToEightBitsAndResamplesTo9000Hz) {
    const Bytes mono8 = {0x00, 0x80, 0xFF, 0x10};
    std::string problem;
    auto sound = emulator::ReadWav(Wav(1, 1, 9000, 8, mono8), &problem);
    ASSERT_TRUE(sound) << problem;
    // 8-bit mono at 9000 Hz passes through unchanged.
    EXPECT_EQ(emulator::ResampleForRecording(*sound), mono8);

    // 16-bit stereo at 18000 Hz: frames (L, R) mixed, then pairs of frames averaged.
    Bytes stereo16;
    const std::int16_t frames[][2] = {{0x1000, 0x3000}, {0x3000, 0x3000}, {-0x8000, -0x8000}, {-0x7000, -0x7000}};
    for (const auto& frame : frames)
        for (std::int16_t s : frame) Append(stereo16, static_cast<std::uint16_t>(s), 2);
    sound = emulator::ReadWav(Wav(1, 2, 18000, 16, stereo16), &problem);
    ASSERT_TRUE(sound) << problem;
    // Each frame's channels are averaged, then the high byte of the 16-bit value is offset by
    // 0x80. So (0x1000 + 0x3000) / 2 = 0x2000 gives 0xA0, and -0x7000 gives 0x10.
    EXPECT_EQ(sound->samples, (Bytes{0xA0, 0xB0, 0x00, 0x10}));
    // Pairs of 8-bit samples are then averaged: (0xA0 + 0xB0) / 2 = 0xA8 and (0x00 + 0x10) / 2 =
    // 0x08.
    EXPECT_EQ(emulator::ResampleForRecording(*sound), (Bytes{0xA8, 0x08}));

    // 4500 Hz: each sample followed by the midpoint towards the next.
    sound = emulator::ReadWav(Wav(1, 1, 4500, 8, {0x10, 0x30}), &problem);
    ASSERT_TRUE(sound) << problem;
    // The last sample has no next one, so it is repeated.
    EXPECT_EQ(emulator::ResampleForRecording(*sound), (Bytes{0x10, 0x20, 0x30, 0x30}));
}

TEST(FirmwareWav, TakesADataChunkLongerThanTheFileAsFarAsItGoes) {
    std::string problem;
    // The declared length, 0xFFFFFFFF, far exceeds the three bytes present.
    auto sound = emulator::ReadWav(Wav(1, 1, 9000, 8, {1, 2, 3}, 0xFFFFFFFF), &problem);
    ASSERT_TRUE(sound) << problem;
    EXPECT_EQ(sound->samples, (Bytes{1, 2, 3}));
}

TEST(FirmwareWav, RefusesWhatItCannotRecord) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes noData = Wav(1, 1, 9000, 8, {});
    // With empty data, the last 8 bytes are the "data" id and its length, so cutting them removes
    // the chunk.
    noData.resize(noData.size() - 8);
    Bytes notRiff = Wav(1, 1, 9000, 8, {1});
    notRiff[0] = 'X';
    const Case cases[] = {
        {"float samples", Wav(3, 1, 9000, 32, Bytes(8, 0))},
        {"24-bit samples", Wav(1, 1, 9000, 24, Bytes(6, 0))},
        {"three channels", Wav(1, 3, 9000, 8, Bytes(6, 0))},
        {"rate 0", Wav(1, 1, 0, 8, Bytes(6, 0))},
        {"no data chunk", noData},
        {"not RIFF", notRiff},
        {"too short", Bytes{'R', 'I', 'F', 'F'}},
    };
    for (const Case& c : cases) {
        std::string problem;
        // Every file must be refused with a problem text.
        EXPECT_FALSE(emulator::ReadWav(c.file, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

}  // namespace
}  // namespace zunova::testing

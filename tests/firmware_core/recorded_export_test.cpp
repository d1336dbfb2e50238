// Exports of messages the player's own recorder made: the sound ends where the recording
// ends, not with the erased rest of its last cluster.
#include "device/emulated_player.h"
#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "player/player_device.h"
#include "support/firmware_play.h"
#include "volume/byte_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace zunova::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One 8 MiB chip (8 KiB clusters). The recorder fills whole units of the header's unit code,
// repeating the last sample: 4096 samples a unit in high quality (2 units a cluster), 4 blocks
// of 1023 samples in low quality (4 units a cluster).
class RecordedExport : public ::testing::Test {
protected:
    void Record(std::uint8_t quality, const Bytes& samples) {
        FormatForPlay(device, quality);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, samples, &problem), 0) << problem;
        ASSERT_NE(device.Detect() & kInternalRecordsValid, 0);
    }

    Bytes Export() {
        Bytes wav;
        const int result = ExportMessage(device.LoadedVolume(), 1, [&](std::span<const std::uint8_t> bytes) {
            wav.insert(wav.end(), bytes.begin(), bytes.end());
            return true;
        });
        EXPECT_EQ(result, 0) << ExportErrorText(result);
        return wav;
    }

    EmulatedPlayer emulated{MakeConfig({0xE6})};
    PlayerDevice device{emulated.Port()};
    emulator::FlashImage flash{emulated.Player().Memory(0), emulated.Player().Config(), 0};
};

// The samples with the recorder's padding: the last one repeated up to whole units.
Bytes InWholeUnits(Bytes samples, std::size_t unitSamples) {
    samples.resize((samples.size() + unitSamples - 1) / unitSamples * unitSamples, samples.back());
    return samples;
}

TEST_F(RecordedExport, EndsWhereTheRecordingEndsInBothQualities) {
    Bytes loudEnding = emulator::TestTone(3);
    std::fill(loudEnding.end() - 5000, loudEnding.end(), std::uint8_t{0xFE});
    struct Case {
        const char* name;
        std::uint8_t quality;
        Bytes samples;
        std::size_t unitSamples;
    };
    const Case cases[] = {
        {"3 s high (7 of 8 units)", 0, emulator::TestTone(3), 4096},
        {"7 s high (whole clusters)", 0, emulator::TestTone(7), 4096},
        {"3 s high ending loud", 0, loudEnding, 4096},
        {"3 s low (7 of 8 units)", 1, emulator::TestTone(3), 4092},
        {"7 s low (whole clusters)", 1, emulator::TestTone(7), 4092},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record(c.quality, c.samples);
        const Bytes wav = Export();
        ASSERT_GE(wav.size(), kWavHeaderBytes);
        const Bytes data(wav.begin() + kWavHeaderBytes, wav.end());
        EXPECT_TRUE(data == InWholeUnits(c.samples, c.unitSamples))
            << data.size() << " samples exported for " << c.samples.size() << " recorded";
        EXPECT_EQ(LoadLe32(std::span(wav).first(kWavHeaderBytes), 42), data.size());
        EXPECT_EQ(LoadLe32(std::span(wav).first(kWavHeaderBytes), 4), wav.size() - 8);
        EXPECT_EQ(MessageSoundBytes(device.LoadedVolume(), 1), data.size());
        const MessageSound sound = ReadMessageSound(device.LoadedVolume(), 1);
        EXPECT_EQ(sound.result, 0);
        EXPECT_TRUE(sound.samples == data);
    }
}

}  // namespace
}  // namespace zunova::testing

#pragma once

#include <array>
#include <cstdint>

namespace zunova {

// What the song commands carry from one call to the next; owned by whoever drives them
// (the main window or the command line), one per run.
struct SongState {
    // Bitrate in kbps found by the last CheckMp3File that reached a frame header;
    // 0 until then, which AddSong treats as an unknown bitrate.
    std::int32_t m_nBitrateKbps = 0;
    // Set with m_nBitrateKbps: the stream announces a variable bitrate and its frames vary.
    bool m_bVariableBitrate = false;
    // The bitrate in kbps that sound files are converted at, once chosen in this run; 0 before.
    std::int32_t m_nConvertKbps = 0;
    // The last 128 bytes of the last checked file (an ID3 version 1 tag when they begin "TAG").
    std::array<std::uint8_t, 128> m_abTag{};
    // Seeds the random play list; advanced before every build, kept in 31 bits.
    std::uint32_t m_nSeedCounter = 1;
};

}  // namespace zunova

#pragma once

#include <filesystem>
#include <functional>
#include <span>

namespace zunova {

// The bitrate offered until the user picks another.
inline constexpr int kDefaultConvertKbps = 128;
// The player plays MPEG-1 Layer III at 44.1 kHz as its firmware expects; other rates are resampled.
inline constexpr int kConvertSampleRate = 44100;

// The MPEG-1 Layer III bitrates in kbps, 32 to 320: those a conversion may be asked for.
std::span<const int> ConvertBitrates();
bool IsConvertBitrate(int kbps);

// Whether the converter reads the file at path as sound: WAV, FLAC, Ogg Vorbis, Opus, AIFF
// and the other formats libsndfile takes, MP3 included.
bool IsReadableSound(const std::filesystem::path& path);

// The formats a sound file is taken in, for the line that refuses another.
inline constexpr const char* kSoundFormatsText = "MP3, or WAV, FLAC, Ogg Vorbis, Opus, AIFF or AU to convert";

// A file of its own in the temporary folder, made empty by the constructor and removed by the
// destructor whatever happened in between.
class TemporaryFile {
public:
    explicit TemporaryFile(const char* suffix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

enum class ConvertEnd {
    Done,
    Cancelled,    // the progress callback asked to stop
    Unreadable,   // the source is not sound the converter reads
    NotWritten,   // the encoder refused the bitrate or the target could not be written
};

// Told how far a conversion got, 0 to 100; returns false to stop it.
using ConvertProgress = std::function<bool(int percent)>;

// Encodes the sound file source as constant-bitrate MPEG-1 Layer III at kbps and 44.1 kHz into
// target, which must be open for writing and empty: mono stays mono, more than two channels
// are mixed down to two by their surround positions (the centre and surrounds to the sides
// at -3 dB, the low-frequency channel left out), other sample rates are resampled.
ConvertEnd ConvertToMp3(const std::filesystem::path& source, const TemporaryFile& target, int kbps,
                        const ConvertProgress& progress);

}  // namespace zunova

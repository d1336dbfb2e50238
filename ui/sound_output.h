#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

namespace zunova {

// Where the message window plays a message: unsigned 8-bit mono samples held in memory. The
// window asks for the position while it plays; no call waits for the sound.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Why no sound can be played here (no output device, no sound server, a format the device
    // refuses); empty when it can play.
    virtual QString Unavailable() const = 0;
    // Takes a copy of samples played at sampleRate Hz; stops and goes back to the start.
    virtual void Load(std::span<const std::uint8_t> samples, std::uint32_t sampleRate) = 0;
    // Plays on from the position.
    virtual void Play() = 0;
    // Stops playing and keeps the position.
    virtual void Pause() = 0;
    // Moves the position to sample (the end at most), playing on from there while it plays.
    virtual void Seek(std::uint32_t sample) = 0;
    // The sample playing now, counted from 0; the sample count once the end is reached.
    virtual std::uint32_t Position() const = 0;
    // True from Play until Pause or the end of the samples.
    virtual bool IsPlaying() const = 0;
};

// The system's default sound output, through Qt Multimedia.
std::unique_ptr<SoundOutput> MakeSystemSoundOutput();

}  // namespace zunova

// The message window's sound through Qt Multimedia: a QAudioSink that pulls the samples from
// a QBuffer in memory, so nothing waits for the sound device.
#include "ui/sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>

#include <algorithm>

namespace zunova {

namespace {

class SystemSoundOutput final : public SoundOutput {
public:
    SystemSoundOutput() : device_(QMediaDevices::defaultAudioOutput()) {
        if (device_.isNull()) unavailable_ = QStringLiteral("No sound output: no audio device or sound server was found.");
    }

    QString Unavailable() const override { return unavailable_; }

    void Load(std::span<const std::uint8_t> samples, std::uint32_t sampleRate) override {
        Halt();
        sink_.reset();
        buffer_.close();
        bytes_ = QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size()));
        buffer_.setBuffer(&bytes_);
        count_ = static_cast<std::uint32_t>(samples.size());
        start_ = 0;
        format_.setSampleRate(static_cast<int>(sampleRate));
        format_.setChannelCount(1);
        format_.setSampleFormat(QAudioFormat::UInt8);
        if (unavailable_.isEmpty() && !device_.isFormatSupported(format_))
            unavailable_ = QStringLiteral("The sound output cannot play 8-bit mono sound at %1 Hz.").arg(sampleRate);
    }

    void Play() override {
        if (unavailable_.isEmpty() && !playing_) StartAt(start_);
    }

    void Pause() override { Halt(); }

    void Seek(std::uint32_t sample) override {
        const bool wasPlaying = playing_;
        Halt();
        start_ = std::min(sample, count_);
        if (wasPlaying) StartAt(start_);
    }

    std::uint32_t Position() const override {
        if (!playing_ || !sink_) return start_;
        const qint64 played = sink_->processedUSecs() * format_.sampleRate() / 1000000;
        return static_cast<std::uint32_t>(std::min<qint64>(start_ + played, count_));
    }

    bool IsPlaying() const override { return playing_; }

private:
    // A sink plays from where its run started; pausing ends the run, so that every run
    // counts its time from its own start.
    void StartAt(std::uint32_t sample) {
        if (sample >= count_) return;
        if (!sink_) {
            sink_ = std::make_unique<QAudioSink>(device_, format_);
            QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(),
                             [this](QAudio::State state) { OnStateChanged(state); });
        }
        buffer_.close();
        buffer_.open(QIODevice::ReadOnly);
        buffer_.seek(sample);
        start_ = sample;
        playing_ = true;
        sink_->start(&buffer_);
        if (sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError) {
            playing_ = false;
            unavailable_ = QStringLiteral("The sound output could not be opened.");
        }
    }

    void Halt() {
        if (!playing_) return;
        start_ = Position();
        playing_ = false;
        if (sink_) sink_->stop();
    }

    void OnStateChanged(QAudio::State state) {
        // The sink runs dry at the end of the samples; everything has been played then.
        if (!playing_ || state != QAudio::IdleState || !buffer_.atEnd()) return;
        playing_ = false;
        start_ = count_;
        sink_->stop();
    }

    QAudioDevice device_;
    QAudioFormat format_;
    QString unavailable_;
    QByteArray bytes_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
    std::uint32_t count_ = 0;
    std::uint32_t start_ = 0;  // the position while nothing plays; the run's start while it plays
    bool playing_ = false;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeSystemSoundOutput() { return std::make_unique<SystemSoundOutput>(); }

}  // namespace zunova

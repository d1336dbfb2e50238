// zunova-emu record and forget: what the player does with voice messages by itself.
#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "emulator/tool/commands.h"
#include "emulator/tool/firmware_session.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

namespace zunova::emulator::tool {

namespace {

constexpr std::uint32_t kLongestTone = 10 * 3600;  // seconds; longer than any ring holds

struct RecordOptions {
    std::string dir;
    std::string memory = "internal";
    std::string wav;
    std::uint32_t seconds = 0;
};

struct ForgetOptions {
    std::string dir;
    std::string memory = "internal";
    int index = 0;
};

// The samples to record at 9000 Hz; nullopt after saying why.
std::optional<std::vector<std::uint8_t>> SoundToRecord(const RecordOptions& options) {
    // The option group requires exactly one of --wav and --seconds. An empty wav therefore means a
    // test tone of options.seconds, which lies between 1 and kLongestTone.
    if (options.wav.empty()) return TestTone(options.seconds);
    std::ifstream in(options.wav, std::ios::binary);
    if (!in) {
        std::cerr << "zunova-emu: Cannot read " << options.wav << ".\n";
        return std::nullopt;
    }
    // The whole file is read into memory before ReadWav parses it.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string problem;
    auto sound = ReadWav(file, &problem);
    if (!sound) {
        std::cerr << "zunova-emu: " << options.wav << " cannot be recorded: " << problem << ".\n";
        return std::nullopt;
    }
    // ResampleForRecording converts the decoded sound into the samples that RecordMessage takes.
    return ResampleForRecording(*sound);
}

int RunRecord(const RecordOptions& options) {
    // The sound is prepared before the player is locked or opened, so a bad WAV fails without
    // touching the player.
    auto samples = SoundToRecord(options);
    if (!samples) return kExitFailed;
    int status = kExitFailed;
    auto session = OpenFirmwareSession(options.dir, options.memory, &status);
    if (!session) return status;
    std::string problem;
    if (RecordMessage(*session->flash, session->volume, *samples, &problem) != 0) {
        std::cerr << "zunova-emu: The player cannot record: " << problem << ".\n";
        return kExitFailed;
    }
    const auto messages = ListMessages(*session->flash, session->volume);
    // The length is counted in whole seconds by integer division, so a partial last second is
    // dropped from the time shown.
    std::cout << "Recorded " << ClockText(static_cast<std::uint32_t>(samples->size() / kRecordSampleRate))
              << " as message entry " << messages.back().index << " of the " << options.memory << " memory.\n";
    return kExitOk;
}

int RunForget(const ForgetOptions& options) {
    int status = kExitFailed;
    auto session = OpenFirmwareSession(options.dir, options.memory, &status);
    if (!session) return status;
    std::string problem;
    // options.index is passed as given: it is the record directory entry that play lists, not a
    // position counted from 1.
    if (ForgetMessage(*session->flash, session->volume, options.index, &problem) != 0) {
        std::cerr << "zunova-emu: The player cannot forget it: " << problem << ".\n";
        return kExitFailed;
    }
    std::cout << "Forgot message entry " << options.index << " of the " << options.memory << " memory.\n";
    return kExitOk;
}

}  // namespace

// Like play, the command keeps its options in a shared_ptr held by its callback, because CLI11
// fills them during parsing, after this function has returned.
void AddRecordCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<RecordOptions>();
    CLI::App* record = app.add_subcommand("record", "Record a voice message as the player does.");
    record->add_option("DIR", options->dir, "Folder of the player")->required();
    AddMemoryOption(record, &options->memory);
    CLI::Option_group* sound = record->add_option_group("sound", "What is recorded (one of them)");
    sound->add_option("--wav", options->wav, "WAV file of 8- or 16-bit PCM, mono or stereo, any rate")
        ->check(CLI::ExistingFile);
    // Range keeps the tone between 1 second and kLongestTone, so TestTone is never asked for 0
    // seconds.
    sound->add_option("--seconds", options->seconds, "Record a test tone this many seconds long")
        ->check(CLI::Range(1u, kLongestTone));
    // Exactly one of --wav and --seconds must be given; giving neither or both is a parse error.
    sound->require_option(1);
    record->callback([options, status] { *status = RunRecord(*options); });
}

void AddForgetCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<ForgetOptions>();
    CLI::App* forget = app.add_subcommand("forget", "Delete a voice message as the player does.");
    forget->add_option("DIR", options->dir, "Folder of the player")->required();
    // INDEX is not checked here; ForgetMessage decides whether the entry exists and reports why
    // not.
    forget->add_option("INDEX", options->index, "Record directory entry of the message, as play lists it")
        ->required();
    AddMemoryOption(forget, &options->memory);
    forget->callback([options, status] { *status = RunForget(*options); });
}

}  // namespace zunova::emulator::tool

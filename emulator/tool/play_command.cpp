// zunova-emu play: the songs and messages of a memory as the player lists them, and the
// bytes of one song as the player plays them.
#include "emulator/firmware_records.h"
#include "emulator/firmware_songs.h"
#include "emulator/tool/commands.h"
#include "emulator/tool/firmware_session.h"

#include <fstream>
#include <iostream>
#include <memory>

namespace zunova::emulator::tool {

namespace {

struct PlayOptions {
    std::string dir;
    std::string memory = "internal";
    int extract = 0;  // song number as listed, from 1; 0 lists
    std::string output;
};

// Each listed song is also read in full with ReadSong, so the listing can mark songs that would
// fail to play. Songs are numbered from 1, one above their index, which is the number --extract
// takes.
void ListSongsAndMessages(const FirmwareSession& session) {
    const auto songs = ListSongs(*session.flash, session.volume);
    std::cout << "Songs in the " << session.memoryName << " memory: " << songs.size() << "\n";
    for (const FirmwareSong& song : songs) {
        std::vector<std::uint8_t> bytes;
        std::string problem;
        const bool playable = ReadSong(*session.flash, session.volume, song.index, &bytes, &problem) == 0;
        std::cout << "  " << song.index + 1 << ". " << song.name << "  " << ClockText(song.playSeconds) << "  "
                  << song.size << " bytes" << (song.complete ? "" : "  (incomplete)")
                  << (song.nameProblem.empty() ? "" : "  (name unreadable: " + song.nameProblem + ")")
                  << (playable ? "" : "  (broken: " + problem + ")") << "\n";
    }
    // Messages show their record directory index unshifted, which is the INDEX that forget takes.
    // Forgotten entries that ListMessages returns are marked rather than left out.
    const auto messages = ListMessages(*session.flash, session.volume);
    std::cout << "Messages: " << messages.size() << "\n";
    for (const FirmwareMessage& message : messages)
        std::cout << "  entry " << message.index << ": " << ClockText(message.seconds) << "  clusters "
                  << message.startCluster << " down to above " << message.endCluster << " (" << message.clusters
                  << ")" << (message.deleted ? "  (forgotten)" : "") << "\n";
}

int ExtractSong(const FirmwareSession& session, const PlayOptions& options) {
    std::vector<std::uint8_t> bytes;
    std::string problem;
    // The listed number is one above the index, so --extract 1 reads index 0. kFirmwareNoSuchEntry
    // is told apart from a song that exists but cannot be read.
    const int result = ReadSong(*session.flash, session.volume, options.extract - 1, &bytes, &problem);
    if (result == kFirmwareNoSuchEntry) {
        std::cerr << "zunova-emu: The " << session.memoryName << " memory has no song " << options.extract << ".\n";
        return kExitFailed;
    }
    if (result != 0) {
        std::cerr << "zunova-emu: Song " << options.extract << " cannot be played: " << problem << ".\n";
        return kExitFailed;
    }
    // The file is opened only after the song has been read, so an unreadable song leaves any
    // existing file untouched. An output that cannot be opened shows up as the failed flush below.
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::cerr << "zunova-emu: Cannot write " << options.output << ".\n";
        return kExitFailed;
    }
    std::cout << "Wrote song " << options.extract << " (" << bytes.size() << " bytes) to " << options.output << ".\n";
    return kExitOk;
}

int RunPlay(const PlayOptions& options) {
    // OpenFirmwareSession sets status on every path, so this value is only a default.
    int status = kExitFailed;
    auto session = OpenFirmwareSession(options.dir, options.memory, &status);
    if (!session) return status;
    if (options.extract == 0) {
        ListSongsAndMessages(*session);
        return kExitOk;
    }
    return ExtractSong(*session, options);
}

}  // namespace

void AddPlayCommand(CLI::App& app, int* status) {
    // The options live in a shared_ptr captured by the callback, so CLI11 can still write into
    // them after this function returns.
    auto options = std::make_shared<PlayOptions>();
    CLI::App* play = app.add_subcommand("play", "List the songs and messages of a memory as the player does, "
                                                "or write one song's bytes to a file.");
    play->add_option("DIR", options->dir, "Folder of the player")->required();
    AddMemoryOption(play, &options->memory);
    auto* extract = play->add_option("--extract", options->extract, "Song number as listed, from 1")
                        ->check(CLI::PositiveNumber);
    auto* output = play->add_option("-o,--output", options->output, "File the song's bytes go to");
    // --extract and --output must be given together, or not at all.
    extract->needs(output);
    output->needs(extract);
    // The callback runs only when this subcommand is parsed, and it hands its exit code back
    // through status.
    play->callback([options, status] { *status = RunPlay(*options); });
}

}  // namespace zunova::emulator::tool

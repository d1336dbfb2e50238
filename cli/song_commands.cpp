// Commands on the songs of the selected memory: ls, put, rm, mv and get.
#include "cli/cli_context.h"
#include "cli/command_support.h"
#include "songs/name_text.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "songs/song_order.h"
#include "volume/root_directory.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

// The file a not-MP3 question is about: the question's text is kNotMp3Text with the file's
// path in place of its %s.
std::string FileOfNotMp3Question(const std::string& text) {
    const std::string_view format = kNotMp3Text;
    const std::string_view after = format.substr(format.find("%s") + 2);
    return text.ends_with(after) ? text.substr(0, text.size() - after.size()) : text;
}

// The song commands' options, kept alive by the callbacks that read them.
struct SongRequest {
    std::vector<std::string> files;
    bool force = false;
    std::vector<int> indexes;
    int from = 0;
    int to = 0;
    int index = 0;
    std::string outputFile;
};

// Answers the download's questions from the command line: a file that is not recognised as
// MP3 goes only with --force; everything is told on stderr.
class PutInteraction : public Interaction {
public:
    explicit PutInteraction(bool force) : force_(force) {}
    bool AskYesNo(Question question, const std::string& text) override {
        if (question != Question::kNotMp3) return true;
        std::cerr << (force_ ? "Not recognised as MP3, downloaded anyway (--force): "
                             : "Not recognised as MP3, refused (use --force to download it anyway): ")
                  << FileOfNotMp3Question(text) << '\n';
        return force_;
    }
    void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
    void ShowMessage(const std::string&, const std::string& text) override { std::cerr << text << '\n'; }

private:
    bool force_;
};

// A progress bar on stderr while it is a terminal.
class TerminalProgress : public Progress, public MessagePump {
public:
    TerminalProgress() : shown_(isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() override { Finish(); }
    void SetRange(std::int32_t, std::int32_t) override {}
    std::int32_t SetPos(std::int32_t position) override {
        const std::int32_t previous = position_;
        position_ = std::clamp(position, 0, 100);
        Draw();
        return previous;
    }
    int SetPrefix(const std::string& prefix) override {
        Finish();
        prefix_ = prefix;
        return 0;
    }
    void PumpPendingMessages(bool) override {}
    bool CancelRequested() const override { return false; }
    void ClearCancelRequest() override {}

private:
    void Draw() {
        if (!shown_) return;
        const int filled = position_ * 30 / 100;
        std::cerr << '\r' << prefix_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(30 - filled), ' ') << "] " << position_ << '%' << std::flush;
        drawn_ = true;
    }
    void Finish() {
        if (drawn_) std::cerr << '\n';
        drawn_ = false;
    }
    bool shown_;
    bool drawn_ = false;
    std::int32_t position_ = 0;
    std::string prefix_;
};

// The player found and the chosen memory's volume loaded into library; an exit status.
// Commands that only read pass ReadOnly, so that nothing on the flash changes under them.
int LoadSongs(CliContext& context, PlayerDevice*& device, std::unique_ptr<SongLibrary>& library,
              PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load) {
    device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    MemoryFound found;
    if (const int status = DetectChosenMemory(context, *device, found, read); status != kExitOk) return status;
    if (!found.volumeValid) {
        std::cerr << "The " << context.MemoryName() << " holds no valid song file system; initialise it first.\n";
        return kExitFailed;
    }
    library = std::make_unique<SongLibrary>(*device, context.interaction);
    library->AttachVolume();
    return kExitOk;
}

// A song's name as ls prints it: readable text, with no byte a terminal would act on.
std::string ListedName(const std::string& displayName) { return TerminalText(NameText(displayName)); }

int RunList(CliContext& context) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library, PlayerDevice::VolumeRead::ReadOnly); status != kExitOk)
        return status;
    const RootDirectory& songs = device->SongDirectory();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        const SongEntry& entry = songs.Entry(i);
        char unit[8];
        std::snprintf(unit, sizeof unit, "0x%02X", entry.UnitCode());
        // Names as people read them, one line each: a name may hold any byte, a tab or an
        // escape sequence included.
        std::cout << i << '\t' << ListedName(library->DisplayName(entry)) << '\t' << entry.Size() << '\t'
                  << BcdTimeText(entry.PlayTime()) << '\t' << unit << '\n';
    }
    std::cout << context.MemoryName() << ": " << device->FreeSongBytes() / 1024 << " KiB free, "
              << songs.SongCount() << (songs.SongCount() == 1 ? " song" : " songs") << '\n';
    return kExitOk;
}

int RunPut(CliContext& context, const SongRequest& request) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library); status != kExitOk) return status;
    PutInteraction answers(request.force);
    library->SetInteraction(answers);
    TerminalProgress progress;
    SongView view;
    SongDownload download(*library, progress, progress, view);
    const std::vector<std::filesystem::path> paths(request.files.begin(), request.files.end());
    const DropOutcome outcome = download.Run(paths);
    std::cerr << outcome.added << " of " << paths.size() << " file(s) downloaded.\n";
    if (outcome.end == DropEnd::Disconnected) return kExitNoPlayer;
    if (outcome.end == DropEnd::NotAdded) std::cerr << "The song directory is full.\n";
    if (outcome.end == DropEnd::EntryFailed) std::cerr << "A file's name or size could not be read.\n";
    return outcome.added == static_cast<int>(paths.size()) && outcome.end != DropEnd::NotKept ? kExitOk : kExitFailed;
}

// True when every index names a song; tells which one does not.
bool CheckIndexes(const std::vector<int>& indexes, std::uint32_t songCount) {
    for (const int index : indexes) {
        if (index < 0 || static_cast<std::uint32_t>(index) >= songCount) {
            std::cerr << "There is no song " << index << " (the memory holds " << songCount
                      << "; indexes count from 0, as ls shows them).\n";
            return false;
        }
    }
    return true;
}

int RunRemove(CliContext& context, const SongRequest& request) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library); status != kExitOk) return status;
    if (!CheckIndexes(request.indexes, device->SongDirectory().SongCount())) return kExitFailed;
    std::vector<SongRow> rows;
    for (const int index : std::set<int>(request.indexes.begin(), request.indexes.end()))
        rows.push_back({index, library->DisplayName(device->SongDirectory().Entry(static_cast<std::uint32_t>(index)))});
    SongView view;
    std::vector<SongRow> deleted;
    library->DeleteSongRows(rows, view, &deleted);
    if (device->WriteBackFault()) return kExitFailed;
    // By the index the user gave and the name as ls shows it, so a wrong index shows at once.
    for (const SongRow& row : deleted) std::cout << "Deleted " << row.position << ": " << ListedName(row.text) << '\n';
    return deleted.size() == rows.size() ? kExitOk : kExitFailed;
}

int RunMove(CliContext& context, const SongRequest& request) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library); status != kExitOk) return status;
    const std::uint32_t count = device->SongDirectory().SongCount();
    if (!CheckIndexes({request.from}, count)) return kExitFailed;
    // TO one past the last song is the place below the last row; a negative TO is no row.
    const bool belowLastRow = request.to >= 0 && static_cast<std::uint32_t>(request.to) == count;
    if (!belowLastRow && !CheckIndexes({request.to}, count)) return kExitFailed;
    const int dropRow = belowLastRow ? -1 : request.to;
    const std::string name =
        ListedName(library->DisplayName(device->SongDirectory().Entry(static_cast<std::uint32_t>(request.from))));
    SongView view;
    const int moved = library->MoveSong(request.from, dropRow, view);
    if (moved < 0 || device->WriteBackFault()) return kExitFailed;
    if (moved == 0)
        std::cout << "Left " << request.from << ": " << name << " where it is.\n";
    else
        std::cout << "Moved " << request.from << ": " << name << " to "
                  << DropRowTarget(request.from, dropRow, static_cast<int>(count)) << ".\n";
    return kExitOk;
}

int RunGet(CliContext& context, const SongRequest& request) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library, PlayerDevice::VolumeRead::ReadOnly); status != kExitOk)
        return status;
    if (!CheckIndexes({request.index}, device->SongDirectory().SongCount())) return kExitFailed;
    std::vector<std::uint8_t> bytes;
    if (library->ReadSongBytes(request.index, bytes) != 0) {
        std::cerr << "Song " << request.index << "'s cluster chain is shorter than its size; nothing was written.\n";
        return kExitFailed;
    }
    if (!device->IsConnected()) {
        std::cerr << "The player stopped answering during the read; nothing was written.\n";
        return kExitNoPlayer;
    }
    if (!WriteWholeFile(request.outputFile, bytes)) {
        std::cerr << "Cannot write " << request.outputFile << ".\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

void RegisterSongCommands(CLI::App& app, CliContext& context) {
    auto request = std::make_shared<SongRequest>();
    app.add_subcommand("ls", "List the songs: index, name, size in bytes, play time, unit code")
        ->callback([&context] { context.exitCode = RunList(context); });

    CLI::App* put = app.add_subcommand("put", "Download MP3 files onto the player, in the order given");
    put->add_option("FILE", request->files, "MP3 files")->required();
    put->add_flag("--force", request->force, "Download files that are not recognised as MP3 too");
    put->callback([&context, request] { context.exitCode = RunPut(context, *request); });

    CLI::App* rm = app.add_subcommand("rm", "Delete songs by their index (as ls shows it)");
    rm->add_option("INDEX", request->indexes, "Song indexes, from 0")->required();
    rm->callback([&context, request] { context.exitCode = RunRemove(context, *request); });

    CLI::App* mv = app.add_subcommand("mv", "Move song FROM as a drag of row FROM onto row TO would "
                                            "(TO equal to the song count: to the end)");
    mv->add_option("FROM", request->from, "Index of the song to move")->required();
    mv->add_option("TO", request->to, "Row it is dropped on")->required();
    mv->callback([&context, request] { context.exitCode = RunMove(context, *request); });

    CLI::App* get = app.add_subcommand("get", "Copy a song's bytes from the player into a file");
    get->add_option("INDEX", request->index, "Song index, from 0")->required();
    get->add_option("-o,--output", request->outputFile, "File to write")->required();
    get->callback([&context, request] { context.exitCode = RunGet(context, *request); });
}

}  // namespace zunova::cli

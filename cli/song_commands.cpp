// Commands on the songs of the selected memory: ls, put, rm, mv and get.
#include "cli/cli_context.h"
#include "cli/command_support.h"
#include "cli/json_output.h"
#include "cli/output_sink.h"
#include "cli/progress_line.h"
#include "cli/interrupt.h"
#include "portio/hex_text.h"
#include "songs/name_text.h"
#include "songs/song_bitrate.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "songs/sound_convert.h"
#include "songs/song_order.h"
#include "volume/root_directory.h"

#include <CLI/CLI.hpp>


#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

// The file a download question is about: the question's text is format with the file's
// path in place of its %s, and what follows the path ends at the first line break.
std::string FileOfQuestion(const std::string& text, std::string_view format) {
    const std::string_view after = format.substr(format.find("%s") + 2);
    const std::string_view firstLine = after.substr(0, after.find('\n'));
    const std::size_t at = text.rfind(firstLine);
    return at != std::string::npos ? text.substr(0, at) : text;
}

// The song commands' options, kept alive by the callbacks that read them.
struct SongRequest {
    std::vector<std::string> files;
    bool force = false;
    int convertKbps = 0;  // 0: sound files are refused, variable-bitrate MP3s go as they are
    std::vector<int> indexes;
    int from = 0;
    int to = 0;
    int index = 0;
    std::string outputFile;
};

// How the command line answers one of the download's questions: the line it prints before
// the file, for each answer, and the question's text (to find the file in it).
struct PutAnswer {
    Question question;
    bool byConvert;  // --convert answers it, else --force
    const char* yes;
    const char* no;
    const char* format;
};

constexpr PutAnswer kPutAnswers[] = {
    {Question::kNotMp3, false, "Not recognised as MP3, downloaded anyway (--force): ",
     "Not recognised as MP3, refused (use --force to download it anyway): ", kNotMp3Text},
    {Question::kConvertSoundFile, true, "A sound file, converted to MP3 (--convert): ",
     "A sound file, not MP3, refused (use --convert to convert it): ", kConvertSoundText},
    {Question::kConvertMpeg25, true, "An MPEG-2.5 file, which the player cannot time, converted to MP3 (--convert): ",
     "An MPEG-2.5 file, which the player cannot time, refused (use --convert to convert it): ", kConvertMpeg25Text},
    {Question::kConvertVariableBitrate, true, "Variable bitrate, converted to a constant one (--convert): ",
     "Variable bitrate, downloaded as it is; the player will time it by its first frame (use --convert to make it "
     "constant): ",
     kConvertVariableText},
};

// Answers the download's questions from the command line: a file that is not recognised as
// MP3 goes only with --force, a sound file, an MPEG-2.5 file or a variable bitrate is
// converted only with --convert; everything is told on stderr.
class PutInteraction : public Interaction {
public:
    PutInteraction(bool force, int convertKbps, ProgressLine& line)
        : force_(force), convert_(convertKbps != 0), line_(line) {}
    bool AskYesNo(Question question, const std::string& text) override {
        line_.Clear();
        for (const PutAnswer& answer : kPutAnswers) {
            if (answer.question != question) continue;
            const bool yes = answer.byConvert ? convert_ : force_;
            std::cerr << (yes ? answer.yes : answer.no) << FileOfQuestion(text, answer.format) << '\n';
            return yes;
        }
        return true;
    }
    void ShowMessage(const std::string& text) override {
        line_.Clear();
        std::cerr << text << '\n';
    }
    void ShowMessage(const std::string&, const std::string& text) override { ShowMessage(text); }

private:
    bool force_;
    bool convert_;
    ProgressLine& line_;
};

// The download's bar as a line on the terminal: the file's bytes copied of its size. The
// download reports whole percents, which on a real port come every few tenths of a second.
class DownloadProgress : public Progress, public MessagePump {
public:
    explicit DownloadProgress(ProgressLine& line) : line_(line) {}
    void SetRange(std::int32_t, std::int32_t) override {}
    std::int32_t SetPos(std::int32_t percent) override {
        const std::int32_t previous = percent_;
        percent_ = std::clamp(percent, 0, 100);
        line_.Update(size_ * static_cast<std::uint64_t>(percent_) / 100);
        return previous;
    }
    int SetPrefix(const std::string& path) override {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        percent_ = 0;
        if (error) {
            // A step before the copy, such as a conversion, names itself and counts percents.
            size_ = 100;
            line_.Start(path, size_, ProgressLine::Unit::kCount, "percent");
            return 0;
        }
        line_.Start("Downloading " + path, size_);
        return 0;
    }
    void PumpPendingMessages(bool) override {}
    // Ctrl+C or SIGTERM; the request stays once made, so that one between two files counts.
    bool CancelRequested() const override { return Interrupted(); }
    void ClearCancelRequest() override {}

private:
    ProgressLine& line_;
    std::uint64_t size_ = 0;
    std::int32_t percent_ = 0;
};

// The player found and the chosen memory's volume loaded into library; an exit status.
// Commands that only read pass ReadOnly, so that nothing on the flash changes under them.
int LoadSongs(CliContext& context, PlayerDevice*& device, std::unique_ptr<SongLibrary>& library,
              PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load) {
    device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    // A change whose journal cannot be kept does not start: a cut would lose the song list.
    if (read == PlayerDevice::VolumeRead::Load)
        if (const int status = CheckJournalReady(*device); status != kExitOk) return status;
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
    const RootDirectory& songs = device->LoadedVolume().SongDirectory();
    if (context.options.json) {
        Json list = Json::array();
        for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
            const SongEntry& entry = songs.Entry(i);
            Json song;
            song["index"] = i;
            SetName(song, library->DisplayName(entry));
            song["size"] = entry.Size();
            song["play_time"] = BcdTimeText(entry.PlayTime());
            song["unit_code"] = entry.UnitCode();
            list.push_back(song);
        }
        Json document;
        document["memory"] = MemoryKey(context);
        document["free_bytes"] = device->LoadedVolume().FreeSongBytes();
        document["songs"] = list;
        PrintJson(document);
        return kExitOk;
    }
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        const SongEntry& entry = songs.Entry(i);
        const std::string unit = Hex(entry.UnitCode(), 2);
        // Names as people read them, one line each: a name may hold any byte, a tab or an
        // escape sequence included.
        std::cout << i << '\t' << ListedName(library->DisplayName(entry)) << '\t' << entry.Size() << '\t'
                  << BcdTimeText(entry.PlayTime()) << '\t' << unit;
        // The listed time is the firmware's, which only a constant bitrate makes right.
        if (SongHasVariableBitrate(device->LoadedVolume(), entry)) std::cout << '\t' << kTimedByFirstFrameText;
        std::cout << '\n';
    }
    // Only rows on stdout, so that a script can read them line by line.
    std::cerr << context.MemoryName() << ": " << device->LoadedVolume().FreeSongBytes() / 1024 << " KiB free, "
              << songs.SongCount() << (songs.SongCount() == 1 ? " song" : " songs") << '\n';
    return kExitOk;
}

int RunPut(CliContext& context, const SongRequest& request) {
    if (request.convertKbps != 0 && !IsConvertBitrate(request.convertKbps)) {
        std::cerr << "--convert takes an MPEG-1 Layer III bitrate in kbit/s:";
        for (const int kbps : ConvertBitrates()) std::cerr << ' ' << kbps;
        std::cerr << ".\n";
        return kExitFailed;
    }
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library); status != kExitOk) return status;
    ProgressLine line;
    PutInteraction answers(request.force, request.convertKbps, line);
    library->SetInteraction(answers);
    library->State().m_nConvertKbps = request.convertKbps;
    DownloadProgress progress(line);
    SongView view;
    SongDownload download(*library, progress, progress, view);
    const std::vector<std::filesystem::path> paths(request.files.begin(), request.files.end());
    const DropOutcome outcome = download.Run(paths);
    line.Finish();
    std::cerr << outcome.added << " of " << paths.size() << " file(s) downloaded"
              << (outcome.end == DropEnd::Cancelled ? "; cancelled.\n" : ".\n");
    if (outcome.end == DropEnd::Cancelled) return kExitInterrupted;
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
    const RootDirectory& songs = device->LoadedVolume().SongDirectory();
    if (!CheckIndexes(request.indexes, songs.SongCount())) return kExitFailed;
    std::vector<SongRow> rows;
    for (const int index : std::set<int>(request.indexes.begin(), request.indexes.end()))
        rows.push_back({index, library->DisplayName(songs.Entry(static_cast<std::uint32_t>(index)))});
    SongView view;
    std::vector<SongRow> deleted;
    library->DeleteSongRows(rows, view, &deleted);
    if (device->LoadedVolume().WriteBackFault()) return kExitFailed;
    // By the index the user gave and the name as ls shows it, so a wrong index shows at once.
    for (const SongRow& row : deleted) std::cout << "Deleted " << row.position << ": " << ListedName(row.text) << '\n';
    return deleted.size() == rows.size() ? kExitOk : kExitFailed;
}

int RunMove(CliContext& context, const SongRequest& request) {
    PlayerDevice* device = nullptr;
    std::unique_ptr<SongLibrary> library;
    if (const int status = LoadSongs(context, device, library); status != kExitOk) return status;
    const std::uint32_t count = device->LoadedVolume().SongDirectory().SongCount();
    if (!CheckIndexes({request.from}, count)) return kExitFailed;
    // TO one past the last song is the place below the last row; a negative TO is no row.
    const bool belowLastRow = request.to >= 0 && static_cast<std::uint32_t>(request.to) == count;
    if (!belowLastRow && !CheckIndexes({request.to}, count)) return kExitFailed;
    const int dropRow = belowLastRow ? -1 : request.to;
    const std::string name =
        ListedName(library->DisplayName(device->LoadedVolume().SongDirectory().Entry(static_cast<std::uint32_t>(request.from))));
    SongView view;
    const int moved = library->MoveSong(request.from, dropRow, view);
    if (moved < 0 || device->LoadedVolume().WriteBackFault()) return kExitFailed;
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
    if (!CheckIndexes({request.index}, device->LoadedVolume().SongDirectory().SongCount())) return kExitFailed;
    const SongEntry& entry = device->LoadedVolume().SongDirectory().Entry(static_cast<std::uint32_t>(request.index));
    OutputSink output(request.outputFile);
    if (!output.Open()) {
        std::cerr << "Cannot create " << output.Name() << ".\n";
        return kExitFailed;
    }
    ProgressLine line;
    line.Start("Reading song " + std::to_string(request.index) + " (" + library->DisplayName(entry) + ")", entry.Size());
    std::uint64_t done = 0;
    const int result = library->ReadSong(request.index, [&](std::span<const std::uint8_t> piece) {
        line.Update(done += piece.size());
        return output.Write(piece);
    });
    line.Finish();
    if (result == kSongChainShort) {
        output.Discard();
        std::cerr << "Song " << request.index << "'s cluster chain is shorter than its size; nothing was written.\n";
        return kExitFailed;
    }
    const bool stopped = !device->IsConnected();
    if (result != 0 || !output.Close() || stopped) {
        output.Discard();
        std::cerr << (stopped ? std::string("The player stopped answering during the read.")
                              : "Cannot write " + output.Name() + ".")
                  << ' ' << output.LeftBehindText() << '\n';
        return stopped ? kExitNoPlayer : kExitFailed;
    }
    return kExitOk;
}

}  // namespace

void RegisterSongCommands(CLI::App& app, CliContext& context) {
    auto request = std::make_shared<SongRequest>();
    CLI::App* ls = app.add_subcommand(
        "ls", "List the songs, one row each on stdout: index, name, size in bytes, play time, unit code, a note on a "
              "variable bitrate; the free space on stderr (writes nothing)");
    AddJsonFlag(*ls, context);
    ls->callback([&context] { context.exitCode = RunList(context); });

    CLI::App* put = app.add_subcommand("put", "Download MP3 files onto the player, in the order given");
    put->add_option("FILE", request->files, "MP3 files")->required();
    put->add_flag("--force", request->force, "Download files that are not recognised as MP3 too");
    put->add_flag("--convert{" + std::to_string(kDefaultConvertKbps) + "}", request->convertKbps,
                  "Convert sound files (WAV, FLAC, Ogg, AIFF, ...), MPEG-2.5 files (which the player cannot "
                  "time) and variable-bitrate MP3s to constant-bitrate MP3 at KBPS kbit/s (--convert=KBPS; 128 "
                  "without a value)");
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
    get->add_option("-o,--output", request->outputFile, "File to write; - for standard output")->required();
    get->callback([&context, request] { context.exitCode = RunGet(context, *request); });
}

}  // namespace zunova::cli

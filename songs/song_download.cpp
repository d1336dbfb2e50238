#include "songs/song_download.h"

#include "player/interaction.h"
#include "player/player_device.h"
#include "songs/mp3_check.h"
#include "songs/sound_convert.h"
#include "volume/fat_table.h"
#include "volume/root_directory.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace zunova {

namespace {

constexpr const char* kUnreadableFileText = "%s is not a file that can be read; it is skipped.";
constexpr const char* kEmptyFileText = "%s is empty; it is skipped.";
constexpr const char* kGoneFileText = "%s can no longer be read; the download stops.";
constexpr const char* kShortFileText = "%s could not be read to its end; it is skipped.";
constexpr const char* kConvertingPrefix = "Converting ";

// Reads up to wanted bytes; the count read, 0 at the end or on an error.
std::size_t ReadPiece(std::istream& file, std::vector<std::uint8_t>& buffer, std::size_t wanted) {
    if (wanted == 0 || !file) return 0;
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
    return static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
}

std::string Replaced(std::string text, std::string_view mark, const std::string& value) {
    if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

}  // namespace

std::string ConvertedSongName(const std::filesystem::path& path) {
    return path.filename().replace_extension(".mp3").string();
}

std::string FormatText(const char* text, const std::string& value) {
    std::string result(text);
    if (const std::size_t at = result.find("%s"); at != std::string::npos) result.replace(at, 2, value);
    return result;
}

DropOutcome SongDownload::Run(std::span<const std::filesystem::path> paths) {
    DropOutcome outcome;
    volumeChanged_ = false;
    buffer_.assign(library_.LoadedVolume().Geometry().clusterBytes, 0);
    for (const std::filesystem::path& path : paths) {
        if (!library_.Device().IsConnected()) {
            outcome.end = DropEnd::Disconnected;
            break;
        }
        // A stop asked for during the last file's final cluster ends the drop before the next.
        if (&path != paths.data() && UserStops()) {
            outcome.end = DropEnd::Cancelled;
            break;
        }
        if (DownloadFile(path, outcome) == Step::EndDrop) break;
    }
    EndDrop(outcome);
    buffer_.clear();
    return outcome;
}

bool SongDownload::IsCopyableFile(const std::filesystem::path& path) {
    Interaction& user = library_.UserInteraction();
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    if (!regular || !std::ifstream(path, std::ios::binary)) {
        user.ShowMessage(FormatText(kUnreadableFileText, path.string()));
        return false;
    }
    // An empty song would only give the player a chain without sound.
    if (std::filesystem::file_size(path, error) == 0 || error) {
        user.ShowMessage(FormatText(kEmptyFileText, path.string()));
        return false;
    }
    return true;
}

bool SongDownload::OfferConversion(Question question, const char* text, const std::filesystem::path& path) {
    SongState& state = library_.State();
    if (state.m_nConvertKbps == 0) {
        const int chosen = view_.ChooseConvertKbps(kDefaultConvertKbps);
        if (!IsConvertBitrate(chosen)) return false;
        state.m_nConvertKbps = chosen;
    }
    const std::string words = Replaced(FormatText(text, path.string()), "%d", std::to_string(state.m_nConvertKbps));
    return library_.UserInteraction().AskYesNo(question, words);
}

SongDownload::Plan SongDownload::ChoosePlan(const std::filesystem::path& path) {
    SongState& state = library_.State();
    const int check = CheckMp3File(path, state);
    if (check >= 0) {
        if (!state.m_bVariableBitrate) return Plan::AsIs;
        // Played as it is, only its time is wrong: declining keeps the plain download.
        return OfferConversion(Question::kConvertVariableBitrate, kConvertVariableText, path) ? Plan::Convert
                                                                                               : Plan::AsIs;
    }
    // MP3 all the same, but the player finds no frame of it to time it by.
    if (check == kMp3Mpeg25)
        return OfferConversion(Question::kConvertMpeg25, kConvertMpeg25Text, path) ? Plan::Convert : Plan::Skip;
    if (check != kMp3OtherFormat && IsReadableSound(path))
        return OfferConversion(Question::kConvertSoundFile, kConvertSoundText, path) ? Plan::Convert : Plan::Skip;
    // A container is not MP3 even where its bytes hold a chance frame sync.
    if (check == kMp3OtherFormat || check == kMp3SoundFile) {
        library_.UserInteraction().ShowMessage(
            Replaced(FormatText(kUnreadableSoundText, path.string()), "%f", kSoundFormatsText));
        return Plan::Skip;
    }
    const bool anyway = library_.UserInteraction().AskYesNo(Question::kNotMp3, FormatText(kNotMp3Text, path.string()));
    return anyway ? Plan::AsIs : Plan::Skip;
}

SongDownload::Step SongDownload::DownloadFile(const std::filesystem::path& path, DropOutcome& outcome) {
    const Plan plan = IsCopyableFile(path) ? ChoosePlan(path) : Plan::Skip;
    if (plan == Plan::Skip) {
        ++outcome.skipped;
        return Step::Next;
    }
    if (plan == Plan::Convert) return ConvertAndDownload(path, outcome);
    return DownloadData(path, path, path.filename().string(), outcome);
}

SongDownload::Step SongDownload::ConvertAndDownload(const std::filesystem::path& path, DropOutcome& outcome) {
    const int kbps = library_.State().m_nConvertKbps;
    view_.SetBusy(true);
    progress_.SetRange(0, 100);
    progress_.SetPos(0);
    progress_.SetPrefix(kConvertingPrefix + path.string());
    view_.PrepareTransfer(path.string());
    pump_.ClearCancelRequest();
    const TemporaryFile converted(".mp3");
    const ConvertEnd end = ConvertToMp3(path, converted, kbps, [this](int percent) {
        progress_.SetPos(percent);
        pump_.PumpPendingMessages(true);
        return !UserStops();
    });
    if (end == ConvertEnd::Cancelled) {
        view_.RestoreAfterTransfer();
        outcome.end = DropEnd::Cancelled;
        return Step::EndDrop;
    }
    // The encoder's stream is checked as a dropped MP3 is, and must be what was asked for.
    SongState& state = library_.State();
    if (end != ConvertEnd::Done || CheckMp3File(converted.Path(), state) < 0 || state.m_nBitrateKbps != kbps ||
        state.m_bVariableBitrate) {
        view_.RestoreAfterTransfer();
        library_.UserInteraction().ShowMessage(FormatText(kConvertFailedText, path.string()));
        ++outcome.skipped;
        return Step::Next;
    }
    return DownloadData(path, converted.Path(), ConvertedSongName(path), outcome);
}

SongDownload::Step SongDownload::DownloadData(const std::filesystem::path& path, const std::filesystem::path& data,
                                              const std::string& name, DropOutcome& outcome) {
    PlayerDevice& device = library_.Device();
    Volume& volume = library_.LoadedVolume();
    // A file the directory or the free space cannot take is refused before its long name is
    // stored, so that the refusal leaves the flash as it was.
    const RootDirectory& songs = volume.SongDirectory();
    if (songs.SongCount() >= songs.Count()) {
        outcome.end = DropEnd::NotAdded;
        return Step::EndDrop;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(data, error);
    if (!error && !FitsFreeSpace(size)) return RefuseForSpace(outcome);
    SongEntry entry;
    if (library_.PrepareSongEntry(data, name, entry) != 0) {
        library_.UserInteraction().ShowMessage(FormatText(kGoneFileText, path.string()));
        outcome.end = DropEnd::EntryFailed;
        return Step::EndDrop;
    }
    volumeChanged_ = volumeChanged_ || entry.HasLongName();  // the name's cluster is in the tables
    if (!FitsFreeSpace(entry.Size())) {  // the name took the last cluster
        library_.ReleaseUnownedLongName(entry);
        return RefuseForSpace(outcome);
    }
    view_.SetBusy(true);
    const int index = volume.AddSong(entry, library_.State().m_nBitrateKbps);
    volumeChanged_ = volumeChanged_ || index >= 0;
    if (index < 0) {
        library_.ReleaseUnownedLongName(entry);
        outcome.end = DropEnd::NotAdded;
        return Step::EndDrop;
    }
    std::ifstream file(data, std::ios::binary);
    if (!file) {  // gone since the checks
        library_.clear_longfilename(index);
        volume.DeleteSong(index);
        library_.UserInteraction().ShowMessage(FormatText(kUnreadableFileText, path.string()));
        ++outcome.skipped;
        return Step::Next;
    }
    const CopyEnd copied = CopySong(index, path, file);
    if (copied == CopyEnd::Disconnected) {
        // Nothing of the song stays: its entry and chain leave the tables. Its clusters are
        // erased when the player answers again by now; a player that is gone would only
        // make each erase wait out its ready polls, and the tables on the flash never named
        // them (a later download erases each cluster before it programs it).
        library_.clear_longfilename(index);
        if (device.IsConnected()) volume.EraseAndDeleteSong(index);
        else volume.DeleteSong(index);
        view_.RestoreAfterTransfer();
        outcome.end = DropEnd::Disconnected;
        return Step::EndDrop;
    }
    if (copied == CopyEnd::Cancelled) {
        outcome.end = DropEnd::Cancelled;
        return Step::EndDrop;
    }
    if (copied == CopyEnd::CutShort) {
        // A song whose entry promises bytes its chain never got would play erased flash.
        library_.clear_longfilename(index);
        volume.EraseAndDeleteSong(index);
        library_.UserInteraction().ShowMessage(FormatText(kShortFileText, path.string()));
        ++outcome.skipped;
        return Step::Next;
    }
    ++outcome.added;
    view_.RefreshList(true);
    return Step::Next;
}

bool SongDownload::FitsFreeSpace(std::uint64_t size) {
    // A chain holds one cluster more than the whole clusters of its size, so a file of exactly
    // the free bytes does not fit either.
    const std::uint32_t clusterBytes = library_.LoadedVolume().Geometry().clusterBytes;
    return clusterBytes != 0 && (size / clusterBytes + 1) * clusterBytes <= library_.LoadedVolume().FreeSongBytes();
}

SongDownload::Step SongDownload::RefuseForSpace(DropOutcome& outcome) {
    library_.UserInteraction().ShowMessage(kInsufficientSpaceText);
    outcome.end = DropEnd::NoSpace;
    return Step::EndDrop;
}

SongDownload::CopyEnd SongDownload::CopySong(int index, const std::filesystem::path& path, std::istream& file) {
    PlayerDevice& device = library_.Device();
    Volume& volume = library_.LoadedVolume();
    const SongEntry& entry = volume.SongDirectory().Entry(static_cast<std::uint32_t>(index));
    const std::uint64_t size = entry.Size();
    progress_.SetRange(0, 100);
    progress_.SetPos(0);
    progress_.SetPrefix(path.string());
    view_.PrepareTransfer(path.string());
    pump_.ClearCancelRequest();
    // Reads stop at the size the entry was given: a file that grew since must not run past its chain.
    std::uint64_t total = ReadPiece(file, buffer_, std::min<std::uint64_t>(buffer_.size(), size));
    if (total > 0) {
        // A drop whose tables never reached the flash (player pulled out) leaves programmed
        // clusters that the flash tables call free; programming needs erased bytes, so every
        // cluster is erased right before its data goes in. An erase costs a few port accesses.
        volume.EraseCluster(entry.FirstCluster());
        ClusterNo next = volume.WriteSongData(index, buffer_.data(), static_cast<std::uint32_t>(total));
        if (!device.StillAnswers()) return CopyEnd::Disconnected;
        while (const std::size_t n = ReadPiece(file, buffer_, std::min<std::uint64_t>(buffer_.size(), size - total))) {
            total += n;
            progress_.SetPos(static_cast<std::int32_t>(total * 100 / size));
            if (!volume.ForwardFat().IsChainCluster(next)) break;  // damaged chain: stop, never write outside it
            volume.EraseCluster(next);
            next = volume.WriteChain(next, buffer_.data(), static_cast<std::uint32_t>(n));
            // A player pulled out takes no more data: stop at once rather than run on to 100 %.
            if (!device.StillAnswers()) return CopyEnd::Disconnected;
            pump_.PumpPendingMessages(true);
            if (ConfirmCancel(index)) return CopyEnd::Cancelled;
        }
    }
    view_.RestoreAfterTransfer();
    return total == size ? CopyEnd::Copied : CopyEnd::CutShort;
}

bool SongDownload::UserStops() {
    if (!pump_.CancelRequested()) return false;
    pump_.ClearCancelRequest();
    return library_.UserInteraction().AskYesNo(Question::kCancelDownload, kCancelQuestionText);
}

bool SongDownload::ConfirmCancel(int index) {
    if (!UserStops()) return false;
    library_.clear_longfilename(index);
    library_.LoadedVolume().EraseAndDeleteSong(index);
    view_.RestoreAfterTransfer();
    return true;
}

void SongDownload::EndDrop(DropOutcome& outcome) {
    PlayerDevice& device = library_.Device();
    Volume& volume = library_.LoadedVolume();
    view_.SetBusy(false);
    if (outcome.end == DropEnd::Disconnected || !device.IsConnected()) {
        EndWithoutPlayer(outcome);
        return;
    }
    // A drop whose files were all refused before they took an entry or a name writes
    // nothing back, and makes no new play list for an unchanged set of songs.
    if (volumeChanged_) {
        // The names' clusters the drop let go are erased by the write-back, once it reads back.
        library_.EraseReleasedClusters();
        if (library_.BuildPlayList() != 0) {
            volume.update(nullptr, 0);
        } else {
            const PlayList& list = library_.CurrentPlayList();
            volume.update(list.data(), static_cast<std::uint32_t>(list.size()));
        }
    }
    if (volumeChanged_ && volume.WriteBackFault()) {
        // Cut off during the write-back: the songs are not on the player, whatever was
        // copied; a journal, where one was written, brings them back at the next detection.
        if (!device.StillAnswers()) {
            EndWithoutPlayer(outcome);
            return;
        }
        outcome.end = DropEnd::NotKept;
        outcome.added = 0;
        library_.UserInteraction().ShowMessage(kWriteBackFailedText);
        view_.RefreshList(false);
        return;  // what the flash's tables may still name is not erased
    }
    view_.RefreshList(false);
    view_.ClearSongInfo();
}

void SongDownload::EndWithoutPlayer(DropOutcome& outcome) {
    outcome.end = DropEnd::Disconnected;
    outcome.added = 0;
    library_.UserInteraction().ShowMessage(kNotStoredText);
    view_.DetectAgain();
}

}  // namespace zunova

#include "songs/song_download.h"

#include "player/interaction.h"
#include "player/player_device.h"
#include "songs/mp3_check.h"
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

// Reads up to wanted bytes; the count read, 0 at the end or on an error.
std::size_t ReadPiece(std::istream& file, std::vector<std::uint8_t>& buffer, std::size_t wanted) {
    if (wanted == 0 || !file) return 0;
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
    return static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
}

}  // namespace

std::string FormatText(const char* text, const std::string& value) {
    std::string result(text);
    if (const std::size_t at = result.find("%s"); at != std::string::npos) result.replace(at, 2, value);
    return result;
}

DropOutcome SongDownload::Run(std::span<const std::filesystem::path> paths) {
    DropOutcome outcome;
    buffer_.assign(library_.Device().Geometry().clusterBytes, 0);
    for (const std::filesystem::path& path : paths) {
        if (!library_.Device().IsConnected()) {
            outcome.end = DropEnd::Disconnected;
            break;
        }
        // A stop asked for during the last file's final cluster ends the drop before the next.
        if (&path != paths.data() && ConfirmStop()) {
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

bool SongDownload::AcceptsStream(const std::filesystem::path& path) {
    if (CheckMp3File(path, library_.State()) >= 0) return true;
    return library_.UserInteraction().AskYesNo(Question::kNotMp3, FormatText(kNotMp3Text, path.string()));
}

SongDownload::Step SongDownload::DownloadFile(const std::filesystem::path& path, DropOutcome& outcome) {
    if (!IsCopyableFile(path) || !AcceptsStream(path)) {
        ++outcome.skipped;
        return Step::Next;
    }
    PlayerDevice& device = library_.Device();
    SongEntry entry;
    if (library_.PrepareSongEntry(path, entry) != 0) {
        library_.UserInteraction().ShowMessage(FormatText(kGoneFileText, path.string()));
        outcome.end = DropEnd::EntryFailed;
        return Step::EndDrop;
    }
    // A chain holds one cluster more than the whole clusters of its size, so a file of exactly
    // the free bytes does not fit either.
    const std::uint32_t clusterBytes = device.Geometry().clusterBytes;
    if ((std::uint64_t{entry.Size()} / clusterBytes + 1) * clusterBytes > device.FreeSongBytes()) {
        library_.ReleaseUnownedLongName(entry);
        library_.UserInteraction().ShowMessage(kInsufficientSpaceText);
        outcome.end = DropEnd::NoSpace;
        return Step::EndDrop;
    }
    view_.SetBusy(true);
    const int index = device.AddSong(entry, library_.State().m_nBitrateKbps);
    if (index < 0) {
        library_.ReleaseUnownedLongName(entry);
        outcome.end = DropEnd::NotAdded;
        return Step::EndDrop;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {  // gone since the checks
        library_.clear_longfilename(index);
        device.DeleteSong(index);
        library_.UserInteraction().ShowMessage(FormatText(kUnreadableFileText, path.string()));
        ++outcome.skipped;
        return Step::Next;
    }
    const CopyEnd copied = CopySong(index, path, file);
    if (copied == CopyEnd::Cancelled) {
        outcome.end = DropEnd::Cancelled;
        return Step::EndDrop;
    }
    if (copied == CopyEnd::CutShort) {
        // A song whose entry promises bytes its chain never got would play erased flash.
        library_.clear_longfilename(index);
        device.EraseAndDeleteSong(index);
        library_.UserInteraction().ShowMessage(FormatText(kShortFileText, path.string()));
        ++outcome.skipped;
        return Step::Next;
    }
    ++outcome.added;
    if (!device.IsConnected()) {
        outcome.end = DropEnd::Disconnected;
        return Step::EndDrop;
    }
    view_.RefreshList(true);
    return Step::Next;
}

void SongDownload::EraseCluster(ClusterNo c) {
    // A drop whose tables never reached the flash (player pulled out) leaves programmed
    // clusters that the flash tables call free; programming needs erased bytes, so every
    // cluster is erased right before its data goes in. An erase costs a few port accesses.
    PlayerDevice& device = library_.Device();
    if (!device.ForwardFat().IsChainCluster(c)) return;  // the system area is never a song's
    device.Port().EraseRange(device.ClusterAddress(c), device.Geometry().clusterBytes);
}

SongDownload::CopyEnd SongDownload::CopySong(int index, const std::filesystem::path& path, std::istream& file) {
    PlayerDevice& device = library_.Device();
    const SongEntry& entry = device.SongDirectory().Entry(static_cast<std::uint32_t>(index));
    const std::uint64_t size = entry.Size();
    progress_.SetRange(0, 100);
    progress_.SetPos(0);
    progress_.SetPrefix(path.string());
    view_.PrepareTransfer(path.string());
    pump_.ClearCancelRequest();
    // Reads stop at the size the entry was given: a file that grew since must not run past its chain.
    std::uint64_t total = ReadPiece(file, buffer_, std::min<std::uint64_t>(buffer_.size(), size));
    if (total > 0) {
        EraseCluster(entry.FirstCluster());
        ClusterNo next = device.WriteSongData(index, buffer_.data(), static_cast<std::uint32_t>(total));
        while (const std::size_t n = ReadPiece(file, buffer_, std::min<std::uint64_t>(buffer_.size(), size - total))) {
            total += n;
            progress_.SetPos(static_cast<std::int32_t>(total * 100 / size));
            if (!device.ForwardFat().IsChainCluster(next)) break;  // damaged chain: stop, never write outside it
            EraseCluster(next);
            next = device.WriteChain(next, buffer_.data(), static_cast<std::uint32_t>(n));
            pump_.PumpPendingMessages(true);
            if (ConfirmCancel(index)) return CopyEnd::Cancelled;
        }
    }
    view_.RestoreAfterTransfer();
    return total == size ? CopyEnd::Copied : CopyEnd::CutShort;
}

bool SongDownload::ConfirmStop() {
    if (!pump_.CancelRequested()) return false;
    pump_.ClearCancelRequest();
    return library_.UserInteraction().AskYesNo(Question::kCancelDownload, kCancelQuestionText);
}

bool SongDownload::ConfirmCancel(int index) {
    if (!ConfirmStop()) return false;
    library_.clear_longfilename(index);
    library_.Device().EraseAndDeleteSong(index);
    view_.RestoreAfterTransfer();
    return true;
}

void SongDownload::EndDrop(DropOutcome& outcome) {
    PlayerDevice& device = library_.Device();
    view_.SetBusy(false);
    if (library_.BuildPlayList() != 0) {
        device.update(nullptr, 0);
    } else if (!device.IsConnected()) {
        outcome.end = DropEnd::Disconnected;
        library_.UserInteraction().ShowMessage(kDisconnectedText);
        view_.DetectAgain();
        return;
    } else {
        const PlayList& list = library_.CurrentPlayList();
        device.update(list.data(), static_cast<std::uint32_t>(list.size()));
    }
    if (device.WriteBackFault()) {
        outcome.end = DropEnd::NotKept;
        library_.UserInteraction().ShowMessage(kWriteBackFailedText);
        view_.RefreshList(false);
        return;  // what the flash's tables may still name is not erased
    }
    library_.EraseReleasedClusters();
    view_.RefreshList(false);
    view_.ClearSongInfo();
}

}  // namespace zunova

#pragma once

#include "songs/song_library.h"

#include <filesystem>
#include <span>
#include <string>

namespace zunova {

class MessagePump;
class Progress;

inline constexpr const char* kNotMp3Text = "%s may not a MP3 file.\nDownload anyway?";
inline constexpr const char* kInsufficientSpaceText = "Insufficient space!";
inline constexpr const char* kCancelQuestionText = "Cancel?";
inline constexpr const char* kDisconnectedText = "Disconnected!";

// How a drop ended.
enum class DropEnd {
    Done,          // every file was handled (added or skipped)
    Cancelled,     // the user confirmed "Cancel?"; the song being copied was removed
    NoSpace,       // "Insufficient space!"
    NotAdded,      // the directory is full or the volume is not valid
    EntryFailed,   // a file's entry could not be prepared
    Disconnected,  // the player went away; the volume was not written
    NotKept,       // the tables written at the end did not read back as written
};

struct DropOutcome {
    int added = 0;    // songs that reached the directory and were copied
    int skipped = 0;  // files refused or passed over, the drop going on
    DropEnd end = DropEnd::Done;
};

// The download of dropped files onto the loaded memory, one file after the other: checks,
// entry, clusters, the copy one cluster at a time with progress, pumping and cancel, and at
// the end one write-back with a new play list.
class SongDownload {
public:
    SongDownload(SongLibrary& library, Progress& progress, MessagePump& pump, SongView& view)
        : library_(library), progress_(progress), pump_(pump), view_(view) {}

    // Downloads the files in the given order and ends the drop. The caller has checked that
    // a memory is loaded, songs are listed and no download runs.
    DropOutcome Run(std::span<const std::filesystem::path> paths);

private:
    enum class Step { Next, EndDrop };

    Step DownloadFile(const std::filesystem::path& path, DropOutcome& outcome);
    // Refusals of our own that leave the player untouched; true when the file may go on.
    bool IsCopyableFile(const std::filesystem::path& path);
    bool AcceptsStream(const std::filesystem::path& path);
    enum class CopyEnd { Copied, Cancelled, CutShort };
    // Copies the file into the chain of song index; CutShort when the file ended (or failed)
    // before the entry's size, Cancelled when the user confirmed "Cancel?".
    CopyEnd CopySong(int index, const std::filesystem::path& path, std::istream& file);
    bool ConfirmCancel(int index);
    // Between two files: true when the user asked to stop and confirmed "Cancel?".
    bool ConfirmStop();
    void EraseCluster(ClusterNo c);
    void EndDrop(DropOutcome& outcome);

    SongLibrary& library_;
    Progress& progress_;
    MessagePump& pump_;
    SongView& view_;
    std::vector<std::uint8_t> buffer_;
};

// text with %s replaced by value.
std::string FormatText(const char* text, const std::string& value);

}  // namespace zunova

#pragma once

#include "player/interaction.h"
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
inline constexpr const char* kNotStoredText =
    "Disconnected! The song was not stored on the player. Plug the player in and press \"Detect!\".";
// The offers to convert, with the file's path and the bitrate in kbit/s.
inline constexpr const char* kConvertSoundText = "%s is a sound file, not a MP3 file.\nConvert to MP3 at %d kbit/s?";
inline constexpr const char* kConvertMpeg25Text =
    "%s is an MPEG-2.5 file, which the player cannot time.\nConvert to MP3 at %d kbit/s?";
inline constexpr const char* kConvertVariableText =
    "%s has a variable bitrate: the player will time it by its first frame.\nConvert to MP3 at %d kbit/s?";
// Follows a file the converter cannot read either.
inline constexpr const char* kUnreadableSoundText = "%s is neither MP3 nor a sound file that can be converted (%f); it is skipped.";
inline constexpr const char* kConvertFailedText = "%s could not be converted to MP3; it is skipped.";

// How a drop ended.
enum class DropEnd {
    Done,          // every file was handled (added or skipped)
    Cancelled,     // the user confirmed "Cancel?"; the song being copied was removed
    NoSpace,       // "Insufficient space!"
    NotAdded,      // the directory is full or the volume is not valid
    EntryFailed,   // a file's entry could not be prepared
    Disconnected,  // the player went away; the drop's songs were not stored
    NotKept,       // the tables written at the end did not read back as written; none counts as added
};

struct DropOutcome {
    int added = 0;    // songs stored on the player: copied, and their tables written back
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
    // What becomes of a file that may be copied.
    enum class Plan { AsIs, Convert, Skip };

    Step DownloadFile(const std::filesystem::path& path, DropOutcome& outcome);
    // Converts path into converted and downloads that under path's name with ".mp3".
    Step ConvertAndDownload(const std::filesystem::path& path, DropOutcome& outcome);
    // Downloads the bytes of data as the song named name; path is the file the user gave.
    Step DownloadData(const std::filesystem::path& path, const std::filesystem::path& data, const std::string& name,
                      DropOutcome& outcome);
    // Refusals of our own that leave the player untouched; true when the file may go on.
    bool IsCopyableFile(const std::filesystem::path& path);
    Plan ChoosePlan(const std::filesystem::path& path);
    // Asks whether to convert in the words of text; the bitrate is chosen first when this run
    // has none yet. False when either answer is no.
    bool OfferConversion(Question question, const char* text, const std::filesystem::path& path);
    enum class CopyEnd { Copied, Cancelled, CutShort, Disconnected };
    // Copies the file into the chain of song index; CutShort when the file ended (or failed)
    // before the entry's size, Cancelled when the user confirmed "Cancel?", Disconnected
    // when the player stopped answering after a cluster.
    CopyEnd CopySong(int index, const std::filesystem::path& path, std::istream& file);
    // Asks "Cancel?" once the user asked to stop (during a conversion, a copy or between two
    // files); true when confirmed.
    bool UserStops();
    bool ConfirmCancel(int index);
    // True when a file of size bytes fits the free song space.
    bool FitsFreeSpace(std::uint64_t size);
    // "Insufficient space!", and the drop ends.
    Step RefuseForSpace(DropOutcome& outcome);
    void EndDrop(DropOutcome& outcome);
    // Tells that the drop's songs were not stored and has the player detected again.
    void EndWithoutPlayer(DropOutcome& outcome);

    SongLibrary& library_;
    Progress& progress_;
    MessagePump& pump_;
    SongView& view_;
    std::vector<std::uint8_t> buffer_;
    bool volumeChanged_ = false;  // the drop took an entry or a name in the tables
};

// text with %s replaced by value.
std::string FormatText(const char* text, const std::string& value);

// The name a converted file takes on the player: its own with the extension ".mp3".
std::string ConvertedSongName(const std::filesystem::path& path);

}  // namespace zunova

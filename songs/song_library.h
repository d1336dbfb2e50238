#pragma once

#include "songs/play_list.h"
#include "songs/song_state.h"
#include "songs/song_view.h"
#include "volume/cluster.h"
#include "volume/cluster_owners.h"
#include "volume/song_entry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zunova {

class Interaction;
class PlayerDevice;
class Volume;

// PrepareSongEntry refusals.
inline constexpr int kEntryNoFileStatus = -1;  // no size: missing, not a regular file, no access
inline constexpr int kEntryNoFileName = -2;    // the full path or its file-name part is unavailable
inline constexpr int kEntryEmptyFileName = -3;

// BuildPlayList refusals.
inline constexpr int kPlayListNotLoaded = -1;
inline constexpr int kPlayListTooManySongs = -2;

inline constexpr const char* kTruncatedNameText = "Cannot write long filename information.\nFilename is trancated.";
inline constexpr const char* kDeleteQuestionText = "Delete the selected files?";
inline constexpr const char* kWriteBackFailedText =
    "The player's flash did not keep the song list as it was written: a block of its tables may be worn out, "
    "and the last change may be lost.\nRun \"zunova-cli check\" before changing anything more.";
// After an update that wrote nothing: its journal could not be kept, or a cut one waits.
inline constexpr const char* kWriteBackNotJournaledText =
    "The change was not written to the player: its journal could not be saved on this computer, or a "
    "write-back cut short is still pending (\"zunova-cli restore\" completes it).";
// Follows the song's name when its clusters are not its alone.
inline constexpr const char* kSongSharesClustersText =
    " was not deleted: another song, name or message claims its clusters too, so the volume is damaged.\n"
    "Run \"zunova-cli check\" to see the damage.";

// A selected row of the song list: its position and the text of its first column.
struct SongRow {
    int position = 0;
    std::string text;
};

// ReadSongBytes refusals.
inline constexpr int kNoSuchSong = -1;
inline constexpr int kSongChainShort = -2;  // the chain holds fewer clusters than the size needs
inline constexpr int kSongNotTaken = -3;    // the receiver of ReadSong refused a piece

// The songs of the loaded memory as the commands see them: long names in name clusters,
// display names, the random play list and the changes that end in a write-back. It holds
// what the commands share between calls; one per program run, beside the PlayerDevice.
class SongLibrary {
public:
    SongLibrary(PlayerDevice& device, Interaction& interaction);

    // Takes the volume just loaded: the name buffer gets one cluster and forgets its content.
    void AttachVolume();
    // No memory is loaded any more; play lists are refused until the next AttachVolume.
    void DetachVolume();
    bool IsAttached() const { return !m_abNameCluster.empty(); }

    // The player, for whether it still answers; the songs themselves are on its volume.
    PlayerDevice& Device() { return device_; }
    Volume& LoadedVolume() { return volume_; }
    Interaction& UserInteraction() { return *interaction_; }
    SongState& State() { return state_; }
    void SetInteraction(Interaction& interaction) { interaction_ = &interaction; }

    // Builds the entry of the file at path: its size and a short name, or the long-name
    // reference after storing the name (on failure the message and a short name). 0, or
    // kEntryNoFileStatus, kEntryNoFileName, kEntryEmptyFileName.
    int PrepareSongEntry(const std::filesystem::path& path, SongEntry& entry);
    // The same for the bytes at path stored under fileName (a converted file under its source's name).
    int PrepareSongEntry(const std::filesystem::path& path, const std::string& fileName, SongEntry& entry);
    // Stores a name in a name cluster and fills the entry's reference; writes the cluster
    // and the volume. 0, or -1 without a loaded volume or a free cluster.
    int StoreLongName(std::string_view name, SongEntry& entry);
    // Releases the long name of directory entry index (the entry is kept). 0, -1 for a
    // negative index.
    int clear_longfilename(int index);
    // Releases the long name of an entry that never reached the directory. 0.
    int ReleaseUnownedLongName(const SongEntry& entry);

    // The name the list shows: the long name, or name "." extension. A name cluster is read
    // only when it is not the one read last.
    std::string DisplayName(const SongEntry& entry);
    // Makes the next long name read its cluster from the flash again.
    void ForgetNameCluster() { m_wNameCluster = kNoCluster; }
    ClusterNo NameClusterInBuffer() const { return m_wNameCluster; }

    // A new random play list for the songs of the directory. 0, kPlayListNotLoaded,
    // kPlayListTooManySongs.
    int BuildPlayList();
    const PlayList& CurrentPlayList() const { return m_playList; }
    // The end of every changing command: EraseReleasedClusters, then a new play list and one
    // update with it, or without one when it could not be built.
    void WriteBack();
    // Hands the clusters that names and deleted songs left to the next update, which erases
    // them once it no longer refers to them (those taken again meanwhile are kept). Callers
    // of update call it right before.
    void EraseReleasedClusters();

    // Deletes the rows whose text still matches the display name of the directory entry
    // they stand for, then writes back. Returns the number deleted; the rows deleted are
    // appended to deletedRows when it is given.
    int DeleteSongRows(std::span<const SongRow> rows, SongView& view, std::vector<SongRow>* deletedRows = nullptr);
    // Moves the song of dragRow to where dropRow (-1: below the last row) puts it, then
    // writes back. 1 moved, 0 nothing to move, -1 dragRow or dropRow is not a song row.
    int MoveSong(int dragRow, int dropRow, SongView& view);

    // The bytes of song index as its forward chain holds them. 0, kNoSuchSong, kSongChainShort.
    int ReadSongBytes(int index, std::vector<std::uint8_t>& bytes);
    // The same bytes handed to take one cluster's worth at a time, so that a song of any size
    // needs one cluster of memory. kSongChainShort is found before the first piece; take
    // returning false stops the read with kSongNotTaken.
    int ReadSong(int index, const std::function<bool(std::span<const std::uint8_t>)>& take);

private:
    // Reads cluster c into the name buffer unless it holds it already; false for a
    // cluster no name can live in.
    bool ReadNameCluster(ClusterNo c);
    // Who holds each cluster by the loaded tables and directories.
    ClusterOwners Owners() const;
    // The first name cluster among the directory's long names with room for length bytes.
    ClusterNo FindNameClusterWithRoom(std::size_t length);
    ClusterNo AllocateNameCluster();
    // Moves the names in the buffer, of cluster old, to a fresh cluster and points every
    // entry but ownerIndex there; old is freed and erased after the next write-back. Returns
    // the cluster to write the buffer to: old itself when no cluster is free.
    ClusterNo WriteNamesElsewhere(ClusterNo old, int ownerIndex);
    // Frees c in both tables now and erases it in EraseReleasedClusters.
    void ReleaseAfterWriteBack(ClusterNo c);
    int ReleaseName(const LongNameRef& ref, int ownerIndex);
    void LowerReferences(ClusterNo cluster, int ownerIndex, std::uint32_t above, std::uint32_t by);

    PlayerDevice& device_;
    Volume& volume_;
    Interaction* interaction_;
    SongState state_;
    PlayList m_playList{};
    std::vector<std::uint8_t> m_abNameCluster;  // one cluster; empty while no volume is attached
    std::uint16_t m_wNameCluster = kNoCluster;
    std::vector<ClusterNo> m_releasedClusters;  // freed in the tables, erased after the write-back
};

}  // namespace zunova

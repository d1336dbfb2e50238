#include "songs/song_library.h"

#include "device/flash_buffer.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "songs/long_name.h"
#include "songs/song_order.h"
#include "volume/cluster_owners.h"
#include "volume/fat_table.h"
#include "volume/root_directory.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

namespace zunova {

namespace {

// A long name in a cluster whose number ends in a zero byte would make the entry's first
// byte zero, and such an entry reads as empty: the song would vanish from the directory.
bool CanHoldNames(ClusterNo c) { return (c & 0xFF) != 0; }

std::string FieldUpToZero(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

void FillShortName(SongEntry& entry, std::string_view fileName) {
    const auto field = ShortNameField(fileName);
    std::copy(field.begin(), field.end(), entry.Bytes().begin());
}

}  // namespace

SongLibrary::SongLibrary(PlayerDevice& device, Interaction& interaction)
    : device_(device), volume_(device.LoadedVolume()), interaction_(&interaction) {}

void SongLibrary::AttachVolume() {
    m_abNameCluster.assign(volume_.Geometry().clusterBytes, 0);
    m_wNameCluster = kNoCluster;
    m_releasedClusters.clear();  // the tables just read decide what is free
}

void SongLibrary::DetachVolume() {
    m_abNameCluster.clear();
    m_wNameCluster = kNoCluster;
    m_releasedClusters.clear();
}

int SongLibrary::PrepareSongEntry(const std::filesystem::path& path, SongEntry& entry) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) {
        entry.Clear();
        return std::filesystem::is_regular_file(path, error) ? kEntryNoFileName : kEntryNoFileStatus;
    }
    return PrepareSongEntry(path, full.filename().string(), entry);
}

int SongLibrary::PrepareSongEntry(const std::filesystem::path& path, const std::string& fileName, SongEntry& entry) {
    entry.Clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return kEntryNoFileStatus;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return kEntryNoFileStatus;
    if (fileName.empty()) return kEntryEmptyFileName;
    // A size beyond the 32-bit field saturates, so that the space check refuses it.
    const auto bytes = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, std::numeric_limits<std::uint32_t>::max()));
    if (IsLongName(fileName)) {
        entry.Bytes()[SongEntry::kLongNameMarkOffset] = kLongNameMark;
        if (StoreLongName(fileName, entry) == 0) {
            entry.SetSize(bytes);
            return 0;
        }
        interaction_->ShowMessage(kTruncatedNameText);
    }
    FillShortName(entry, fileName);
    entry.SetSize(bytes);
    return 0;
}

bool SongLibrary::ReadNameCluster(ClusterNo c) {
    if (!IsAttached() || !volume_.ForwardFat().IsChainCluster(c)) return false;
    if (c != m_wNameCluster) {
        volume_.ReadCluster(c, m_abNameCluster.data());
        m_wNameCluster = c;
    }
    return true;
}

ClusterOwners SongLibrary::Owners() const {
    return ClusterOwners(volume_.ForwardFat(), volume_.SongDirectory(), volume_.Records());
}

ClusterNo SongLibrary::FindNameClusterWithRoom(std::size_t length) {
    const RootDirectory& songs = volume_.SongDirectory();
    const ClusterOwners owners = Owners();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        const SongEntry& owner = songs.Entry(i);
        if (!owner.HasLongName()) continue;
        const ClusterNo c = owner.LongName().cluster;
        // A reference into a song's or message's chain is damage: names never go there.
        if (owners.IsInChain(c)) continue;
        if (ReadNameCluster(c) && NameClusterHasRoom(m_abNameCluster, length)) return c;
    }
    return kNoCluster;
}

ClusterNo SongLibrary::AllocateNameCluster() {
    std::vector<ClusterNo> unsuitable;
    ClusterNo c = volume_.AllocateCluster();
    while (c != kNoCluster && !CanHoldNames(c)) {
        unsuitable.push_back(c);
        c = volume_.AllocateCluster();
    }
    // Never written: handing them back is a change of the tables only.
    for (const ClusterNo skipped : unsuitable) volume_.FreeCluster(skipped);
    return c;
}

int SongLibrary::StoreLongName(std::string_view name, SongEntry& entry) {
    if (!IsAttached()) return -1;
    ForgetNameCluster();
    LongNameRef ref;
    ref.length = static_cast<std::uint32_t>(name.size());
    ref.cluster = FindNameClusterWithRoom(name.size());
    int offset = -1;
    if (ref.cluster != kNoCluster) {
        offset = PlaceName(m_abNameCluster, name);
        ref.cluster = WriteNamesElsewhere(ref.cluster, -1);
    } else {
        ref.cluster = AllocateNameCluster();
        if (ref.cluster == kNoCluster) return -1;
        m_wNameCluster = ref.cluster;
        offset = StartNameCluster(m_abNameCluster, name);
        if (offset < 0) {  // longer than a whole cluster
            volume_.ReleaseCluster(ref.cluster);
            ForgetNameCluster();
            return -1;
        }
    }
    ref.offset = static_cast<std::uint16_t>(offset);
    entry.SetLongName(ref);
    volume_.WriteCluster(ref.cluster, m_abNameCluster.data());
    EraseReleasedClusters();
    volume_.update(nullptr, 0);
    return 0;
}

ClusterNo SongLibrary::WriteNamesElsewhere(ClusterNo old, int ownerIndex) {
    // The other songs' names live in old: rewritten in place, a player pulled out between
    // its erase and its programming would take them along. The names go to a fresh cluster,
    // and old is erased only once a write-back no longer refers to it.
    const ClusterNo fresh = AllocateNameCluster();
    if (fresh == kNoCluster) return old;  // no room for a copy: in place after all
    RootDirectory& songs = volume_.SongDirectory();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        SongEntry& other = songs.Entry(i);
        if (static_cast<int>(i) == ownerIndex || !other.HasLongName() || other.LongName().cluster != old) continue;
        LongNameRef moved = other.LongName();
        moved.cluster = fresh;
        other.SetLongName(moved);
    }
    ReleaseAfterWriteBack(old);
    m_wNameCluster = fresh;
    return fresh;
}

void SongLibrary::ReleaseAfterWriteBack(ClusterNo c) {
    if (!volume_.ForwardFat().IsChainCluster(c)) return;
    volume_.FreeCluster(c);
    m_releasedClusters.push_back(c);
}

void SongLibrary::EraseReleasedClusters() {
    // The next write-back erases them once the tables read back, and its journal lists them
    // until they are: a cut in between leaves no written cluster marked free.
    volume_.EraseAfterWriteBack(std::exchange(m_releasedClusters, {}));
}

void SongLibrary::LowerReferences(ClusterNo cluster, int ownerIndex, std::uint32_t above, std::uint32_t by) {
    RootDirectory& songs = volume_.SongDirectory();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        SongEntry& other = songs.Entry(i);
        if (static_cast<int>(i) == ownerIndex || !other.HasLongName()) continue;
        LongNameRef ref = other.LongName();
        if (ref.cluster != cluster || ref.offset <= above) continue;
        ref.offset = static_cast<std::uint16_t>(ref.offset - by);
        other.SetLongName(ref);
    }
}

int SongLibrary::ReleaseName(const LongNameRef& ref, int ownerIndex) {
    // A reference into a song's or message's chain is damage, not a name cluster to rewrite.
    if (Owners().IsInChain(ref.cluster)) return 0;
    if (!ReadNameCluster(ref.cluster)) return 0;  // no name cluster there: nothing to release
    NameRemoval removal;
    if (RemoveName(m_abNameCluster, ref.offset, ref.length, removal) != 0) return 0;
    LowerReferences(ref.cluster, ownerIndex, removal.lowerAbove, removal.lowerBy);
    if (removal.clusterEmpty) {
        ReleaseAfterWriteBack(ref.cluster);  // the closing write-back still names it until then
        ForgetNameCluster();
        return 0;
    }
    const ClusterNo holder = WriteNamesElsewhere(ref.cluster, ownerIndex);
    volume_.WriteCluster(holder, m_abNameCluster.data());
    if (holder == ref.cluster) volume_.update(nullptr, 0);  // in place: the lowered offsets must follow at once
    return 0;
}

int SongLibrary::clear_longfilename(int index) {
    if (index < 0) return -1;
    const RootDirectory& songs = volume_.SongDirectory();
    if (static_cast<std::uint32_t>(index) >= songs.Count()) return 0;
    const SongEntry& entry = songs.Entry(static_cast<std::uint32_t>(index));
    if (!entry.HasLongName()) return 0;
    return ReleaseName(entry.LongName(), index);
}

int SongLibrary::ReleaseUnownedLongName(const SongEntry& entry) {
    if (!entry.HasLongName()) return 0;
    return ReleaseName(entry.LongName(), -1);
}

std::string SongLibrary::DisplayName(const SongEntry& entry) {
    const std::span<const std::uint8_t> bytes = entry.Bytes();
    if (!entry.HasLongName())
        return FieldUpToZero(bytes.subspan(0, kShortNameBytes)) + '.' +
               FieldUpToZero(bytes.subspan(kShortNameBytes, kShortExtensionBytes));
    const LongNameRef ref = entry.LongName();
    if (!ReadNameCluster(ref.cluster)) return {};
    return ReadName(m_abNameCluster, ref.offset, ref.length);
}

int SongLibrary::BuildPlayList() {
    if (!IsAttached()) return kPlayListNotLoaded;
    const auto songs = static_cast<int>(volume_.SongDirectory().SongCount());
    return zunova::BuildPlayList(songs, state_.m_nSeedCounter, m_playList);
}

void SongLibrary::WriteBack() {
    EraseReleasedClusters();
    const int written = BuildPlayList() == 0
                            ? volume_.update(m_playList.data(), static_cast<std::uint32_t>(m_playList.size()))
                            : volume_.update(nullptr, 0);
    // Clusters the tables on the flash may still name were not erased.
    if (written == kWriteBackNotJournaled) interaction_->ShowMessage(kWriteBackNotJournaledText);
    else if (volume_.WriteBackFault()) interaction_->ShowMessage(kWriteBackFailedText);
}

int SongLibrary::DeleteSongRows(std::span<const SongRow> rows, SongView& view, std::vector<SongRow>* deletedRows) {
    int deleted = 0;
    ForgetNameCluster();
    for (const SongRow& row : rows) {
        const int index = row.position - deleted;
        if (index < 0 || static_cast<std::uint32_t>(index) >= volume_.SongDirectory().SongCount()) continue;
        const SongEntry& entry = volume_.SongDirectory().Entry(static_cast<std::uint32_t>(index));
        const std::string name = DisplayName(entry);
        if (row.text.empty() || name != row.text) continue;  // the list no longer matches the directory
        const std::optional<std::vector<ClusterNo>> chain = volume_.SeparateSongChain(index);
        if (!chain) {
            interaction_->ShowMessage(name + kSongSharesClustersText);
            continue;
        }
        view.ShowStatus("Deleting " + name);
        clear_longfilename(index);
        // Its clusters are erased after the write-back: a player pulled out before it keeps
        // the song whole instead of listing one whose sound is gone.
        if (volume_.DeleteSong(index) != kNoCluster)
            m_releasedClusters.insert(m_releasedClusters.end(), chain->begin(), chain->end());
        if (deletedRows != nullptr) deletedRows->push_back(row);
        ++deleted;
    }
    if (deleted > 0) WriteBack();  // nothing changed, nothing to write
    view.RefreshList(false);
    view.ClearSongInfo();
    return deleted;
}

int SongLibrary::MoveSong(int dragRow, int dropRow, SongView& view) {
    RootDirectory& songs = volume_.SongDirectory();
    const auto count = static_cast<int>(songs.SongCount());
    if (dragRow < 0 || dragRow >= count || dropRow < -1 || dropRow >= count) return -1;
    const int target = DropRowTarget(dragRow, dropRow, count);
    if (target == dragRow) {
        view.ShowCapacity();
        return 0;
    }
    std::vector<std::uint8_t> image(songs.Count() * SongEntry::kSize);
    songs.Store(image);
    MoveSongEntry(std::span(image).first(static_cast<std::size_t>(count) * SongEntry::kSize), dragRow, target);
    songs.Load(image);
    WriteBack();
    view.RefreshList(false);
    return 1;
}

int SongLibrary::ReadSongBytes(int index, std::vector<std::uint8_t>& bytes) {
    const RootDirectory& songs = volume_.SongDirectory();
    if (index < 0 || static_cast<std::uint32_t>(index) >= songs.SongCount()) return kNoSuchSong;
    const SongEntry& entry = songs.Entry(static_cast<std::uint32_t>(index));
    const ChainWalk chain = volume_.ForwardFat().Walk(entry.FirstCluster());
    // The size field comes from the flash: a damaged one must not size the buffer beyond
    // what its chain holds.
    std::optional<std::vector<std::uint8_t>> buffer =
        ObtainBuffer(entry.Size(), std::uint64_t{chain.clusters.size()} * volume_.Geometry().clusterBytes);
    if (!buffer) return kSongChainShort;
    bytes = std::move(*buffer);
    std::size_t done = 0;
    return ReadSong(index, [&bytes, &done](std::span<const std::uint8_t> piece) {
        std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done));
        done += piece.size();
        return true;
    });
}

int SongLibrary::ReadSong(int index, const std::function<bool(std::span<const std::uint8_t>)>& take) {
    const RootDirectory& songs = volume_.SongDirectory();
    if (index < 0 || static_cast<std::uint32_t>(index) >= songs.SongCount()) return kNoSuchSong;
    const SongEntry& entry = songs.Entry(static_cast<std::uint32_t>(index));
    const std::uint32_t clusterBytes = volume_.Geometry().clusterBytes;
    const ChainWalk chain = volume_.ForwardFat().Walk(entry.FirstCluster());
    if (std::uint64_t{chain.clusters.size()} * clusterBytes < entry.Size()) return kSongChainShort;
    std::vector<std::uint8_t> cluster(clusterBytes);
    std::uint64_t left = entry.Size();
    for (const ClusterNo c : chain.clusters) {
        if (left == 0) break;
        volume_.ReadCluster(c, cluster.data());
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(clusterBytes, left));
        if (!take(std::span(cluster).first(piece))) return kSongNotTaken;
        left -= piece;
    }
    return 0;
}

}  // namespace zunova

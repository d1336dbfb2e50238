/*
 * Lists and reads the songs in a volume's root directory: up to 128 entries of 32 bytes, ending at
 * the first entry whose first byte is 0. ReadEntry decodes each entry's name, which is either an
 * 8.3 short name or a reference to text inside a data cluster. It also decodes the completion
 * marker, BCD play time, end clusters and size. ReadSong relists the directory and walks the
 * song's chain forwards in the first FAT and backwards in the second. It copies size bytes only
 * when both walks end and match.
 */
#include "emulator/firmware_songs.h"

#include "emulator/firmware_bytes.h"

#include <algorithm>

namespace zunova::emulator {

namespace {

constexpr int kSongEntries = 128;
constexpr std::uint32_t kEntryBytes = 32;
// Song entry fields.
constexpr std::uint32_t kName = 0;
constexpr std::uint32_t kExtension = 8;
constexpr std::uint32_t kLongNameMark = 10;
constexpr std::uint32_t kUnitCode = 11;
constexpr std::uint32_t kMarker = 12;
constexpr std::uint32_t kCompleteMark = 13;
constexpr std::uint32_t kPlayTime = 16;
constexpr std::uint32_t kLast = 20;
constexpr std::uint32_t kFirst = 26;
constexpr std::uint32_t kSize = 28;
// Long-name reference in place of the short name.
constexpr std::uint32_t kNameCluster = 0;
constexpr std::uint32_t kNameOffset = 2;
constexpr std::uint32_t kNameLength = 4;

std::string Text(const std::uint8_t* bytes, std::size_t most) {
    std::string text;
    // Stops at the first NUL or after most bytes, so an 8-byte name without a terminator is still
    // cut at 8.
    for (std::size_t i = 0; i < most && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
    return text;
}

bool HasLongName(const std::uint8_t* entry) {
    // A long-name entry has '.' at byte 10 and a zero extension. Its name bytes then hold the
    // cluster, offset and length that LongName reads.
    return entry[kLongNameMark] == '.' && entry[kExtension] == 0 && entry[kExtension + 1] == 0;
}

// The name in its name cluster, bounded by the cluster; empty and *problem set when the
// reference points outside the data clusters or the cluster.
std::string LongName(const FlashImage& flash, const FirmwareVolume& volume, const std::uint8_t* entry,
                     std::string* problem) {
    const std::uint16_t cluster = Get16(entry + kNameCluster);
    const std::uint16_t offset = Get16(entry + kNameOffset);
    const std::uint32_t length = Get32(entry + kNameLength);
    if (!volume.IsDataCluster(cluster) || offset >= volume.clusterBytes) {
        *problem = "its long name refers to cluster " + std::to_string(cluster) + " offset " + std::to_string(offset);
        return {};
    }
    const std::uint8_t* name = flash.At(volume.ClusterAddress(cluster) + offset);
    // The length is clipped to the rest of the cluster, so offset 4000 in a 4096-byte cluster
    // reads at most 96 bytes, whatever the stored length.
    return Text(name, std::min<std::uint32_t>(length, volume.clusterBytes - offset));
}

FirmwareSong ReadEntry(const FlashImage& flash, const FirmwareVolume& volume, int index) {
    const std::uint8_t* entry = flash.At(volume.rootAddress + index * kEntryBytes);
    FirmwareSong song;
    song.index = index;
    if (HasLongName(entry)) {
        // A bad reference leaves the name empty and nameProblem set, and the rest of the entry is
        // still read.
        song.name = LongName(flash, volume, entry, &song.nameProblem);
    } else {
        song.name = Text(entry + kName, 8);
        if (std::string extension = Text(entry + kExtension, 3); !extension.empty()) song.name += "." + extension;
    }
    song.complete = entry[kMarker] == 0xFA && entry[kCompleteMark] == 0x55;
    song.unitCode = entry[kUnitCode];
    const std::uint8_t* time = entry + kPlayTime;
    song.playSeconds = FromBcd(time[2]) * 3600 + FromBcd(time[1]) * 60 + FromBcd(time[0]);
    song.lastCluster = Get16(entry + kLast);
    song.firstCluster = Get16(entry + kFirst);
    song.size = Get32(entry + kSize);
    return song;
}

// The chain of a song both ways; nullopt and *problem set unless both walks end and agree.
std::optional<std::vector<std::uint16_t>> SongChain(const FlashImage& flash, const FirmwareVolume& volume,
                                                    const FirmwareSong& song, std::string* problem) {
    std::string why;
    // The same why string serves both walks, since only the first failure is reported.
    auto forward = WalkChain(flash, volume, volume.fat1Address, song.firstCluster, &why);
    if (!forward) {
        *problem = "its forward chain from cluster " + std::to_string(song.firstCluster) + " is broken: " + why;
        return std::nullopt;
    }
    auto backward = WalkChain(flash, volume, volume.fat2Address, song.lastCluster, &why);
    if (!backward) {
        *problem = "its backward chain from cluster " + std::to_string(song.lastCluster) + " is broken: " + why;
        return std::nullopt;
    }
    // The backward walk from the last cluster lists the chain in reverse, so it is flipped before
    // comparing.
    std::reverse(backward->begin(), backward->end());
    if (*backward != *forward) {
        // The reported count is how many leading clusters the two walks share.
        const auto diverge = std::mismatch(forward->begin(), forward->end(), backward->begin(), backward->end());
        *problem = "its forward and backward chains disagree after " +
                   std::to_string(diverge.first - forward->begin()) + " clusters";
        return std::nullopt;
    }
    return forward;
}

}  // namespace

std::vector<FirmwareSong> ListSongs(const FlashImage& flash, const FirmwareVolume& volume) {
    std::vector<FirmwareSong> songs;
    // An entry starting with byte 0 ends the list, even if later entries hold data.
    for (int i = 0; i < kSongEntries && *flash.At(volume.rootAddress + i * kEntryBytes) != 0; ++i)
        songs.push_back(ReadEntry(flash, volume, i));
    return songs;
}

int ReadSong(const FlashImage& flash, const FirmwareVolume& volume, int index, std::vector<std::uint8_t>* bytes,
             std::string* problem) {
    const std::vector<FirmwareSong> songs = ListSongs(flash, volume);
    if (index < 0 || index >= static_cast<int>(songs.size())) return kFirmwareNoSuchEntry;
    const FirmwareSong& song = songs[index];
    bytes->clear();
    // A zero first cluster with zero size is an empty song; it returns no bytes without touching
    // the FATs.
    if (song.firstCluster == 0 && song.size == 0) return 0;  // an entry without data
    auto chain = SongChain(flash, volume, song, problem);
    if (!chain) return kFirmwareBrokenChain;
    // The product is 64-bit so that a long chain times the cluster size cannot wrap before the
    // check.
    if (song.size > chain->size() * std::uint64_t{volume.clusterBytes}) {
        *problem = "its chain of " + std::to_string(chain->size()) + " clusters is shorter than its " +
                   std::to_string(song.size) + " bytes";
        return kFirmwareBrokenChain;
    }
    bytes->reserve(song.size);
    // Copies whole clusters until the last one. For example, size 10000 in 4096-byte clusters
    // takes 4096, 4096, then 1808.
    for (std::size_t k = 0; bytes->size() < song.size; ++k) {
        const std::uint8_t* cluster = flash.At(volume.ClusterAddress((*chain)[k]));
        const std::size_t take = std::min<std::size_t>(volume.clusterBytes, song.size - bytes->size());
        bytes->insert(bytes->end(), cluster, cluster + take);
    }
    return 0;
}

}  // namespace zunova::emulator

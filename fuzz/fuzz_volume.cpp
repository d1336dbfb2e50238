// A volume on an arbitrary raw image, in memory: load, the consistency check, every song's
// chain and every message walked, a deletion and a new song, the write-back, then a second
// load that must find the volume valid. The same input reaches the same volume code as
// fuzz_player without the wire protocol, so it runs thousands of times a second.
//
// The input is laid onto a 1 MiB memory as fuzz_player lays it (the corpus serves both):
// the partition sector, the system area from the play list to the end of the record
// directory, clusters 4 to 7 and the top four clusters, the rest erased.
#include "device/chip_table.h"
#include "support/memory_flash.h"
#include "volume/cluster_owners.h"
#include "volume/record_directory.h"
#include "volume/volume.h"
#include "volume/volume_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zunova;
using testing::MemoryFlash;

constexpr std::uint8_t kChip1MiB = 0x6E;
constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kPieceClusters = 4;
constexpr std::uint32_t kSongBytes = 6000;

struct Piece {
    std::uint32_t address;
    std::uint32_t bytes;
};

std::unique_ptr<MemoryFlash> flash;
std::vector<Piece> pieces;
std::vector<std::uint8_t> song;

// Formats the memory once to learn where its system area and clusters lie.
std::vector<Piece> LayPieces() {
    Volume volume(*flash);
    if (volume.Initialize(0) != 0) std::abort();
    const VolumeGeometry& g = volume.Geometry();
    const std::uint32_t clusters = kPieceClusters * g.clusterBytes;
    return {
        {0, kSectorBytes},
        {g.playListAddress, g.recordDirectoryAddress + static_cast<std::uint32_t>(kRecordDirectoryBytes) - g.playListAddress},
        {g.ClusterAddress(kFirstSongCluster), clusters},
        {g.ClusterAddress(g.clusterCount - kPieceClusters), clusters},
    };
}

void LayInput(const std::uint8_t* data, std::size_t size) {
    // memset and memcpy: a loop here would be instrumented and cost more than the volume's work.
    std::span<std::uint8_t> memory = flash->Bytes();
    std::memset(memory.data(), 0xFF, memory.size());
    std::size_t taken = 0;
    for (const Piece& piece : pieces) {
        const std::size_t n = std::min<std::size_t>(piece.bytes, size - taken);
        if (n != 0) std::memcpy(memory.data() + piece.address, data + taken, n);
        taken += n;
    }
}

// What the reading commands walk: every song's chain within its size, every message.
void ReadAll(Volume& volume) {
    CheckLoadedVolume(volume);
    std::vector<std::uint8_t> cluster(volume.Geometry().clusterBytes);
    const ClusterOwners owners(volume.ForwardFat(), volume.SongDirectory(), volume.Records());
    const std::uint32_t songs = volume.SongDirectory().SongCount();
    for (std::uint32_t i = 0; i < songs; ++i) {
        const auto chain = owners.SeparateSongChain(i);
        if (chain && !chain->empty()) volume.ReadCluster(chain->front(), cluster.data());
    }
    for (int i = 1; i < volume.Records().Count(); ++i) {
        MessageInfo info;
        info.index = static_cast<std::uint8_t>(i);
        volume.GetMessageInfo(info);
    }
}

// A deletion and a new song, each as the song commands make them, then the write-back.
void Change(Volume& volume) {
    if (volume.SongDirectory().SongCount() > 0 && volume.SeparateSongChain(0)) volume.EraseAndDeleteSong(0);
    SongEntry entry;
    const char name[] = "FUZZ    MP3";
    std::copy(name, name + 11, entry.Bytes().begin());
    entry.SetSize(kSongBytes);
    const std::uint32_t clusterBytes = volume.Geometry().clusterBytes;
    if ((kSongBytes / clusterBytes + 1) * clusterBytes <= volume.FreeSongBytes()) {
        const int index = volume.AddSong(entry, 128);
        if (index >= 0) {
            // Free clusters of a damaged volume may hold data: each is erased before it is programmed.
            const auto chain = volume.SeparateSongChain(index);
            if (chain)
                for (const ClusterNo c : *chain) flash->EraseRange(volume.ClusterAddress(c), clusterBytes);
            volume.WriteSongData(index, song.data(), kSongBytes);
        }
    }
    volume.update(nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    flash = std::make_unique<MemoryFlash>(LookUpChip(kChip1MiB));
    pieces = LayPieces();
    song.assign(kSongBytes, 0xCC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LayInput(data, size);
    {
        Volume volume(*flash);
        if ((volume.Load() & kLoadVolumeValid) == 0) return 0;
        ReadAll(volume);
        Change(volume);
        if (volume.WriteBackFault()) std::abort();  // an in-memory flash keeps every byte
    }
    Volume again(*flash);
    if ((again.Load() & kLoadVolumeValid) == 0) std::abort();  // our own write-back broke the volume
    ReadAll(again);
    return 0;
}

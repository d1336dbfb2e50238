// A volume on an arbitrary raw image, in memory: load, the consistency check, every song's
// chain and every message walked, a deletion and a new song, the write-back, then a second
// load that must find the volume valid. The same input reaches the same volume code as
// fuzz_player without the wire protocol, so it runs thousands of times a second.
//
// The input is laid onto a 1 MiB memory as volume_input.h says, as fuzz_player lays it,
// so that one corpus serves both.
#include "device/chip_table.h"
#include "support/memory_flash.h"
#include "volume/cluster_owners.h"
#include "volume/record_directory.h"
#include "volume/volume.h"
#include "volume/volume_check.h"
#include "volume_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zunova;
using testing::MemoryFlash;

using fuzzing::kChip1MiB;
using fuzzing::Piece;

constexpr std::uint32_t kSongBytes = 6000;

std::unique_ptr<MemoryFlash> flash;
std::vector<Piece> pieces;
std::vector<std::uint8_t> song;

// Formats the memory once to learn where its system area and clusters lie.
std::vector<Piece> LayPieces() {
    Volume volume(*flash);
    if (volume.Initialize(0) != 0) std::abort();
    return fuzzing::InputPieces(volume.Geometry());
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
    volume.EraseAndDeleteSong(0);  // refuses by itself when the song's clusters are not its alone
    SongEntry entry;
    const char name[] = "FUZZ    MP3";
    std::copy(name, name + 11, entry.Bytes().begin());
    entry.SetSize(kSongBytes);
    const std::uint32_t clusterBytes = volume.Geometry().clusterBytes;
    if ((kSongBytes / clusterBytes + 1) * clusterBytes <= volume.FreeSongBytes()) {
        const int index = volume.AddSong(entry, 128);
        if (index >= 0) {
            // Free clusters of a damaged volume may hold data: each is erased before it is programmed.
            const SongEntry& added = volume.SongDirectory().Entry(static_cast<std::uint32_t>(index));
            for (const ClusterNo c : SongChainWithinSize(volume.ForwardFat(), added)) volume.EraseCluster(c);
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
    fuzzing::LayInput(flash->Bytes(), pieces, data, size);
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

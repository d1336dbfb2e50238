#include "song_fixture.h"

#include "volume/root_directory.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zunova::testing {

std::vector<std::uint8_t> SongDeviceTest::FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<SongEntry> SongDeviceTest::FlashSongs() {
    const VolumeGeometry& g = device_->LoadedVolume().Geometry();
    std::vector<SongEntry> songs;
    for (std::uint32_t i = 0; i < kSongEntryCount; ++i) {
        SongEntry entry(Flash().subspan(g.rootAddress + i * SongEntry::kSize, SongEntry::kSize));
        if (entry.IsEmpty()) break;
        songs.push_back(entry);
    }
    return songs;
}

FatTable SongDeviceTest::FlashTable(int which) {
    const VolumeGeometry& g = device_->LoadedVolume().Geometry();
    FatTable table;
    table.Reset(g.clusterCount, g.fatBits, g.clusterBytes);
    table.Load(Flash().subspan(which == 0 ? g.fat1Address : g.fat2Address, g.FatBytes()));
    return table;
}

bool SongDeviceTest::IsErased(ClusterNo c) {
    const auto cluster = Flash().subspan(device_->LoadedVolume().ClusterAddress(c), ClusterBytes());
    return std::all_of(cluster.begin(), cluster.end(), [](std::uint8_t b) { return b == 0xFF; });
}

std::vector<std::uint8_t> SongDeviceTest::PlayListOnFlash() {
    const auto sector = Flash().subspan(device_->LoadedVolume().Geometry().playListAddress, kPlayListBytes);
    return {sector.begin(), sector.end()};
}

}  // namespace zunova::testing

// A volume on an arbitrary raw image, end to end through the emulated player: detection and load,
// the song list with its long names, the consistency check, a deletion, a reorder, a
// download, the message compaction and an export, then a second detection.
//
// The input is laid onto a 1 MiB memory as volume_input.h says.
#include "emulator/player.h"
#include "messages/defrag.h"
#include "messages/message_export.h"
#include "player/player_device.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "support/scripted_user.h"
#include "volume/message_chains.h"
#include "volume/volume_check.h"
#include "volume_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace zunova;
using testing::QuietDefragView;
using testing::QuietProgress;
using testing::YesUser;

using fuzzing::kChip1MiB;
using fuzzing::Piece;

constexpr std::size_t kDownloadBytes = 6000;

// The player and what every run shares, made once: libFuzzer calls the target many times
// in one process, and making a player writes files.
struct Bench {
    std::filesystem::path dir;
    std::unique_ptr<emulator::Player> player;
    std::vector<Piece> pieces;
    std::filesystem::path song;

    ~Bench() {
        player.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::unique_ptr<Bench> bench;

void RemoveBench() { bench.reset(); }

std::filesystem::path MakeScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zunova-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Formats the memory once to learn where its system area and clusters lie.
std::vector<Piece> LayPieces(emulator::Player& player) {
    PlayerDevice device(player);
    device.Detect();
    if (device.InitializeVolume(0) != 0) std::abort();
    return fuzzing::InputPieces(device.LoadedVolume().Geometry());
}

// A short MPEG-1 layer III file with a name too long for 8.3.
std::filesystem::path MakeSong(const std::filesystem::path& dir) {
    std::vector<char> bytes(kDownloadBytes, static_cast<char>(0xCC));
    const char header[] = {'\xFF', '\xFB', '\x90', '\x44'};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    const std::filesystem::path path = dir / "a song with a long name.mp3";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void ListSongs(PlayerDevice& device, SongLibrary& library) {
    const RootDirectory& songs = device.LoadedVolume().SongDirectory();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) library.DisplayName(songs.Entry(i));
}

// The commands that only read: list, check and the export of every message.
void ReadOnly(PlayerDevice& device, SongLibrary& library) {
    ListSongs(device, library);
    CheckLoadedVolume(device.LoadedVolume());
    const auto discard = [](std::span<const std::uint8_t>) { return true; };
    for (int position = 0;; ++position) {
        const int index = MessageIndexAtListPosition(device.LoadedVolume().Records(), position, 0);
        if (index < 0) break;
        MessageSoundBytes(device.LoadedVolume(), index);
        ExportMessage(device.LoadedVolume(), index, discard);
    }
}

// The commands that change the volume, each ending in its write-back.
void Changes(PlayerDevice& device, SongLibrary& library) {
    QuietProgress progress;
    SongView view;
    const std::uint32_t count = device.LoadedVolume().SongDirectory().SongCount();
    if (count > 0) {
        const SongRow row{0, library.DisplayName(device.LoadedVolume().SongDirectory().Entry(0))};
        library.DeleteSongRows({&row, 1}, view);
    }
    if (device.LoadedVolume().SongDirectory().SongCount() > 1) library.MoveSong(0, -1, view);
    const std::filesystem::path paths[] = {bench->song};
    SongDownload(library, progress, progress, view).Run(paths);
    QuietDefragView defrag;
    normalize_fs(device.LoadedVolume(), defrag, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bench = std::make_unique<Bench>();
    bench->dir = MakeScratchDir();
    emulator::PlayerConfig config;
    config.internal[0] = kChip1MiB;
    config.busyPolls = 0;
    auto created = emulator::Player::Create((bench->dir / "player").string(), config);
    if (!created) std::abort();
    bench->player = *std::move(created);
    bench->pieces = LayPieces(*bench->player);
    bench->song = MakeSong(bench->dir);
    std::atexit(RemoveBench);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::LayInput(bench->player->Memory(0), bench->pieces, data, size);
    PlayerDevice device(*bench->player);
    YesUser user;
    SongLibrary library(device, user);
    if ((device.Detect() & kInternalVolumeValid) == 0) return 0;
    library.AttachVolume();
    ReadOnly(device, library);
    Changes(device, library);
    if ((device.Detect() & kInternalVolumeValid) == 0) std::abort();  // our own write-back broke the volume
    library.AttachVolume();
    ReadOnly(device, library);
    return 0;
}

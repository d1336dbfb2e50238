#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/player.h"
#include "messages/defrag.h"
#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "player/player_device.h"
#include "support/scratch_dir.h"
#include "volume/message_chains.h"
#include "volume/volume_check.h"

namespace zunova::testing {

// A progress bar that remembers what it was told.
class RecordingBar : public Progress {
public:
    void SetRange(std::int32_t lower, std::int32_t upper) override { ranges.emplace_back(lower, upper); }
    std::int32_t SetPos(std::int32_t position) override {
        positions.push_back(position);
        return 0;
    }
    int SetPrefix(const std::string& prefix) override {
        prefixes.push_back(prefix);
        return 0;
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    std::vector<std::int32_t> positions;
    std::vector<std::string> prefixes;
};

// The window's side of a compaction, as a list of what happened.
class RecordingDefragView : public DefragView {
public:
    void ShowDefragPanel() override { events.push_back("defrag panel"); }
    void ShowListPanel() override { events.push_back("list panel"); }
    void RefreshList() override { events.push_back("refresh"); }
    Progress& TotalBar() override { return total; }
    Progress& MessageBar() override { return message; }

    std::vector<std::string> events;
    RecordingBar total;
    RecordingBar message;
};

inline constexpr ClusterNo kTop = 997;  // the last cluster of a 16 MiB memory

// An emulated player with one 16 MiB chip (16 KiB clusters), formatted, with a song filling
// clusters 4 to 599 so that the message ring runs from 997 down to 601, and messages placed
// as the player's recorder leaves them: sound in the raw flash, entries in the directory.
class MessageFlow : public ::testing::Test {
protected:
    void SetUp() override { Make({}); }

    void Make(std::vector<std::uint32_t> badBlocks, std::uint8_t quality = 0) {
        device.reset();
        player.reset();
        emulator::PlayerConfig config;
        config.internal[0] = 0x73;
        config.card.reset();
        config.badBlocksInternal = std::move(badBlocks);
        auto created = emulator::Player::Create(dir.Path().string(), config);
        ASSERT_TRUE(created) << created.Error();
        player = *std::move(created);
        device = std::make_unique<PlayerDevice>(*player);
        device->SelectMemory(kInternalMemory);
        ASSERT_EQ(device->InitializeVolume(quality), 0);
        Detect();
        ASSERT_EQ(device->LoadedVolume().Records().RingTop(), kTop);
        FillSongArea(600);
    }

    void Detect() {
        const DetectFlags flags = device->Detect();
        ASSERT_EQ(flags & kInternalRecordsValid, kInternalRecordsValid) << flags;
    }

    // One song over clusters 4 to songAreaEnd - 1; the flush then ends the ring above it.
    void FillSongArea(ClusterNo songAreaEnd) {
        SongEntry song;
        const char name[] = "FILLER";
        std::copy(name, name + 6, song.Bytes().begin());
        song.SetSize((songAreaEnd - 4u - 1u) * ClusterBytes() + 1);
        ASSERT_EQ(device->LoadedVolume().AddSong(song, 128), 0);
        device->LoadedVolume().update(nullptr, 0);
        ASSERT_EQ(device->LoadedVolume().Records().SongAreaEnd(), songAreaEnd);
    }

    std::uint32_t ClusterBytes() const { return device->LoadedVolume().Geometry().clusterBytes; }

    // Sound of cluster `ordinal` of a message: bytes unlike their neighbours, never 0xFF.
    std::vector<std::uint8_t> SoundOf(int seed, std::uint32_t ordinal) const {
        std::vector<std::uint8_t> bytes(ClusterBytes());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed) * 31 + ordinal * 13 + 1);
            if (bytes[i] == 0xFF) bytes[i] = 0xCC;
        }
        return bytes;
    }

    // What the player's recorder leaves: an entry from start down to end, and the sound of
    // every good cluster of its walk programmed straight into the flash.
    void Record(int entry, ClusterNo start, ClusterNo end, int seed) {
        RecordEntry& record = device->LoadedVolume().Records().Entry(entry);
        std::fill(record.Bytes().begin(), record.Bytes().end(), std::uint8_t{0xFF});
        record.SetUnitCode(device->LoadedVolume().Records().Entry(0).UnitCode());
        record.SetValid(kMessageValid);
        record.SetMark(0x55);
        record.SetClusterTime(0x0455);
        record.Bytes()[RecordEntry::kTotalTimeOffset] = 0x12;  // 12 seconds
        record.Bytes()[RecordEntry::kTotalTimeOffset + 3] = 0x05;  // 4 units of the last cluster hold sound
        record.SetStartCluster(start);
        record.SetEndCluster(end);
        const std::vector<ClusterNo> clusters = MessageClusters(device->LoadedVolume().Records(), entry, kTop + 1);
        for (std::uint32_t ordinal = 0; ordinal < clusters.size(); ++ordinal) {
            if (device->LoadedVolume().IsBadCluster(clusters[ordinal])) continue;
            const std::vector<std::uint8_t> sound = SoundOf(seed, ordinal);
            std::copy(sound.begin(), sound.end(), Flash(clusters[ordinal]));
        }
    }

    // Writes the entries and chains back; with reload, detects again as the program would.
    void Commit(bool reload = true) {
        if (device->LoadedVolume().Records().Entry(1).Valid() == kMessageValid) {
            const std::optional<MessageRange> slot = FreeSlotRepair(device->LoadedVolume().Records());
            if (slot) device->LoadedVolume().Records().SetEntryStart(slot->index, slot->start);
        }
        device->LoadedVolume().RebuildRecordChains();
        if (reload) Detect();
    }

    std::uint8_t* Flash(ClusterNo c) { return player->Memory(0).data() + device->LoadedVolume().ClusterAddress(c); }

    // The sound a message holds: its good clusters' bytes in walk order, read from the flash.
    std::vector<std::vector<std::uint8_t>> GoodSound(int entry) {
        std::vector<std::vector<std::uint8_t>> sound;
        for (ClusterNo c : MessageClusters(device->LoadedVolume().Records(), entry, kTop + 1))
            if (!device->LoadedVolume().IsBadCluster(c)) sound.emplace_back(Flash(c), Flash(c) + ClusterBytes());
        return sound;
    }

    std::vector<std::uint8_t> Export(int entry) {
        std::vector<std::uint8_t> bytes;
        const int result = ExportMessage(device->LoadedVolume(), entry, [&bytes](std::span<const std::uint8_t> part) {
            bytes.insert(bytes.end(), part.begin(), part.end());
            return true;
        });
        EXPECT_EQ(result, 0) << ExportErrorText(result);
        return bytes;
    }

    std::vector<CheckFinding> Check() { return CheckLoadedVolume(device->LoadedVolume()); }

    std::pair<ClusterNo, ClusterNo> RangeOf(int entry) const {
        const RecordEntry& record = device->LoadedVolume().Records().Entry(entry);
        return {record.StartCluster(), record.EndCluster()};
    }

    ScratchDir dir;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<PlayerDevice> device;
    RecordingDefragView view;
};

inline std::string Texts(const std::vector<CheckFinding>& findings) {
    std::string all;
    for (const CheckFinding& f : findings) all += f.text + "\n";
    return all;
}

}  // namespace zunova::testing

// A write-back or a restore is finished only once every byte reads back: a flash that leaves
// one byte unprogrammed (the last that differs from erased) keeps the journal pending.
#include "journal_fixture.h"

#include "device/flash_memory.h"

#include <algorithm>

namespace zunova::testing {
namespace {

// The player's flash, except that each rewrite leaves the last byte it would program erased.
class ForgetfulFlash : public FlashMemory {
public:
    // Forwards every call to the wrapped flash except RewriteRange.
    explicit ForgetfulFlash(FlashMemory& inner) : inner_(inner) {}
    MemorySelect Selection() const override { return inner_.Selection(); }
    std::array<ChipSlot, kChipSlotCount> ChipSlots() const override { return inner_.ChipSlots(); }
    std::uint8_t DeviceVersion() const override { return inner_.DeviceVersion(); }
    std::uint32_t MemoryBytes() const override { return inner_.MemoryBytes(); }
    std::uint32_t BlockBytesAt(std::uint32_t address) const override { return inner_.BlockBytesAt(address); }
    void ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override {
        inner_.ReadRange(address, length, buffer);
    }
    void WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        inner_.WriteRange(address, length, data);
    }
    std::uint8_t EraseRange(std::uint32_t start, std::uint32_t length) override { return inner_.EraseRange(start, length); }
    std::uint8_t RewriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        std::vector<std::uint8_t> kept(data, data + length);
        // Searches from the end for the last byte that is not erased.
        const auto last = std::find_if(kept.rbegin(), kept.rend(), [](std::uint8_t b) { return b != 0xFF; });
        if (last != kept.rend()) {
            *last = 0xFF;
            // The reverse distance turns into a forward index: for data {1, 2, 0xFF, 0xFF}, last
            // points at index 1, rend minus last is 2, and 2 minus 1 gives address + 1. Data that
            // is all 0xFF changes nothing and keeps the earlier address.
            forgotten = address + static_cast<std::uint32_t>(kept.rend() - last - 1);
        }
        // The altered copy reaches the real flash, so the player itself lacks that byte.
        return inner_.RewriteRange(address, length, kept.data());
    }
    bool ReadyFault() const override { return inner_.ReadyFault(); }
    bool IsConnected() override { return inner_.IsConnected(); }

    // Stays 0 until a rewrite programs some byte other than 0xFF.
    std::uint32_t forgotten = 0;  // address of the byte the last rewrite left erased

private:
    FlashMemory& inner_;
};

TEST_F(JournalTest, AWriteBackWhoseLastByteDidNotTakeKeepsItsJournalAndIsCompletedFromIt) {
    ForgetfulFlash flash(Device().LoadedVolume().Flash());
    // A second volume over the wrapping flash shares the fixture's journal, while the recovery
    // below goes through the device's own volume and the real flash.
    Volume volume(flash);
    volume.SetJournal(&Journal());
    ASSERT_EQ(volume.Read() & kLoadVolumeValid, kLoadVolumeValid);
    SongEntry entry;
    std::copy_n("SONG3", 5, entry.Bytes().begin());
    entry.SetSize(ClusterBytes());
    const int index = volume.AddSong(entry, 128);
    ASSERT_GE(index, 0);
    songs_.push_back(Pattern(ClusterBytes(), 3));
    volume.WriteSongData(index, songs_.back().data(), ClusterBytes());

    // The read-back finds the missing byte, so update reports kWriteBackNotKept and the journal
    // stays pending.
    EXPECT_EQ(volume.update(nullptr, 0), kWriteBackNotKept);
    EXPECT_EQ(Flash()[flash.forgotten], 0xFF);
    ASSERT_TRUE(std::filesystem::exists(Pending())) << "a write-back that did not read back was marked finished";
    PlugInAndDetect();
    // The reconnected device reads and writes the real flash directly, so applying the journal
    // programs the byte that was left out.
    EXPECT_EQ(Journal().ApplyJournal(Device().LoadedVolume()), kJournalApplied);
    EXPECT_NE(Flash()[flash.forgotten], 0xFF);
    Device().Detect();
    EXPECT_EQ(PlayedSongs(), songs_);
}

TEST_F(JournalTest, ARestoreThatDidNotReadBackKeepsTheJournal) {
    AddSong(2 * ClusterBytes(), 3);
    // Cuts the player 8000 port accesses after the journal is on disk, which lands inside the
    // programming.
    Journal().cutAfter = 8000;  // into the programming
    Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
    PlugInAndDetect();
    ASSERT_TRUE(Device().LoadedVolume().JournalPending());

    ForgetfulFlash flash(Device().LoadedVolume().Flash());
    Volume volume(flash);
    volume.SetJournal(&Journal());
    EXPECT_EQ(volume.Read(), kLoadJournalPending);
    // Restoring through the forgetful flash loses one byte again, so the apply is not verified and
    // the journal stays; the apply through the device's own volume below then succeeds and removes
    // it.
    EXPECT_EQ(Journal().ApplyJournal(volume), kJournalNotVerified);
    EXPECT_EQ(Flash()[flash.forgotten], 0xFF);
    EXPECT_TRUE(std::filesystem::exists(Pending())) << "a restore that did not read back was marked finished";

    EXPECT_EQ(Journal().ApplyJournal(Device().LoadedVolume()), kJournalApplied);
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    Device().Detect();
    EXPECT_EQ(PlayedSongs(), songs_);
}

}  // namespace
}  // namespace zunova::testing

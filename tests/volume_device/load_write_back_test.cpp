// When the load writes the volume back: only when what it made of the tables differs from
// what the flash holds (an abandoned entry dropped, message chains the player never wrote,
// a forgotten message dropped). A load of a volume that is already as it would be written
// neither erases nor programs, and after a needed write-back the next load is quiet again.
#include "volume_device/formatted_player.h"

#include "volume/message_chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;

constexpr std::uint32_t kBase = 0x378;

// Erase and program commands in the port trace since it was last cleared, and the rewrites
// of whole blocks (each write-back is one) the program named on the way.
struct FlashWrites {
    std::size_t erases = 0;
    std::size_t programs = 0;
    std::size_t rewrites = 0;
};

// The player's port, keeping the names of the operations the program says it starts.
class NotedPort : public PortIo {
public:
    explicit NotedPort(PortIo& inner) : inner_(inner) {}
    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override { inner_.DlPortWritePortUchar(port, value); }
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override { return inner_.DlPortReadPortUchar(port); }
    std::string Name() const override { return inner_.Name(); }
    std::vector<std::uint32_t> ProbeBases() const override { return inner_.ProbeBases(); }
    void NoteOperation(const std::string& what) override { notes.push_back(what); }

    std::vector<std::string> notes;

private:
    PortIo& inner_;
};

FlashWrites WritesIn(const std::vector<PortAccess>& trace, const std::vector<std::string>& notes) {
    return {testing::CountSequence(trace, testing::DataWrites(kBase, {0xFF, 0xF0, kFlashEraseSetup})),
            testing::CountSequence(trace, testing::DataWrites(kBase, {0xFF, 0xF0, kFlashProgramSetup})),
            static_cast<std::size_t>(std::ranges::count_if(notes, [](const std::string& note) {
                return note.starts_with("rewrite ");
            }))};
}

// A 16 MiB memory as the program leaves it after a command: two songs and two messages whose
// chains are in both tables, all written back.
struct SettledPlayer {
    SettledPlayer() {
        EXPECT_EQ(player.flags, 0x007);
        EXPECT_GE(player.AddSongWithData(40000, 1), 0);
        EXPECT_GE(player.AddSongWithData(20000, 2), 0);
        Record(1, 997, 950);
        Record(2, 950, 900);
        player.device.LoadedVolume().Records().Entry(3).SetStartCluster(900);
        player.device.LoadedVolume().RebuildRecordChains();
    }

    void Record(int i, ClusterNo start, ClusterNo end) {
        RecordDirectory& records = player.device.LoadedVolume().Records();
        records.Entry(i).SetValid(kMessageValid);
        records.Entry(i).SetMark(0x55);
        records.SetEntryStart(i, start);
        records.SetEntryEnd(i, end);
    }

    std::uint32_t RecordValidAddress(int i) {
        return player.device.LoadedVolume().Geometry().recordDirectoryAddress + static_cast<std::uint32_t>(i) * RecordEntry::kSize +
               RecordEntry::kValidOffset;
    }

    // A detection by another program (on port()); the flash writes it made.
    FlashWrites Load(PlayerDevice& device) {
        player.emulated.Port().Clear();
        noted.notes.clear();
        EXPECT_EQ(player.Reload(device), 0x007);
        return WritesIn(player.emulated.Trace(), noted.notes);
    }
    PortIo& port() { return noted; }

    FormattedPlayer player{Internal(testing::k16MiBChip)};
    NotedPort noted{player.emulated.Port()};
};

TEST(LoadWriteBack, ALoadOfAnUnchangedVolumeWritesNothing) {
    SettledPlayer settled;
    FormattedPlayer& player = settled.player;
    const std::vector<std::uint8_t> before = player.FlashBytes(0, 0x10000);
    PlayerDevice reloaded(player.emulated.Port());
    const FlashWrites writes = settled.Load(reloaded);
    EXPECT_EQ(writes.erases, 0u);
    EXPECT_EQ(writes.programs, 0u);
    EXPECT_TRUE(player.FlashBytes(0, 0x10000) == before);
    EXPECT_EQ(reloaded.LoadedVolume().SongDirectory().SongCount(), 2u);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().LastOfChain(997), 951) << "the chains are there to be kept";
}

// Each change the load makes reaches the flash in one write-back, after which the volume is
// settled: the next load writes nothing.
TEST(LoadWriteBack, ALoadThatChangesTheTablesWritesThemBackOnce) {
    const struct {
        const char* what;
        std::function<void(SettledPlayer&)> damage;
        std::function<void(PlayerDevice&)> expect;  // on a third program's load
    } cases[] = {
        {"an abandoned song at the head",
         [](SettledPlayer& t) {
             const std::uint32_t marker = t.player.device.LoadedVolume().Geometry().rootAddress + 12;
             t.player.Poke(marker, {kSongAbandoned});
         },
         [](PlayerDevice& d) {
             EXPECT_EQ(d.LoadedVolume().SongDirectory().SongCount(), 1u);
             EXPECT_EQ(d.LoadedVolume().ForwardFat().Get(4), 0) << "its clusters freed on the flash";
         }},
        {"a recording whose chain the player never wrote",
         [](SettledPlayer& t) {
             t.Record(3, 900, 880);
             t.player.device.LoadedVolume().Records().Entry(4).SetStartCluster(880);
             t.player.device.LoadedVolume().update(nullptr, 0);  // the entry without its chain, as the recorder leaves it
         },
         [](PlayerDevice& d) {
             EXPECT_EQ(d.LoadedVolume().ForwardFat().LastOfChain(900), 881);
             EXPECT_EQ(d.LoadedVolume().BackwardFat().Get(881), 882);
         }},
        {"a message the player forgot",
         [](SettledPlayer& t) { t.player.Poke(t.RecordValidAddress(2), {kMessageDeleted}); },
         [](PlayerDevice& d) {
             EXPECT_NE(d.LoadedVolume().Records().Entry(2).Valid(), kMessageValid) << "the entry is gone from the flash";
             EXPECT_EQ(d.LoadedVolume().ForwardFat().Get(930), 0) << "its chain is gone from the flash";
         }},
        // The first table as it was: only the second table or the directory tells the change.
        {"an entry of a linked message's second table gone wrong",
         [](SettledPlayer& t) {
             t.player.device.LoadedVolume().BackwardFat().Set(960, 970);
             t.player.device.LoadedVolume().update(nullptr, 0);
         },
         [](PlayerDevice& d) { EXPECT_EQ(d.LoadedVolume().BackwardFat().Get(960), 961) << "the chain as it runs"; }},
        {"a deleted message whose chain was never linked",
         [](SettledPlayer& t) {
             t.Record(3, 900, 880);
             t.player.device.LoadedVolume().Records().Entry(3).SetValid(kMessageDeleted);
             t.player.device.LoadedVolume().Records().Entry(4).SetStartCluster(880);
             t.player.device.LoadedVolume().update(nullptr, 0);  // as the player leaves a deletion
         },
         [](PlayerDevice& d) {
             const RecordDirectory& records = d.LoadedVolume().Records();
             EXPECT_NE(records.Entry(3).Valid(), kMessageDeleted) << "the entry is gone from the flash";
             EXPECT_EQ(records.Entry(3).StartCluster(), 900) << "the next recording starts where message 2 ends";
             EXPECT_EQ(d.LoadedVolume().ForwardFat().Get(890), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettledPlayer fixture;
        c.damage(fixture);
        PlayerDevice first(fixture.port());
        const FlashWrites writes = fixture.Load(first);
        EXPECT_EQ(writes.rewrites, 1u) << "the load kept its change in memory only, or wrote it more than once";
        EXPECT_GE(writes.erases, 1u);
        EXPECT_GE(writes.programs, 1u);
        PlayerDevice second(fixture.port());
        const FlashWrites again = fixture.Load(second);
        EXPECT_EQ(again.erases + again.programs + again.rewrites, 0u) << "the write-back did not settle the volume";
        c.expect(second);
    }
}

}  // namespace
}  // namespace zunova

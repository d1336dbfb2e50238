// The repair of a record system the load refused, on the emulated player: the songs stay
// byte for byte, every sound message keeps its sound, the rest of the ring is erased.
#include "flow_fixture.h"

#include <functional>

#include "messages/record_repair.h"
#include "volume/byte_order.h"

namespace zunova {
namespace {

using testing::MessageFlow;
using testing::Texts;
using testing::kTop;
using Range = std::pair<ClusterNo, ClusterNo>;
using Sound = std::vector<std::vector<std::uint8_t>>;

class RecordRepairFlow : public MessageFlow {
protected:
    // Song data in every cluster of the song area and the song directory: what must not change.
    void FillSongs() {
        for (ClusterNo c = 4; c < 600; ++c)
            for (std::uint32_t i = 0; i < ClusterBytes(); i += 512) Flash(c)[i] = static_cast<std::uint8_t>(c + i / 512);
    }
    std::vector<std::uint8_t> Songs() {
        std::vector<std::uint8_t> bytes(Flash(4), Flash(600));
        const std::uint8_t* root = player->Memory(0).data() + device->LoadedVolume().Geometry().rootAddress;
        bytes.insert(bytes.end(), root, root + 4096);
        return bytes;
    }
    std::vector<std::uint8_t> Image() { return {player->Memory(0).begin(), player->Memory(0).end()}; }
    // Damage to an entry on the flash, as the program finds it at the next load.
    void SetStoredRange(int entry, ClusterNo start, ClusterNo end) {
        const std::uint32_t at = device->LoadedVolume().Geometry().recordDirectoryAddress + entry * RecordEntry::kSize;
        StoreLe16(player->Memory(0), at + RecordEntry::kStartClusterOffset, start);
        StoreLe16(player->Memory(0), at + RecordEntry::kEndClusterOffset, end);
    }
    bool Erased(ClusterNo c) {
        return std::all_of(Flash(c), Flash(c) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; });
    }
};

TEST_F(RecordRepairFlow, KeepsEverySoundMessageJoinedFromTheTopAndErasesTheRest) {
    // A chain that no directory names in the gap below the first message: the load refuses
    // the directory whatever else is damaged (a free gap would be the player's own state).
    const auto strayChainInTheGap = [&] {
        device->LoadedVolume().ForwardFat().Set(985, device->LoadedVolume().ForwardFat().EndMark());
        device->LoadedVolume().update(nullptr, 0);
    };
    struct Case {
        const char* name;
        std::vector<Range> ranges;          // entries 1 on, as a cut left them
        std::function<void()> damage;       // more damage, after the chains are written
        std::vector<int> keptSeeds;         // the entries kept, by their seed (entry number)
        std::vector<Range> expected;        // their ranges after the repair
    };
    const Case cases[] = {
        // Apart by a cluster that a chain no directory names still holds: no gap the player
        // or a compaction leaves, which would be free.
        {"a gap holding a stray chain", {{kTop, 990}, {980, 960}, {960, 950}}, strayChainInTheGap, {1, 2, 3},
         {{kTop, 990}, {990, 970}, {970, 960}}},
        {"a message overlapping the one before",
         {{kTop, 990}, {980, 960}, {960, 950}},
         [&] { SetStoredRange(3, 965, 950); },  // now claims 965 to 951
         {1, 2},
         {{kTop, 990}, {990, 970}}},
        {"a message whose chain the table lost",
         {{kTop, 990}, {980, 960}, {960, 950}},
         [&] {
             device->LoadedVolume().ForwardFat().Set(975, 0);
             strayChainInTheGap();
         },
         {1, 3},
         {{kTop, 990}, {990, 980}}},
        {"a message beyond the ring", {{kTop, 990}, {980, 960}, {960, 950}}, [&] { SetStoredRange(3, 1200, 1190); },
         {1, 2}, {{kTop, 990}, {990, 970}}},
        {"a message whose chain's last cluster lacks its end mark",
         {{kTop, 990}, {980, 960}, {960, 950}},
         [&] {
             device->LoadedVolume().ForwardFat().Set(961, static_cast<std::uint16_t>(device->LoadedVolume().ForwardFat().BadMark() + 1));
             strayChainInTheGap();
         },
         {1, 3},
         {{kTop, 990}, {990, 980}}},
        // The same range twice: both chains are the one the tables hold, only one owns it.
        {"two messages claiming the same clusters", {{kTop, 990}, {980, 960}, {980, 960}}, [] {}, {1, 2},
         {{kTop, 990}, {990, 970}}},
        // Nothing kept: the sweep erases the whole ring, its top cluster included.
        {"every message beyond the ring",
         {{kTop, 990}, {990, 980}},
         [&] {
             SetStoredRange(1, 1200, 1190);
             SetStoredRange(2, 1185, 1180);
         },
         {},
         {}},
        // A header erased (a cut while the player rewrote the directory): a new one for the
        // ring above the songs, in high quality, and the messages it finds there kept.
        {"the header erased",
         {{kTop, 990}, {990, 970}},
         [&] {
             const auto header = player->Memory(0).subspan(device->LoadedVolume().Geometry().recordDirectoryAddress, RecordEntry::kSize);
             std::fill(header.begin(), header.end(), std::uint8_t{0xFF});
         },
         {1, 2},
         {{kTop, 990}, {990, 970}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({});
        FillSongs();
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            const int entry = static_cast<int>(i) + 1;
            Record(entry, c.ranges[i].first, c.ranges[i].second, entry);
        }
        std::vector<Sound> sound(c.ranges.size() + 1);
        for (int seed : c.keptSeeds) sound[static_cast<std::size_t>(seed)] = GoodSound(seed);
        Commit(false);
        c.damage();
        std::fill(Flash(700), Flash(700) + ClusterBytes(), std::uint8_t{0x11});  // stale sound in the free ring
        const std::vector<std::uint8_t> songs = Songs();
        ASSERT_EQ(device->Detect() & kInternalRecordsValid, 0) << "the load refuses the directory";

        const RecordRepair repair = RepairRecordSystem(device->LoadedVolume(), view);
        EXPECT_EQ(repair.status, 0);
        EXPECT_EQ(repair.kept, static_cast<int>(c.keptSeeds.size()));
        EXPECT_EQ(repair.dropped, static_cast<int>(c.ranges.size() - c.keptSeeds.size()));
        const bool erasedHeader = std::string(c.name) == "the header erased";
        EXPECT_EQ(repair.newHeader, erasedHeader);
        EXPECT_EQ(RepairReport(repair), std::string(erasedHeader ? "Record system repaired with a new header: "
                                                                 : "Record system repaired: ") +
                                            std::to_string(repair.kept) + " messages kept, " +
                                            std::to_string(repair.dropped) + " dropped.");
        Detect();
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            const int entry = static_cast<int>(k) + 1;
            EXPECT_EQ(RangeOf(entry), c.expected[k]) << "entry " << entry;
            EXPECT_TRUE(GoodSound(entry) == sound[static_cast<std::size_t>(c.keptSeeds[k])]) << "sound of entry " << entry;
        }
        // The first free ring cluster: below the last kept message, or the top when none is kept.
        const ClusterNo end = c.expected.empty() ? kTop : c.expected.back().second;
        EXPECT_EQ(RangeOf(static_cast<int>(c.expected.size()) + 1), (Range{end, kNoCluster}));
        for (ClusterNo cl = end; cl > 600; --cl) ASSERT_TRUE(Erased(cl)) << "cluster " << cl;
        EXPECT_TRUE(Songs() == songs) << "a song changed";
        EXPECT_TRUE(Check().empty()) << Texts(Check());
        const RecordEntry& header = device->LoadedVolume().Records().Entry(0);
        EXPECT_EQ(header.StartCluster(), kTop);
        EXPECT_EQ(header.EndCluster(), 600) << "the ring ends above the songs";
        EXPECT_EQ(header.HeaderByte(RecordEntry::kSoundModeOffset), 0);
    }
}

TEST_F(RecordRepairFlow, RefusesWithoutAValidSongVolumeAndWritesNothing) {
    Record(1, kTop, 990, 1);
    Commit();
    player->Memory(0)[device->LoadedVolume().Geometry().bootAddress + 510] = 0;
    device->Detect();
    const std::vector<std::uint8_t> before = Image();
    EXPECT_EQ(RepairRecordSystem(device->LoadedVolume(), view).status, kRepairNoVolume);
    EXPECT_TRUE(Image() == before) << "the repair wrote to the flash";
}

}  // namespace
}  // namespace zunova

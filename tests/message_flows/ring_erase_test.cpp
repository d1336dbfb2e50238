// Clusters that no message holds after a compaction are erased: the player records into
// them without an erase of its own.
#include "flow_fixture.h"

#include <functional>

#include "messages/defrag.h"

namespace zunova {
namespace {

using testing::MessageFlow;
using testing::Texts;

class RingErase : public MessageFlow {
protected:
    bool Erased(ClusterNo c) {
        return std::all_of(Flash(c), Flash(c) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; });
    }
};

TEST_F(RingErase, CompactionsEraseWhatTheMessagesLeftAndNothingElse) {
    struct Case {
        const char* name;
        ClusterNo firstStart;  // the second message lies at 900..881 in both
        std::function<int()> run;
        int result;
    };
    const Case cases[] = {
        // 950..881 move up to 997..928.
        {"normalize_fs", 950, [&] { return normalize_fs(device->LoadedVolume(), view, true); }, 1},
        // The first stays at the top; the second moves up to 947..928.
        {"Normalize_fs2", testing::kTop, [&] { return Normalize_fs2(device->LoadedVolume(), view, true, true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({});
        Record(1, c.firstStart, static_cast<ClusterNo>(c.firstStart - 50), 1);
        Record(2, 900, 880, 2);
        Commit(false);  // for Normalize_fs2, a gap as a deletion's write-back leaves it
        // Sound in the free part of the ring that this run did not vacate is not its to erase.
        std::fill(Flash(700), Flash(700) + ClusterBytes(), std::uint8_t{0x11});
        const std::vector<std::uint8_t> first = Export(1);
        const std::vector<std::uint8_t> second = Export(2);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_TRUE(Export(1) == first);
        EXPECT_TRUE(Export(2) == second);
        EXPECT_EQ(RangeOf(2), (std::pair<ClusterNo, ClusterNo>{947, 927}));
        for (ClusterNo cl = 927; cl > 880; --cl) ASSERT_TRUE(Erased(cl)) << "cluster " << cl;
        EXPECT_FALSE(Erased(928)) << "the second message's last cluster";
        EXPECT_FALSE(Erased(700));
        EXPECT_TRUE(Check().empty()) << Texts(Check());
    }
}

}  // namespace
}  // namespace zunova

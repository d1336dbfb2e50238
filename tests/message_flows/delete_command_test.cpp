// The Delete command on messages as one operation: the deletions are on the flash before the
// front end's step between, and the gaps they leave are closed after it.
#include "flow_fixture.h"

#include "messages/message_delete.h"

#include <optional>

namespace zunova {
namespace {

using Range = std::pair<ClusterNo, ClusterNo>;
using testing::kTop;
using testing::Texts;

class DeleteCommand : public testing::MessageFlow {
protected:
    void SetUp() override {
        MessageFlow::SetUp();
        for (int i = 0; i < 5; ++i)
            Record(i + 1, static_cast<ClusterNo>(kTop - 3 * i), static_cast<ClusterNo>(kTop - 3 * i - 3), i + 1);
        Commit();
    }
};

TEST_F(DeleteCommand, DeletesThenClosesTheGapsAroundTheFrontsStep) {
    const auto first = GoodSound(1);
    const auto third = GoodSound(3);
    const auto fifth = GoodSound(5);
    const int positions[] = {1, 3};
    std::optional<Range> betweenSteps;
    const MessageDeletion done = DeleteMessages(*device, positions, view, [&] {
        // The third message still lies where it was recorded: the gaps are not closed yet.
        betweenSteps = RangeOf(2);
        EXPECT_TRUE(std::all_of(Flash(994), Flash(994) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; }))
            << "the deleted message's clusters are erased before the step";
    });
    EXPECT_EQ(done.deleted, 2);
    EXPECT_EQ(done.gaps, kCompactionFinished);
    EXPECT_EQ(betweenSteps, (Range{991, 988}));
    EXPECT_EQ(RangeOf(2), (Range{994, 991}));
    EXPECT_EQ(RangeOf(3), (Range{991, 988}));
    EXPECT_EQ(RangeOf(4), (Range{988, kNoCluster}));
    EXPECT_TRUE(GoodSound(1) == first);
    EXPECT_TRUE(GoodSound(2) == third);
    EXPECT_TRUE(GoodSound(3) == fifth);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

}  // namespace
}  // namespace zunova

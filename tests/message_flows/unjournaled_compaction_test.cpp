// A compaction whose journal cannot be written on this computer moves nothing: a cut run
// could not be completed without it.
#include "flow_fixture.h"

#include "messages/defrag.h"
#include "volume/write_back_journal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zunova {
namespace {

class UnjournaledCompaction : public testing::MessageFlow {
protected:
    void TearDown() override { device->LoadedVolume().SetJournal(nullptr); }
};

TEST_F(UnjournaledCompaction, MovesNothingAndSaysWhy) {
    Record(1, 610, 990, 1);
    Record(2, 990, 960, 2);
    Commit();
    const std::filesystem::path state = dir.Path() / "state";
    std::ofstream(state) << "a file where the folder should be";
    WriteBackJournal journal(state / "zunova");
    device->LoadedVolume().SetJournal(&journal);
    const std::vector<std::uint8_t> before(player->Memory(0).begin(), player->Memory(0).end());

    const CompactionOutcome refused = normalize_fs(device->LoadedVolume(), view, true);
    EXPECT_TRUE(std::ranges::equal(player->Memory(0), before)) << "the compaction wrote without its journal";
    EXPECT_EQ(refused, kCompactionNotJournaled);
    EXPECT_EQ(CompactionErrorText(refused), kDefragNotJournaledError);

    // The same run with a journal folder moves the messages.
    std::filesystem::remove(state);
    EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, true), 1);
    EXPECT_FALSE(std::ranges::equal(player->Memory(0), before));
}

}  // namespace
}  // namespace zunova

// zunova-cli restore on an emulated player whose write-back was cut short.
#include "journal_fixture.h"

#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zunova::testing {
namespace {

using ::testing::HasSubstr;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RestoreCliTest : public ::testing::Test {
protected:
    // A player whose third song's write-back was cut halfway, its journal in the state folder.
    void SetUp() override {
        // The emulated player keeps its memory in files under "player", so the command-line
        // program can open the same player through the "emulator:" port, and Image can read its
        // internal memory.
        auto created = emulator::Player::Create(dir_ / "player", MakeConfig({k4MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        CuttingJournal journal(dir_.Path() / "state" / "zunova", *player);
        PlayerDevice device(*player);
        device.LoadedVolume().SetJournal(&journal);
        FormatForPlay(device);
        for (std::uint8_t seed : {1, 2, 3}) {
            SongEntry entry;
            const std::string name = "SONG" + std::to_string(seed);
            std::memcpy(entry.Bytes().data(), name.data(), name.size());
            entry.SetSize(9000);
            const int index = device.LoadedVolume().AddSong(entry, 128);
            const std::vector<std::uint8_t> data = Pattern(9000, seed);
            device.LoadedVolume().WriteSongData(index, data.data(), 9000);
            // Songs 1 and 2 are written back uncut here; the cut update below journals all three.
            if (seed == 2) device.LoadedVolume().update(nullptr, 0);
        }
        journal.cutAfter = 8000;  // into the programming of the first block
        device.LoadedVolume().update(nullptr, 0);
        // The cut leaves exactly one unfinished journal of the internal memory.
        ASSERT_EQ(FilesNamed(journal.Folder(), "internal-e3-", ".pending").size(), 1u);
    }

    CliRun Run(const std::string& arguments) {
        // XDG_STATE_HOME points the program at the journal's folder, and standard input from
        // /dev/null leaves nobody to answer its question.
        const std::string command = "XDG_STATE_HOME=" + (dir_ / "state") + " " + ZUNOVA_CLI + " --port emulator:" +
                                    (dir_ / "player") + " " + arguments + " >" + (dir_ / "out") + " 2>" +
                                    (dir_ / "err") + " </dev/null";
        const int raw = std::system(command.c_str());
        // A program ended by a signal counts as status -1.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
    }

    std::string Image() { return Slurp(dir_.Path() / "player" / "internal.img"); }

    ScratchDir dir_;
};

TEST_F(RestoreCliTest, AsksAndRefusesWhenNobodyCanAnswerThenRestoresWithYes) {
    const std::string cut = Image();
    const CliRun refused = Run("restore");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("Restore the song list saved on this computer?"));
    EXPECT_THAT(refused.err, HasSubstr("--yes"));
    // The image is compared byte for byte with the one taken before the run.
    EXPECT_EQ(Image(), cut) << "neither the detection nor the refusal may write";

    const CliRun restored = Run("--yes restore");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_THAT(restored.out, HasSubstr("Restored the song list of the Internal memory: 3 songs."));

    // The successful restore removed the pending journal, so a second run finds nothing and exits
    // with 1.
    const CliRun again = Run("--yes restore");
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("Nothing to restore"));
}

TEST_F(RestoreCliTest, TheCardWithoutAJournalHasNothingToRestore) {
    // Only the internal memory was journaled, so the card has nothing to restore, and the message
    // names the Card memory.
    const CliRun run = Run("--memory card --yes restore");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Card memory"));
}

}  // namespace
}  // namespace zunova::testing

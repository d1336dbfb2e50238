// Deleting selected messages and exporting a message as a WAV file, on the emulated player.
#include "flow_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "messages/message_delete.h"
#include "messages/message_export.h"
#include "messages/sound_codec.h"
#include "messages/wav_export.h"

namespace zunova {
namespace {

using testing::MessageFlow;
using testing::Texts;
using Range = std::pair<ClusterNo, ClusterNo>;
using testing::kTop;

// Five back-to-back messages of three clusters each, ending where the next begins, so that
// deletions leave gaps and compaction has something to close.
class DeleteMessages : public MessageFlow {
protected:
    void SetUp() override {
        MessageFlow::SetUp();
        // For entry i + 1 the range is 997 - 3i down to 994 - 3i: entry 1 is 997 to 994 and entry
        // 5 is 985 to 982; a message holds its start down to one above its end, so entry 2 holds
        // 994, 993 and 992.
        for (int i = 0; i < 5; ++i)
            Record(i + 1, static_cast<ClusterNo>(kTop - 3 * i), static_cast<ClusterNo>(kTop - 3 * i - 3), i + 1);
        Commit();
    }
};

TEST_F(DeleteMessages, SecondAndFourthListItemsThenCompaction) {
    const auto first = GoodSound(1);
    const auto third = GoodSound(3);
    const auto fifth = GoodSound(5);
    // List positions count from zero, so 1 and 3 select entries 2 and 4, the messages at 994 and
    // 988.
    const int positions[] = {1, 3};
    EXPECT_EQ(DeleteSelectedMessages(device->LoadedVolume(), positions), 2);
    // The survivors move up one entry without moving their sound: the third message, now entry 2,
    // keeps 991 to 988, and entry 4 becomes the free slot starting at the last end, 982.
    EXPECT_EQ(RangeOf(1), (Range{997, 994}));
    EXPECT_EQ(RangeOf(2), (Range{991, 988}));
    EXPECT_EQ(RangeOf(3), (Range{985, 982}));
    EXPECT_EQ(RangeOf(4), (Range{982, kNoCluster}));
    // These are the six clusters of the two deleted messages; both chains must drop them and the
    // flash must read as erased.
    for (ClusterNo c : {994, 993, 992, 988, 987, 986}) {
        EXPECT_EQ(device->LoadedVolume().ForwardFat().Get(c), 0) << c;
        EXPECT_EQ(device->LoadedVolume().BackwardFat().Get(c), 0) << c;
        EXPECT_TRUE(std::all_of(Flash(c), Flash(c) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; }))
            << "cluster " << c << " is left erased";
    }
    // Compaction slides each survivor up into the gap above it: 991 to 988 becomes 994 to 991, and
    // 985 to 982 becomes 991 to 988.
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, true), 0);
    EXPECT_EQ(RangeOf(2), (Range{994, 991}));
    EXPECT_EQ(RangeOf(3), (Range{991, 988}));
    EXPECT_EQ(RangeOf(4), (Range{988, kNoCluster}));
    // The sound moves cluster by cluster with its message, so the surviving messages still compare
    // equal to what they held before.
    EXPECT_TRUE(GoodSound(1) == first);
    EXPECT_TRUE(GoodSound(2) == third);
    EXPECT_TRUE(GoodSound(3) == fifth);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
    // A fresh detection must read back the compacted ranges from the flash, not from memory.
    Detect();
    EXPECT_EQ(RangeOf(3), (Range{991, 988}));
}

// The whole command: the deletions are on the flash before the front end's step between, and
// the gaps they leave are closed after it.
TEST_F(DeleteMessages, TheCommandClosesTheGapsAfterTheFrontsStep) {
    const auto third = GoodSound(3);
    const int positions[] = {1, 3};
    std::optional<Range> betweenSteps;
    // The callback runs between deletion and compaction, so it sees the gaps still open and the
    // freed clusters already erased.
    const MessageDeletion done = zunova::DeleteMessages(device->LoadedVolume(), positions, view, [&] {
        betweenSteps = RangeOf(2);
        EXPECT_TRUE(std::all_of(Flash(994), Flash(994) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; }))
            << "the deleted message's clusters are erased before the step";
    });
    EXPECT_EQ(done.deleted, 2);
    EXPECT_EQ(done.gaps, kCompactionFinished);
    EXPECT_EQ(betweenSteps, (Range{991, 988})) << "the gaps were closed before the front's step";
    EXPECT_EQ(RangeOf(2), (Range{994, 991}));
    EXPECT_EQ(RangeOf(4), (Range{988, kNoCluster}));
    EXPECT_TRUE(GoodSound(2) == third);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

TEST_F(DeleteMessages, PositionBeyondTheMessagesDeletesNothing) {
    // Five messages occupy positions 0 to 4, so position 5 matches nothing and the last entry
    // stays as recorded.
    const int positions[] = {5};
    EXPECT_EQ(DeleteSelectedMessages(device->LoadedVolume(), positions), 0);
    EXPECT_EQ(RangeOf(5), (Range{985, 982}));
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

// Samples that change by one at a time, so that the difference form holds them exactly.
std::vector<std::uint8_t> SlowSamples(std::size_t n, std::size_t phase) {
    std::vector<std::uint8_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        // t runs 0 to 239 and folds at 120, so samples climb from 60 to 180 and back down, each
        // step exactly one, including the wrap from 61 to 60.
        const std::size_t t = (i + phase) % 240;
        samples[i] = static_cast<std::uint8_t>(60 + (t < 120 ? t : 240 - t));
    }
    return samples;
}

// A low-quality volume with one wrapping message whose clusters hold encoded samples.
class ExportMessages : public MessageFlow {
protected:
    void SetUp() override {
        // Quality 1 gives the low-quality volume whose sound is stored in difference form.
        Make({}, 1);
        Record(1, 610, 990, 1);  // 17 clusters across the wrap
        Commit();
        // The number of samples one cluster decodes to in difference mode; the first export test
        // pins it at 32736.
        decoded = DecodedClusterBytes(ClusterBytes(), kSoundModeDifferences);
        const std::vector<ClusterNo> clusters = MessageClusters(device->LoadedVolume().Records(), 1, kTop + 1);
        for (std::size_t k = 0; k < clusters.size(); ++k) {
            // A phase of 97 per cluster makes each cluster's samples differ, so a wrong walk order
            // shows up in the comparison.
            const std::vector<std::uint8_t> samples = SlowSamples(decoded, k * 97);
            // The 0xCC fill is what remains in any bytes the encoder leaves unwritten.
            std::vector<std::uint8_t> stored(ClusterBytes(), 0xCC);
            ASSERT_EQ(EncodeCluster(samples, stored), 0);
            std::copy(stored.begin(), stored.end(), Flash(clusters[k]));
            expected.insert(expected.end(), samples.begin(), samples.end());
        }
        // The recorder's byte 19 says 4 of the last cluster's 8 units hold sound (n = 5).
        const std::size_t keptSamples = 4 * 2048 / kSoundBlockBytes * 1023;
        // Past the recorder's kept samples, the export yields zeros for the rest of the last
        // cluster, so the expected samples end in silence of that length.
        std::fill(expected.end() - static_cast<std::ptrdiff_t>(decoded - keptSamples), expected.end(), 0);
    }

    std::uint32_t decoded = 0;
    std::vector<std::uint8_t> expected;
};

TEST_F(ExportMessages, DecodesEveryClusterInWalkOrderBehindTheHeader) {
    ASSERT_EQ(decoded, 32736u);
    const std::vector<std::uint8_t> bytes = Export(1);
    // The export keeps full length, 17 clusters of 32736 samples, even though the last cluster's
    // tail is silent.
    ASSERT_EQ(bytes.size(), kWavHeaderBytes + 17 * decoded);
    const WavHeader header = BuildWavHeader(17 * decoded);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + kWavHeaderBytes));
    EXPECT_EQ(MessageSoundBytes(device->LoadedVolume(), 1), 17 * decoded);
}

TEST_F(ExportMessages, SavesTheSameBytesToAFileWithItsStatusLines) {
    std::vector<std::string> status;
    const std::string path = dir / "message#1.wav";
    ASSERT_EQ(SaveMessage(device->LoadedVolume(), 1, path, [&status](const std::string& text) { status.push_back(text); }), 0);
    // Status lines name only the file, not the folder it is in.
    EXPECT_EQ(status, (std::vector<std::string>{"Saving to message#1.wav.", "Saved to message#1.wav."}));
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == Export(1));
}

TEST_F(ExportMessages, FileFailuresStopTheSave) {
    std::vector<std::string> status;
    auto report = [&status](const std::string& text) { status.push_back(text); };
    // A missing folder fails before any byte is written, so only the opening line is reported.
    EXPECT_EQ(SaveMessage(device->LoadedVolume(), 1, dir / "missing/x.wav", report), kExportCannotCreate);
    EXPECT_EQ(status, (std::vector<std::string>{"Saving to x.wav."}));
    if (std::filesystem::exists("/dev/full")) {
        status.clear();
        EXPECT_EQ(SaveMessage(device->LoadedVolume(), 1, "/dev/full", report), kExportShortWrite);
        EXPECT_EQ(status, (std::vector<std::string>{"Saving to full."}));
    }
    int calls = 0;
    // The sink accepts two parts and refuses the third, so the export stops at exactly three
    // calls.
    EXPECT_EQ(ExportMessage(device->LoadedVolume(), 1, [&calls](std::span<const std::uint8_t>) { return ++calls < 3; }),
              kExportShortWrite);
    EXPECT_EQ(calls, 3) << "the export stops at the first refused write";
}

TEST_F(ExportMessages, RefusesWhatItCannotDecodeBeforeCreatingTheFile) {
    const std::string path = dir / "refused.wav";
    struct Case {
        const char* name;
        std::function<void()> damage;
        int entry;
        int result;
    };
    // Damage is never undone, so each case runs on the volume as the earlier cases left it.
    const std::vector<Case> cases = {
        {"free slot", [] {}, 2, kExportNoMessage},
        {"header", [] {}, 0, kExportNoMessage},
        {"unit code", [this] { device->LoadedVolume().Records().Entry(1).SetUnitCode(0x0F); }, 1, kSoundBadUnitCode},
        {"sound mode", [this] { device->LoadedVolume().Records().Entry(0).SetHeaderByte(RecordEntry::kSoundModeOffset, 3); }, 1,
         kSoundUnsupportedMode},
    };
    for (const Case& c : cases) {
        c.damage();
        EXPECT_EQ(SaveMessage(device->LoadedVolume(), c.entry, path, nullptr), c.result) << c.name;
        // Every refusal happens before the file is opened, so no empty or partial file remains.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        EXPECT_FALSE(ExportErrorText(c.result).empty());
    }
}

}  // namespace
}  // namespace zunova

/*
 * Builds a small volume by hand and runs CheckVolume on it: 64 clusters of 4096 bytes, forward and
 * backward FAT tables, a song directory, a name cluster and a record directory whose messages sit
 * in a ring above the song area. The sound volume, and a few edge shapes of it, must give no
 * findings. Each entry of Damages changes the fixture in one way, and the set of finding kinds
 * must then match exactly. Further tests check the finding texts, the merging of a run of lost
 * clusters into one finding, and that full-table loops and random tables still finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "volume/byte_order.h"
#include "volume/message_chains.h"
#include "volume/volume_check.h"

namespace zunova {
namespace {

// The ring runs from cluster 63 down to kSongAreaEnd + 1, so the wrap test reads 45 down to 41,
// then 63 down to 61.
constexpr std::uint32_t kClusters = 64;  // the ring's top is 63
constexpr std::uint32_t kClusterBytes = 4096;
constexpr ClusterNo kSongAreaEnd = 40;
constexpr ClusterNo kNameCluster = 9;

// A record directory image: header, messages from entry 1 on, the free slot after them.
std::vector<std::uint8_t> RecordBytes(std::vector<std::pair<ClusterNo, ClusterNo>> messages) {
    // Filled with 0xFF so the entry after the last message reads as the free slot. Entry 0 is the
    // header and holds the ring's top as its start and the song-area end as its end.
    std::vector<std::uint8_t> bytes(kRecordDirectoryBytes, 0xFF);
    auto entry = [&](int i, std::uint8_t valid, ClusterNo start, ClusterNo end) {
        const std::size_t base = static_cast<std::size_t>(i) * RecordEntry::kSize;
        bytes[base + RecordEntry::kValidOffset] = valid;
        bytes[base + RecordEntry::kMarkOffset] = 0x55;
        StoreLe16(bytes, base + RecordEntry::kEndClusterOffset, end);
        StoreLe16(bytes, base + RecordEntry::kStartClusterOffset, start);
    };
    entry(0, kRecordHeader, kClusters - 1, kSongAreaEnd);
    for (std::size_t i = 0; i < messages.size(); ++i)
        entry(static_cast<int>(i + 1), kMessageValid, messages[i].first, messages[i].second);
    return bytes;
}

// A small sound volume: song 0 in clusters 4-6, long-named song 1 in 7-8 with its name in
// cluster 9, messages 63-61 and 60-56 in the ring above cluster 40, cluster 58 bad.
class CraftedVolume : public ::testing::Test {
protected:
    // Song 0 needs 3 clusters for 8202 bytes and song 1 needs 2 for 4097 bytes. Cluster 58 is
    // marked bad in both tables while lying inside the second message's range, 60 down to 56.
    void SetUp() override {
        geometry.clusterBytes = kClusterBytes;
        geometry.clusterCount = kClusters;
        for (FatTable* fat : {&forward, &backward}) fat->Reset(kClusters, 12, kClusterBytes);
        songs.Reset(kSongEntryCount);
        AddSong({4, 5, 6}, 2 * kClusterBytes + 10);
        const int named = AddSong({7, 8}, kClusterBytes + 1);
        AllocateNameCluster(named, "A rather long song title.mp3");
        for (FatTable* fat : {&forward, &backward}) fat->Set(58, fat->BadMark());
        LoadRecords({{63, 60}, {60, 55}});
    }

    // Links the chain forward, end-marks its last cluster and derives the backward links from the
    // forward chain. The 'S' keeps the entry from reading as empty, and the return value is the
    // slot Append chose.
    int AddSong(const std::vector<ClusterNo>& chain, std::uint32_t size) {
        SongEntry entry;
        entry.Bytes()[0] = 'S';
        entry.SetFirstCluster(chain.front());
        entry.SetLastCluster(chain.back());
        entry.SetSize(size);
        entry.MarkComplete();
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) forward.Set(chain[k], chain[k + 1]);
        forward.Set(chain.back(), forward.EndMark());
        LinkBackward(forward, backward, chain.front());
        return songs.Append(entry);
    }

    // Lays out the name cluster as a little-endian free count in bytes 0 and 1, then the name from
    // byte 2, then a zero. For this 28-byte name the free count is 4096 − 28 − 3 = 4065, and the
    // reference is {9, 2, 28}.
    void AllocateNameCluster(int song, const std::string& name) {
        nameCluster.assign(kClusterBytes, 0xCC);
        for (FatTable* fat : {&forward, &backward}) fat->Set(kNameCluster, fat->EndMark());
        std::copy(name.begin(), name.end(), nameCluster.begin() + 2);
        nameCluster[2 + name.size()] = 0;
        StoreLe16(nameCluster, 0, static_cast<std::uint16_t>(kClusterBytes - name.size() - 3));
        songs.Entry(static_cast<std::uint32_t>(song)).SetLongName({kNameCluster, 2, static_cast<std::uint32_t>(name.size())});
    }

public:
    // Public so that Damage lambdas can reload records through a CraftedVolume reference. The
    // message chains in both tables are rebuilt from the new entries each time.
    void LoadRecords(std::vector<std::pair<ClusterNo, ClusterNo>> messages) {
        records.LoadRecords(RecordBytes(std::move(messages)));
        RebuildMessageChains(records, forward, backward);
    }

protected:
    std::vector<CheckFinding> Check() {
        // Serves only cluster 9, and only into a buffer of the cluster's size; any other read
        // reports failure.
        NameClusterReader reader = [this](ClusterNo c, std::span<std::uint8_t> bytes) {
            if (c != kNameCluster || bytes.size() != nameCluster.size()) return false;
            std::copy(nameCluster.begin(), nameCluster.end(), bytes.begin());
            return true;
        };
        return CheckVolume(geometry, forward, backward, songs, records, reader);
    }

    std::set<CheckKind> Kinds() {
        std::set<CheckKind> kinds;
        for (const CheckFinding& finding : Check()) kinds.insert(finding.kind);
        return kinds;
    }

    VolumeGeometry geometry;
    FatTable forward;
    FatTable backward;
    RootDirectory songs;
    RecordDirectory records;
    std::vector<std::uint8_t> nameCluster;
};

std::string Texts(const std::vector<CheckFinding>& findings) {
    std::string all;
    for (const CheckFinding& f : findings) all += f.text + "\n";
    return all;
}

TEST_F(CraftedVolume, SoundVolumeHasNoFindings) {
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

TEST_F(CraftedVolume, WrappingAndRingFillingMessagesAreSound) {
    for (FatTable* fat : {&forward, &backward}) fat->Set(58, 0);
    // Cluster 58 is freed first so that the new message range doesn't cross a bad cluster.
    LoadRecords({{45, 60}});  // 45 down to 41, then 63 down to 61
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
    // Start equal to end, a ring-filling message by this test's name.
    LoadRecords({{50, 50}});
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

// A memory that songs fill up to the top leaves an empty ring, which the player records into
// once a song goes; a format marks clusters 2 and 3 bad when their blocks fail.
TEST_F(CraftedVolume, SongsFillingTheMemoryAndBadSystemClustersAreSound) {
    std::vector<ClusterNo> rest;
    for (ClusterNo c = 10; c < kClusters; ++c) rest.push_back(c);
    for (FatTable* fat : {&forward, &backward}) fat->Set(58, 0);
    // Clusters 10 to 63 are 54 clusters, and 53 × 4096 + 1 bytes needs all 54.
    AddSong(rest, static_cast<std::uint32_t>(rest.size() - 1) * kClusterBytes + 1);
    std::vector<std::uint8_t> bytes = RecordBytes({});
    // With the song area reaching the ring's top, the ring holds no clusters and no messages.
    StoreLe16(bytes, RecordEntry::kEndClusterOffset, kClusters - 1);  // songAreaEnd at the ring's top
    records.LoadRecords(bytes);
    RebuildMessageChains(records, forward, backward);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
    for (FatTable* fat : {&forward, &backward})
        for (const ClusterNo c : {kPlayerCluster, kSkipFrameCluster}) fat->Set(c, fat->BadMark());
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

struct Damage {
    const char* name;
    // Receives the fixture itself, both tables, the song and record directories, and the name
    // cluster bytes, so a damage can change any of them before Check runs.
    std::function<void(CraftedVolume&, FatTable&, FatTable&, RootDirectory&, RecordDirectory&, std::vector<std::uint8_t>&)> apply;
    // The exact set of kinds expected; an extra or missing kind fails the case.
    std::set<CheckKind> kinds;
};

using K = CheckKind;

class DamagedVolume : public CraftedVolume, public ::testing::WithParamInterface<int> {};

// The expected kinds fit a rule of size / 4096 + 1 clusters per song. 8202 bytes gives 3, matching
// song 0's chain, but 12288 bytes gives 4, which is why "size of one cluster more" reports a
// length mismatch. Where a link is broken, the clusters after it lose their owner, hence
// LostCluster: a link 5 → 1 cuts off cluster 6.
std::vector<Damage> Damages() {
    return {
        {"cycle", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(6, 5); }, {K::ChainCycle}},
        {"link to cluster 1", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(5, 1); }, {K::ChainBadLink, K::LostCluster}},
        {"link to cluster 0", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(5, 0); },
         {K::ChainFreeLink, K::LostCluster}},
        {"link to the skip frame", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(5, 3); }, {K::ChainBadLink, K::LostCluster}},
        {"link beyond the table", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(5, 100); }, {K::ChainBadLink, K::LostCluster}},
        {"link to a free cluster",
         [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(5, 20); },
         {K::ChainFreeLink, K::LostCluster}},
        {"link to a bad cluster",
         [](auto&, FatTable& f, FatTable& b, auto&, auto&, auto&) {
             // The cluster is marked bad in both tables so that only the forward link into it is
             // wrong.
             f.Set(20, f.BadMark());
             b.Set(20, b.BadMark());
             f.Set(5, 20);
         },
         {K::ChainBadCluster, K::LostCluster}},
        {"reserved value instead of the end mark",
         [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(6, 0xFF8); }, {K::ChainNoEnd}},
        {"doubly owned clusters",
         [](auto&, FatTable& f, FatTable& b, RootDirectory& s, auto&, auto&) {
             f.Set(7, 5);  // song 1 now runs 7, 5, 6: two clusters shared, cluster 8 lost
             LinkBackward(f, b, 7);
             s.Entry(1).SetLastCluster(6);
             s.Entry(1).SetSize(2 * kClusterBytes);
         },
         {K::SharedCluster, K::BackwardMismatch, K::LostCluster}},
        {"lost cluster", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(30, f.EndMark()); }, {K::LostCluster}},
        {"wrong backward link", [](auto&, auto&, FatTable& b, auto&, auto&, auto&) { b.Set(5, 6); }, {K::BackwardMismatch}},
        {"last-cluster field", [](auto&, auto&, auto&, RootDirectory& s, auto&, auto&) { s.Entry(0).SetLastCluster(5); },
         {K::LastClusterMismatch}},
        {"size of one cluster more", [](auto&, auto&, auto&, RootDirectory& s, auto&, auto&) { s.Entry(0).SetSize(3 * kClusterBytes); },
         {K::LengthMismatch}},
        {"skip frame not end-marked", [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(3, 0); }, {K::SystemCluster}},
        {"player cluster not end-marked backwards", [](auto&, auto&, FatTable& b, auto&, auto&, auto&) { b.Set(2, 0); },
         {K::SystemCluster}},
        {"song inside the ring",
         [](auto&, FatTable& f, FatTable& b, RootDirectory& s, auto&, auto&) {
             // Cluster 45 lies in the ring above 40, and the new size of 3 × 4096 fits the
             // four-cluster chain, so only the ring overlap remains.
             f.Set(6, 45);
             f.Set(45, f.EndMark());
             LinkBackward(f, b, 4);
             s.Entry(0).SetLastCluster(45);
             s.Entry(0).SetSize(3 * kClusterBytes);
         },
         {K::SongInRing}},
        {"long name beyond its cluster",
         [](auto&, auto&, auto&, RootDirectory& s, auto&, auto&) { s.Entry(1).SetLongName({kNameCluster, 4090, 20}); },
         {K::LongNameReference, K::NameFreeCount}},
        {"long name in cluster 1",
         [](auto&, auto&, auto&, RootDirectory& s, auto&, auto&) { s.Entry(1).SetLongName({1, 2, 20}); },
         {K::LongNameReference, K::LostCluster}},
        {"long name without its zero",
         [](auto&, auto&, auto&, auto&, auto&, std::vector<std::uint8_t>& name) { name[2 + 28] = 'x'; },
         {K::LongNameReference}},
        {"name cluster free count",
         [](auto&, auto&, auto&, auto&, auto&, std::vector<std::uint8_t>& name) { StoreLe16(name, 0, 100); },
         {K::NameFreeCount}},
        {"name cluster marked free",
         [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(kNameCluster, 0); }, {K::LongNameReference}},
        {"used entry after an empty one",
         [](auto&, auto&, auto&, RootDirectory& s, auto&, auto&) { s.Entry(0).Bytes()[0] = 0; },
         {K::DirectoryGap, K::LostCluster}},
        {"record header", [](auto&, auto&, auto&, auto&, RecordDirectory& r, auto&) { r.LoadRecords(std::vector<std::uint8_t>(kRecordDirectoryBytes, 0xFF)); },
         {K::RecordHeader, K::LostCluster}},
        {"messages that do not join at load",
         [](CraftedVolume& v, auto&, auto&, auto&, auto&, auto&) { v.LoadRecords({{63, 60}, {59, 55}}); },
         {K::MessagesDoNotJoin, K::FreeSlot}},
        {"messages that do not join in memory",
         [](auto&, auto&, auto&, auto&, RecordDirectory& r, auto&) { r.SetEntryStart(2, 59); },
         {K::MessagesDoNotJoin, K::RingChainMismatch, K::LostCluster}},
        {"free slot elsewhere", [](auto&, auto&, auto&, auto&, RecordDirectory& r, auto&) { r.SetEntryStart(3, 41); },
         {K::FreeSlot}},
        {"message range below the ring",
         [](auto&, auto&, auto&, auto&, RecordDirectory& r, auto&) { r.SetEntryEnd(2, 20); },
         {K::MessageOutsideRing, K::FreeSlot, K::LostCluster}},
        {"ring chain cut short",
         [](auto&, FatTable& f, auto&, auto&, auto&, auto&) { f.Set(62, f.EndMark()); },
         {K::RingChainMismatch}},
        {"ring chain backward link",
         [](auto&, auto&, FatTable& b, auto&, auto&, auto&) { b.Set(57, 60); }, {K::RingChainMismatch}},
    };
}

TEST_P(DamagedVolume, IsReportedWithItsKind) {
    const std::vector<Damage> damages = Damages();
    // Damages() is rebuilt for each case, and the parameter indexes into it in the same order as
    // the instantiation below.
    const Damage& damage = damages[static_cast<std::size_t>(GetParam())];
    damage.apply(*this, forward, backward, songs, records, nameCluster);
    const std::vector<CheckFinding> findings = Check();
    std::set<CheckKind> kinds;
    for (const CheckFinding& f : findings) {
        kinds.insert(f.kind);
        EXPECT_FALSE(f.text.empty());
        // Every finding text must be a non-empty sentence ending in a full stop.
        EXPECT_EQ(f.text.back(), '.') << f.text;
    }
    EXPECT_EQ(kinds, damage.kinds) << damage.name << ":\n" << Texts(findings);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedVolume, ::testing::Range(0, static_cast<int>(Damages().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Characters that are not letters or digits become underscores, so
                             // "link to cluster 1" names the case link_to_cluster_1.
                             std::string name = Damages()[static_cast<std::size_t>(info.param)].name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

TEST_F(CraftedVolume, FindingsNameTheClustersInvolved) {
    forward.Set(6, 5);
    backward.Set(57, 60);
    const std::string texts = Texts(Check());
    EXPECT_NE(texts.find("The chain of song entry 0 comes back to cluster 5 after cluster 6."), std::string::npos) << texts;
    EXPECT_NE(texts.find("message entry 2 at cluster 57"), std::string::npos) << texts;
}

TEST_F(CraftedVolume, LostClustersInARowAreOneFinding) {
    // Clusters 20 to 26 form a linked, end-marked run that no song, name or message reaches.
    for (ClusterNo c = 20; c <= 25; ++c) forward.Set(c, static_cast<std::uint16_t>(c + 1));
    forward.Set(26, forward.EndMark());
    const std::vector<CheckFinding> findings = Check();
    ASSERT_EQ(findings.size(), 1u) << Texts(findings);
    EXPECT_EQ(findings[0].text, "Clusters 20 to 26 are allocated, but no song, name cluster or message owns them.");
}

TEST_F(CraftedVolume, OneLoopOverTheWholeTableEnds) {
    // Every cluster links to the next and the last back to the first: the walk must end.
    for (std::uint32_t c = 4; c + 1 < kClusters; ++c) forward.Set(c, static_cast<std::uint16_t>(c + 1));
    // The loop covers every song and ring cluster, so the chains overlap as well as cycle.
    forward.Set(kClusters - 1, 4);
    const std::set<CheckKind> kinds = Kinds();
    EXPECT_TRUE(kinds.contains(K::ChainCycle));
    EXPECT_TRUE(kinds.contains(K::SharedCluster));
}

TEST_F(CraftedVolume, HostileTablesAndDirectoriesEndWithoutOverrun) {
    // The seed is fixed so that every run sees the same 50 rounds.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> fat(forward.PackedBytes());
        for (auto& b : fat) b = static_cast<std::uint8_t>(byte(random));
        forward.Load(fat);
        for (auto& b : fat) b = static_cast<std::uint8_t>(byte(random));
        backward.Load(fat);
        std::vector<std::uint8_t> directory(kSongEntryCount * SongEntry::kSize);
        // byte(random) < 64 holds for about one byte in four, which turns that share of the
        // directory bytes into '.'.
        for (auto& b : directory) b = static_cast<std::uint8_t>(byte(random) < 64 ? '.' : byte(random));
        songs.Load(directory);
        std::vector<std::uint8_t> recordImage(kRecordDirectoryBytes);
        for (auto& b : recordImage) b = static_cast<std::uint8_t>(byte(random));
        // Only the header's valid and mark bytes are set, so the rest of the record image stays
        // random.
        recordImage[RecordEntry::kValidOffset] = kRecordHeader;
        recordImage[RecordEntry::kMarkOffset] = 0x55;
        records.LoadRecords(recordImage);
        for (auto& b : nameCluster) b = static_cast<std::uint8_t>(byte(random));
        // Random tables are expected to give some finding, and each round must return at all.
        EXPECT_FALSE(Check().empty());
    }
}

TEST(VolumeCheck, UnreadableNameClusterIsReported) {
    VolumeGeometry geometry;
    geometry.clusterBytes = kClusterBytes;
    FatTable forward;
    FatTable backward;
    for (FatTable* fat : {&forward, &backward}) {
        // These tables use 16 instead of 12 as their second Reset argument. Cluster 4 is
        // end-marked so that it is in use as the name cluster.
        fat->Reset(kClusters, 16, kClusterBytes);
        fat->Set(4, fat->EndMark());
    }
    RootDirectory songs;
    songs.Reset(kSongEntryCount);
    SongEntry entry;
    entry.SetLongName({4, 2, 13});
    songs.Append(entry);
    RecordDirectory records;
    records.InitRecords(0, kClusterBytes, kClusters - 1);
    const auto findings = CheckVolume(geometry, forward, backward, songs, records,
                                      [](ClusterNo, std::span<std::uint8_t>) { return false; });
    ASSERT_EQ(findings.size(), 1u) << Texts(findings);
    EXPECT_EQ(findings[0].kind, K::LongNameReference);
    EXPECT_EQ(findings[0].text, "The name cluster 4 cannot be read.");
}

}  // namespace
}  // namespace zunova

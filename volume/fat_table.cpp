/*
 * Keeps one allocation table as a vector of 16-bit entries and converts it to and from the packed
 * FAT12 or FAT16 image on the flash. Reset must run first: it fixes the entry count, width and
 * cluster size that Load, Store, PackedBytes and AllocateChain depend on. Walk is the one chain
 * follower; LastOfChain, ChainLength and LinkBackward build on it, so each stops at links outside
 * 4 to the last entry and at cycles in the same way. LinkBackward and FreeSongBytes tie the
 * forward table to the backward one and to the song area.
 */
#include "volume/fat_table.h"

#include <algorithm>

#include "volume/byte_order.h"

namespace zunova {

namespace {

// FAT12 packs two entries in three bytes: the even entry takes the first byte and the low
// nibble of the second, the odd entry the high nibble of the second and the third byte.
std::uint16_t UnpackFat12(std::span<const std::uint8_t> image, std::uint32_t i) {
    // The offset is floor(i * 1.5). For entry 5 the offset is 7; with byte 7 = 0xA0 and byte 8 =
    // 0x12, the odd branch gives 0x0A | 0x120 = 0x12A.
    const std::size_t offset = i * 3 / 2;
    if (i % 2 == 0) return static_cast<std::uint16_t>(image[offset] | ((image[offset + 1] & 0x0F) << 8));
    return static_cast<std::uint16_t>((image[offset] >> 4) | (image[offset + 1] << 4));
}

// Each branch keeps the nibble it shares with the neighbouring entry, so entries can be packed in
// any order into the same image.
void PackFat12(std::span<std::uint8_t> image, std::uint32_t i, std::uint16_t value) {
    const std::size_t offset = i * 3 / 2;
    if (i % 2 == 0) {
        image[offset] = static_cast<std::uint8_t>(value & 0xFF);
        image[offset + 1] = static_cast<std::uint8_t>((image[offset + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        image[offset] = static_cast<std::uint8_t>((image[offset] & 0x0F) | ((value & 0x0F) << 4));
        image[offset + 1] = static_cast<std::uint8_t>(value >> 4);
    }
}

}  // namespace

void FatTable::Reset(std::uint32_t entryCount, int fatBits, std::uint32_t clusterBytes) {
    // Any width other than 16 is taken as 12, so EndMark and BadMark only ever have their two
    // forms.
    fatBits_ = fatBits == 16 ? 16 : 12;
    clusterBytes_ = clusterBytes;
    // assign clears every entry, so resetting over a loaded table keeps nothing of it.
    entries_.assign(entryCount, 0);
    Set(0, 0x0001);
    Set(1, fatBits_ == 12 ? 0x002 : 0x0006);
    // Clusters 2 and 3 get end marks, so FirstFree, which starts at 2, never hands them out after
    // a Reset.
    Set(kPlayerCluster, EndMark());
    Set(kSkipFrameCluster, EndMark());
}

std::uint32_t FatTable::PackedBytes() const {
    const auto count = EntryCount();
    // FAT12 rounds up: 5 entries need (15 + 1) / 2 = 8 bytes, the last half byte unused.
    return fatBits_ == 12 ? (count * 3 + 1) / 2 : count * 2;
}

int FatTable::Load(std::span<const std::uint8_t> image) {
    // The size test comes first so that UnpackFat12 never reads past the image: for 5 entries the
    // last read is byte 7 of 8.
    if (image.size() < PackedBytes()) return -1;
    for (std::uint32_t i = 0; i < EntryCount(); ++i)
        entries_[i] = fatBits_ == 12 ? UnpackFat12(image, i) : LoadLe16(image, i * 2);
    return 0;
}

int FatTable::Store(std::span<std::uint8_t> image) const {
    if (image.size() < PackedBytes()) return -1;
    for (std::uint32_t i = 0; i < EntryCount(); ++i) {
        if (fatBits_ == 12)
            PackFat12(image, i, entries_[i]);
        else
            StoreLe16(image, i * 2, entries_[i]);
    }
    return 0;
}

std::uint16_t FatTable::Get(std::uint32_t c) const { return c < entries_.size() ? entries_[c] : 0; }

void FatTable::Set(std::uint32_t c, std::uint16_t value) {
    if (c >= entries_.size()) return;
    // Cutting to 12 bits lets a 16-bit end mark written to a FAT12 table compare equal to EndMark
    // afterwards.
    entries_[c] = fatBits_ == 12 ? static_cast<std::uint16_t>(value & 0x0FFF) : value;
}

bool FatTable::SetUnlessBad(std::uint32_t c, std::uint16_t value) {
    // A bad cluster keeps its mark, so no chain is ever linked through it by this call.
    if (c >= entries_.size() || IsBad(c)) return false;
    Set(c, value);
    return true;
}

bool FatTable::IsBad(std::uint32_t c) const { return c < entries_.size() && entries_[c] == BadMark(); }

ClusterNo FatTable::FirstFree() const {
    for (std::uint32_t c = 2; c < EntryCount(); ++c)
        if (entries_[c] == 0) return static_cast<ClusterNo>(c);
    return kNoCluster;
}

std::uint32_t FatTable::CountFree(std::uint32_t n) const {
    const std::uint32_t end = std::min(n, EntryCount());
    // With n at most 4 the range would be empty or reversed, so 0 is returned before std::count is
    // called.
    if (end <= kFirstSongCluster) return 0;
    return static_cast<std::uint32_t>(
        std::count(entries_.begin() + kFirstSongCluster, entries_.begin() + end, std::uint16_t{0}));
}

ClusterNo FatTable::AllocateChain(std::uint32_t sizeBytes, std::uint32_t highestCluster) {
    if (clusterBytes_ == 0) return kNoCluster;
    // The extra cluster is added even on an exact multiple: with 16384-byte clusters, 32768 bytes
    // take 3 clusters and 0 bytes take 1.
    const std::uint32_t needed = sizeBytes / clusterBytes_ + 1;
    const std::uint32_t end = std::min(highestCluster + 1, EntryCount());
    std::vector<ClusterNo> chain;
    for (std::uint32_t c = kFirstSongCluster; c < end && chain.size() < needed; ++c)
        if (entries_[c] == 0) chain.push_back(static_cast<ClusterNo>(c));
    // Taking nothing unless the whole chain fits leaves no half-built chain to undo.
    if (chain.size() < needed) return kNoCluster;
    // The collected clusters rise, so each links to the next higher free one.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) Set(chain[i], chain[i + 1]);
    Set(chain.back(), EndMark());
    return chain.front();
}

void FatTable::FreeChain(std::uint32_t c) {
    // Each visited entry becomes 0, so a cycle ends when the walk comes round to it again.
    while (IsChainCluster(c) && !IsBad(c)) {
        const std::uint16_t next = entries_[c];
        entries_[c] = 0;
        if (next == EndMark() || next == 0) return;
        c = next;
    }
}

ChainWalk FatTable::Walk(std::uint32_t first) const {
    ChainWalk walk;
    // seen is indexed only after IsChainCluster has confirmed c is inside the table.
    std::vector<bool> seen(EntryCount(), false);
    std::uint32_t c = first;
    while (IsChainCluster(c) && !seen[c]) {
        seen[c] = true;
        walk.clusters.push_back(static_cast<ClusterNo>(c));
        // Any link other than the end mark is followed; one leading to 0, 2, 3 or beyond the table
        // ends the loop with complete still false.
        if (entries_[c] == EndMark()) {
            walk.complete = true;
            break;
        }
        c = entries_[c];
    }
    return walk;
}

ClusterNo FatTable::LastOfChain(std::uint32_t c) const {
    const ChainWalk walk = Walk(c);
    return walk.complete ? walk.clusters.back() : kNoCluster;
}

std::uint32_t FatTable::ChainLength(std::uint32_t c) const {
    const ChainWalk walk = Walk(c);
    return walk.complete ? static_cast<std::uint32_t>(walk.clusters.size()) : 0;
}

std::uint32_t FatTable::UsedEnd(std::uint32_t n) const {
    // Scans downward from n - 1: with entries 0 to 6 in use and n = 10, entry 6 is found and 7
    // returned.
    for (std::uint32_t i = std::min(n, EntryCount()); i > 0; --i) {
        const std::uint16_t value = entries_[i - 1];
        if (value != 0 && value != BadMark()) return i;
    }
    return n + 1;
}

ClusterNo FatTable::BadBelow(std::uint32_t s) const {
    // With s = 10 clusters 9 down to 1 are tested; cluster 0 never is.
    for (std::uint32_t c = std::min(s, EntryCount()); c > 1; --c)
        if (IsBad(c - 1)) return static_cast<ClusterNo>(c - 1);
    return 0;
}

ClusterNo LinkBackward(const FatTable& forward, FatTable& backward, ClusterNo first) {
    const ChainWalk walk = forward.Walk(first);
    ClusterNo previous = kNoCluster;
    for (ClusterNo c : walk.clusters) {
        // For the forward chain 4, 7, 5 this writes the end mark into entry 4, 4 into entry 7 and
        // 7 into entry 5.
        backward.SetUnlessBad(c, previous == kNoCluster ? backward.EndMark() : previous);
        previous = c;
    }
    return walk.complete ? walk.clusters.back() : kNoCluster;
}

std::uint32_t FreeSongBytes(const FatTable& forward, ClusterNo songAreaLimit) {
    const std::uint32_t end =
        songAreaLimit == kNoCluster ? forward.EntryCount() : std::uint32_t{songAreaLimit} + 1;
    return forward.CountFree(end) * forward.ClusterBytes();
}

}  // namespace zunova

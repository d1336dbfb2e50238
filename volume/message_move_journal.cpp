/*
 * Turns one compaction step into a checksummed journal file, reads it back, and judges a flash
 * against it after a cut. EncodeMoveJournal and DecodeMoveJournal share one fixed field order, and
 * decoding checks the checksum and magic before it parses anything. CompareMoveJournal takes the
 * flash bytes in the sorted order CoveredClusters gives and uses BytesOf and ShowsCut to test them
 * piece by piece. MergedDirectory builds the directory to store, keeping whatever the flash holds
 * outside the step's entries.
 */
#include "volume/message_move_journal.h"

#include "volume/byte_order.h"
#include "volume/geometry.h"
#include "volume/journal_files.h"
#include "volume/layout_templates.h"
#include "volume/record_directory.h"
#include "volume/write_back_journal.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace zunova {

namespace {

// Leads every journal; decoding refuses a body that does not start with it.
constexpr std::string_view kMagic = "ZNMSGMV2";
// Memory byte, one code per chip slot, then the five 32-bit identity fields in the order
// EncodeMoveJournal writes them.
constexpr std::size_t kIdentityBytes = 1 + kChipSlotCount + 5 * 4;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kClusterNoBytes = 2;
constexpr std::size_t kListCountBytes = 4;
// Pieces of a covered cluster compared one by one: a cut rewrite leaves a cluster programmed
// page by page, so a piece is as before, as after or erased, but the cluster may be a mix.
constexpr std::size_t kPieceBytes = 512;
constexpr std::string_view kSuffix = ".moves.pending";

// The largest journal a compaction makes: every data cluster of the largest layout written,
// with its bytes and its source, and every one vacated.
std::uint64_t MostMoveJournalBytes() {
    const auto partitions = PartitionTemplates();
    const auto boots = BootSectorTemplates();
    std::uint64_t clusters = 0;
    // Rows are paired by index, so only rows present in both template lists count.
    for (std::size_t row = 0; row < partitions.size() && row < boots.size(); ++row) {
        const VolumeGeometry g = GeometryFromSectors(PartitionSector::FromTemplate(partitions[row]),
                                                     BootParameters::FromTemplate(boots[row]),
                                                     partitions[row].classMiB * kMiB);
        // Each cluster costs its bytes plus two bytes in each of the three lists; 1000 clusters of
        // 8192 bytes give 1000 × 8198 = 8,198,000. The largest row wins, not the sum.
        clusters = std::max<std::uint64_t>(clusters, std::uint64_t{g.clusterCount} * (g.clusterBytes + 3 * kClusterNoBytes));
    }
    // The fixed parts come on top: magic, identity, both directories, three list counts and the
    // checksum; ReadMoveJournal refuses any file longer than this.
    return kMagic.size() + kIdentityBytes + 2 * kRecordDirectoryBytes + 3 * kListCountBytes + clusters + kChecksumBytes;
}

// Folds each byte in with an xor and a multiply over 64 bits; encode stores the result and decode
// recomputes it over the body.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

class Writer {
public:
    void Bytes(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        StoreLe32(b, 0, v);
        Bytes(b);
    }
    // A 32-bit count, then each cluster number in two little-endian bytes; Reader::Clusters reads
    // the same shape.
    void Clusters(const std::vector<ClusterNo>& list) {
        U32(static_cast<std::uint32_t>(list.size()));
        for (const ClusterNo c : list) {
            std::uint8_t b[2];
            StoreLe16(b, 0, c);
            Bytes(b);
        }
    }
    std::vector<std::uint8_t>& Out() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Walks a span forward; a read fails without moving the position when too few bytes remain, and
// DecodeMoveJournal then refuses the whole journal.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool Take(std::size_t n, std::span<const std::uint8_t>& part) {
        // Compares what remains with n instead of adding n to at_, so a huge n cannot wrap round.
        if (in_.size() - at_ < n) return false;
        part = in_.subspan(at_, n);
        at_ += n;
        return true;
    }
    bool U8(std::uint8_t& v) {
        std::span<const std::uint8_t> p;
        if (!Take(1, p)) return false;
        v = p[0];
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::span<const std::uint8_t> p;
        if (!Take(4, p)) return false;
        v = LoadLe32(p, 0);
        return true;
    }
    bool Clusters(std::vector<ClusterNo>& list) {
        std::uint32_t n = 0;
        std::span<const std::uint8_t> p;
        // The count is checked against the bytes left before it is doubled, so a damaged count
        // fails here instead of overflowing n * 2 or reading past the input.
        if (!U32(n) || n > (in_.size() - at_) / 2 || !Take(std::size_t{n} * 2, p)) return false;
        for (std::uint32_t i = 0; i < n; ++i) list.push_back(LoadLe16(p, i * 2u));
        return true;
    }
    bool Vector(std::size_t n, std::vector<std::uint8_t>& v) {
        std::span<const std::uint8_t> p;
        if (!Take(n, p)) return false;
        v.assign(p.begin(), p.end());
        return true;
    }
    bool AtEnd() const { return at_ == in_.size(); }

private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

// "internal-73": the memory and its chips, the part of a journal's name that says whose it
// may be.
std::string IdentityName(const JournalIdentity& identity) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string name = identity.memory == kCardMemory ? "card" : "internal";
    for (const std::uint8_t code : identity.deviceCodes)
        if (code != 0) name += std::string("-") + kDigits[code >> 4] + kDigits[code & 0x0F];
    return name;
}

std::span<const std::uint8_t> EntryOf(std::span<const std::uint8_t> directory, int i) {
    return directory.subspan(static_cast<std::size_t>(i) * RecordEntry::kSize, RecordEntry::kSize);
}

bool IsMessage(std::span<const std::uint8_t> entry) { return entry[RecordEntry::kValidOffset] == kMessageValid; }

// The message entries a step changes: moved messages. The header, whose end_cluster every
// flush recomputes, and free slots are not among them.
std::vector<int> ChangedMessages(const MessageMoveImage& image) {
    std::vector<int> changed;
    for (int i = 1; i < kRecordEntryCount; ++i) {
        const auto before = EntryOf(image.before, i);
        const auto after = EntryOf(image.after, i);
        // An entry counts when it is a message on either side and its bytes differ, so a message
        // moved, added or removed is caught but a free slot rewritten alone is not.
        if ((IsMessage(before) || IsMessage(after)) && !std::ranges::equal(before, after)) changed.push_back(i);
    }
    return changed;
}

// The bytes the step read from cluster c or writes to it; nothing when it does neither.
const std::uint8_t* BytesOf(const MessageMoveImage& image, const std::vector<ClusterNo>& list, ClusterNo c) {
    const auto at = std::ranges::find(list, c);
    if (at == list.end()) return nullptr;
    // Block k of data belongs to the k-th written cluster, and at the same index in sources it is
    // what was read from that source. With clusters {10} and sources {20}, the first block is both
    // cluster 20's before and cluster 10's after.
    return image.data.data() + static_cast<std::size_t>(at - list.begin()) * image.identity.clusterBytes;
}

bool PieceIs(std::span<const std::uint8_t> piece, const std::uint8_t* bytes) {
    // A null pointer never matches, so a piece of a cluster the step does not read can pass only
    // as erased or as written.
    return bytes != nullptr && std::equal(piece.begin(), piece.end(), bytes);
}

bool PieceErased(std::span<const std::uint8_t> piece) {
    return std::ranges::all_of(piece, [](std::uint8_t b) { return b == 0xFF; });
}

// Cluster c reads as a cut of the step: piece by piece as it was (the sound read from it,
// or erased when the step read nothing there), as the step writes it, or erased.
bool ShowsCut(const MessageMoveImage& image, ClusterNo c, std::span<const std::uint8_t> flash) {
    const std::uint8_t* before = BytesOf(image, image.sources, c);
    const std::uint8_t* after = BytesOf(image, image.clusters, c);
    // With 4096-byte clusters this checks eight pieces, and each may match a different state, so a
    // rewrite cut midway still passes.
    for (std::size_t at = 0; at < flash.size(); at += kPieceBytes) {
        const std::size_t n = std::min(kPieceBytes, flash.size() - at);
        const auto piece = flash.subspan(at, n);
        // A piece fails only when it is neither all 0xFF nor equal to the same offset of the old
        // or the new bytes.
        if (!PieceErased(piece) && !PieceIs(piece, before == nullptr ? nullptr : before + at) &&
            !PieceIs(piece, after == nullptr ? nullptr : after + at))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeMoveJournal(const MessageMoveImage& image) {
    Writer w;
    // Layout: magic, identity, directory before and after, clusters, sources, vacated, the cluster
    // bytes, then the checksum of all of that.
    w.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    const JournalIdentity& id = image.identity;
    w.U8(id.memory);
    w.Bytes(id.deviceCodes);
    for (const std::uint32_t v : {id.capacityBytes, id.clusterBytes, id.fat1Address, id.rootAddress, id.playListAddress})
        w.U32(v);
    w.Bytes(image.before);
    w.Bytes(image.after);
    w.Clusters(image.clusters);
    w.Clusters(image.sources);
    w.Clusters(image.vacated);
    w.Bytes(image.data);
    const std::uint64_t sum = Checksum(w.Out());
    w.U32(static_cast<std::uint32_t>(sum));
    // Low half first, which is how decode rebuilds the value from two 32-bit loads.
    w.U32(static_cast<std::uint32_t>(sum >> 32));
    return std::move(w.Out());
}

std::optional<MessageMoveImage> DecodeMoveJournal(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMagic.size() + kIdentityBytes + kChecksumBytes) return std::nullopt;
    const auto body = bytes.first(bytes.size() - kChecksumBytes);
    const auto tail = bytes.last(kChecksumBytes);
    const std::uint64_t sum = LoadLe32(tail, 0) | (std::uint64_t{LoadLe32(tail, 4)} << 32);
    // Fields are parsed only from bytes whose checksum holds.
    if (sum != Checksum(body) || !std::equal(kMagic.begin(), kMagic.end(), body.begin())) return std::nullopt;
    Reader r(body.subspan(kMagic.size()));
    MessageMoveImage image;
    JournalIdentity& id = image.identity;
    std::span<const std::uint8_t> codes;
    if (!r.U8(id.memory) || !r.Take(kChipSlotCount, codes)) return std::nullopt;
    std::copy(codes.begin(), codes.end(), id.deviceCodes.begin());
    for (std::uint32_t* v : {&id.capacityBytes, &id.clusterBytes, &id.fat1Address, &id.rootAddress, &id.playListAddress})
        if (!r.U32(*v)) return std::nullopt;
    // Sources must pair one to one with written clusters, because BytesOf indexes data by a
    // source's position.
    if (!r.Vector(kRecordDirectoryBytes, image.before) || !r.Vector(kRecordDirectoryBytes, image.after) ||
        !r.Clusters(image.clusters) || !r.Clusters(image.sources) || !r.Clusters(image.vacated) ||
        image.sources.size() != image.clusters.size())
        return std::nullopt;
    // data must hold exactly one block per written cluster and end the body; 3 clusters of 8192
    // bytes need 24576 bytes.
    if (!r.Vector(image.clusters.size() * std::size_t{id.clusterBytes}, image.data) || !r.AtEnd()) return std::nullopt;
    return image;
}

std::vector<ClusterNo> CoveredClusters(const MessageMoveImage& image) {
    // A cluster that is both read and written appears once.
    std::vector<ClusterNo> covered = image.sources;
    covered.insert(covered.end(), image.clusters.begin(), image.clusters.end());
    std::ranges::sort(covered);
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    return covered;
}

MoveJournalState CompareMoveJournal(const MessageMoveImage& image, std::span<const std::uint8_t> directory,
                                    std::span<const std::uint8_t> covered) {
    const std::vector<ClusterNo> clusters = CoveredClusters(image);
    const std::size_t clusterBytes = image.identity.clusterBytes;
    // A short directory or covered bytes of the wrong length cannot be judged and count as not
    // this step.
    if (directory.size() < kRecordDirectoryBytes || covered.size() != clusters.size() * clusterBytes)
        return MoveJournalState::Elsewhere;
    bool asBefore = true;
    bool asAfter = true;
    // When the step changes no message entry, both flags stay true and the result is NotFlushed.
    for (const int i : ChangedMessages(image)) {
        asBefore = asBefore && std::ranges::equal(EntryOf(directory, i), EntryOf(image.before, i));
        asAfter = asAfter && std::ranges::equal(EntryOf(directory, i), EntryOf(image.after, i));
    }
    // A mix of before and after entries matches neither side.
    if (!asBefore && !asAfter) return MoveJournalState::Elsewhere;
    for (std::size_t k = 0; k < clusters.size(); ++k)
        if (!ShowsCut(image, clusters[k], covered.subspan(k * clusterBytes, clusterBytes)))
            return MoveJournalState::Elsewhere;
    // asBefore wins when both hold, so a directory that reads as either side counts as not
    // flushed.
    return asBefore ? MoveJournalState::NotFlushed : MoveJournalState::Flushed;
}

std::vector<std::uint8_t> MergedDirectory(const MessageMoveImage& image, std::span<const std::uint8_t> directory) {
    // Reads the first kRecordDirectoryBytes of directory, so a whole directory must be passed, the
    // length CompareMoveJournal checks for.
    std::vector<std::uint8_t> merged(directory.begin(), directory.begin() + kRecordDirectoryBytes);
    const auto take = [&](int i) {
        std::ranges::copy(EntryOf(image.after, i), merged.begin() + static_cast<std::ptrdiff_t>(i * RecordEntry::kSize));
    };
    for (const int i : ChangedMessages(image)) take(i);
    // The free slot moves with the last message, unless the player has recorded since: its
    // new message and the slot it prepared after it stay.
    for (int i = 1; i < kRecordEntryCount; ++i)
        if (!IsMessage(EntryOf(image.after, i)) && !IsMessage(EntryOf(image.before, i)) &&
            std::ranges::equal(EntryOf(directory, i), EntryOf(image.before, i)))
            take(i);
    return merged;
}

std::optional<std::filesystem::path> WriteMoveJournal(const std::filesystem::path& folder, const MessageMoveImage& image) {
    if (folder.empty()) return std::nullopt;
    if (!PrepareJournalFolder(folder).empty()) return std::nullopt;
    const std::vector<std::uint8_t> bytes = EncodeMoveJournal(image);
    const std::filesystem::path path =
        folder / (IdentityName(image.identity) + "." + ContentTag(bytes) + std::string(kSuffix));
    if (!WriteFileAtomically(path, bytes)) return std::nullopt;
    return path;
}

std::vector<std::filesystem::path> MoveJournalFiles(const std::filesystem::path& folder, const JournalIdentity& identity) {
    // Anything there that is no regular file is refused when it is read.
    if (folder.empty()) return {};
    // The dot after the identity keeps a memory named internal-73 from listing the files of one
    // named internal-73-a1.
    return FilesNamed(folder, IdentityName(identity) + ".", std::string(kSuffix));
}

std::optional<MessageMoveImage> ReadMoveJournal(const std::filesystem::path& file, const JournalIdentity& identity) {
    // The read is capped at the largest journal a compaction makes.
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFileBounded(file, MostMoveJournalBytes());
    if (!bytes) return std::nullopt;
    std::optional<MessageMoveImage> image = DecodeMoveJournal(*bytes);
    // A whole journal for another memory is refused too, even though its name matched.
    if (!image || image->identity != identity) return std::nullopt;
    return image;
}

}  // namespace zunova

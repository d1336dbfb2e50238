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

constexpr std::string_view kMagic = "ZNMSGMV1";
constexpr std::size_t kIdentityBytes = 1 + kChipSlotCount + 5 * 4;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kEndClusterOffset = 20;  // of the header entry: recomputed at every flush
constexpr std::size_t kClusterNoBytes = 2;
constexpr std::size_t kListCountBytes = 4;

// The largest journal a compaction makes: every data cluster of the largest layout written,
// with its bytes, and every one vacated.
std::uint64_t MostMoveJournalBytes() {
    const auto partitions = PartitionTemplates();
    const auto boots = BootSectorTemplates();
    std::uint64_t clusters = 0;
    for (std::size_t row = 0; row < partitions.size() && row < boots.size(); ++row) {
        const VolumeGeometry g = GeometryFromSectors(PartitionSector::FromTemplate(partitions[row]),
                                                     BootParameters::FromTemplate(boots[row]),
                                                     partitions[row].classMiB * kMiB);
        clusters = std::max<std::uint64_t>(clusters, std::uint64_t{g.clusterCount} * (g.clusterBytes + 2 * kClusterNoBytes));
    }
    return kMagic.size() + kIdentityBytes + 2 * kRecordDirectoryBytes + 2 * kListCountBytes + clusters + kChecksumBytes;
}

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

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool Take(std::size_t n, std::span<const std::uint8_t>& part) {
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

std::filesystem::path JournalPath(const std::filesystem::path& folder, const JournalIdentity& identity) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string name = identity.memory == kCardMemory ? "card" : "internal";
    for (const std::uint8_t code : identity.deviceCodes)
        if (code != 0) name += std::string("-") + kDigits[code >> 4] + kDigits[code & 0x0F];
    return folder / (name + ".moves.pending");
}

}  // namespace

std::vector<std::uint8_t> EncodeMoveJournal(const MessageMoveImage& image) {
    Writer w;
    w.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    const JournalIdentity& id = image.identity;
    w.U8(id.memory);
    w.Bytes(id.deviceCodes);
    for (const std::uint32_t v : {id.capacityBytes, id.clusterBytes, id.fat1Address, id.rootAddress, id.playListAddress})
        w.U32(v);
    w.Bytes(image.before);
    w.Bytes(image.after);
    w.Clusters(image.clusters);
    w.Clusters(image.vacated);
    w.Bytes(image.data);
    const std::uint64_t sum = Checksum(w.Out());
    w.U32(static_cast<std::uint32_t>(sum));
    w.U32(static_cast<std::uint32_t>(sum >> 32));
    return std::move(w.Out());
}

std::optional<MessageMoveImage> DecodeMoveJournal(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMagic.size() + kIdentityBytes + kChecksumBytes) return std::nullopt;
    const auto body = bytes.first(bytes.size() - kChecksumBytes);
    const auto tail = bytes.last(kChecksumBytes);
    const std::uint64_t sum = LoadLe32(tail, 0) | (std::uint64_t{LoadLe32(tail, 4)} << 32);
    if (sum != Checksum(body) || !std::equal(kMagic.begin(), kMagic.end(), body.begin())) return std::nullopt;
    Reader r(body.subspan(kMagic.size()));
    MessageMoveImage image;
    JournalIdentity& id = image.identity;
    std::span<const std::uint8_t> codes;
    if (!r.U8(id.memory) || !r.Take(kChipSlotCount, codes)) return std::nullopt;
    std::copy(codes.begin(), codes.end(), id.deviceCodes.begin());
    for (std::uint32_t* v : {&id.capacityBytes, &id.clusterBytes, &id.fat1Address, &id.rootAddress, &id.playListAddress})
        if (!r.U32(*v)) return std::nullopt;
    if (!r.Vector(kRecordDirectoryBytes, image.before) || !r.Vector(kRecordDirectoryBytes, image.after) ||
        !r.Clusters(image.clusters) || !r.Clusters(image.vacated))
        return std::nullopt;
    if (!r.Vector(image.clusters.size() * std::size_t{id.clusterBytes}, image.data) || !r.AtEnd()) return std::nullopt;
    return image;
}

bool SameRecordEntries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() < kRecordDirectoryBytes || b.size() < kRecordDirectoryBytes) return false;
    for (std::size_t i = 0; i < kRecordDirectoryBytes; ++i) {
        if (i == kEndClusterOffset || i == kEndClusterOffset + 1) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool WriteMoveJournal(const std::filesystem::path& folder, const MessageMoveImage& image) {
    if (folder.empty() || !PrepareJournalFolder(folder).empty()) return false;
    return WriteFileAtomically(JournalPath(folder, image.identity), EncodeMoveJournal(image));
}

std::optional<MessageMoveImage> ReadMoveJournal(const std::filesystem::path& folder, const JournalIdentity& identity) {
    if (folder.empty()) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes =
        ReadFileBounded(JournalPath(folder, identity), MostMoveJournalBytes());
    if (!bytes) return std::nullopt;
    std::optional<MessageMoveImage> image = DecodeMoveJournal(*bytes);
    if (!image || image->identity != identity) return std::nullopt;
    return image;
}

void RemoveMoveJournal(const std::filesystem::path& folder, const JournalIdentity& identity) {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove(JournalPath(folder, identity), error);
}

}  // namespace zunova

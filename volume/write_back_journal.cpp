#include "volume/write_back_journal.h"

#include "device/chip_table.h"
#include "device/flash_buffer.h"
#include "volume/geometry.h"
#include "volume/layout_templates.h"
#include "volume/volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zunova {

namespace {

// The partition sector and the parameter blocks: what a journal expects to find unchanged.
constexpr std::uint32_t kUntouchedBytes = 1024;
constexpr const char* kPendingSuffix = ".pending";
constexpr const char* kFinishedSuffix = ".done";
// The journal's header and its list of block ends (four bytes a block): far less than this.
constexpr std::uint64_t kJournalHeaderRoom = 4096;

// The largest journal a write-back makes. It rewrites the erase blocks over the tables, which
// every layout puts in the first blocks of the memory, and journals the bytes before them it
// must find unchanged: so no journal is larger than the tables of the largest layout reach,
// rounded up to the largest erase block, with its header.
std::uint64_t MostJournalBytes() {
    const auto partitions = PartitionTemplates();
    const auto boots = BootSectorTemplates();
    std::uint64_t tablesEnd = 0;
    for (std::size_t row = 0; row < partitions.size() && row < boots.size(); ++row) {
        const VolumeGeometry g = GeometryFromSectors(PartitionSector::FromTemplate(partitions[row]),
                                                     BootParameters::FromTemplate(boots[row]),
                                                     partitions[row].classMiB * kMiB);
        tablesEnd = std::max<std::uint64_t>(tablesEnd, std::uint64_t{g.rootAddress} + g.RootAreaBytes());
    }
    std::uint64_t block = 0;
    for (const ChipSlot& chip : ChipTable()) block = std::max<std::uint64_t>(block, chip.blockBytes);
    const std::uint64_t blocks = (tablesEnd + block - 1) / block * block;
    // After and before images of the blocks, and a list of clusters to erase (two bytes each).
    return 2 * blocks + kUntouchedBytes + kJournalHeaderRoom + 2 * std::uint64_t{0x10000};
}

// The whole blocks that cover [first, end): start and the end of each block. Empty when
// the range runs off the chips.
std::vector<std::uint32_t> BlockEndsCovering(const FlashMemory& flash, std::uint32_t first, std::uint32_t end,
                                             std::uint32_t& start) {
    std::vector<std::uint32_t> ends;
    const std::uint32_t firstBlock = flash.BlockBytesAt(first);
    if (firstBlock == 0) return ends;
    start = first - first % firstBlock;
    for (std::uint32_t at = start; at < end;) {
        const std::uint32_t block = flash.BlockBytesAt(at);
        if (block == 0) return {};
        at += block;
        ends.push_back(at);
    }
    return ends;
}

std::string HexByte(std::uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

std::filesystem::path WriteBackJournal::DefaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::filesystem::path(state) / "zunova";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local" / "state" / "zunova";
    return {};
}

JournalIdentity IdentityOf(const Volume& volume) {
    JournalIdentity id;
    const std::array<ChipSlot, kChipSlotCount> slots = volume.Flash().ChipSlots();
    id.memory = volume.Flash().Selection();
    if (id.memory == kCardMemory) {
        id.deviceCodes[kCardSlot] = slots[kCardSlot].deviceCode;
    } else {
        for (std::size_t chip = 0; chip < static_cast<std::size_t>(kInternalChipCount); ++chip)
            id.deviceCodes[chip] = slots[chip].deviceCode;
    }
    const VolumeGeometry& g = volume.Geometry();
    id.capacityBytes = g.capacityBytes;
    id.clusterBytes = g.clusterBytes;
    id.fat1Address = g.fat1Address;
    id.rootAddress = g.rootAddress;
    id.playListAddress = g.playListAddress;
    return id;
}

std::string WriteBackJournal::Ready() const {
    if (folder_.empty()) return "There is no folder for journals on this computer (neither XDG_STATE_HOME nor HOME is set).";
    if (std::string refusal = PrepareJournalFolder(folder_); !refusal.empty()) return refusal;
    return ProbeJournalRoom(folder_, MostJournalBytes());
}

std::string WriteBackJournal::NamePrefix(const JournalIdentity& identity) const {
    std::string name = identity.memory == kCardMemory ? "card" : "internal";
    for (const std::uint8_t code : identity.deviceCodes)
        if (code != 0) name += "-" + HexByte(code);
    return name;
}

std::filesystem::path WriteBackJournal::PendingPath(const JournalImage& image) const {
    return folder_ / (NamePrefix(image.identity) + "-" + ContentTag(image.before, image.blocks) + kPendingSuffix);
}

std::filesystem::path WriteBackJournal::FinishedPath(const JournalIdentity& identity) const {
    return folder_ / (NamePrefix(identity) + kFinishedSuffix);
}

int WriteBackJournal::BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    open_.reset();
    // A write-back into a player that went away must not leave a journal of its own beside
    // the one of the write-back it cut short.
    if (!volume.Flash().IsConnected()) return -1;
    FlashMemory& flash = volume.Flash();
    const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
    JournalImage image;
    image.identity = IdentityOf(volume);
    image.blockEnds = BlockEndsCovering(flash, address, end, image.start);
    if (folder_.empty() || bytes.empty() || image.blockEnds.empty() || image.End() > flash.MemoryBytes()) return -1;
    std::optional<std::vector<std::uint8_t>> before = ObtainBuffer(image.End() - image.start, flash.MemoryBytes(), 0xFF);
    std::optional<std::vector<std::uint8_t>> untouched = ObtainBuffer(std::min(image.start, kUntouchedBytes), flash.MemoryBytes());
    if (!before || !untouched) return -1;
    image.before = std::move(*before);
    image.untouched = std::move(*untouched);
    flash.ReadRange(0, static_cast<std::uint32_t>(image.untouched.size()), image.untouched.data());
    // The blocks as they are: what ties the journal to this memory. The rewrite keeps the
    // rest of its blocks as the flash holds them: so does the journal.
    const std::span<const std::uint8_t> known = volume.KnownBlocks(image.start, image.before.size());
    if (!known.empty())
        std::ranges::copy(known, image.before.begin());
    else
        flash.ReadRange(image.start, static_cast<std::uint32_t>(image.before.size()), image.before.data());
    image.blocks = image.before;
    std::ranges::copy(bytes, image.blocks.begin() + (address - image.start));
    const std::vector<ClusterNo>& erase = volume.ClustersToEraseAfterWriteBack();
    image.eraseClusters.assign(erase.begin(), erase.end());
    if (flash.ReadyFault() || !flash.IsConnected()) return -1;

    if (!PrepareJournalFolder(folder_).empty()) return -1;
    // A journal of this very content may be there already; any other file keeps its name.
    if (!WriteFileAtomically(PendingPath(image), EncodeJournal(image), false)) return -1;
    open_ = std::move(image);
    return 0;
}

void WriteBackJournal::EndWriteBack(Volume& volume) {
    if (!open_) return;
    const JournalImage image = std::move(*open_);
    open_.reset();
    // update calls this only once every byte it wrote has read back.
    if (IdentityOf(volume) == image.identity && volume.Flash().IsConnected()) MarkFinished(image);
}

bool WriteBackJournal::MarkFinished(const JournalImage& image) {
    std::error_code error;
    std::filesystem::rename(PendingPath(image), FinishedPath(image.identity), error);
    return !error && SyncFolder(folder_);
}

std::optional<JournalImage> WriteBackJournal::ReadPending(const std::filesystem::path& path,
                                                          const JournalIdentity& identity) const {
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFileBounded(path, MostJournalBytes());
    if (!bytes) return std::nullopt;
    std::optional<JournalImage> image = DecodeJournal(*bytes);
    if (!image || image->identity != identity) return std::nullopt;
    return image;
}

bool WriteBackJournal::HasUnfinished(const Volume& volume) const {
    if (folder_.empty()) return false;
    const JournalIdentity identity = IdentityOf(volume);
    for (const std::filesystem::path& path : FilesNamed(folder_, NamePrefix(identity) + "-", kPendingSuffix))
        if (ReadPending(path, identity)) return true;
    return false;
}

std::optional<JournalImage> WriteBackJournal::FindUnfinished(Volume& volume) {
    if (folder_.empty()) return std::nullopt;
    const JournalIdentity identity = IdentityOf(volume);
    for (const std::filesystem::path& path : FilesNamed(folder_, NamePrefix(identity) + "-", kPendingSuffix)) {
        std::optional<JournalImage> image = ReadPending(path, identity);
        if (!image || image->End() > volume.Flash().MemoryBytes()) continue;
        std::vector<std::uint8_t> flash(image->untouched.size(), 0);
        volume.Flash().ReadRange(0, static_cast<std::uint32_t>(flash.size()), flash.data());
        if (flash != image->untouched) continue;
        flash.assign(image->blocks.size(), 0);
        volume.Flash().ReadRange(image->start, static_cast<std::uint32_t>(flash.size()), flash.data());
        const JournalProgress progress = CompareWithJournal(*image, flash);
        // Done with clusters left to erase: a deletion cut after its tables were written.
        if (progress == JournalProgress::Torn || (progress == JournalProgress::Done && !image->eraseClusters.empty()))
            return image;
    }
    return std::nullopt;
}

int WriteBackJournal::ApplyJournal(Volume& volume) {
    const std::optional<JournalImage> image = FindUnfinished(volume);
    if (!image) return kJournalNotMatching;
    FlashMemory& flash = volume.Flash();
    volume.ForgetKnownTables();
    const auto length = static_cast<std::uint32_t>(image->blocks.size());
    std::vector<std::uint8_t> check(length, 0);
    flash.ReadRange(image->start, length, check.data());
    if (check != image->blocks) {
        flash.RewriteRange(image->start, length, image->blocks.data());
        flash.ReadRange(image->start, length, check.data());
        if (check != image->blocks) return kJournalNotVerified;
    }
    // The tables now free these clusters: the player records into free clusters unerased.
    const std::uint32_t clusterBytes = image->identity.clusterBytes;
    std::vector<std::uint8_t> cluster(clusterBytes, 0);
    for (const ClusterNo c : image->eraseClusters) {
        if (!volume.ForwardFat().IsChainCluster(c)) continue;  // never the system area
        volume.EraseCluster(c);
        flash.ReadRange(volume.ClusterAddress(c), clusterBytes, cluster.data());
        if (!std::ranges::all_of(cluster, [](std::uint8_t b) { return b == 0xFF; })) return kJournalNotVerified;
    }
    if (flash.ReadyFault() || !flash.IsConnected()) return kJournalNotVerified;
    MarkFinished(*image);
    return kJournalApplied;
}

}  // namespace zunova

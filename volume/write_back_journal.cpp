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
#include <fstream>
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
    return (tablesEnd + block - 1) / block * block + kUntouchedBytes + kJournalHeaderRoom;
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

// Reads [from, to) of the selected memory into the journal's blocks.
void ReadIntoBlocks(FlashMemory& flash, JournalImage& image, std::uint32_t from, std::uint32_t to) {
    if (to <= from) return;
    flash.ReadRange(from, to - from, image.blocks.data() + (from - image.start));
}

bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::string HexByte(std::uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    std::error_code error;
    if (!written || !closed) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return SyncFolder(path.parent_path());
}

std::optional<std::vector<std::uint8_t>> ReadFileBounded(const std::filesystem::path& path, std::uint64_t bound) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = ObtainBuffer(static_cast<std::uint64_t>(size), bound);
    if (!bytes || !file.seekg(0)) return std::nullopt;
    if (!file.read(reinterpret_cast<char*>(bytes->data()), size)) return std::nullopt;
    return bytes;
}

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
        for (int chip = 0; chip < kInternalChipCount; ++chip) id.deviceCodes[static_cast<std::size_t>(chip)] = slots[static_cast<std::size_t>(chip)].deviceCode;
    }
    const VolumeGeometry& g = volume.Geometry();
    id.capacityBytes = g.capacityBytes;
    id.clusterBytes = g.clusterBytes;
    id.fat1Address = g.fat1Address;
    id.rootAddress = g.rootAddress;
    id.playListAddress = g.playListAddress;
    return id;
}

std::filesystem::path WriteBackJournal::PendingPath(const JournalIdentity& identity) const {
    std::string name = identity.memory == kCardMemory ? "card" : "internal";
    for (const std::uint8_t code : identity.deviceCodes)
        if (code != 0) name += "-" + HexByte(code);
    return folder_ / (name + kPendingSuffix);
}

std::filesystem::path WriteBackJournal::FinishedPath(const JournalIdentity& identity) const {
    std::filesystem::path path = PendingPath(identity);
    return path.replace_extension(kFinishedSuffix);
}

int WriteBackJournal::BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    open_.reset();
    // A write-back into a player that went away must not replace the journal of the one it
    // cut short: that journal is the only copy of the tables.
    if (!volume.Flash().IsConnected()) return -1;
    FlashMemory& flash = volume.Flash();
    const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
    JournalImage image;
    image.identity = IdentityOf(volume);
    image.blockEnds = BlockEndsCovering(flash, address, end, image.start);
    if (folder_.empty() || bytes.empty() || image.blockEnds.empty() || image.End() > flash.MemoryBytes()) return -1;
    std::optional<std::vector<std::uint8_t>> blocks = ObtainBuffer(image.End() - image.start, flash.MemoryBytes(), 0xFF);
    std::optional<std::vector<std::uint8_t>> untouched = ObtainBuffer(std::min(image.start, kUntouchedBytes), flash.MemoryBytes());
    if (!blocks || !untouched) return -1;
    image.blocks = std::move(*blocks);
    image.untouched = std::move(*untouched);
    // The rewrite keeps the rest of its blocks as the flash holds them: so does the journal.
    flash.ReadRange(0, static_cast<std::uint32_t>(image.untouched.size()), image.untouched.data());
    ReadIntoBlocks(flash, image, image.start, address);
    std::ranges::copy(bytes, image.blocks.begin() + (address - image.start));
    ReadIntoBlocks(flash, image, end, image.End());

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !WriteFileAtomically(PendingPath(image.identity), EncodeJournal(image))) return -1;
    open_ = std::move(image);
    return 0;
}

void WriteBackJournal::EndWriteBack(Volume& volume) {
    if (!open_) return;
    const JournalImage image = std::move(*open_);
    open_.reset();
    // update calls this only once every byte it wrote has read back.
    if (IdentityOf(volume) == image.identity && volume.Flash().IsConnected()) MarkFinished(image.identity);
}

bool WriteBackJournal::MarkFinished(const JournalIdentity& identity) {
    std::error_code error;
    std::filesystem::rename(PendingPath(identity), FinishedPath(identity), error);
    return !error && SyncFolder(folder_);
}

std::optional<JournalImage> WriteBackJournal::ReadPending(const JournalIdentity& identity) const {
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFileBounded(PendingPath(identity), MostJournalBytes());
    if (!bytes) return std::nullopt;
    std::optional<JournalImage> image = DecodeJournal(*bytes);
    if (!image || image->identity != identity) return std::nullopt;
    return image;
}

bool WriteBackJournal::HasUnfinished(const Volume& volume) const {
    return !folder_.empty() && ReadPending(IdentityOf(volume)).has_value();
}

std::optional<JournalImage> WriteBackJournal::FindUnfinished(Volume& volume) {
    if (folder_.empty()) return std::nullopt;
    std::optional<JournalImage> image = ReadPending(IdentityOf(volume));
    if (!image || image->End() > volume.Flash().MemoryBytes()) return std::nullopt;
    std::vector<std::uint8_t> flash(image->untouched.size(), 0);
    volume.Flash().ReadRange(0, static_cast<std::uint32_t>(flash.size()), flash.data());
    if (flash != image->untouched) return std::nullopt;
    flash.assign(image->blocks.size(), 0);
    volume.Flash().ReadRange(image->start, static_cast<std::uint32_t>(flash.size()), flash.data());
    if (CompareWithJournal(*image, flash) != JournalProgress::Torn) return std::nullopt;
    return image;
}

int WriteBackJournal::ApplyJournal(Volume& volume) {
    const std::optional<JournalImage> image = FindUnfinished(volume);
    if (!image) return kJournalNotMatching;
    FlashMemory& flash = volume.Flash();
    const auto length = static_cast<std::uint32_t>(image->blocks.size());
    flash.RewriteRange(image->start, length, image->blocks.data());
    std::vector<std::uint8_t> check(length, 0);
    flash.ReadRange(image->start, length, check.data());
    if (check != image->blocks) return kJournalNotVerified;
    MarkFinished(image->identity);
    return kJournalApplied;
}

}  // namespace zunova

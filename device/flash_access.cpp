// Byte ranges of the selected memory on top of the wire transactions: chip and page
// addressing, program, read and erase.
#include "device/flash_port.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zunova {

namespace {

constexpr std::uint32_t kThreeRowBytesAboveMb = 32;  // larger chips take a third row byte
constexpr std::uint32_t kHalfPageColumn = 256;
constexpr std::uint8_t kEraseFailedBit = 0x01;

}  // namespace

// For internal memory, adds the sizes of the present chips in slot order until the sum passes the
// address's MiB. With two 16 MB chips, address 20 MiB gives mb 20; the sum is 16 after chip 0 and
// 32 ≥ 21 after chip 1, so the answer is chip 1. An address past every chip returns kCardSlot and
// leaves currentChip_ unchanged.
std::uint8_t FlashPort::ChipForAddress(std::uint32_t address) {
    if (selection_ == kCardMemory) {
        currentChip_ = kCardSlot;
        return kCardSlot;
    }
    const std::uint32_t mb = address / kMiB;
    std::uint32_t sum = 0;
    for (int chip = 0; chip < kInternalChipCount; ++chip) {
        if (ChipSizeMb(chip) == 0) continue;
        sum += ChipSizeMb(chip);
        if (sum >= mb + 1) {
            currentChip_ = static_cast<std::uint8_t>(chip);
            return currentChip_;
        }
    }
    return kCardSlot;
}

// Subtracts the sizes of the chips lying wholly below the address; empty slots add nothing. With a
// 16 MB chip 0, the address 16 MiB + 0x100 gives 0x100.
std::uint32_t FlashPort::OffsetInChip(std::uint32_t address) const {
    if (selection_ == kCardMemory) return address;
    std::uint32_t base = 0;
    for (int chip = 0; chip < kInternalChipCount; ++chip) {
        const std::uint32_t end = base + ChipSizeMb(chip) * kMiB;
        if (address < end) break;
        base = end;
    }
    return address - base;
}

void FlashPort::SelectChip(std::uint8_t chip) {
    currentChip_ = chip;
    WriteRegister(kChipSelectRegister, chip);
}

// Row bytes go out low byte first. Only chips over 32 MB get a third byte: the 64 MB chip has
// 131072 rows and needs 17 bits, while 65536 rows fit in two bytes.
void FlashPort::SendRowAddress(std::uint32_t row, std::uint8_t chip) {
    SendAddress(static_cast<std::uint8_t>(row));
    SendAddress(static_cast<std::uint8_t>(row >> 8));
    if (slots_[chip].sizeMb > kThreeRowBytesAboveMb) SendAddress(static_cast<std::uint8_t>(row >> 16));
}

// Only the low 8 bits of the column are sent; PointerCommand picks the half. For example, column
// 300 on a 512-byte page goes out as 44 after the second-half pointer.
void FlashPort::SendPageAddress(std::uint32_t row, std::uint32_t column) {
    SendAddress(static_cast<std::uint8_t>(column));
    SendRowAddress(row, currentChip_);
}

// 256-byte pages have no second half: their columns all fit the first pointer.
std::uint8_t FlashPort::PointerCommand(std::uint32_t column) const {
    if (slots_[currentChip_].pageBytes <= kHalfPageColumn) return kFlashReadFirstHalf;
    return column >= kHalfPageColumn ? kFlashReadSecondHalf : kFlashReadFirstHalf;
}

// Returns the status's fail bit, so 0 means success; an address out of range or a timeout also
// returns 1.
int FlashPort::EraseBlock(std::uint32_t address) {
    // Beyond the memory ChipForAddress falls back to the card, whose block must not go.
    if (address >= SlotBytes(selection_)) return kEraseFailedBit;
    const std::uint8_t chip = ChipForAddress(address);
    SelectChip(chip);
    // The row counts from the start of the chip: a memory-wide row would land in the
    // wrong block of every chip that follows one of another size.
    const std::uint32_t row = OffsetInChip(address) / slots_[chip].pageBytes;
    SendCommand(kFlashEraseSetup);
    SendRowAddress(row, chip);
    SendCommand(kFlashEraseConfirm);
    if (!WaitReady()) return kEraseFailedBit;
    SendCommand(kFlashReadStatus);
    return ReadDataByte() & kEraseFailedBit;
}

// The note reads like "erase memory=internal address=0x4000 length=16384"; snprintf cuts any
// longer text to the 96-byte buffer.
void FlashPort::NoteRange(const char* operation, std::uint32_t address, std::uint32_t length) {
    char note[96];
    std::snprintf(note, sizeof note, "%s memory=%s address=0x%X length=%u", operation,
                  selection_ == kCardMemory ? "card" : "internal", address, length);
    Io().NoteOperation(note);
}

// The end is clamped to memoryBytes_, and the loop steps by the block size of the chip holding
// each address. Fail bits from all blocks are ORed, so one failed block makes the result 1.
std::uint8_t FlashPort::EraseRange(std::uint32_t start, std::uint32_t length) {
    NoteRange("erase", start, length);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, memoryBytes_);
    std::uint8_t status = 0;
    for (std::uint64_t a = start; a < end;) {
        const std::uint8_t chip = ChipForAddress(static_cast<std::uint32_t>(a));
        status |= static_cast<std::uint8_t>(EraseBlock(static_cast<std::uint32_t>(a)));
        const std::uint32_t step = slots_[chip].blockBytes;
        if (step == 0) break;  // geometry of another memory: nothing here to erase
        a += step;
    }
    return status;
}

void FlashPort::ProgramPage(std::uint32_t row, std::uint32_t column, std::uint32_t count,
                            const std::uint8_t* data) {
    SendCommand(PointerCommand(column));
    SendCommand(kFlashProgramSetup);
    SendPageAddress(row, column);
    SendPageData(data, count);
    SendCommand(kFlashProgramConfirm);
    WaitReady();
}

void FlashPort::ReadPage(std::uint32_t row, std::uint32_t column, std::uint32_t count,
                         std::uint8_t* buffer) {
    SendCommand(PointerCommand(column));
    SendPageAddress(row, column);
    if (!WaitReady()) return;
    ReceivePageData(buffer, count);
}

// Past the last internal chip the result is 0.
std::uint32_t FlashPort::BlockBytesAt(std::uint32_t address) const {
    if (selection_ == kCardMemory) return ChipBlockBytes(kCardSlot);
    std::uint64_t end = 0;
    for (int chip = 0; chip < kInternalChipCount; ++chip) {
        end += std::uint64_t{ChipSizeMb(chip)} * kMiB;
        if (address < end) return ChipBlockBytes(chip);
    }
    return 0;
}

// Clamps the range to the selected memory. For example, an extent of 0x100000, address 0xFFF00 and
// length 0x200 give 0x100; a start at or past the extent gives 0.
std::uint32_t FlashPort::LengthInMemory(std::uint32_t address, std::uint32_t length) const {
    const std::uint32_t extent = SlotBytes(selection_);
    if (address >= extent) return 0;
    return std::min(length, extent - address);
}

// The card has no successor, and empty internal slots are skipped; -1 means there is no further
// chip.
int FlashPort::NextListedChip(int chip) const {
    if (chip == kCardSlot) return -1;
    for (int next = chip + 1; next < kInternalChipCount; ++next)
        if (ChipSizeMb(next) != 0) return next;
    return -1;
}

// Calls operation(row, column, count, position) for each page piece of the range, in order,
// selecting chips as the range crosses them.
template <typename PageOperation>
void FlashPort::WalkPages(std::uint32_t address, std::uint32_t length, PageOperation operation) {
    // The first piece may start mid-page and later ones start at column 0. With 512-byte pages and
    // offset 1008, the walk starts at row 1, column 496, with a first count of 16.
    length = LengthInMemory(address, length);
    if (length == 0) return;
    std::uint8_t chip = ChipForAddress(address);
    SelectChip(chip);
    const ChipSlot* slot = &slots_[chip];
    const std::uint32_t offset = OffsetInChip(address);
    std::uint32_t row = offset / slot->pageBytes;
    std::uint32_t column = offset % slot->pageBytes;
    const std::uint32_t faultsBefore = ReadyFaultCount();
    // The walk ends early as soon as a new ready fault has been counted since it began.
    for (std::uint32_t done = 0; done < length && ReadyFaultCount() == faultsBefore;) {
        // Running off the last row moves to row 0 of the next listed chip. When there is none, the
        // remaining bytes are left undone.
        if (row >= slot->pageCount) {
            const int next = NextListedChip(chip);
            if (next < 0) return;
            chip = static_cast<std::uint8_t>(next);
            SelectChip(chip);
            slot = &slots_[chip];
            row = 0;
        }
        const std::uint32_t count = std::min(slot->pageBytes - column, length - done);
        operation(row, column, count, done);
        done += count;
        ++row;
        column = 0;
    }
}

void FlashPort::WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
    NoteRange("program", address, length);
    WalkPages(address, length,
              [this, data](std::uint32_t row, std::uint32_t column, std::uint32_t count,
                           std::uint32_t position) { ProgramPage(row, column, count, data + position); });
}

void FlashPort::ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    NoteRange("read", address, length);
    WalkPages(address, length,
              [this, buffer](std::uint32_t row, std::uint32_t column, std::uint32_t count,
                             std::uint32_t position) { ReadPage(row, column, count, buffer + position); });
}

// Keeps the bytes that share the range's first and last blocks: it saves them, erases, and then
// writes head, data and tail back. With 16384-byte blocks, address 0x4100 and length 0x100, it
// saves head 0x100 from 0x4000 and tail 0x3E00 from 0x4200, then erases the block at 0x4000.
std::uint8_t FlashPort::RewriteRange(std::uint32_t address, std::uint32_t length,
                                     const std::uint8_t* data) {
    NoteRange("rewrite", address, length);
    length = LengthInMemory(address, length);
    if (length == 0) return 0;
    const std::uint32_t blockBytes = slots_[ChipForAddress(address)].blockBytes;
    if (blockBytes == 0) return 0;
    // The mask needs a power-of-two block size, as every block size in the chip table is.
    const std::uint32_t head = address & (blockBytes - 1);
    const std::uint32_t blockStart = address - head;
    std::vector<std::uint8_t> headCopy(head);
    if (head != 0) ReadRange(blockStart, head, headCopy.data());

    const std::uint32_t end = address + length;
    std::uint32_t tailLength = 0;
    std::vector<std::uint8_t> tailCopy;
    // The tail is saved only when the range ends inside the memory; a range reaching the end has
    // no tail.
    if (end < SlotBytes(selection_)) {
        const std::uint32_t tailBlockBytes = slots_[ChipForAddress(end)].blockBytes;
        const std::uint32_t tail = end & (tailBlockBytes - 1);
        if (tail != 0) tailLength = tailBlockBytes - tail;
        tailCopy.resize(tailLength);
        if (tailLength != 0) ReadRange(end, tailLength, tailCopy.data());
    }

    const std::uint8_t status = EraseRange(blockStart, head + length);
    if (head != 0) WriteRange(blockStart, head, headCopy.data());
    WriteRange(address, length, data);
    if (tailLength != 0) WriteRange(end, tailLength, tailCopy.data());
    return status;
}

}  // namespace zunova

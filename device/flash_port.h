#pragma once

#include "device/chip_table.h"
#include "device/flash_transport.h"

#include <array>
#include <cstdint>

namespace zunova {

// Result of a detection (see PlayerDevice::Detect): -1 when no player answered on any
// port address, else the bits below.
using DetectFlags = std::int32_t;
inline constexpr DetectFlags kNoPlayer = -1;
inline constexpr DetectFlags kInternalPresent = 0x001;
inline constexpr DetectFlags kInternalVolumeValid = 0x002;
inline constexpr DetectFlags kInternalRecordsValid = 0x004;
inline constexpr DetectFlags kCardPresent = 0x100;
inline constexpr DetectFlags kCardVolumeValid = 0x200;
inline constexpr DetectFlags kCardRecordsValid = 0x400;

// The presence bit of a memory in DetectFlags; the other bits of that memory follow it.
constexpr DetectFlags PresenceBit(MemorySelect memory) {
    return memory == kCardMemory ? kCardPresent : kInternalPresent;
}

constexpr MemorySelect OtherMemory(MemorySelect memory) {
    return memory == kCardMemory ? kInternalMemory : kCardMemory;
}

// Flash commands of the player's NAND chips.
inline constexpr std::uint8_t kFlashReadFirstHalf = 0x00;
inline constexpr std::uint8_t kFlashReadSecondHalf = 0x01;
inline constexpr std::uint8_t kFlashProgramSetup = 0x80;
inline constexpr std::uint8_t kFlashProgramConfirm = 0x10;
inline constexpr std::uint8_t kFlashEraseSetup = 0x60;
inline constexpr std::uint8_t kFlashEraseConfirm = 0xD0;
inline constexpr std::uint8_t kFlashReadStatus = 0x70;
inline constexpr std::uint8_t kFlashReadId = 0x90;

// The port driver with the chip geometry of the player: wire transactions (FlashTransport),
// identification of the chips of both memories, and byte-range access to the selected
// memory. Byte addresses count from 0 over the internal chips laid end to end, or over the card.
class FlashPort : public FlashTransport {
public:
    explicit FlashPort(PortIo& io) : FlashTransport(io) {}

    // --- Chips and memories -------------------------------------------------------------

    // Stores the selection only; the geometry follows at the next Identify.
    void SelectMemory(MemorySelect memory) { selection_ = memory; }
    MemorySelect Selection() const { return selection_; }

    // Device code (second READ ID byte) of the chip the player selects now.
    std::uint8_t ReadId();
    // Selects chip slot chip (0 to 7 internal, kCardSlot) and reads its device code, as
    // Identify does for each slot; the slots keep what Identify found.
    std::uint8_t ReadChipId(std::uint8_t chip);
    // Reads the chip codes of the selected memory into its slots; true when its size is not 0.
    bool Identify();
    // -1 when no player answered, else kInternalPresent | kCardPresent as found.
    // Identifies both memories, the selected one last, and keeps the selection.
    int ProbeAndIdentify();

    // Bytes of the selected memory as found by the last Identify.
    std::uint32_t MemoryBytes() const { return memoryBytes_; }
    // Bytes of a memory as its chip slots describe it now.
    std::uint32_t SlotBytes(MemorySelect memory) const;
    // Chip slot i: 0 to 7 internal chips, 8 the card.
    const ChipSlot& Slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }
    std::uint32_t ChipSizeMb(int i) const { return Slot(i).sizeMb; }
    std::uint8_t ChipSizeCode(int i) const { return Slot(i).sizeCode; }
    std::uint32_t ChipBlockBytes(int i) const { return Slot(i).blockBytes; }
    // Erase-block size at address of the selected memory; 0 where no chip answers.
    std::uint32_t BlockBytesAt(std::uint32_t address) const;
    // The chip the player was last told to select (0 to 7, 8 the card).
    std::uint8_t CurrentChip() const { return currentChip_; }

    // --- Flash access in the selected memory -------------------------------------------

    // Chip that holds address (makes it the current chip); 8 for the card, and 8 without
    // changing the current chip when address lies beyond the internal chips.
    std::uint8_t ChipForAddress(std::uint32_t address);
    // Byte offset of address within its chip.
    std::uint32_t OffsetInChip(std::uint32_t address) const;

    // Erases the block holding address: 0 done, 1 the chip reported a failed erase
    // (also when the chip never became ready or address lies beyond the memory).
    int EraseBlock(std::uint32_t address);
    // Erases every block from start's up to the memory end or start + length; bit 0 of
    // the result is set when any block failed. Expects a block-aligned start.
    std::uint8_t EraseRange(std::uint32_t start, std::uint32_t length);

    // Programs count bytes (at most page bytes - column) of the current chip's page at row,
    // from column on; the page must be erased. The program result is not read back.
    void ProgramPage(std::uint32_t row, std::uint32_t column, std::uint32_t count,
                     const std::uint8_t* data);
    // Reads count bytes of the current chip's page at row, from column on.
    void ReadPage(std::uint32_t row, std::uint32_t column, std::uint32_t count,
                  std::uint8_t* buffer);

    // Programs length bytes at address; the range must be erased. Stops at the memory end
    // and after a ready fault.
    void WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    // Reads length bytes at address. Stops at the memory end and after a ready fault,
    // leaving the rest of buffer untouched.
    void ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    // Writes length bytes at address over whatever the blocks held, keeping the bytes of
    // the first and last block outside the range. Returns the erase status (bit 0: a block failed).
    std::uint8_t RewriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

private:
    template <typename PageOperation>
    void WalkPages(std::uint32_t address, std::uint32_t length, PageOperation operation);
    std::uint32_t LengthInMemory(std::uint32_t address, std::uint32_t length) const;
    // Tells the port what the accesses that follow are for ("read memory=card address=0x4000 length=512").
    void NoteRange(const char* operation, std::uint32_t address, std::uint32_t length);
    int NextListedChip(int chip) const;
    void SelectChip(std::uint8_t chip);
    void SendPageAddress(std::uint32_t row, std::uint32_t column);
    void SendRowAddress(std::uint32_t row, std::uint8_t chip);
    std::uint8_t PointerCommand(std::uint32_t column) const;
    bool IdentifyChip(std::uint8_t chip);

    MemorySelect selection_ = kInternalMemory;
    std::uint8_t currentChip_ = 0;
    std::uint32_t memoryBytes_ = 0;
    std::array<ChipSlot, kChipSlotCount> slots_{};
};

}  // namespace zunova

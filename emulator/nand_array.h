#pragma once

#include "emulator/chip_catalogue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zunova::emulator {

// One chip slot of the player. A chip without geometry answers READ ID but stores nothing.
struct NandChip {
    bool present = false;
    std::uint8_t deviceCode = 0;
    std::optional<ChipGeometry> geometry;
    std::uint8_t* storage = nullptr;        // geometry->Bytes() bytes in the memory image
    std::vector<std::uint32_t> badBlocks;   // block numbers within the chip, sorted
};

// The flash chips behind the player and the NAND command state of the selected one.
// Programming only clears bits, erasing sets a block to 0xFF, row bits beyond the chip's
// size are ignored. Calls return false for a command or address the chip cannot take in
// its present state (the caller counts it as a protocol error).
class NandArray {
public:
    static constexpr int kSlots = 9;
    static constexpr std::uint8_t kMakerCode = 0xEC;
    // Ready polls answered "busy" after each program, erase and page-read set-up.
    void SetBusyPolls(std::uint32_t polls) { busyPollsPerOperation_ = polls; }
    void SetChip(int slot, NandChip chip) { chips_[slot] = std::move(chip); }
    void Select(std::uint8_t slot);
    void Reset();

    bool Command(std::uint8_t command);
    bool Address(std::uint8_t byte);
    bool BeginWriteStream();
    // Drops a program whose data stream went wrong, so that its confirm programs nothing.
    void AbortProgram() {
        if (phase_ == Phase::ProgramData) phase_ = Phase::Idle;
    }
    void StreamIn(std::uint8_t byte) {
        if (programPos_ < pageRegister_.size()) pageRegister_[programPos_] = byte;
        ++programPos_;
    }
    // The next byte the chip drives (a byte read or one clock of a read stream).
    std::uint8_t NextByte() {
        if (phase_ == Phase::ReadOut && busyPolls_ == 0 && readColumn_ < readPageBytes_)
            return readPage_[readColumn_++];
        return NextByteOtherwise();
    }
    // The ready line as the status register shows it; each poll shortens a busy spell.
    bool PollReady();

private:
    enum class Phase { Idle, IdAddress, IdOut, ReadAddress, ReadOut, ProgramAddress, ProgramData,
                       EraseAddress, EraseConfirm, StatusOut };

    NandChip* Selected() { return selected_ < kSlots ? &chips_[selected_] : nullptr; }
    bool HasStorage() { return Selected() != nullptr && Selected()->storage != nullptr; }
    void StartAddress(Phase phase);
    void FinishAddress();
    std::uint32_t PageOffset() const;
    std::uint8_t NextByteOtherwise();
    void ProgramPage();
    void EraseBlock();
    std::uint8_t StatusByte() const;

    std::array<NandChip, kSlots> chips_;
    std::uint8_t selected_ = 0;
    Phase phase_ = Phase::Idle;
    std::uint32_t pointer_ = 0;    // 0 or 256, from commands 0x00 and 0x01
    int addressBytes_ = 0;         // address bytes taken in this phase
    std::uint32_t column_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t readColumn_ = 0;
    const std::uint8_t* readPage_ = nullptr;  // the page being read, when the chip stores one
    std::uint32_t readPageBytes_ = 0;         // 0 when it does not
    int idIndex_ = 0;
    bool failed_ = false;
    std::uint32_t busyPolls_ = 0;
    std::uint32_t busyPollsPerOperation_ = 2;
    // Program data as latched by the chip: column i of the page at index i - program column.
    std::array<std::uint8_t, 512> pageRegister_{};
    std::uint32_t programColumn_ = 0;
    std::uint32_t programPos_ = 0;
};

}  // namespace zunova::emulator

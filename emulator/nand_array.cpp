/*
 * Emulates the NAND command state of the selected chip slot. Command opens a phase, Address
 * gathers column and row bytes until the chip's row width is reached, and FinishAddress turns the
 * phase into read-out, program data or erase confirm. Program data goes into pageRegister_ through
 * StreamIn and is applied by ProgramPage on 0x10; 0xD0 erases the addressed block. Program, erase
 * and read set-up each leave busyPolls_ set, which PollReady counts down and which holds back read
 * data and the status ready bit. Calls on a slot without storage never return false.
 */
#include "emulator/nand_array.h"

#include <algorithm>
#include <cstring>

namespace zunova::emulator {

namespace {

// Status register bits: bit 0 reports a failed program or erase, bit 6 ready, bit 7 not
// write-protected.
constexpr std::uint8_t kStatusFailed = 0x01;
constexpr std::uint8_t kStatusReady = 0x40;
constexpr std::uint8_t kStatusNotProtected = 0x80;

}  // namespace

void NandArray::Select(std::uint8_t slot) {
    selected_ = slot;
    phase_ = Phase::Idle;  // deselecting a NAND chip aborts the command in progress
}

void NandArray::Reset() {
    selected_ = 0;
    phase_ = Phase::Idle;
    pointer_ = 0;
    failed_ = false;
    busyPolls_ = 0;
}

bool NandArray::Command(std::uint8_t command) {
    switch (command) {
    // The pointer picks the half of the page, and FinishAddress adds it to the column: 0x01 then
    // column 16 starts reading at byte 272.
    case 0x00: pointer_ = 0; StartAddress(Phase::ReadAddress); return true;
    case 0x01: pointer_ = 256; StartAddress(Phase::ReadAddress); return true;
    // programPos_ restarts so the register fills from index 0 for this program.
    case 0x80: StartAddress(Phase::ProgramAddress); programPos_ = 0; return true;
    case 0x60: StartAddress(Phase::EraseAddress); return true;
    case 0x90: StartAddress(Phase::IdAddress); return true;
    case 0x70: phase_ = Phase::StatusOut; return true;
    case 0xFF: Reset(); return true;
    case 0x10:
        // A confirm is taken only once a full program address has been given; on a slot without
        // storage ProgramPage just sets the busy spell.
        if (phase_ != Phase::ProgramData && HasStorage()) return false;
        ProgramPage();
        return true;
    case 0xD0:
        if (phase_ != Phase::EraseConfirm && HasStorage()) return false;
        EraseBlock();
        return true;
    default:
        // An unknown command drops whatever phase was set up.
        phase_ = Phase::Idle;
        return !HasStorage();
    }
}

void NandArray::StartAddress(Phase phase) {
    phase_ = phase;
    addressBytes_ = 0;
    column_ = 0;
    row_ = 0;
}

bool NandArray::Address(std::uint8_t byte) {
    if (phase_ == Phase::IdAddress) {
        idIndex_ = 0;
        // Only address 0x00 starts ID output. idIndex_ restarts so the next byte read is the maker
        // code.
        phase_ = byte == 0x00 ? Phase::IdOut : Phase::Idle;
        return byte == 0x00 || !HasStorage();
    }
    const bool takesColumn = phase_ == Phase::ReadAddress || phase_ == Phase::ProgramAddress;
    if (!HasStorage()) return true;
    // Only read, program and erase set-ups take address bytes; a stray byte anywhere else is a
    // protocol error.
    if (!takesColumn && phase_ != Phase::EraseAddress) {
        phase_ = Phase::Idle;  // whatever was set up can no longer be trusted
        return false;
    }
    // Read and program take one column byte and then row bytes; erase takes row bytes only. With
    // two row bytes a read ends after its third byte and an erase after its second, each row byte
    // going eight bits higher.
    const int rowIndex = takesColumn ? addressBytes_ - 1 : addressBytes_;
    if (rowIndex < 0)
        column_ = byte;
    else
        row_ |= std::uint32_t{byte} << (8 * rowIndex);
    ++addressBytes_;
    if (rowIndex + 1 == Selected()->geometry->RowAddressBytes()) FinishAddress();
    return true;
}

void NandArray::FinishAddress() {
    // With pageCount 32768, a row of 0x8005 becomes page 5.
    row_ &= Selected()->geometry->pageCount - 1;  // the chip has no lines for higher row bits
    if (phase_ == Phase::ReadAddress) {
        readColumn_ = pointer_ + column_;
        readPage_ = Selected()->storage + PageOffset();
        readPageBytes_ = Selected()->geometry->pageBytes;
        // The page is loaded but held back for a busy spell; NextByte returns data only once
        // busyPolls_ reaches 0.
        busyPolls_ = busyPollsPerOperation_;
        phase_ = Phase::ReadOut;
    } else if (phase_ == Phase::ProgramAddress) {
        programColumn_ = pointer_ + column_;
        phase_ = Phase::ProgramData;
    } else {
        phase_ = Phase::EraseConfirm;
    }
    // The pointer goes back to 0 after each address, so a 0x01 applies to one operation only.
    pointer_ = 0;
}

bool NandArray::BeginWriteStream() {
    programPos_ = 0;
    // Restarts the latch so a repeated data stream overwrites the register from the start.
    return phase_ == Phase::ProgramData || !HasStorage();
}

// Bytes past the page's data area come from the spare area, which reads as erased; until
// a page has been loaded (ready polled) the chip drives nothing.
std::uint8_t NandArray::NextByteOtherwise() {
    const NandChip* chip = Selected();
    if (chip == nullptr || !chip->present) return 0xFF;
    switch (phase_) {
    case Phase::IdOut:
        ++idIndex_;
        // The first ID byte is the maker code, the second the device code, and later ones read as
        // 0xFF.
        if (idIndex_ == 1) return kMakerCode;
        return idIndex_ == 2 ? chip->deviceCode : 0xFF;
    case Phase::StatusOut: return StatusByte();
    case Phase::ReadOut:
        // The column advances only once the chip is ready, so reads made while busy do not skip
        // page bytes.
        if (busyPolls_ == 0) ++readColumn_;
        return 0xFF;
    default: return 0xFF;
    }
}

std::uint32_t NandArray::PageOffset() const {
    // Only the data area is stored, so pages sit pageBytes apart in storage.
    return row_ * chips_[selected_].geometry->pageBytes;
}

bool NandArray::PollReady() {
    if (busyPolls_ == 0) return true;
    --busyPolls_;
    return false;
}

std::uint8_t NandArray::StatusByte() const {
    // The ready bit is clear while a busy spell lasts.
    return kStatusNotProtected | (busyPolls_ > 0 ? 0 : kStatusReady) | (failed_ ? kStatusFailed : 0);
}

void NandArray::ProgramPage() {
    phase_ = Phase::Idle;
    failed_ = false;
    busyPolls_ = busyPollsPerOperation_;
    if (!HasStorage()) return;
    const NandChip& chip = chips_[selected_];
    std::uint8_t* page = chip.storage + PageOffset();
    // StreamIn counts bytes beyond the 512-byte register, so the count is capped. Bytes past the
    // page end are dropped too: column 256 with 300 bytes streamed on a 512-byte page programs 256
    // bytes.
    const std::uint32_t count = std::min<std::uint32_t>(programPos_, pageRegister_.size());
    for (std::uint32_t k = 0; k < count && programColumn_ + k < chip.geometry->pageBytes; ++k)
        page[programColumn_ + k] &= pageRegister_[k];
}

// A configured bad block fails its erase and keeps what it held.
void NandArray::EraseBlock() {
    phase_ = Phase::Idle;
    busyPolls_ = busyPollsPerOperation_;
    failed_ = false;
    if (!HasStorage()) return;
    const NandChip& chip = chips_[selected_];
    // The block is found from the row, so any page address inside a block erases the whole block.
    const std::uint32_t block = row_ / chip.geometry->PagesPerBlock();
    // binary_search relies on badBlocks being sorted, which ChipBadBlocks in player.cpp ensures.
    if (std::binary_search(chip.badBlocks.begin(), chip.badBlocks.end(), block)) {
        failed_ = true;
        return;
    }
    std::memset(chip.storage + std::uint64_t{block} * chip.geometry->blockBytes, 0xFF,
                chip.geometry->blockBytes);
}

}  // namespace zunova::emulator

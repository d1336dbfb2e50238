#pragma once

#include "emulator/firmware_volume.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zunova::emulator {

// A message entry of the record directory as the player lists it.
struct FirmwareMessage {
    int index = 0;             // entry in the record directory, from 1
    bool deleted = false;      // valid 0x0A: forgotten by the player, not yet removed by the PC
    std::uint16_t startCluster = 0;
    std::uint16_t endCluster = 0;
    std::uint32_t clusters = 0;  // ring clusters the message spans, bad ones included
    std::uint32_t seconds = 0;   // from the BCD total time
};

// The messages of a valid record directory (valid 0xFA or 0x0A), in table order; empty when
// the record system is not valid.
std::vector<FirmwareMessage> ListMessages(const FlashImage& flash, const FirmwareVolume& volume);

// Records samples (8-bit unsigned mono at 9000 Hz) in the header's sound mode into the ring
// below the previous message, stepping over bad clusters, then fills the free slot's entry and
// prepares the next one by a read-erase-program of the directory's blocks. 0 done, or
// kFirmwareNothingToRecord, kFirmwareRecordSystemInvalid, kFirmwareDirectoryFull,
// kFirmwareRingFull (nothing written), kFirmwareFlashFailed; *problem says why.
int RecordMessage(FlashImage& flash, const FirmwareVolume& volume, std::span<const std::uint8_t> samples,
                  std::string* problem);

// Marks message index deleted (valid 0x0A; the player clears bits only, so nothing is erased).
// 0 done, kFirmwareRecordSystemInvalid, or kFirmwareNoSuchEntry when index holds no valid message.
int ForgetMessage(FlashImage& flash, const FirmwareVolume& volume, int index, std::string* problem);

}  // namespace zunova::emulator

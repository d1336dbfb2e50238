#pragma once

#include "emulator/firmware_volume.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zunova::emulator {

// A song as the player lists it from its directory entry.
struct FirmwareSong {
    int index = 0;                 // entry in the song directory, from 0
    std::string name;              // the long name, or name "." extension
    bool complete = false;         // marker 0xFA and 0x55: the PC finished writing it
    std::uint8_t unitCode = 0;
    std::uint32_t playSeconds = 0; // from the BCD play time
    std::uint16_t firstCluster = 0;
    std::uint16_t lastCluster = 0;
    std::uint32_t size = 0;        // bytes
    std::string nameProblem;       // why a long name could not be read; empty when it could
};

// The songs of the volume in play order: the directory's entries up to the first empty one.
std::vector<FirmwareSong> ListSongs(const FlashImage& flash, const FirmwareVolume& volume);

// The bytes of song index, following its chain forwards in the first table and backwards
// from its last cluster in the second; 0 and *bytes filled, kFirmwareNoSuchEntry, or
// kFirmwareBrokenChain with *problem saying where the chains break or disagree.
int ReadSong(const FlashImage& flash, const FirmwareVolume& volume, int index, std::vector<std::uint8_t>* bytes,
             std::string* problem);

}  // namespace zunova::emulator

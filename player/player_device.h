#pragma once

#include "device/flash_port.h"
#include "device/port_flash.h"
#include "volume/volume.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

// The program's one handle on the attached player: the port driver, the selected memory and
// the detection that finds the player and reads its memories. It owns the volume read from
// the selected memory and hands it out (LoadedVolume): songs and messages work on that
// Volume and leave the port to the player.
class PlayerDevice {
public:
    explicit PlayerDevice(PortIo& io) : port_(io), flash_(port_), volume_(flash_) {}
    PlayerDevice(const PlayerDevice&) = delete;
    PlayerDevice& operator=(const PlayerDevice&) = delete;

    FlashPort& Port() { return port_; }
    const FlashPort& Port() const { return port_; }
    Volume& LoadedVolume() { return volume_; }
    const Volume& LoadedVolume() const { return volume_; }

    // Chooses the memory every later operation addresses. No port traffic.
    void SelectMemory(MemorySelect memory) { port_.SelectMemory(memory); }
    MemorySelect Selection() const { return port_.Selection(); }

    // How Detect reads each memory: Load is Volume::Load, the LoadVolume step (abandoned songs
    // removed, message chains rebuilt and written back); ReadOnly is Volume::Read, which
    // writes nothing.
    enum class VolumeRead { Load, ReadOnly };

    // Which memories Detect reads: both, as the window shows both, or the selected one alone,
    // for a command that works on that memory and leaves the other's flash untouched.
    enum class DetectScope { BothMemories, SelectedMemory };

    // Finds the player, identifies both memories and reads them (or only the selected one),
    // the selected one last; returns DetectFlags (kNoPlayer when no port address answered),
    // with only the presence bit for a memory it did not read. Keeps the selection.
    DetectFlags Detect(VolumeRead read = VolumeRead::Load, DetectScope scope = DetectScope::BothMemories);
    // True when the player still answers at the port address of the last probe;
    // DeviceVersion becomes 0xFF when it does not.
    bool IsConnected() { return flash_.IsConnected(); }
    // True when no transfer ran out of its ready polls since the last probe and the player
    // still answers. A ready fault is known without port traffic and spares the probe.
    bool StillAnswers() { return !port_.ReadyFault() && IsConnected(); }

    // Identifies the chips again, then Volume::Initialize on the selected memory.
    int InitializeVolume(std::uint8_t quality);

private:
    // Reads the selected memory's volume; returns the validity bits it earns, placed for memory.
    DetectFlags LoadSelected(MemorySelect memory, VolumeRead read);

    FlashPort port_;
    PortFlash flash_;
    Volume volume_;
};

}  // namespace zunova

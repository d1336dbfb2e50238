/*
 * Shows one cluster of the selected memory's volume. The cluster argument is parsed before the
 * port is opened, then the memory is reached and its volume read without writing. The number is
 * checked against the volume's geometry, mapped to a flash address by the loaded volume, and read
 * with the volume's checked read. The bytes are shown or written only after the player is seen
 * still answering.
 */
#include "cli/cluster_read.h"

#include "cli/command_support.h"
#include "cli/hex_dump.h"

#include <iostream>
#include <vector>

namespace zunova::cli {

namespace {

// The chosen memory's volume read without writing anything; an exit status.
int ReadChosenVolume(CliContext& context, PlayerDevice& device) {
    if (const int status = ReachMemory(context, device); status != kExitOk) return status;
    const int loaded = device.LoadedVolume().Read();
    if (const int status = CheckLoadedMemory(context, device, loaded); status != kExitOk) return status;
    // CheckLoadedMemory lets through a memory whose load lacks kLoadVolumeValid, so this refusal
    // is needed before any cluster is mapped through the volume.
    if ((loaded & kLoadVolumeValid) == 0) {
        std::cerr << "The " << context.MemoryName() << " holds no valid volume, so it has no clusters to show; "
                  << "read it by address instead.\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int RunReadCluster(CliContext& context, const std::string& cluster, const std::string& outputFile) {
    std::uint32_t number = 0;
    if (!ParseNumber(cluster, number)) {
        std::cerr << "The cluster must be a number, decimal or hexadecimal after 0x.\n";
        return kExitFailed;
    }
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (const int status = ReadChosenVolume(context, *device); status != kExitOk) return status;
    const VolumeGeometry& g = device->LoadedVolume().Geometry();
    // clusterCount bounds the number: with 1000 clusters, 999 is the last accepted, and 1000 is
    // refused with the text "clusters 0 to 999".
    if (number >= g.clusterCount) {
        std::cerr << "Invalid cluster number " << number << ": the " << context.MemoryName() << " has clusters 0 to "
                  << g.clusterCount - 1 << ".\n";
        return kExitFailed;
    }
    const std::uint32_t address = device->LoadedVolume().ClusterAddress(static_cast<ClusterNo>(number));
    std::vector<std::uint8_t> bytes(g.clusterBytes);
    if (device->LoadedVolume().ReadChecked(address, g.clusterBytes, bytes.data()) != 0) {
        std::cerr << "Cluster " << number << " lies beyond the end of the " << context.MemoryName() << ".\n";
        return kExitFailed;
    }
    // Checked after the read and before any output, so bytes read from a player that stopped
    // answering are never shown or written to the file.
    if (!device->StillAnswers()) {
        std::cerr << "The player stopped answering during the read; nothing was written.\n";
        return kExitFailed;
    }
    if (outputFile.empty()) {
        WriteHexDump(std::cout, address, bytes);
    } else if (!WriteWholeFile(outputFile, bytes)) {
        std::cerr << "Cannot write " << outputFile << ".\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace zunova::cli

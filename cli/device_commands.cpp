// Commands that talk to the player below any volume: detect and raw flash reads.
#include "cli/cli_context.h"
#include "cli/cluster_read.h"
#include "cli/command_support.h"
#include "cli/hex_dump.h"
#include "cli/json_output.h"
#include "cli/output_sink.h"
#include "cli/progress_line.h"
#include "portio/hex_text.h"
#include "device/flash_buffer.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

// Prints a memory's total size, then each chip in it whose size is nonzero. Card memory is the
// single card slot; internal memory is slots 0 to kInternalChipCount - 1.
void PrintMemory(const FlashPort& port, MemorySelect memory) {
    const char* name = MemoryName(memory);
    const std::uint32_t bytes = port.SlotBytes(memory);
    if (bytes == 0) {
        std::cout << name << ": not present\n";
        return;
    }
    // Whole MiB come from integer division, with the exact byte count beside it: 16777216 bytes
    // show as "16 MiB (16777216 bytes)".
    std::cout << name << ": " << bytes / kMiB << " MiB (" << bytes << " bytes)\n";
    const int first = memory == kCardMemory ? kCardSlot : 0;
    const int last = memory == kCardMemory ? kCardSlot : kInternalChipCount - 1;
    for (int i = first; i <= last; ++i) {
        const ChipSlot& slot = port.Slot(i);
        // A slot with no chip identified has size 0 and gets no line.
        if (slot.sizeMb == 0) continue;
        std::cout << "  " << (i == kCardSlot ? std::string("card") : "chip " + std::to_string(i))
                  << ": device code " << Hex(slot.deviceCode, 2) << ", " << slot.sizeMb << " MiB, "
                  << slot.pageBytes << "-byte pages, " << slot.blockBytes << "-byte blocks\n";
    }
}

// The JSON form of PrintMemory, over the same slot range. "bytes" is written even when it is 0, so
// an absent memory still has its entry.
Json MemoryJson(const FlashPort& port, MemorySelect memory) {
    Json json;
    json["bytes"] = port.SlotBytes(memory);
    Json chips = Json::array();
    const int first = memory == kCardMemory ? kCardSlot : 0;
    const int last = memory == kCardMemory ? kCardSlot : kInternalChipCount - 1;
    for (int i = first; i <= last; ++i) {
        const ChipSlot& slot = port.Slot(i);
        if (slot.sizeMb == 0) continue;
        Json chip;
        // The card's chip number is 0 rather than its slot index, so each memory numbers its chips
        // from 0.
        chip["chip"] = i == kCardSlot ? 0 : i;
        chip["device_code"] = Hex(slot.deviceCode, 2);
        chip["mib"] = slot.sizeMb;
        chip["page_bytes"] = slot.pageBytes;
        chip["block_bytes"] = slot.blockBytes;
        chips.push_back(chip);
    }
    json["chips"] = chips;
    return json;
}

void PrintDetectJson(const FlashPort& port, DetectFlags flags) {
    Json document;
    document["port"] = Hex(port.BaseAddress(), 3);
    document["port_name"] = port.Io().Name();
    document["device_version"] = port.DeviceVersion();
    document["internal"] = MemoryJson(port, kInternalMemory);
    document["card"] = MemoryJson(port, kCardMemory);
    document["detect_flags"] = Hex(static_cast<std::uint32_t>(flags), 4);
    PrintJson(document);
}

int RunDetect(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    // Reporting what is there must not change it: no abandoned song removed, no chain rebuilt.
    const DetectFlags flags = device->Detect(PlayerDevice::VolumeRead::ReadOnly);
    const FlashPort& port = device->Port();
    // kNoPlayer is the whole result when nothing answered; the message also names the port that
    // was opened.
    if (flags == kNoPlayer) {
        std::cerr << NoPlayerText(context) << " Port: " << port.Io().Name() << ".\n";
        return kExitNoPlayer;
    }
    // --json replaces the text report entirely and ends the command with success.
    if (context.options.json) {
        PrintDetectJson(port, flags);
        return kExitOk;
    }
    std::cout << "Port: " << Hex(port.BaseAddress(), 3) << " (" << port.Io().Name() << ")\n"
              << "Device version: " << static_cast<int>(port.DeviceVersion()) << '\n';
    PrintMemory(port, kInternalMemory);
    PrintMemory(port, kCardMemory);
    std::cout << "Detect flags: " << Hex(static_cast<std::uint32_t>(flags), 4) << '\n';
    return kExitOk;
}

struct ReadRequest {
    std::string address;
    std::string length;
    std::string outputFile;
    std::string cluster;
};

// Picks one of three wordings: the address alone past the end, the length alone larger than the
// memory, or else a range that starts inside and runs past the end. The user's own spellings of
// ADDR and LENGTH are quoted, so 0x5000 stays in hex.
std::string RefusalText(int refusal, const ReadRequest& request, const CliContext& context,
                        std::uint32_t memoryBytes) {
    const std::string memory = std::string(" the ") + context.MemoryName() + " (" +
                               std::to_string(memoryBytes) + " bytes)";
    if (refusal == kAddressBeyondMemory)
        return "Address " + request.address + " lies beyond the end of" + memory + ".";
    if (refusal == kLengthBeyondMemory)
        return "Length " + request.length + " is larger than" + memory + ".";
    return "The range of " + request.length + " bytes at " + request.address +
           " runs past the end of" + memory + ".";
}

// Copies a range of the memory into a file (or stdout) piece by piece, so that a whole
// memory never has to fit in this program's memory; an exit status.
int CopyRange(CliContext& context, PlayerDevice& device, std::uint32_t address, std::uint32_t length,
              const std::string& path) {
    // Reads go in pieces of 64 KiB, so a 1 MiB range takes 16 reads and writes. The buffer is
    // never larger than the length.
    constexpr std::uint32_t kPieceBytes = 64 * 1024;
    OutputSink output(path);
    if (!output.Open()) {
        std::cerr << "Cannot write " << output.Name() << ".\n";
        return kExitFailed;
    }
    ProgressLine line;
    line.Start(std::string("Reading the ") + context.MemoryName() + " at " + Hex(address), length);
    std::vector<std::uint8_t> piece(std::min(length, kPieceBytes));
    bool written = true;
    // The loop stops at the first failed write, or as soon as the port reports a ready fault.
    for (std::uint32_t done = 0; done < length && written && !device.Port().ReadyFault();) {
        const std::uint32_t size = std::min(kPieceBytes, length - done);
        device.LoadedVolume().ReadChecked(address + done, size, piece.data());
        written = output.Write(std::span(piece).first(size));
        line.Update(done += size);
    }
    line.Finish();
    // The file is kept only when the player still answered, every piece was written and the close
    // succeeded. Otherwise Discard drops it, and LeftBehindText tells what remains.
    const bool stopped = !device.StillAnswers();
    if (stopped || !written || !output.Close()) {
        output.Discard();
        std::cerr << (stopped ? std::string("The player stopped answering during the read.")
                              : "Cannot write " + output.Name() + ".")
                  << ' ' << output.LeftBehindText() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int RunRead(CliContext& context, const ReadRequest& request) {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    if (!ParseNumber(request.address, address) || !ParseNumber(request.length, length)) {
        std::cerr << "ADDR and LENGTH must be numbers, decimal or hexadecimal after 0x.\n";
        return kExitFailed;
    }
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (const int status = ReachMemory(context, *device); status != kExitOk) return status;
    const std::uint32_t memoryBytes = device->Port().MemoryBytes();
    // Refused before the buffer is made, so that a huge length costs nothing.
    if (std::uint64_t{address} + length > memoryBytes) {
        // The address is judged first, then the length. In a 1000-byte memory, address 2000 gives
        // the address text, address 10 with length 2000 the length text, and address 900 with
        // length 200 the range text.
        const int refusal = address > memoryBytes  ? kAddressBeyondMemory
                            : length > memoryBytes ? kLengthBeyondMemory
                                                   : kRangeBeyondMemory;
        std::cerr << RefusalText(refusal, request, context, memoryBytes) << '\n';
        return kExitFailed;
    }
    // With -o the range is copied in pieces and needs no buffer of its full length; only the hex
    // dump reads it whole.
    if (!request.outputFile.empty()) return CopyRange(context, *device, address, length, request.outputFile);
    // An empty result is reported, and nothing is read from the player.
    std::optional<std::vector<std::uint8_t>> buffer = ObtainBuffer(length, memoryBytes);
    if (!buffer) {
        std::cerr << "Not enough memory for " << length << " bytes; nothing was read.\n";
        return kExitFailed;
    }
    std::vector<std::uint8_t>& bytes = *buffer;
    device->LoadedVolume().ReadChecked(address, length, bytes.data());
    // Checked before the dump, so bytes from a player that stopped answering are never printed.
    if (!device->StillAnswers()) {
        std::cerr << "The player stopped answering during the read; nothing was written.\n";
        return kExitFailed;
    }
    WriteHexDump(std::cout, address, bytes);
    return kExitOk;
}

}  // namespace

void RegisterDeviceCommands(CLI::App& app, CliContext& context) {
    CLI::App* detect = app.add_subcommand(
        "detect", "Find the player, identify its flash chips and show what was found "
                  "(exit status 2 when no player answered)");
    AddJsonFlag(*detect, context);
    detect->footer("Example: zunova-cli --port emulator:/tmp/player detect");
    detect->callback([&context] { context.exitCode = RunDetect(context); });

    // The request is shared with the callback, which outlives this function, so the parsed strings
    // are still there when the command runs.
    auto request = std::make_shared<ReadRequest>();
    CLI::App* read = app.add_subcommand(
        "read", "Read raw flash bytes of the selected memory, a byte range or one cluster of its volume: "
                "a hex dump, or the bytes into a file");
    CLI::Option* address = read->add_option("ADDR", request->address, "Byte address in the memory (decimal or 0x hex)");
    CLI::Option* length = read->add_option("LENGTH", request->length, "Number of bytes (decimal or 0x hex)");
    // --cluster excludes both positionals, so CLI11 rejects a command line that gives it together
    // with ADDR or LENGTH.
    read->add_option("--cluster", request->cluster, "Read this cluster of the volume instead (decimal or 0x hex)")
        ->excludes(address)
        ->excludes(length);
    read->add_option("-o,--output", request->outputFile, "Write the raw bytes to this file; - for standard output");
    read->footer("Examples: zunova-cli read 0x5000 512\n"
                 "          zunova-cli --memory card read 0 0x100000 -o card-start.bin\n"
                 "          zunova-cli read --cluster 0x3e5");
    read->callback([&context, request, address, length] {
        // A non-empty --cluster takes precedence. Otherwise both positionals must have been given,
        // and RequiredError lets CLI11 report the usage error.
        if (!request->cluster.empty()) {
            context.exitCode = RunReadCluster(context, request->cluster, request->outputFile);
        } else if (address->count() == 0 || length->count() == 0) {
            throw CLI::RequiredError("ADDR and LENGTH (or --cluster N)");
        } else {
            context.exitCode = RunRead(context, *request);
        }
    });
}

}  // namespace zunova::cli

// Commands on the volume of the selected memory: format, info and check.
#include "cli/cli_context.h"
#include "cli/command_support.h"
#include "cli/json_output.h"
#include "cli/progress_line.h"
#include "portio/hex_text.h"

#include "player/player_initialize.h"
#include "volume/volume_check.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

// Counts the bad marks from kPlayerCluster up to the end of the table; entries below
// kPlayerCluster are never counted.
std::uint32_t CountBadClusters(const FatTable& forward) {
    std::uint32_t count = 0;
    for (std::uint32_t c = kPlayerCluster; c < forward.EntryCount(); ++c) count += forward.IsBad(c) ? 1 : 0;
    return count;
}

// The clusters marked bad, highest first.
std::vector<ClusterNo> BadClusters(const FatTable& forward) {
    std::vector<ClusterNo> bad;
    // Starts just under EntryCount and asks BadBelow for each next bad cluster downward; the walk
    // stops once the answer drops under kPlayerCluster, so the lower entries never appear in the
    // list.
    for (ClusterNo c = forward.BadBelow(forward.EntryCount()); c >= kPlayerCluster; c = forward.BadBelow(c))
        bad.push_back(c);
    return bad;
}

// "3 (900, 37, 12)": the count and the bad clusters, highest first.
std::string BadClusterLine(const FatTable& forward) {
    // With no bad cluster the list stays empty and the line is just "0", without parentheses.
    std::string line = std::to_string(CountBadClusters(forward));
    std::string list;
    for (const ClusterNo c : BadClusters(forward)) list += (list.empty() ? "" : ", ") + std::to_string(c);
    return list.empty() ? line : line + " (" + list + ")";
}

// Entry 0 is skipped; only entries whose Valid() equals kMessageValid count as messages.
int CountMessages(const RecordDirectory& records) {
    int count = 0;
    for (int i = 1; i < records.Count(); ++i) count += records.Entry(i).Valid() == kMessageValid ? 1 : 0;
    return count;
}

// --- format ---------------------------------------------------------------------------

bool Confirmed(CliContext& context) {
    // The first text is the question; the second is printed instead when nobody can answer and
    // --yes was not given, and the format is then refused.
    const std::string memory = context.MemoryName();
    return AskOrRefuse(context, Question::kFormatMemory,
                       "Initialize the " + memory + "? Every song and message on it will be erased.",
                       "Formatting erases every song and message on the " + memory +
                           ", and nobody is at the terminal to confirm it: run again with --yes.");
}

// Tells why the Initialize command did not finish; false when it did.
bool ReportUnfinished(CliContext& context, const InitializeResult& result) {
    const std::string memory = context.MemoryName();
    switch (result.outcome) {
    case InitializeOutcome::kDone:
        return false;
    case InitializeOutcome::kNoBuffer:
        std::cerr << "Not enough memory to format the " << memory << "; it was left as it was.\n";
        break;
    case InitializeOutcome::kSystemAreaWorn:
        std::cerr << "The " << memory << " was erased but not formatted. " << kSystemAreaWornText << '\n';
        break;
    case InitializeOutcome::kRefused:
        std::cerr << "The " << memory << " could not be formatted: it no longer answers.\n";
        break;
    case InitializeOutcome::kNotValidAfterFormat:
        CheckChosenMemory(context, result.flags);
        std::cerr << "The " << memory << " does not read back as a valid volume after formatting.\n";
        break;
    case InitializeOutcome::kNoSkipFrame:
        std::cerr << "The " << memory << " was formatted, but there was no memory for its skip frame; format it again.\n";
        break;
    case InitializeOutcome::kNoPlayer:
        std::cerr << "The player stopped answering while the " << memory << " was formatted; format it again.\n";
        break;
    }
    // Any outcome other than kDone, including one not named in the switch, counts as unfinished.
    return true;
}

// The steps run in a fixed order: open the player, reach the memory, refuse over a pending
// journal, check the journal, ask, erase with progress, then report. Every refusal returns before
// anything is erased.
int RunFormat(CliContext& context, const std::string& quality) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (const int status = ReachMemory(context, *device); status != kExitOk) return status;
    // Never offered over a song list that restore can still bring back.
    if ((device->LoadedVolume().Read() & kLoadJournalPending) != 0) {
        std::cerr << PendingJournalText(context) << '\n';
        return kExitFailed;
    }
    if (const int status = CheckJournalReady(*device); status != kExitOk) return status;
    if (!Confirmed(context)) return kExitFailed;

    // The erase of every block is nearly all of a format's time; it runs inside the core in
    // one call, so its progress is followed through the operations the flash layer notes.
    ProgressLine line;
    // The progress total is the byte count of the whole selected memory.
    line.Start(std::string("Erasing the ") + context.MemoryName(), device->Port().MemoryBytes());
    std::uint64_t erased = 0;
    // The system area is erased again later on; the line only goes forward.
    context.WatchOperations([&line, &erased](const std::string& operation) {
        // NotedRangeEnd yields the end of each noted erase range, and only an end beyond the
        // furthest seen so far moves the line. For example, ends 16384 then 32768 advance it, and
        // a later re-erase ending at 16384 is ignored.
        if (std::uint64_t end = 0; NotedRangeEnd(operation, "erase", end) && end > erased) line.Update(erased = end);
    });
    // The --quality check lets only "high" or "low" through, so "low" maps to 1 and "high" to 0.
    const InitializeResult result = InitializePlayerMemory(*device, quality == "low" ? 1 : 0);
    // The watcher captures line and erased by reference, so it is cleared here before those locals
    // go out of scope.
    context.WatchOperations(nullptr);
    // Past the last cluster lies no block to erase: a finished format is the whole memory done.
    if (result.outcome == InitializeOutcome::kDone) line.Update(device->Port().MemoryBytes());
    line.Finish();
    if (ReportUnfinished(context, result)) return kExitFailed;
    const Volume& volume = device->LoadedVolume();
    const VolumeGeometry& g = volume.Geometry();
    // The bad count and free space are read from the volume as it was loaded at the end of
    // InitializePlayerMemory.
    std::cout << context.MemoryName() << " initialized with " << quality << " recording quality: FAT"
              << static_cast<int>(g.fatBits) << ", " << g.clusterCount << " clusters of " << g.clusterBytes
              << " bytes, " << CountBadClusters(volume.ForwardFat()) << " bad, " << volume.FreeSongBytes()
              << " bytes free for songs.\n";
    return kExitOk;
}

// --- info and check -------------------------------------------------------------------

// Reads the chosen memory's volume without changing anything on the flash; an exit status
// when that failed.
int ReadChosenVolume(CliContext& context, PlayerDevice& device, int& loadResult) {
    if (const int status = ReachMemory(context, device); status != kExitOk) return status;
    loadResult = device.LoadedVolume().Read();
    if (!device.StillAnswers()) {
        std::cerr << "The player stopped answering while the " << context.MemoryName() << " was read.\n";
        return kExitFailed;
    }
    return CheckLoadedMemory(context, device, loadResult);
}

// With no valid record header, a non-zero ErrorLevel tells the "messages do not join" case apart
// from the case with no header at all.
std::string RecordSystemState(const PlayerDevice& device) {
    if (device.LoadedVolume().Records().IsRecordValid()) return "valid";
    if (device.LoadedVolume().ErrorLevel() != 0) return "not valid: two neighbouring messages do not join";
    return "not valid: no record header";
}

// The data cluster range printed runs from 2 to clusterCount - 1; for example, 4096 table entries
// give "2 to 4095".
void PrintGeometry(const VolumeGeometry& g) {
    std::cout << "Layout: FAT" << static_cast<int>(g.fatBits) << ", " << g.clusterCount << " table entries, "
              << g.clusterBytes << "-byte clusters (data clusters 2 to " << g.clusterCount - 1 << ")\n"
              << "Addresses: play list " << Hex(g.playListAddress) << ", boot sector " << Hex(g.bootAddress)
              << ", tables " << Hex(g.fat1Address) << " and " << Hex(g.fat2Address) << ", song directory "
              << Hex(g.rootAddress) << ", record directory " << Hex(g.recordDirectoryAddress) << ", cluster 2 "
              << Hex(g.ClusterAddress(kPlayerCluster)) << '\n';
}

// Holds the same fields as PrintGeometry, but with addresses as plain numbers instead of Hex text.
Json GeometryJson(const VolumeGeometry& g) {
    Json json;
    json["fat_bits"] = g.fatBits;
    json["table_entries"] = g.clusterCount;
    json["cluster_bytes"] = g.clusterBytes;
    json["play_list_address"] = g.playListAddress;
    json["boot_address"] = g.bootAddress;
    json["fat1_address"] = g.fat1Address;
    json["fat2_address"] = g.fat2Address;
    json["song_directory_address"] = g.rootAddress;
    json["record_directory_address"] = g.recordDirectoryAddress;
    json["cluster2_address"] = g.ClusterAddress(kPlayerCluster);
    return json;
}

// The volume fields appear only when the volume is valid, and "messages" only when the record
// system is also valid. A reader of the output must therefore test for their presence.
void PrintInfoJson(CliContext& context, PlayerDevice& device, bool valid) {
    const Volume& volume = device.LoadedVolume();
    const VolumeGeometry& g = volume.Geometry();
    Json document;
    document["memory"] = MemoryKey(context);
    document["capacity_bytes"] = g.capacityBytes;
    document["layout"] = GeometryJson(g);
    document["file_system_valid"] = valid;
    if (valid) {
        document["free_song_bytes"] = volume.FreeSongBytes();
        document["songs"] = volume.SongDirectory().SongCount();
        document["bad_clusters"] = BadClusters(volume.ForwardFat());
        document["record_system_valid"] = volume.Records().IsRecordValid();
        document["record_system"] = RecordSystemState(device);
        if (volume.Records().IsRecordValid()) document["messages"] = CountMessages(volume.Records());
    }
    PrintJson(document);
}

// An uninitialised memory still exits with kExitOk, because info reports the state and does not
// judge it.
int RunInfo(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    int loaded = 0;
    if (const int status = ReadChosenVolume(context, *device, loaded); status != kExitOk) return status;
    if (context.options.json) {
        PrintInfoJson(context, *device, (loaded & kLoadVolumeValid) != 0);
        return kExitOk;
    }
    const VolumeGeometry& g = device->LoadedVolume().Geometry();
    // MiB comes from integer division, so a capacity that is not a whole number of MiB is rounded
    // down.
    std::cout << context.MemoryName() << ": " << g.capacityBytes / kMiB << " MiB (" << g.capacityBytes
              << " bytes)\n";
    PrintGeometry(g);
    if ((loaded & kLoadVolumeValid) == 0) {
        std::cout << "File system: not valid (not initialised)\n";
        return kExitOk;
    }
    const Volume& volume = device->LoadedVolume();
    std::cout << "File system: valid\n"
              << "Free song space: " << volume.FreeSongBytes() << " bytes\n"
              << "Songs: " << volume.SongDirectory().SongCount() << '\n'
              << "Bad clusters: " << BadClusterLine(volume.ForwardFat()) << '\n'
              << "Record system: " << RecordSystemState(*device) << '\n';
    if (volume.Records().IsRecordValid()) std::cout << "Messages: " << CountMessages(volume.Records()) << '\n';
    return kExitOk;
}

// A memory without a valid volume gives kExitFailed. Otherwise the exit status is kExitOk when
// CheckVolume finds nothing and kExitDamageFound when it finds anything.
int RunCheck(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    int loaded = 0;
    if (const int status = ReadChosenVolume(context, *device, loaded); status != kExitOk) return status;
    if ((loaded & kLoadVolumeValid) == 0) {
        std::cerr << "The " << context.MemoryName() << " holds no valid volume: there is nothing to check.\n";
        return kExitFailed;
    }
    Volume& volume = device->LoadedVolume();
    const std::uint32_t clusterBytes = volume.Geometry().clusterBytes;
    // The reader captures volume by reference and device by pointer, so it is only usable while
    // both live. That holds for the CheckVolume call below.
    const NameClusterReader reader = [device, &volume, clusterBytes](ClusterNo c, std::span<std::uint8_t> bytes) {
        // A buffer shorter than one cluster, or a cluster number past the table, is refused before
        // any flash read.
        if (bytes.size() < clusterBytes || c >= volume.Geometry().clusterCount) return false;
        volume.ReadCluster(c, bytes.data());
        // A read counts as failed when the port reports a ready fault afterwards.
        return !device->Port().ReadyFault();
    };
    const auto findings = CheckVolume(volume.Geometry(), volume.ForwardFat(), volume.BackwardFat(),
                                      volume.SongDirectory(), volume.Records(), reader);
    if (context.options.json) {
        Json list = Json::array();
        for (const CheckFinding& finding : findings)
            list.push_back(Json{{"kind", static_cast<int>(finding.kind)}, {"text", finding.text}});
        Json document;
        document["memory"] = MemoryKey(context);
        document["consistent"] = findings.empty();
        document["findings"] = list;
        PrintJson(document);
    } else {
        for (const CheckFinding& finding : findings) std::cout << finding.text << '\n';
        if (findings.empty()) std::cout << "No inconsistencies found.\n";
    }
    return findings.empty() ? kExitOk : kExitDamageFound;
}

}  // namespace

// Each subcommand's callback stores its exit status in context.exitCode, so context must outlive
// the parse that runs the callbacks.
void RegisterVolumeCommands(CLI::App& app, CliContext& context) {
    // The quality string lives in a shared_ptr held by the callback, so the value CLI11 writes at
    // parse time is still there when RunFormat reads it. Its default is "high".
    auto quality = std::make_shared<std::string>("high");
    CLI::App* format = app.add_subcommand(
        "format", "Initialise the selected memory: erase it, mark bad blocks, write a fresh volume, "
                  "the player's configuration and the skip frame (asks first; --yes to skip the question)");
    format->add_option("--quality", *quality, "Recording quality of the messages")
        ->check(CLI::IsMember({"high", "low"}));
    format->callback([&context, quality] { context.exitCode = RunFormat(context, *quality); });

    CLI::App* info = app.add_subcommand(
        "info", "Show the selected memory's volume: layout, free song space, songs, messages, bad clusters "
                "and the record system (writes nothing)");
    AddJsonFlag(*info, context);
    info->callback([&context] { context.exitCode = RunInfo(context); });

    CLI::App* check = app.add_subcommand(
        "check", "Check the selected memory's volume for inconsistencies, one line each "
                 "(writes nothing)");
    check->footer("Exit status: 0 no inconsistency, 4 inconsistencies found, 1 could not check (no valid volume, or "
                  "the player stopped answering), 2 no player, 3 the player is busy.");
    AddJsonFlag(*check, context);
    check->callback([&context] { context.exitCode = RunCheck(context); });
}

}  // namespace zunova::cli

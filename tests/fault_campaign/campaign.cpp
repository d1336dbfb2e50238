/*
 * Runs a changing operation over and over on the emulated player, cutting power after a chosen
 * number of port accesses, then judges what the next detection finds. An uncut dry run measures
 * the operation's accesses and its write-back windows, CutPoints spreads cuts over both, and each
 * cut starts from Reset. Classify names the phase from the pending journal and the flash,
 * DetectWithJournal completes an unfinished write-back, and JudgeVolume, JudgeMessages and
 * LostSongs count problems into one CampaignResult. Songs are compared as the emulator's firmware
 * reads them from flash, not through PlayerDevice. FormatTable prints the results as a Markdown
 * table.
 */
#include "campaign.h"

#include "emulator/firmware_songs.h"
#include "message_columns.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace zunova::testing {

// journal, device and library are built in their declaration order, and library takes device and
// user, both declared before it. The volume is then given the WatchedJournal so that its
// write-backs record their access windows.
ProgramRun::ProgramRun(emulator::Player& player, const std::filesystem::path& journalFolder)
    : journal(journalFolder, player), device(player), library(device, user) {
    device.LoadedVolume().SetJournal(&journal);
}

DetectFlags ProgramRun::Detect() {
    // A negative result is returned untouched; the library gets the volume only when detection
    // succeeded with kInternalVolumeValid set.
    const DetectFlags flags = device.Detect();
    if (flags > 0 && (flags & kInternalVolumeValid) != 0) library.AttachVolume();
    return flags;
}

std::vector<PlayedSong> PlaySongs(emulator::Player& player) {
    // Reads memory 0 through the emulator's firmware view; an unreadable system area gives no
    // songs at all.
    emulator::FlashImage flash(player.Memory(0), player.Config(), 0);
    std::string problem;
    const auto volume = emulator::ReadSystemArea(flash, &problem);
    if (!volume) return {};
    std::vector<PlayedSong> songs;
    for (const emulator::FirmwareSong& song : emulator::ListSongs(flash, *volume)) {
        // A name the firmware could not read becomes ? plus its problem text, and a song whose
        // data fails to read keeps empty bytes, so either shows up as missing or changed in
        // LostSongs.
        PlayedSong played{song.nameProblem.empty() ? song.name : "?" + song.nameProblem, {}};
        if (emulator::ReadSong(flash, *volume, song.index, &played.bytes, &problem) != 0) played.bytes.clear();
        songs.push_back(played);
    }
    return songs;
}

const char* PhaseName(CutPhase phase) {
    switch (phase) {
        case CutPhase::Data: return "data";
        case CutPhase::Erase: return "erase";
        case CutPhase::PlayList: return "play list";
        case CutPhase::Tables: return "tables";
        case CutPhase::Directories: return "directories";
        case CutPhase::Finished: return "finished";
    }
    // Reached only for a value outside the six enumerators.
    return "?";
}

namespace {

std::optional<JournalImage> PendingJournal(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder yield no entries instead of
    // throwing. The first matching file in iteration order is decoded and its result returned as
    // is, so an undecodable file also ends the search.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // A compaction's journals sit beside the write-back's; they tell no write-back phase.
        if (entry.path().extension() != ".pending" || entry.path().string().ends_with(".moves.pending")) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return DecodeJournal(bytes);
    }
    return std::nullopt;
}

// Judged from the last journal: a cut before its erase is in the data phase (song data,
// cluster erases and moves, or the reads that precede the rewrite), one after its blocks
// were programmed is finished; in between, the first byte still missing tells the part.
CutPhase Classify(emulator::Player& player, const std::filesystem::path& folder) {
    const std::optional<JournalImage> journal = PendingJournal(folder);
    // Without a pending journal the cut counts as the data phase.
    if (!journal) return CutPhase::Data;
    // Only the journal's own span is compared: blocks.size() bytes of memory 0 from
    // journal->start.
    const auto flash = player.Memory(0).subspan(journal->start, journal->blocks.size());
    switch (CompareWithJournal(*journal, flash)) {
        case JournalProgress::Elsewhere:
        case JournalProgress::NotStarted: return CutPhase::Data;
        case JournalProgress::Done: return CutPhase::Finished;
        case JournalProgress::Torn: break;
    }
    // A torn write-back whose first block still reads all 0xFF is classed as Erase.
    const auto firstBlock = flash.first(journal->blockEnds.front() - journal->start);
    if (std::all_of(firstBlock.begin(), firstBlock.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return CutPhase::Erase;
    const auto differs = std::mismatch(flash.begin(), flash.end(), journal->blocks.begin());
    // Otherwise the first byte that differs from the journal places the cut: with start 0x4000 and
    // the first difference 0x100 bytes in, address 0x4100 is PlayList if below fat1Address, Tables
    // if below rootAddress, and Directories beyond that.
    const std::uint32_t address = journal->start + static_cast<std::uint32_t>(differs.first - flash.begin());
    if (address < journal->identity.fat1Address) return CutPhase::PlayList;
    return address < journal->identity.rootAddress ? CutPhase::Tables : CutPhase::Directories;
}

}  // namespace

void Reset(emulator::Player& player, const std::vector<std::uint8_t>& image, const std::filesystem::path& folder) {
    // The image overwrites memory 0 from its start; errors while removing the folder are ignored,
    // so a folder that does not exist is accepted.
    std::copy(image.begin(), image.end(), player.Memory(0).begin());
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    player.Plug();
}

PlayerContent ContentOf(emulator::Player& player, const std::vector<std::uint8_t>& image,
                        const std::filesystem::path& folder) {
    // The songs are read before any ProgramRun exists, and the scoped run is destroyed before the
    // second Reset, which returns memory and folder to the prepared state whatever the detection
    // changed.
    Reset(player, image, folder);
    PlayerContent content;
    content.songs = PlaySongs(player);
    {
        ProgramRun first(player, folder);
        first.Detect();
        content.messages = ExportMessages(first.device);
    }
    Reset(player, image, folder);
    return content;
}

std::set<std::uint64_t> CutPoints(std::uint64_t total, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& windows,
                                  int dataPoints, int writeBackPoints) {
    std::set<std::uint64_t> cuts;
    // dataStep is at least 1: with total 1200 and dataPoints 120 it is 10, giving 1, 11, up to
    // 1191; neither 0 nor total itself is ever a cut.
    const std::uint64_t dataStep = std::max<std::uint64_t>(1, total / static_cast<std::uint64_t>(dataPoints));
    for (std::uint64_t c = 1; c < total; c += dataStep) cuts.insert(c);
    for (const auto& [begin, end] : windows) {
        // Each window has its own step: a window from 500 to 900 with writeBackPoints 40 steps by
        // 10, adding 500 through 900. The max with 1 keeps a window starting at 0 from giving cut
        // 0, and the set merges duplicates.
        const std::uint64_t step = std::max<std::uint64_t>(1, (end - begin) / static_cast<std::uint64_t>(writeBackPoints));
        for (std::uint64_t c = begin; c <= end && c < total; c += step) cuts.insert(std::max<std::uint64_t>(c, 1));
        // The erase and the play list's first pages come first and pass in a few hundred
        // accesses: the first step is cut more finely, so that they are never stepped over.
        for (std::uint64_t c = begin + step / 8; c < begin + step && c <= end && c < total; c += std::max<std::uint64_t>(1, step / 8))
            cuts.insert(c);
    }
    return cuts;
}

std::vector<std::string> LostSongs(const std::vector<PlayedSong>& before, const std::vector<PlayedSong>& after,
                                   const Operation& op) {
    std::vector<std::string> lost;
    for (const PlayedSong& song : before) {
        // Songs are matched by name against the first match in after. A missing song is lost
        // unless op.gone lists it, and a present song is lost whenever its bytes differ, even if
        // op.gone lists it.
        const auto now = std::find_if(after.begin(), after.end(), [&](const PlayedSong& s) { return s.name == song.name; });
        const bool mayGo = std::find(op.gone.begin(), op.gone.end(), song.name) != op.gone.end();
        if (now == after.end() ? !mayGo : now->bytes != song.bytes) lost.push_back(song.name);
    }
    return lost;
}

void JudgeVolume(ProgramRun& session, DetectFlags flags, const Operation& op, CampaignResult& result) {
    if ((flags & kInternalVolumeValid) == 0) {
        // Without a valid volume nothing else is checked, and the cut is unexpected only for an
        // operation that does not format.
        ++result.unformatted;
        if (!op.formats) ++result.unexpected;
        return;
    }
    const std::vector<CheckFinding> findings = CheckLoadedVolume(session.device.LoadedVolume());
    // consistent needs both an empty check and a valid record system; a refused record system is a
    // finding of its own, unexpected unless op.recordSystemMayFail.
    if (findings.empty() && (flags & kInternalRecordsValid) != 0) ++result.consistent;
    const bool recordsRefused = (flags & kInternalRecordsValid) == 0;
    if (recordsRefused) ++result.findings["record system not valid"];
    bool unexpected = recordsRefused && !op.recordSystemMayFail;
    for (const CheckFinding& f : findings) {
        // Findings are tallied by kind number and text; any kind missing from op.tolerated marks
        // the cut unexpected, counted once per call however many findings there are.
        ++result.findings["kind " + std::to_string(static_cast<int>(f.kind)) + ": " + f.text];
        unexpected = unexpected || std::find(op.tolerated.begin(), op.tolerated.end(), f.kind) == op.tolerated.end();
    }
    if (unexpected) ++result.unexpected;
}

// Messages that were there before and are now missing or garbled, after the repair a user's
// Yes to the record-system question runs.
void JudgeMessages(PlayerDevice& device, DetectFlags flags, const MessageExports& before, const Operation& op,
                   CampaignResult& result, const std::string& where, bool compact) {
    if ((flags & kInternalVolumeValid) == 0) return;
    // The refused record system is repaired before messages are compared, and only a repair that
    // succeeds is counted. A failed compaction check adds to unexpected, but the messages are
    // still compared.
    if ((flags & kInternalRecordsValid) == 0 && RepairRefusedRecords(device)) ++result.repairedRecords;
    if (compact && !CompactAsAfterDetection(device)) {
        ++result.unexpected;
        ++result.findings["messages not joined from the ring's top after the compaction that follows the detection"];
    }
    // lost counts messages, but lostMessages grows by one per call; the count goes into the loss
    // text.
    const int lost = LostOrGarbledMessages(before, ExportMessages(device), op.messagesRemoved);
    if (lost == 0) return;
    ++result.lostMessages;
    result.losses.push_back(where + ": " + std::to_string(lost) + " message(s) lost or garbled");
}

DetectFlags DetectWithJournal(ProgramRun& after, CampaignResult& result) {
    const DetectFlags flags = after.Detect();
    // The journal is applied only when it finds an unfinished write-back for the loaded volume;
    // any result other than kJournalApplied keeps the first detection's flags.
    if (!after.journal.FindUnfinished(after.device.LoadedVolume()) || after.journal.ApplyJournal(after.device.LoadedVolume()) != kJournalApplied)
        return flags;
    ++result.restored;
    // Detecting again makes the returned flags describe the restored flash.
    return after.Detect();
}

CampaignResult RunCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                           const Operation& op, int dataPoints, int writeBackPoints) {
    CampaignResult result;
    result.operation = op.name;
    // The StateFolder lives for the whole campaign, so the dry run and every cut use one folder
    // path, emptied by each Reset.
    const StateFolder state;
    const std::filesystem::path folder = state.Folder();
    Reset(player, image, folder);
    const std::vector<PlayedSong> before = PlaySongs(player);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
    MessageExports messagesBefore;
    {
        ProgramRun dry(player, folder);
        dry.Detect();
        messagesBefore = ExportMessages(dry.device);
        // Windows recorded by the detection are dropped, and the rest are shifted to count from
        // the operation's first access, the same point at which the cut runs call UnplugAfter.
        dry.journal.windows.clear();
        const std::uint64_t start = player.AccessCount();
        op.run(dry);
        result.accesses = player.AccessCount() - start;
        for (const auto& [b, e] : dry.journal.windows) windows.emplace_back(b - start, e - start);
    }
    for (const std::uint64_t cut : CutPoints(result.accesses, windows, dataPoints, writeBackPoints)) {
        Reset(player, image, folder);
        {
            ProgramRun cutShort(player, folder);
            cutShort.Detect();
            // The unplug is armed after the detection, so each cut is measured from the same point
            // as the dry run's count. The scope ends before classification, so the cut run's
            // objects are gone by then.
            player.UnplugAfter(cut);
            op.run(cutShort);
        }
        ++result.cuts;
        // Classified before the player is plugged in again and before afterCut, from the flash and
        // journal folder exactly as the cut left them.
        const CutPhase phase = Classify(player, folder);
        ++result.phases[static_cast<std::size_t>(phase)];
        player.Plug();
        if (op.afterCut) op.afterCut(player, folder);
        // The run with another folder happens only after cuts classed Data or Finished, and before
        // this computer's run, so it sees the flash before this folder's journal is applied.
        if (op.otherRunFirst && (phase == CutPhase::Data || phase == CutPhase::Finished)) {
            const StateFolder otherState;
            ProgramRun other(player, otherState.Folder());
            JudgeMessages(other.device, other.Detect(), messagesBefore, op, result,
                          "another state folder after the cut after " + std::to_string(cut));
        }
        ProgramRun after(player, folder);
        const DetectFlags flags = DetectWithJournal(after, result);
        JudgeVolume(after, flags, op, result);
        // A formatting operation is judged on its volume alone; messages and songs are not
        // compared.
        if (op.formats) continue;
        JudgeMessages(after.device, flags, messagesBefore, op, result, "cut after " + std::to_string(cut),
                      op.compactAfter);
        const std::vector<std::string> lost = LostSongs(before, PlaySongs(player), op);
        if (lost.empty()) continue;
        ++result.lostSongs;
        // Only the first lost song of a cut is named, together with its phase.
        result.losses.push_back("cut after " + std::to_string(cut) + " (" + PhaseName(phase) + "): " + lost.front());
    }
    return result;
}

std::string FormatTable(const std::vector<CampaignResult>& results) {
    std::ostringstream out;
    out << "| Operation | Port accesses | Cut points | data | erase | play list | tables | directories | finished "
           "| Consistent | Unformatted | Restored from journal | Songs lost | Records repaired | Messages lost or garbled |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The phase columns follow the CutPhase order through the phases array; unexpected and
    // findings are not part of the table.
    for (const CampaignResult& r : results) {
        out << "| " << r.operation << " | " << r.accesses << " | " << r.cuts;
        for (const int n : r.phases) out << " | " << n;
        out << " | " << r.consistent << " | " << r.unformatted << " | " << r.restored << " | " << r.lostSongs << " | " << r.repairedRecords
            << " | " << r.lostMessages << " |\n";
    }
    return out.str();
}

}  // namespace zunova::testing

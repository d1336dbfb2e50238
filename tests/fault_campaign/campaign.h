#pragma once

#include "emulator/player.h"
#include "message_columns.h"
#include "player/player_device.h"
#include "songs/song_library.h"
#include "songs/song_view.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"
#include "volume/volume_check.h"
#include "volume/write_back_journal.h"

#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zunova::testing {

// A journal that tells where each write-back began changing the flash (once its journal
// was written: reading the blocks for it changes nothing) and where it ended, in the player's
// port accesses.
class WatchedJournal : public WriteBackJournal {
public:
    WatchedJournal(std::filesystem::path folder, emulator::Player& player)
        : WriteBackJournal(std::move(folder)), player_(player) {}
    int BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes) override {
        const int result = WriteBackJournal::BeginWriteBack(volume, address, bytes);
        windows.push_back({player_.AccessCount(), 0});
        return result;
    }
    void EndWriteBack(Volume& volume) override {
        WriteBackJournal::EndWriteBack(volume);
        if (!windows.empty()) windows.back().second = player_.AccessCount();
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;

private:
    emulator::Player& player_;
};

// The program on the player, as it is after a detection: device, journal and song commands.
struct ProgramRun {
    ProgramRun(emulator::Player& player, const std::filesystem::path& journalFolder);
    DetectFlags Detect();

    YesUser user;
    SongView view;
    WatchedJournal journal;
    PlayerDevice device;
    SongLibrary library;
};

// A song as the player's firmware plays it.
struct PlayedSong {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool operator==(const PlayedSong&) const = default;
};
std::vector<PlayedSong> PlaySongs(emulator::Player& player);

// Where a cut fell, judged from the flash and the journal right after it.
enum class CutPhase { Data, Erase, PlayList, Tables, Directories, Finished };
inline constexpr int kPhaseCount = 6;
const char* PhaseName(CutPhase phase);

// What one operation's campaign found.
struct CampaignResult {
    std::string operation;
    std::uint64_t accesses = 0;  // port accesses of the uncut operation
    int cuts = 0;
    std::array<int, kPhaseCount> phases{};
    int consistent = 0;     // valid volume and record system, and the check finds nothing
    int unformatted = 0;    // detection finds no valid volume: the user is offered to initialise
    int restored = 0;       // the journal completed a cut write-back
    int lostSongs = 0;      // cut points after which a song that was there before is missing or changed
    int repairedRecords = 0;  // record systems refused at detection and repaired (the user's Yes)
    int lostMessages = 0;     // cut points after which a message that was there before is missing or garbled
    int unexpected = 0;     // cut points whose check found something the operation does not tolerate
    std::map<std::string, int> findings;  // what the check found, by its text
    std::vector<std::string> losses;      // how each loss looked, for the failure message
};

// An operation on a session; gone lists the songs (by name) the operation is meant to remove.
struct Operation {
    std::string name;
    std::function<void(ProgramRun&)> run;
    std::vector<std::string> gone;
    bool formats = false;  // every song goes: only the volume's soundness is judged
    // Findings a cut may leave because of how the operation is built, each with its reason
    // in the test; anything else the check finds fails the campaign.
    std::vector<CheckKind> tolerated{};
    bool recordSystemMayFail = false;  // a cut may leave the record directory refused at load
    std::vector<int> messagesRemoved{};  // record entries the operation deletes
    // What happens between the cut and the next run on this computer (the player plugged in
    // again, the journal folder as the cut left it): the player records, or another command
    // runs; none by default. With otherRunFirst, a run with another state folder, and so
    // without this computer's journals, detects it first (judged as well) after a cut
    // outside a write-back.
    std::function<void(emulator::Player&, const std::filesystem::path& folder)> afterCut{};
    bool otherRunFirst = false;
    // The next run on this computer compacts the messages as the window's detection does
    // (detecting again while they move): they must then lie joined from the ring's top, each
    // as it was exported before, whatever state the cut left them in.
    bool compactAfter = false;
};

// Runs op uncut on the prepared image to learn its accesses and write-backs, then once per
// cut point: the image as prepared, the player pulled out after that many accesses of the
// operation, plugged in, detected again (the journal applied when it is offered, as a user
// answering Yes), checked and played. Cut points: every dataStep-th access, and a share of
// 1/wbPoints of each write-back (at least every access when they are shorter).
CampaignResult RunCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                           const Operation& op, int dataPoints, int writeBackPoints);

std::string FormatTable(const std::vector<CampaignResult>& results);

// The pieces of a campaign run that other columns of the table share.

// The journal's folder: in memory where the system offers it, since every write-back syncs
// the journal to the disk and the campaign makes thousands of them.
class StateFolder {
public:
    StateFolder() {
        std::string templ = "/dev/shm/zunova-campaign-XXXXXX";
        if (mkdtemp(templ.data()) != nullptr) path_ = templ;
        else path_ = scratch_.Path();
    }
    ~StateFolder() {
        std::error_code error;
        if (path_ != scratch_.Path()) std::filesystem::remove_all(path_, error);
    }
    std::filesystem::path Folder() const { return path_ / "zunova"; }

private:
    ScratchDir scratch_;
    std::filesystem::path path_;
};

// What was on the player as prepared: the songs as its firmware plays them and the messages
// as exported. The player is left reset.
struct PlayerContent {
    std::vector<PlayedSong> songs;
    MessageExports messages;
};
PlayerContent ContentOf(emulator::Player& player, const std::vector<std::uint8_t>& image,
                        const std::filesystem::path& folder);

// The internal memory as prepared, the journal folder empty and the player powered up.
void Reset(emulator::Player& player, const std::vector<std::uint8_t>& image, const std::filesystem::path& folder);
// Every dataPoints-th share of total accesses, and a share of 1/writeBackPoints of each write-back window.
std::set<std::uint64_t> CutPoints(std::uint64_t total, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& windows,
                                  int dataPoints, int writeBackPoints);
// Songs that were there before and are now missing or changed; songs the operation removes
// may be gone, but not changed.
std::vector<std::string> LostSongs(const std::vector<PlayedSong>& before, const std::vector<PlayedSong>& after,
                                   const Operation& op);
// Detects as a user would after a cut: a journaled write-back completed (counted in result)
// when one matches. The flags of the last detection.
DetectFlags DetectWithJournal(ProgramRun& after, CampaignResult& result);
// Counts the volume after flags into result: consistent, unformatted, or found unexpected.
void JudgeVolume(ProgramRun& session, DetectFlags flags, const Operation& op, CampaignResult& result);
// Counts into result a detection after which a message of before is missing or garbled,
// once the refused record system (if any) was repaired and, with compact (op.compactAfter for
// the next run on this computer), the messages compacted as the window's detection does; where
// tells the losses apart. Messages still apart after that compaction count as unexpected.
void JudgeMessages(PlayerDevice& device, DetectFlags flags, const MessageExports& before, const Operation& op,
                   CampaignResult& result, const std::string& where, bool compact = false);

}  // namespace zunova::testing

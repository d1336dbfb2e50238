#pragma once

#include "portio/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zunova {

// The file inside an emulated player's folder that stands for that player; hidden, so that a
// folder holding only it still counts as empty and becomes a new player.
inline constexpr const char* kPlayerLockFileName = ".player.lock";

// Where the lock files of real printer ports live: a folder every user of the machine
// sees and may write (/run/lock on Debian, else /var/lock, else /tmp).
std::filesystem::path PortLockFolder();

// The lock file of the emulated player kept in dir.
std::filesystem::path EmulatedPlayerLockFile(const std::filesystem::path& dir);
// The lock file of the printer port at an I/O base address, whether it is reached through
// ppdev or by direct I/O: both backends of one port share it.
std::filesystem::path PrinterPortLockFile(std::uint32_t base);
// The lock files of every base address the player is looked for at.
std::vector<std::filesystem::path> ProbedPrinterPortLockFiles();

// Who holds a player, as its lock file records it.
struct PlayerLockHolder {
    std::string program;  // e.g. "zunova-cli"
    long pid = 0;
};

// One program at a time per player: an advisory lock (flock) on the lock files that stand
// for the player. The holder writes its program name and process number into the file so
// that a program turned away can name it. The kernel drops the lock when the holder ends,
// however it ends, so a killed program never leaves the player locked.
class PlayerLock {
public:
    // files: the lock files of the player (see the functions above), in a fixed order; their
    // folders must exist. program: the name recorded for others to see.
    PlayerLock(std::vector<std::filesystem::path> files, std::string program);
    ~PlayerLock();
    PlayerLock(const PlayerLock&) = delete;
    PlayerLock& operator=(const PlayerLock&) = delete;

    // Takes every file without waiting, all or none; taking a lock already held succeeds.
    // A refusal's error is RefusalText(); HeldByOther() tells whether another program has
    // the player (Holder() names it) or the lock could not be taken at all (Error() says why).
    Result<void> Take();
    // Gives the player back; the files stay for the next program.
    void Release();
    bool Held() const { return !fds_.empty(); }

    // True when Take was last refused because another program holds the player.
    bool HeldByOther() const { return heldByOther_; }
    // The program that had the player when Take was last refused for it; nullopt when the
    // file did not tell (the holder had not written it yet).
    const std::optional<PlayerLockHolder>& Holder() const { return holder_; }
    // Why the last Take could not lock at all; empty after a refusal by another program.
    const std::string& Error() const { return error_; }
    // The sentence for the user after a refused Take.
    std::string RefusalText() const;

    // True when another program changed the player between this object's last two takes
    // (or held it and did not give it back in order): what was read from the player before
    // then may no longer be so. A program that only read it does not count.
    bool UsedByOthersMeanwhile() const { return usedByOthers_; }

    // Marks this hold as one that changed the player; the lock files count the change when
    // the player is given back.
    void NoteChange();
    // A count that grows with every change this program makes on the player (its flash
    // programs and erases); a hold in which it grew counts as a change. Empty: only
    // NoteChange counts.
    void SetChangeCounter(std::function<std::uint64_t()> counter);

private:
    // Opens (creating when missing) and locks one file; an fd, -1 when held, -2 on failure.
    int LockFile(const std::filesystem::path& file);
    // Records this program in a file as working on the player; returns the file's change count.
    std::uint64_t RecordHolder(int fd);
    // Closes the files taken so far without recording anything in them.
    void Unlock();
    void WriteLockFile(int fd, std::uint64_t takes, std::uint64_t changes, bool working) const;

    std::vector<std::filesystem::path> files_;
    std::string program_;
    std::vector<int> fds_;
    std::optional<PlayerLockHolder> holder_;
    std::string error_;
    bool heldByOther_ = false;
    std::vector<std::uint64_t> lastChanges_;  // each file's change count as this object left it
    bool usedByOthers_ = false;
    bool changedByThis_ = false;
    std::function<std::uint64_t()> changeCounter_;
    std::uint64_t changeCountAtTake_ = 0;
};

// Makes the folders of the files that do not exist yet: a new emulated player's folder is
// made before the player, since its lock file must be taken first.
void MakeLockFileFolders(const std::vector<std::filesystem::path>& files);

// Counted holds on a PlayerLock, for a program that works on the player now and then and
// leaves it to others in between (the window): the outermost hold takes the lock, and the
// player is given back when the last hold ends.
class PlayerHolds {
public:
    explicit PlayerHolds(PlayerLock& lock) : lock_(lock) {}
    // True when the player is this program's until the matching Leave; false when it could
    // not be taken (lock.RefusalText() says why) and no Leave may follow.
    bool Enter();
    void Leave();
    // True while the outermost hold is the one that just took the lock.
    bool Outermost() const { return depth_ == 1; }
    PlayerLock& Lock() { return lock_; }

private:
    PlayerLock& lock_;
    int depth_ = 0;
};

// One hold for a scope; holds may be null (no lock to take: always granted).
class PlayerHold {
public:
    explicit PlayerHold(PlayerHolds* holds) : holds_(holds), granted_(holds == nullptr || holds->Enter()) {}
    ~PlayerHold() {
        if (holds_ != nullptr && granted_) holds_->Leave();
    }
    PlayerHold(const PlayerHold&) = delete;
    PlayerHold& operator=(const PlayerHold&) = delete;
    explicit operator bool() const { return granted_; }

private:
    PlayerHolds* holds_;
    bool granted_;
};

// "zunova-cli (process 1234)", or "another program" when nothing is known.
std::string HolderText(const std::optional<PlayerLockHolder>& holder);

}  // namespace zunova

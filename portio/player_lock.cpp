#include "portio/player_lock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zunova {

namespace {

// A holder writes its name right after taking the lock; a program turned away in between
// still reads the one before, which is gone. It looks again a few times before it says
// that it does not know the holder.
constexpr int kHolderLooks = 10;
constexpr auto kHolderLookPause = std::chrono::milliseconds(10);

struct LockFileText {
    PlayerLockHolder holder;
    std::uint64_t takes = 0;
    std::uint64_t changes = 0;
    bool working = false;  // a holder had the player and has not given it back in order
};

LockFileText ParseLockFile(const std::string& text) {
    LockFileText parsed;
    std::istringstream lines(text);
    std::string key;
    while (lines >> key) {
        if (key == "program") lines >> parsed.holder.program;
        else if (key == "pid") lines >> parsed.holder.pid;
        else if (key == "takes") lines >> parsed.takes;
        else if (key == "changes") lines >> parsed.changes;
        else if (key == "working") lines >> parsed.working;
        else break;
    }
    return parsed;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
        if (text.size() > 4096) return text;  // not a file this program wrote
    }
}

bool ProcessExists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Opens without O_CREAT first: in a world-writable sticky folder (/run/lock) the kernel may
// refuse O_CREAT on a file another user made, even when it exists and may be written.
int OpenLockFile(const std::filesystem::path& file, std::string& error) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Every user of the port takes the same file, whatever their umask.
        if (fd >= 0) ::fchmod(fd, 0666);
        else if (errno == EEXIST) fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    // A file another user made without write rights for others still locks; its holder
    // line then stays as that user left it.
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) error = "Cannot open the lock file " + file.string() + ": " + std::strerror(errno) + ".";
    return fd;
}

// True when fd is the file now at path. A lock on a file that was removed meanwhile keeps
// nobody out: the next program makes a new file there and locks that one.
bool StillAtPath(int fd, const std::filesystem::path& file) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

constexpr int kFileReplaced = -3;

// Locks fd, opened on file: fd, -1 when another program holds it (holder names it when its
// file tells), -2 on failure (error says why), kFileReplaced when the file was removed or
// replaced while this program waited on it (fd is closed in every case but the first).
int LockOpenedFile(int fd, const std::filesystem::path& file, std::string& error,
                   std::optional<PlayerLockHolder>& holder) {
    for (int look = 0; look < kHolderLooks; ++look) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (StillAtPath(fd, file)) return fd;
            ::close(fd);
            return kFileReplaced;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "Cannot lock " + file.string() + ": " + std::strerror(errno) + ".";
            ::close(fd);
            return -2;
        }
        const LockFileText text = ParseLockFile(ReadAll(fd));
        holder.reset();
        if (ProcessExists(text.holder.pid)) {
            holder = text.holder;
            break;
        }
        std::this_thread::sleep_for(kHolderLookPause);
    }
    ::close(fd);
    return -1;
}

}  // namespace

std::filesystem::path PortLockFolder() {
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return "/tmp";
}

std::filesystem::path EmulatedPlayerLockFile(const std::filesystem::path& dir) { return dir / kPlayerLockFileName; }

std::filesystem::path PrinterPortLockFile(std::uint32_t base) {
    char name[48];
    std::snprintf(name, sizeof name, "zunova-port-0x%X.lock", base);
    return PortLockFolder() / name;
}

std::vector<std::filesystem::path> ProbedPrinterPortLockFiles() {
    // The bases the player is looked for at: 0x378, 0x278 and 0x3BC.
    return {PrinterPortLockFile(0x378), PrinterPortLockFile(0x278), PrinterPortLockFile(0x3BC)};
}

void MakeLockFileFolders(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
}

std::string HolderText(const std::optional<PlayerLockHolder>& holder) {
    if (!holder || holder->program.empty()) return "another program";
    return holder->program + " (process " + std::to_string(holder->pid) + ")";
}

PlayerLock::PlayerLock(std::vector<std::filesystem::path> files, std::string program)
    : files_(std::move(files)), program_(std::move(program)) {}

PlayerLock::~PlayerLock() { Release(); }

int PlayerLock::LockFile(const std::filesystem::path& file) {
    for (int opening = 0; opening < kHolderLooks; ++opening) {
        const int fd = OpenLockFile(file, error_);
        if (fd < 0) return -2;
        const int locked = LockOpenedFile(fd, file, error_, holder_);
        if (locked != kFileReplaced) return locked;
    }
    return -1;
}

void PlayerLock::WriteLockFile(int fd, std::uint64_t takes, std::uint64_t changes, bool working) const {
    const std::string text = "program " + program_ + "\npid " + std::to_string(::getpid()) + "\ntakes " +
                             std::to_string(takes) + "\nchanges " + std::to_string(changes) + "\nworking " +
                             (working ? "1" : "0") + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        (void)written;  // a file that cannot be written still locks; only its holder line is old
    }
}

std::uint64_t PlayerLock::RecordHolder(int fd) {
    const LockFileText before = ParseLockFile(ReadAll(fd));
    // A holder that never gave the player back in order (killed, or cut off) may have
    // changed it halfway: that counts as a change for everyone who read the player before.
    const std::uint64_t changes = before.changes + (before.working ? 1 : 0);
    WriteLockFile(fd, before.takes + 1, changes, true);
    return changes;
}

Result<void> PlayerLock::Take() {
    if (Held()) return {};
    holder_.reset();
    error_.clear();
    heldByOther_ = false;
    for (const std::filesystem::path& file : files_) {
        const int fd = LockFile(file);
        if (fd < 0) {
            Unlock();
            heldByOther_ = fd == -1;
            return Failure{RefusalText()};
        }
        fds_.push_back(fd);
    }
    // Counted in every file: another program may have taken only one of them.
    std::vector<std::uint64_t> changes;
    for (const int fd : fds_) changes.push_back(RecordHolder(fd));
    usedByOthers_ = lastChanges_.size() == changes.size() && changes != lastChanges_;
    lastChanges_ = changes;
    changedByThis_ = false;
    changeCountAtTake_ = changeCounter_ ? changeCounter_() : 0;
    return {};
}

void PlayerLock::NoteChange() { changedByThis_ = true; }

void PlayerLock::SetChangeCounter(std::function<std::uint64_t()> counter) {
    changeCounter_ = std::move(counter);
    if (Held()) changeCountAtTake_ = changeCounter_ ? changeCounter_() : 0;
}

void PlayerLock::Release() {
    if (Held()) {
        // Only a change makes what others read stale: a holder that only read leaves the
        // count as it was.
        const bool changed = changedByThis_ || (changeCounter_ && changeCounter_() != changeCountAtTake_);
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            const LockFileText now = ParseLockFile(ReadAll(fds_[i]));
            if (changed) lastChanges_[i] = now.changes + 1;
            WriteLockFile(fds_[i], now.takes, lastChanges_[i], false);
        }
    }
    Unlock();
}

void PlayerLock::Unlock() {
    for (const int fd : fds_) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    fds_.clear();
}

bool PlayerHolds::Enter() {
    if (depth_ == 0 && !lock_.Take()) return false;
    ++depth_;
    return true;
}

void PlayerHolds::Leave() {
    if (depth_ > 0 && --depth_ == 0) lock_.Release();
}

std::string PlayerLock::RefusalText() const {
    if (!error_.empty()) return "Cannot make sure that no other program uses the player. " + error_;
    return "The player is in use by " + HolderText(holder_) +
           ". Only one program at a time may work on a player; try again when it has finished.";
}

}  // namespace zunova

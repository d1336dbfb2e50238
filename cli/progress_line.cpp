/*
 * Formats and draws the one progress line that ProgressLine keeps on the terminal, and adapts two
 * core interfaces onto it. Start resets the task and its clock, and Update records how much is
 * done. Draw rewrites the line with a carriage return and an erase-to-end, but only when forced or
 * the redraw interval has passed, and only when the text differs from what is already drawn.
 * CountBar turns a core range and position into a count, and OperationWatch forwards port accesses
 * and hands each flash note to a listener, from which NotedRangeEnd reads the covered range's end.
 */
#include "cli/progress_line.h"

#include "songs/name_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <iostream>

namespace zunova::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Below this the rate says more about the start-up than about the transfer.
constexpr auto kRateAfter = std::chrono::milliseconds(300);
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiBytes = 1024 * 1024;

int TerminalColumns() {
    winsize size{};
    // The width of the terminal on stderr; 80 when the call fails or reports a width of 0.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// "1.5 of 4.0 MiB", "12 of 900 KiB", "3 of 7 messages": both figures in the total's unit.
std::string AmountText(std::uint64_t done, std::uint64_t total, ProgressLine::Unit unit, const std::string& noun) {
    char text[96];
    if (unit == ProgressLine::Unit::kCount) {
        std::snprintf(text, sizeof text, "%" PRIu64 " of %" PRIu64 " %s", done, total, noun.c_str());
    } else if (total >= kMiBytes) {
        std::snprintf(text, sizeof text, "%.1f of %.1f MiB", static_cast<double>(done) / kMiBytes,
                      static_cast<double>(total) / kMiBytes);
    } else {
        // Rounds up, so any nonzero amount shows as at least 1: 1500 of 3000 bytes shows "2 of 3
        // KiB".
        std::snprintf(text, sizeof text, "%" PRIu64 " of %" PRIu64 " KiB", (done + kKiB - 1) / kKiB,
                      (total + kKiB - 1) / kKiB);
    }
    return text;
}

std::string RateText(double perSecond, ProgressLine::Unit unit, const std::string& noun) {
    char text[64];
    if (unit == ProgressLine::Unit::kCount)
        std::snprintf(text, sizeof text, "%.1f %s/s", perSecond, noun.c_str());
    else if (perSecond >= kMiBytes)
        std::snprintf(text, sizeof text, "%.1f MiB/s", perSecond / kMiBytes);
    else
        std::snprintf(text, sizeof text, "%.0f KiB/s", perSecond / kKiB);
    return text;
}

// "0:07" or "1:02:03".
std::string ClockText(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", seconds / 3600, static_cast<unsigned>(seconds / 60 % 60),
                      static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    return text;
}

// Shortens what from its front so that the whole line fits room bytes: the end of a path
// (the file's name) says most. Never cuts inside a UTF-8 character.
std::string FitFront(const std::string& what, std::size_t room) {
    if (what.size() <= room) return what;
    const std::string ellipsis = "...";
    // With room for no more than the ellipsis, only as much of it as fits is returned.
    if (room <= ellipsis.size()) return ellipsis.substr(0, room);
    // Keeps the last room-3 bytes, then skips UTF-8 continuation bytes forward, so the result can
    // be a little shorter than room but never longer.
    std::size_t from = what.size() - (room - ellipsis.size());
    while (from < what.size() && (static_cast<unsigned char>(what[from]) & 0xC0) == 0x80) ++from;
    return ellipsis + what.substr(from);
}

}  // namespace

ProgressLine::ProgressLine() : ProgressLine(std::cerr, isatty(STDERR_FILENO) == 1, TerminalColumns()) {}

ProgressLine::ProgressLine(std::ostream& out, bool shown, int columns)
    : out_(out), shown_(shown), columns_(columns) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Start(const std::string& what, std::uint64_t total, Unit unit, const std::string& noun) {
    // A file's path may hold any byte: none of them may move the cursor.
    what_ = TerminalText(NameText(what));
    total_ = total;
    done_ = 0;
    unit_ = unit;
    noun_ = noun;
    started_ = std::chrono::steady_clock::now();
    Draw(true);
}

void ProgressLine::Update(std::uint64_t done) {
    done_ = done;
    // Reaching the total forces a draw, so the finished state shows even within the redraw
    // interval.
    Draw(done_ >= total_);
}

std::string ProgressLine::Text(std::uint64_t done) const {
    std::string tail = ": " + AmountText(done, total_, unit_, noun_);
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The rate and time left are left out at zero done, where the rate would be zero, and once
    // done. Example: 1 of 4 MiB after 1 s gives 1 MiB/s and "0:03 left".
    if (done > 0 && done < total_ && elapsed >= kRateAfter) {
        const double rate = static_cast<double>(done) / seconds;
        const auto left = static_cast<std::uint64_t>(static_cast<double>(total_ - done) / rate + 0.5);
        tail += ", " + RateText(rate, unit_, noun_) + ", " + ClockText(left) + " left";
    }
    // One column stays free, and the name gets whatever room the tail leaves, possibly none.
    const std::size_t room = columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 0;
    return FitFront(what_, room > tail.size() ? room - tail.size() : 0) + tail;
}

void ProgressLine::Draw(bool force) {
    if (!shown_ || what_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // An empty drawn_ lets the first draw after Start or Clear through at once.
    if (!force && !drawn_.empty() && now - drawnAt_ < kRedrawInterval) return;
    const std::string text = Text(done_);
    if (text == drawn_) return;
    // Back to the line's start, the new text, and away with what a longer text left behind.
    out_ << '\r' << text << "\x1b[K" << std::flush;
    drawn_ = text;
    drawnAt_ = now;
}

void ProgressLine::Finish() {
    // With nothing drawn Finish does nothing, so the destructor's call after an explicit Finish
    // adds no second newline; clearing what_ keeps Update silent until the next Start.
    if (drawn_.empty()) return;
    Draw(true);
    out_ << '\n' << std::flush;
    drawn_.clear();
    what_.clear();
}

void ProgressLine::Clear() {
    if (drawn_.empty()) return;
    out_ << "\r\x1b[K" << std::flush;
    // what_ is kept, so the next Update redraws the line.
    drawn_.clear();
}

void CountBar::SetRange(std::int32_t lower, std::int32_t upper) {
    lower_ = lower;
    upper_ = upper;
    // An empty or inverted range gives a total of 0.
    line_.SetTotal(upper > lower ? static_cast<std::uint64_t>(upper - lower) : 0);
}

std::int32_t CountBar::SetPos(std::int32_t position) {
    const std::int32_t previous = position_;
    position_ = position;
    // Positions below the lower end count as 0; with range 10 to 30, position 15 shows "5 of 20".
    line_.Update(position > lower_ ? static_cast<std::uint64_t>(position - lower_) : 0);
    return previous;
}

int CountBar::SetPrefix(const std::string&) {
    // The prefix's text is not used: each call starts a new task from the caller's words and the
    // current range, restarting the rate.
    line_.Start(what_, upper_ > lower_ ? static_cast<std::uint64_t>(upper_ - lower_) : 0,
                ProgressLine::Unit::kCount, noun_);
    return 0;
}

void OperationWatch::NoteOperation(const std::string& what) {
    inner_.NoteOperation(what);
    if (listener) listener(what);
}

bool NotedRangeEnd(const std::string& note, const std::string& kind, std::uint64_t& end) {
    if (!note.starts_with(kind + " ")) return false;
    unsigned address = 0;
    unsigned length = 0;
    const std::size_t at = note.find(" address=");
    // Reads a hex address and a decimal length from the first " address="; a matching kind that
    // fails to parse also gives false.
    if (at == std::string::npos || std::sscanf(note.c_str() + at, " address=0x%X length=%u", &address, &length) != 2)
        return false;
    // Summed in 64 bits so the end cannot wrap: 0x4000 plus 16384 gives 32768.
    end = std::uint64_t{address} + length;
    return true;
}

}  // namespace zunova::cli

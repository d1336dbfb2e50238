#pragma once

#include "player/interaction.h"
#include "portio/port_io.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace zunova::cli {

// One line of progress on stderr while stderr is a terminal ("Reading song 2: 1.5 of 4.0 MiB,
// 350 KiB/s, 0:07 left"), nothing otherwise: a long command on a real port runs for seconds
// to minutes, and a silent terminal looks hung. The line is drawn again only when its text
// changes, and at most ten times a second.
class ProgressLine {
public:
    enum class Unit { kBytes, kCount };

    ProgressLine();  // on stderr, shown when stderr is a terminal
    ProgressLine(std::ostream& out, bool shown, int columns);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A new task on the same line: what is being done and its total, in bytes or as a count
    // of nouns ("messages"). The rate and time left start afresh.
    void Start(const std::string& what, std::uint64_t total, Unit unit = Unit::kBytes, const std::string& noun = "");
    void SetTotal(std::uint64_t total) { total_ = total; }
    // How much of the total is done.
    void Update(std::uint64_t done);
    // Draws the last state and ends the line, so that what follows starts on a line of its own.
    void Finish();
    // Takes the line off the terminal so that a line of output can take its place; the next
    // Update draws it again.
    void Clear();
    bool Shown() const { return shown_; }

private:
    std::string Text(std::uint64_t done) const;
    void Draw(bool force);

    std::ostream& out_;
    bool shown_;
    int columns_;
    std::string what_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    Unit unit_ = Unit::kBytes;
    std::string noun_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawnAt_;
    std::string drawn_;  // the text on the terminal now; empty when the line is not shown
};

// A progress bar of the core (a position in a range after a prefix) shown as a count on a
// ProgressLine; the prefix only starts a new task, whose words come from the caller.
class CountBar : public Progress {
public:
    CountBar(ProgressLine& line, std::string what, std::string noun)
        : line_(line), what_(std::move(what)), noun_(std::move(noun)) {}
    void SetRange(std::int32_t lower, std::int32_t upper) override;
    std::int32_t SetPos(std::int32_t position) override;
    int SetPrefix(const std::string& prefix) override;

private:
    ProgressLine& line_;
    std::string what_;
    std::string noun_;
    std::int32_t lower_ = 0;
    std::int32_t upper_ = 0;
    std::int32_t position_ = 0;
};

// Passes every access on and tells a listener each operation the flash layer notes ("erase
// memory=internal address=0x4000 length=16384"): how a command follows work the core does
// in one call, such as a format's erase.
class OperationWatch : public PortIo {
public:
    explicit OperationWatch(PortIo& inner) : inner_(inner) {}
    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override {
        inner_.DlPortWritePortUchar(port, value);
    }
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override { return inner_.DlPortReadPortUchar(port); }
    std::string Name() const override { return inner_.Name(); }
    std::vector<std::uint32_t> ProbeBases() const override { return inner_.ProbeBases(); }
    void NoteOperation(const std::string& what) override;

    std::function<void(const std::string& operation)> listener;

private:
    PortIo& inner_;
};

// The end of the range a noted operation of kind ("erase") covers, from its address and
// length; false when the note is of another kind.
bool NotedRangeEnd(const std::string& note, const std::string& kind, std::uint64_t& end);

}  // namespace zunova::cli

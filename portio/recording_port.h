#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <vector>

namespace zunova {

struct PortAccess {
    std::uint32_t port;
    std::uint8_t value;
    bool write;

    bool operator==(const PortAccess&) const = default;
};

// Passes every access on to another backend and counts it; with recording on,
// it also keeps the whole trace so that tests can assert exact port sequences.
class RecordingPort : public PortIo {
public:
    explicit RecordingPort(PortIo& inner, bool record = true) : inner_(inner), record_(record) {}

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    std::string Name() const override { return inner_.Name(); }
    std::vector<std::uint32_t> ProbeBases() const override { return inner_.ProbeBases(); }
    void NoteOperation(const std::string& what) override { inner_.NoteOperation(what); }

    const std::vector<PortAccess>& Trace() const { return trace_; }
    void Clear();
    void SetRecording(bool record) { record_ = record; }

    std::uint64_t Writes() const { return writes_; }
    std::uint64_t Reads() const { return reads_; }

private:
    PortIo& inner_;
    bool record_;
    std::vector<PortAccess> trace_;
    std::uint64_t writes_ = 0;
    std::uint64_t reads_ = 0;
};

// Writes one access per line ("W 378 ff", "R 378 -> 12"): how a failing trace test shows its difference.
std::string FormatTrace(const std::vector<PortAccess>& trace);

}  // namespace zunova

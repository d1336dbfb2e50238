/*
 * Counts every access and, while recording is on, adds it to the trace: a write with the byte sent
 * before passing it on, a read with the byte the inner backend returned.
 */
#include "portio/recording_port.h"

#include "portio/trace_port.h"

namespace zunova {

void RecordingPort::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
    ++writes_;
    if (record_) trace_.push_back({port, value, true});
    inner_.DlPortWritePortUchar(port, value);
}

std::uint8_t RecordingPort::DlPortReadPortUchar(std::uint32_t port) {
    ++reads_;
    const std::uint8_t value = inner_.DlPortReadPortUchar(port);
    if (record_) trace_.push_back({port, value, false});
    return value;
}

// Recording stays on or off as it was; only the trace and both counters start again.
void RecordingPort::Clear() {
    trace_.clear();
    writes_ = 0;
    reads_ = 0;
}

std::string FormatTrace(const std::vector<PortAccess>& trace) {
    std::string out;
    char line[kTraceLineMax];
    for (const PortAccess& a : trace) out.append(line, FormatTraceLine(line, a.port, a.value, a.write));
    return out;
}

}  // namespace zunova

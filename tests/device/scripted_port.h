#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <deque>
#include <string>

namespace zunova::testing {

// A port with nothing behind it but a script: reads return the queued answers in order,
// then a fixed value. Writes go nowhere. Wrap it in a RecordingPort to see the trace.
class ScriptedPort : public PortIo {
public:
    explicit ScriptedPort(std::uint8_t idleRead = 0x01) : idleRead_(idleRead) {}

    void Answer(std::uint8_t value) { answers_.push_back(value); }

    void DlPortWritePortUchar(std::uint32_t, std::uint8_t) override {}
    std::uint8_t DlPortReadPortUchar(std::uint32_t) override {
        if (answers_.empty()) return idleRead_;
        const std::uint8_t value = answers_.front();
        answers_.pop_front();
        return value;
    }
    std::string Name() const override { return "scripted port"; }

private:
    std::uint8_t idleRead_;
    std::deque<std::uint8_t> answers_;
};

}  // namespace zunova::testing

/*
 * Drives a parallel port as the PC's side of the player's wire, building every transaction from
 * single writes and reads through PortIo: the data register at base, the control register at base
 * + 2. Each control change goes through Control, which keeps a copy, so later steps flip kClock or
 * kDirection on that copy instead of reading the port back. Register accesses, commands, addresses
 * and page transfers each open with a byte pair on the data lines. The flash operations chain them
 * as command, address, row bytes and data, then a status poll.
 */
#pragma once

#include "emulator/wake_up.h"
#include "portio/port_io.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <span>
#include <vector>

namespace zunova::testing {

// The PC's side of the wire, written out step by step as the transactions are defined,
// so that the emulated player is driven by nothing but port accesses.
class Wire {
public:
    static constexpr std::uint8_t kDirection = 0x20;
    static constexpr std::uint8_t kClock = 0x08;

    explicit Wire(PortIo& io, std::uint32_t base = 0x378) : io_(io), base_(base) {}

    void Data(std::uint8_t v) { io_.DlPortWritePortUchar(base_, v); }
    void Send(std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t v : values) Data(v);
    }
    // control_ must mirror what was last written, since ByteRead, Address and the page transfers
    // derive every new control value from it.
    void Control(std::uint8_t v) {
        control_ = v;
        io_.DlPortWritePortUchar(base_ + 2, v);
    }
    std::uint8_t ReadData() { return io_.DlPortReadPortUchar(base_); }
    std::uint8_t ControlCopy() const { return control_; }

    // Probe steps 2 to 5: the port set up in byte mode, then the wake-up sequence.
    void SetUpAndWake() {
        // (saved & 0xDF) clears kDirection (0x20) and keeps every other bit read from the port, so
        // the wake-up bytes go out with the direction bit clear and the clock high, as ByteRead
        // leaves them.
        const std::uint8_t saved = io_.DlPortReadPortUchar(base_ + 2);
        io_.DlPortWritePortUchar(base_ + 0x402, 0x35);
        Control((saved & 0xDF) | kClock);
        for (std::uint8_t v : emulator::kWakeUpSequence) Data(v);
    }

    std::uint8_t ByteRead() {
        // The data lines are set to 0xFF and the direction bit raised before the clock falls; the
        // byte is read while the clock is low, then clock and direction are restored in reverse
        // order.
        Data(0xFF);
        Control(control_ | kDirection);
        Control(control_ & ~kClock);
        const std::uint8_t value = ReadData();
        Control(control_ | kClock);
        Control(control_ & ~kDirection);
        return value;
    }

    void WriteRegister(std::uint8_t r, std::uint8_t v) {
        Send({0xFF, 0xFE, r, v});
    }
    std::uint8_t ReadRegister(std::uint8_t r) {
        Send({0xFF, 0xFD, r});
        return ByteRead();
    }
    void Command(std::uint8_t c) { Send({0xFF, 0xF0, c}); }
    void Address(std::uint8_t a) {
        Send({0xFF, 0xF1});
        // An address byte equal to the 0xF1 already on the data lines is not written again; a
        // low-then-high clock pulse stands in for it, the middle write holding the clock low for
        // one more port access.
        if (a != 0xF1) return Data(a);
        Control(control_ & ~kClock);
        Control(control_);
        Control(control_ | kClock);
    }
    std::uint8_t ReadDataByte() {
        Send({0xFF, 0xF3});
        return ByteRead();
    }
    // Polls the status register; returns the number of polls made (bounded for tests).
    int WaitReady() {
        // Counts from 1 and polls at most 99 times: a ready bit on the third read of register 0x34
        // returns 3, and no ready bit at all returns -1.
        for (int polls = 1; polls < 100; ++polls)
            if (ReadRegister(0x34) & 1) return polls;
        return -1;
    }

    void SendPageData(std::span<const std::uint8_t> data) {
        Send({0xFF, 0xF4});
        // lines tracks the value left on the data lines, 0xF4 after the opening pair; a byte equal
        // to it is sent by toggling kClock, and any other is written and becomes the new value.
        std::uint8_t lines = 0xF4;
        // Exactly 512 bytes go out: positions past the end of data are padded with 0xFF, and bytes
        // past 512 are not sent.
        for (int i = 0; i < 512; ++i) {
            const std::uint8_t b = i < static_cast<int>(data.size()) ? data[i] : 0xFF;
            if (b == lines) {
                Control(control_ ^ kClock);
            } else {
                Data(b);
                lines = b;
            }
        }
        // Ends with the clock high, whatever state the toggles left it in.
        Control(control_ | kClock);
    }

    std::vector<std::uint8_t> ReceivePageData(std::size_t count) {
        std::vector<std::uint8_t> out(count, 0xCC);
        Send({0xFF, 0xF5, 0xFF});
        // The XOR sets kDirection only if it is clear on entry, as the other methods leave it;
        // each byte is then clocked by a toggle and read right after.
        Control(control_ ^ kDirection);
        for (auto& b : out) {
            Control(control_ ^ kClock);
            b = ReadData();
        }
        // A final low-high clock pulse and the status wait come before the direction bit is
        // cleared.
        Control(control_ & ~kClock);
        Control(control_ | kClock);
        WaitReady();
        Control(control_ & ~kDirection);
        return out;
    }

    // --- flash operations on the selected chip, rows as the chip counts its pages ---

    std::pair<std::uint8_t, std::uint8_t> ReadId(std::uint8_t chip) {
        WriteRegister(0x0B, chip);
        Command(0x90);
        Address(0x00);
        const std::uint8_t maker = ReadDataByte();
        // The first byte read is stored first, so the pair holds the two bytes in the order they
        // are read.
        return {maker, ReadDataByte()};
    }
    void Rows(std::uint32_t row, int rowBytes) {
        // Row bytes go out low byte first, and only rowBytes of them: row 0x012345 with rowBytes 2
        // sends 0x45, then 0x23.
        for (int i = 0; i < rowBytes; ++i) Address(static_cast<std::uint8_t>(row >> (8 * i)));
    }
    void ProgramPage(std::uint32_t row, std::uint32_t column, std::span<const std::uint8_t> data,
                     int rowBytes = 2) {
        // The column is split in two: command 0x01 or 0x00 by whether it reaches 256, and its low
        // byte as the address, so column 300 sends 0x01 and address 44.
        Command(column >= 256 ? 0x01 : 0x00);
        Command(0x80);
        Address(static_cast<std::uint8_t>(column));
        Rows(row, rowBytes);
        SendPageData(data);
        Command(0x10);
        WaitReady();
    }
    std::vector<std::uint8_t> ReadPage(std::uint32_t row, std::uint32_t column, std::size_t count,
                                       int rowBytes = 2) {
        Command(column >= 256 ? 0x01 : 0x00);
        Address(static_cast<std::uint8_t>(column));
        Rows(row, rowBytes);
        WaitReady();
        return ReceivePageData(count);
    }
    // Returns the status byte read after the erase (bit 0: failed).
    std::uint8_t EraseBlock(std::uint32_t row, int rowBytes = 2) {
        // Only row bytes follow the command, with no column; the returned byte is read after
        // command 0x70, once the wait ends.
        Command(0x60);
        Rows(row, rowBytes);
        Command(0xD0);
        WaitReady();
        Command(0x70);
        return ReadDataByte();
    }

private:
    PortIo& io_;
    std::uint32_t base_;
    // Starts at 0 until SetUpAndWake or another Control call loads it.
    std::uint8_t control_ = 0;
};

}  // namespace zunova::testing

#pragma once

#include "emulator/nand_array.h"
#include "emulator/player_registers.h"
#include "emulator/wake_up.h"

#include <cstdint>

namespace zunova::emulator {

// The player's side of the printer-port protocol: one state per phase of a transaction.
// It sees every data-port write and every control-register write in order, and decides
// what the player drives on the data lines while the PC has turned them around.
class WireDecoder {
public:
    static constexpr std::uint8_t kSync = 0xFF;
    static constexpr std::uint8_t kDirection = 0x20;  // control bit 5: the player drives the data lines
    static constexpr std::uint8_t kClock = 0x08;      // control bit 3
    static constexpr int kStreamBytes = 512;
    static constexpr std::uint8_t kAddressOpcode = 0xF1;

    WireDecoder(PlayerRegisters& registers, NandArray& nand) : registers_(registers), nand_(nand) {}

    // Power-up: nothing is understood before the wake-up sequence.
    void Sleep();
    // value was written to the data port, whose latch held lines before.
    void OnData(std::uint8_t value, std::uint8_t lines) {
        // Page streams are nearly all the traffic: their bytes take the short way when they
        // cannot be part of a wake-up sequence.
        if (state_ == State::WriteStream && value != lines && wakeMatched_ == 0 && value != kWakeUpSequence[0])
            return OnStreamByte(value);
        OnDataInPhase(value, lines);
    }
    // value was written to the control register, which held previous; lines is the data latch.
    void OnControl(std::uint8_t value, std::uint8_t previous, std::uint8_t lines) {
        const bool toggled = ((value ^ previous) & kClock) != 0;
        if (state_ == State::ReadStream && (value & kDirection) != 0) {
            if (toggled) driven_ = nand_.NextByte();
            return;
        }
        if (state_ == State::WriteStream && (value & kDirection) == 0 && toggled) return OnStreamByte(lines);
        OnControlInPhase(value, previous, lines);
    }
    std::uint8_t Driven() const { return driven_; }
    bool Awake() const { return state_ != State::Asleep; }
    std::uint64_t ProtocolErrors() const { return errors_; }

private:
    enum class State {
        Asleep,          // waiting for the wake-up sequence
        Idle,            // waiting for a sync
        Stray,           // data without a sync: a wake-up sequence or an error
        Lost,            // an error was counted; waiting for a sync
        Opcode,          // after the sync
        RegisterNumber,  // 0xFE: register number
        RegisterValue,   // 0xFE: value
        ReadNumber,      // 0xFD: register number
        Command,         // 0xF0: command byte
        AddressByte,     // 0xF1: address byte or the start of a repeat pulse
        AddressHold,     // repeat pulse: the same control value again
        AddressRelease,  // repeat pulse: bit 3 set again
        ByteLead,        // byte read: 0xFF on the data port
        ByteTurn,        // byte read: bit 5 set
        ByteClock,       // byte read: bit 3 cleared, the player drives the byte
        ByteRelease,     // byte read: bit 3 set
        ByteEnd,         // byte read: bit 5 cleared
        WriteStream,     // 0xF4: 512 bytes, repeats as bit 3 toggles
        WriteStreamEnd,  // 0xF4: bit 3 set
        ReadLead,        // 0xF5: 0xFF on the data port
        ReadTurn,        // 0xF5: bit 5 set
        ReadStream,      // 0xF5: each bit 3 toggle clocks out a byte, until the next sync
    };

    void OnDataInPhase(std::uint8_t value, std::uint8_t lines);
    void OnControlInPhase(std::uint8_t value, std::uint8_t previous, std::uint8_t lines);
    bool TrackWakeUp(std::uint8_t value);
    void OnOpcode(std::uint8_t opcode);
    void OnByteControl(std::uint8_t value);
    void OnAddressControl(std::uint8_t value, std::uint8_t previous);
    void OnStreamControl(std::uint8_t value, std::uint8_t previous, std::uint8_t lines);
    void OnStreamByte(std::uint8_t value) {
        nand_.StreamIn(value);
        if (--streamLeft_ == 0) state_ = State::WriteStreamEnd;
    }
    void Fail(bool isSync);
    void Check(bool understood) { errors_ += understood ? 0 : 1; }

    PlayerRegisters& registers_;
    NandArray& nand_;
    State state_ = State::Asleep;
    std::uint64_t errors_ = 0;
    std::uint8_t driven_ = 0xFF;
    std::uint8_t register_ = 0;
    bool readsRegister_ = false;  // byte read of a register (0xFD) rather than of the flash (0xF3)
    int streamLeft_ = 0;
    std::size_t wakeMatched_ = 0;
};

}  // namespace zunova::emulator

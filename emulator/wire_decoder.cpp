/*
 * Decodes printer-port writes into player transactions. Writes that are not page-stream traffic
 * reach OnDataInPhase and OnControlInPhase. These move state_ through the phases of each
 * transaction and call the registers or the NAND array as each phase completes. Data writes also
 * feed a wake-up matcher built on the fallback table below. Fail counts a protocol error and then
 * waits for a sync.
 */
#include "emulator/wire_decoder.h"

#include <array>

namespace zunova::emulator {

namespace {

// For each matched prefix length, the longest proper prefix of the wake-up sequence that
// is also its suffix: lets a sequence preceded by stray writes still be recognised.
constexpr std::array<std::size_t, kWakeUpSequence.size()> BuildWakeFallback() {
    std::array<std::size_t, kWakeUpSequence.size()> fallback{};
    std::size_t k = 0;
    // This is a prefix-function build: k is the length of the longest proper prefix of the
    // sequence that is also a suffix of the prefix ending at i.
    for (std::size_t i = 1; i < kWakeUpSequence.size(); ++i) {
        while (k > 0 && kWakeUpSequence[i] != kWakeUpSequence[k]) k = fallback[k - 1];
        if (kWakeUpSequence[i] == kWakeUpSequence[k]) ++k;
        fallback[i] = k;
    }
    return fallback;
}

constexpr auto kWakeFallback = BuildWakeFallback();

}  // namespace

void WireDecoder::Sleep() {
    state_ = State::Asleep;
    driven_ = 0xFF;
    // Dropping any partial match means the next wake-up sequence is matched from its first value.
    wakeMatched_ = 0;
}

// True when value completes the wake-up sequence.
bool WireDecoder::TrackWakeUp(std::uint8_t value) {
    while (wakeMatched_ > 0 && value != kWakeUpSequence[wakeMatched_]) wakeMatched_ = kWakeFallback[wakeMatched_ - 1];
    // On a mismatch, the match falls back through kWakeFallback instead of dropping to zero. Stray
    // writes just before the sequence, or a false start that shares a prefix with it, therefore do
    // not hide it.
    if (value == kWakeUpSequence[wakeMatched_]) ++wakeMatched_;
    if (wakeMatched_ < kWakeUpSequence.size()) return false;
    // The match is reset after completion, so another wake-up needs a second full sequence.
    wakeMatched_ = 0;
    return true;
}

void WireDecoder::Fail(bool isSync) {
    ++errors_;
    if (state_ == State::WriteStream || state_ == State::WriteStreamEnd) nand_.AbortProgram();
    // A sync that caused the failure already starts the next transaction, so the state goes
    // straight to Opcode. Otherwise Lost ignores everything up to the next sync.
    state_ = isSync ? State::Opcode : State::Lost;
    driven_ = 0xFF;
}

void WireDecoder::OnDataInPhase(std::uint8_t value, std::uint8_t lines) {
    // The wake-up check comes first, so a complete sequence resets the decoder from any state,
    // even in the middle of a transaction.
    if (TrackWakeUp(value)) {
        state_ = State::Idle;
        driven_ = 0xFF;
        return;
    }
    const bool sync = value == kSync;
    switch (state_) {
    case State::Asleep: return;
    // Data without a leading sync may be the start of a wake-up sequence, so it is not yet counted
    // as an error.
    case State::Idle: state_ = sync ? State::Opcode : State::Stray; return;
    case State::Stray:
        // A sync after stray data counts one error and then starts a transaction.
        if (sync) Fail(true);
        return;
    case State::Lost:
        if (sync) state_ = State::Opcode;
        return;
    case State::Opcode: OnOpcode(value); return;
    case State::RegisterNumber: register_ = value; state_ = State::RegisterValue; return;
    case State::RegisterValue: registers_.Write(register_, value); state_ = State::Idle; return;
    case State::ReadNumber: register_ = value; state_ = State::ByteLead; return;
    case State::Command: Check(nand_.Command(value)); state_ = State::Idle; return;
    case State::AddressByte:
        if (value == lines) return Fail(sync);  // a repeat must come as a pulse of bit 3
        Check(nand_.Address(value));
        state_ = State::Idle;
        return;
    case State::ByteLead: sync ? void(state_ = State::ByteTurn) : Fail(false); return;
    case State::ReadLead: sync ? void(state_ = State::ReadTurn) : Fail(false); return;
    // A write equal to the latch cannot carry a stream byte; repeated bytes arrive as bit 3
    // toggles through OnControl.
    case State::WriteStream: value == lines ? Fail(false) : OnStreamByte(value); return;
    case State::ReadStream:
        if (!sync) return Fail(false);
        state_ = State::Opcode;  // a sync ends the stream and starts the next transaction
        driven_ = 0xFF;
        return;
    default: Fail(sync); return;
    }
}

void WireDecoder::OnOpcode(std::uint8_t opcode) {
    switch (opcode) {
    case 0xFE: state_ = State::RegisterNumber; return;
    case 0xFD: state_ = State::ReadNumber; readsRegister_ = true; return;
    case 0xF0: state_ = State::Command; return;
    case kAddressOpcode: state_ = State::AddressByte; return;
    case 0xF3: state_ = State::ByteLead; readsRegister_ = false; return;
    case 0xF4:
        // The stream is taken in full even when the chip refuses it, to stay in step.
        state_ = State::WriteStream;
        streamLeft_ = kStreamBytes;
        Check(nand_.BeginWriteStream());
        return;
    case 0xF5: state_ = State::ReadLead; return;
    // An unknown opcode counts as an error. A repeated sync counts one too, but the decoder keeps
    // waiting for the opcode.
    default: Fail(opcode == kSync); return;
    }
}

void WireDecoder::OnControlInPhase(std::uint8_t value, std::uint8_t previous, std::uint8_t lines) {
    switch (state_) {
    case State::Asleep:
    case State::Stray:
    case State::Lost: return;
    case State::AddressByte:
    case State::AddressHold:
    case State::AddressRelease: return OnAddressControl(value, previous);
    case State::ByteTurn:
    case State::ByteClock:
    case State::ByteRelease:
    case State::ByteEnd: return OnByteControl(value);
    case State::WriteStream:
    case State::WriteStreamEnd:
    case State::ReadTurn:
    case State::ReadStream: return OnStreamControl(value, previous, lines);
    default:
        // Outside the phases that expect them, any change to bit 5 or bit 3 is an error; other
        // control bits are ignored.
        if ((value ^ previous) & (kDirection | kClock)) Fail(false);
        return;
    }
}

// A byte read takes four control writes in order: bit 5 set with bit 3 set, then bit 3 cleared,
// bit 3 set again, and bit 5 cleared. Any other write during these phases fails.
void WireDecoder::OnByteControl(std::uint8_t value) {
    const bool turned = (value & kDirection) != 0;
    const bool clock = (value & kClock) != 0;
    if (state_ == State::ByteTurn && turned && clock) {
        state_ = State::ByteClock;
    } else if (state_ == State::ByteClock && turned && !clock) {
        // The byte is fetched at the moment bit 3 falls and stays in driven_ for the PC to read.
        driven_ = readsRegister_ ? registers_.Read(register_) : nand_.NextByte();
        state_ = State::ByteRelease;
    } else if (state_ == State::ByteRelease && turned && clock) {
        state_ = State::ByteEnd;
    } else if (state_ == State::ByteEnd && !turned && clock) {
        state_ = State::Idle;
    } else {
        Fail(false);
    }
}

void WireDecoder::OnAddressControl(std::uint8_t value, std::uint8_t previous) {
    const bool clock = (value & kClock) != 0;
    if ((value & kDirection) != 0) return Fail(false);
    if (state_ == State::AddressByte && (previous & kClock) && !clock) {
        state_ = State::AddressHold;
    } else if (state_ == State::AddressHold && value == previous) {
        state_ = State::AddressRelease;
    } else if (state_ == State::AddressRelease && clock) {
        // The data latch still holds the opcode, so a completed pulse delivers an address byte
        // equal to kAddressOpcode.
        Check(nand_.Address(kAddressOpcode));
        state_ = State::Idle;
    } else if (state_ != State::AddressByte || ((value ^ previous) & kClock)) {
        Fail(false);
    }
}

void WireDecoder::OnStreamControl(std::uint8_t value, std::uint8_t previous, std::uint8_t lines) {
    const bool turned = (value & kDirection) != 0;
    const bool toggled = ((value ^ previous) & kClock) != 0;
    // While the lines are not turned, each bit 3 toggle stores the latch again; this is how a byte
    // equal to the previous one is sent.
    if (state_ == State::WriteStream && !turned && toggled) {
        OnStreamByte(lines);
    } else if (state_ == State::WriteStreamEnd && !turned && (value & kClock)) {
        state_ = State::Idle;
    } else if (state_ == State::ReadTurn && turned && !toggled) {
        state_ = State::ReadStream;
    } else if (state_ == State::ReadStream && turned) {
        // Control writes that leave bit 3 alone keep the read stream open without clocking out a
        // byte.
        if (toggled) driven_ = nand_.NextByte();
    } else {
        Fail(false);
    }
}

}  // namespace zunova::emulator

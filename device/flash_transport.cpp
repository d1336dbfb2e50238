/*
 * Frames every exchange with the player over the printer port: a 0xFF sync byte and an opcode on
 * the data register, then operand bytes, a clocked read or a 512-byte stream. A shadow control
 * byte lets single bits be set, cleared or toggled, and the whole byte is rewritten each time.
 * Probe tries each candidate base with wake-up and presence test; the other transactions need a
 * base that passed.
 */
#include "device/flash_transport.h"

#include <cstdio>

namespace zunova {

namespace {

// Control register bits the protocol drives; all others keep the values found at the probe.
constexpr std::uint8_t kDataDirectionBit = kControlReverseBit;  // 1: the player drives the data lines
constexpr std::uint8_t kClockBit = 0x08;                        // Select-In, the byte clock

constexpr std::uint8_t kSync = 0xFF;
constexpr std::uint8_t kOpRegisterWrite = 0xFE;
constexpr std::uint8_t kOpRegisterRead = 0xFD;
constexpr std::uint8_t kOpFlashCommand = 0xF0;
constexpr std::uint8_t kOpFlashAddress = 0xF1;
constexpr std::uint8_t kOpFlashDataRead = 0xF3;
constexpr std::uint8_t kOpWriteStream = 0xF4;
constexpr std::uint8_t kOpReadStream = 0xF5;

constexpr std::uint8_t kEcpByteMode = 0x35;

constexpr std::uint8_t kPadByte = 0xFF;
constexpr std::uint8_t kReadyBit = 0x01;

// The player's own choice: one value three times, then six values twice each.
constexpr std::array<std::uint8_t, 15> kWakeUp{0x5A, 0x5A, 0x5A, 0xA5, 0xA5, 0x3C, 0x3C, 0xC3,
                                               0xC3, 0x69, 0x69, 0x96, 0x96, 0x0F, 0x0F};

}  // namespace

void FlashTransport::SetControl(std::uint8_t bits) {
    // control_ mirrors the register, so bits outside the protocol keep the values TryBase took
    // from the port.
    control_ = static_cast<std::uint8_t>(control_ | bits);
    WriteControl();
}

void FlashTransport::ClearControl(std::uint8_t bits) {
    control_ = static_cast<std::uint8_t>(control_ & ~bits);
    WriteControl();
}

void FlashTransport::ToggleControl(std::uint8_t bits) {
    control_ = static_cast<std::uint8_t>(control_ ^ bits);
    WriteControl();
}

void FlashTransport::StartTransaction(std::uint8_t opcode) {
    WriteData(kSync);
    WriteData(opcode);
}

std::uint8_t FlashTransport::ReadByteProcedure() {
    WriteData(kSync);
    // Hands the data lines to the player before the clock falls, reads them while it is low, then
    // raises the clock and takes the lines back, leaving the direction bit clear.
    SetControl(kDataDirectionBit);
    ClearControl(kClockBit);
    lastByteRead_ = io_.DlPortReadPortUchar(dataPort_);
    SetControl(kClockBit);
    ClearControl(kDataDirectionBit);
    return lastByteRead_;
}

void FlashTransport::WriteRegister(std::uint8_t reg, std::uint8_t value) {
    StartTransaction(kOpRegisterWrite);
    WriteData(reg);
    WriteData(value);
}

std::uint8_t FlashTransport::ReadRegister(std::uint8_t reg) {
    StartTransaction(kOpRegisterRead);
    WriteData(reg);
    return ReadByteProcedure();
}

void FlashTransport::SendCommand(std::uint8_t command) {
    // 0x80 program setup, 0x60 erase setup: the two ways the flash can change.
    if (command == 0x80 || command == 0x60) ++changeCommands_;
    StartTransaction(kOpFlashCommand);
    WriteData(command);
}

void FlashTransport::SendAddress(std::uint8_t address) {
    StartTransaction(kOpFlashAddress);
    if (address != kOpFlashAddress) {
        WriteData(address);
        return;
    }
    // The lines already carry the byte: the player takes a clock pulse as the repeat.
    ClearControl(kClockBit);
    WriteControl();
    SetControl(kClockBit);
}

std::uint8_t FlashTransport::ReadDataByte() {
    StartTransaction(kOpFlashDataRead);
    return ReadByteProcedure();
}

bool FlashTransport::WaitReady() {
    // Each wait that exhausts its polls adds one to readyFaults_, which only ClearReadyFault or a
    // successful Probe resets.
    for (std::uint32_t poll = 0; poll < kReadyPollLimit; ++poll)
        if (ReadRegister(kStatusRegister) & kReadyBit) return true;
    ++readyFaults_;
    return false;
}

void FlashTransport::SendPageData(const std::uint8_t* data, std::uint32_t count) {
    // Longer data is cut at 512; shorter data is padded with 0xFF, so a count of 100 sends 412 pad
    // bytes.
    if (count > kStreamBytes) count = kStreamBytes;
    StartTransaction(kOpWriteStream);
    std::uint8_t lines = kOpWriteStream;
    for (std::uint32_t i = 0; i < kStreamBytes; ++i) {
        const std::uint8_t byte = i < count ? data[i] : kPadByte;
        // A byte equal to what the lines already carry goes as a clock toggle, as in SendAddress:
        // a first data byte of 0xF4 is a toggle because the opcode left 0xF4 on the lines, and a
        // run of pad bytes costs one write, then toggles.
        if (byte == lines) {
            ToggleControl(kClockBit);
        } else {
            WriteData(byte);
            lines = byte;
        }
    }
    SetControl(kClockBit);
}

void FlashTransport::ReceivePageData(std::uint8_t* buffer, std::uint32_t count) {
    StartTransaction(kOpReadStream);
    WriteData(kSync);
    // Toggling assumes the direction bit is clear on entry, as the other transactions leave it;
    // each byte is then clocked by one toggle and read.
    ToggleControl(kDataDirectionBit);
    for (std::uint32_t i = 0; i < count; ++i) {
        ToggleControl(kClockBit);
        buffer[i] = io_.DlPortReadPortUchar(dataPort_);
    }
    ClearControl(kClockBit);
    SetControl(kClockBit);
    WaitReady();
    ClearControl(kDataDirectionBit);
}

void FlashTransport::SendWakeUp() {
    for (std::uint8_t value : kWakeUp) WriteData(value);
}

bool FlashTransport::TryBase(std::uint32_t base) {
    char note[32];
    std::snprintf(note, sizeof note, "probe base=0x%X", base);
    io_.NoteOperation(note);
    dataPort_ = base;
    controlPort_ = base + kControlOffset;
    savedControl_ = io_.DlPortReadPortUchar(controlPort_);
    io_.DlPortWritePortUchar(base + kExtendedControlOffset, kEcpByteMode);
    control_ = static_cast<std::uint8_t>((savedControl_ & ~kDataDirectionBit) | kClockBit);
    WriteControl();
    // The wake-up goes before the first register write, since the player accepts no transaction
    // until it has seen it.
    SendWakeUp();
    WriteRegister(kModeRegister, 9);
    WriteRegister(kClockRegister, 2);
    return PresenceTest();
}

int FlashTransport::Probe() {
    for (std::uint32_t base : io_.ProbeBases()) {
        if (TryBase(base)) {
            // The first base that passes wins; a failed probe leaves the ready fault count as it
            // was.
            readyFaults_ = 0;
            return 0;
        }
    }
    return -1;
}

bool FlashTransport::PresenceTest() {
    // The version nibble is saved so it can be written back once both registers have held the
    // values written to them.
    const std::uint8_t version = ReadRegister(kVersionRegister) & 0x0F;
    deviceVersion_ = version;
    WriteRegister(kVersionRegister, 0x0A);
    WriteRegister(kScratchRegister, 0x05);
    ReadRegister(kScratchRegister);
    ReadRegister(kVersionRegister);
    // Both reads are made whatever the first one shows.
    const bool versionHeld = (ReadRegister(kVersionRegister) & 0x0F) == 0x0A;
    const bool scratchHeld = (ReadRegister(kScratchRegister) & 0x0F) == 0x05;
    if (versionHeld && scratchHeld) {
        WriteRegister(kVersionRegister, version);
        return true;
    }
    deviceVersion_ = kNoDeviceVersion;
    return false;
}

}  // namespace zunova

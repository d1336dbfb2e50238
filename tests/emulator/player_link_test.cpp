// The link layer of the emulated player: waking it, its registers, where it answers,
// unplugging it and what it makes of malformed sequences.
#include "player_fixture.h"
#include "portio/recording_port.h"

#include <functional>
#include <vector>

namespace zunova::testing {
namespace {

using emulator::kWakeUpSequence;

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> head, std::vector<std::uint8_t> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct WakeCase {
    const char* name;
    std::vector<std::uint8_t> writes;
    bool wakes;
};

TEST_F(PlayerTest, AnswersOnlyAfterTheWholeWakeUpSequence) {
    const std::vector<std::uint8_t> full(kWakeUpSequence.begin(), kWakeUpSequence.end());
    std::vector<std::uint8_t> wrong = full;
    wrong[8] = 0xC4;
    const std::vector<WakeCase> cases = {
        {"nothing sent", {}, false},
        {"one value wrong", wrong, false},
        {"last write missing", std::vector<std::uint8_t>(full.begin(), full.end() - 1), false},
        {"first value twice only", Joined({}, std::vector<std::uint8_t>(full.begin() + 1, full.end())), false},
        {"full sequence", full, true},
        {"after stray writes", Joined({0x12, 0x5A, 0x5A, 0x34}, full), true},
        {"first value four times", Joined({0x5A}, full), true},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        player->Plug();  // back to sleep
        wire->Control(0xCC);
        player->DlPortWritePortUchar(0x378 + 0x402, 0x35);
        for (std::uint8_t v : c.writes) wire->Data(v);
        wire->WriteRegister(0x0A, 0x55);
        EXPECT_EQ(wire->ReadRegister(0x0A), c.wakes ? 0x55 : 0xFF);
    }
}

TEST_F(PlayerTest, RegistersHoldWhatIsWrittenAndTheVersionAtPowerUp) {
    wire->SetUpAndWake();
    EXPECT_EQ(wire->ReadRegister(0x09), 0x05);  // version 5 in the low nibble
    const std::uint8_t registers[] = {0x00, 0x02, 0x09, 0x0A, 0x0B};
    for (std::uint8_t r : registers) wire->WriteRegister(r, static_cast<std::uint8_t>(0x30 + r));
    for (std::uint8_t r : registers) EXPECT_EQ(wire->ReadRegister(r), 0x30 + r) << int{r};
    wire->WriteRegister(0x21, 0x77);
    EXPECT_EQ(wire->ReadRegister(0x21), 0x00);  // a register the player does not have
}

TEST_F(PlayerTest, RegisterWriteOfTheSyncAndOpcodeValuesIsTakenLiterally) {
    Wake();
    wire->WriteRegister(0x0A, 0xFF);
    EXPECT_EQ(wire->ReadRegister(0x0A), 0xFF);
    wire->WriteRegister(0x0A, 0x0A);
    EXPECT_EQ(wire->ReadRegister(0x0A), 0x0A);
    wire->WriteRegister(0x0A, 0xFE);
    EXPECT_EQ(wire->ReadRegister(0x0A), 0xFE);
}

struct BaseCase {
    std::optional<std::uint32_t> configured;
    std::uint32_t probed;
    bool answers;
};

TEST_F(PlayerTest, AnswersOnlyAtItsBaseAddress) {
    const BaseCase cases[] = {
        {0x378, 0x378, true}, {0x378, 0x278, false}, {0x278, 0x278, true},
        {0x3BC, 0x3BC, true}, {0x3BC, 0x378, false}, {std::nullopt, 0x378, false},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "configured " << c.configured.value_or(0) << " probed " << c.probed);
        emulator::PlayerConfig config;
        config.internal[0] = 0x6E;
        config.base = c.configured;
        player.reset();
        Make(config);
        Wire probe(*player, c.probed);
        probe.SetUpAndWake();
        probe.WriteRegister(0x0A, 0x05);
        EXPECT_EQ(probe.ReadRegister(0x0A), c.answers ? 0x05 : 0xFF);
        probe.Control(0x4C);  // bits 3 and 5 as they were
        EXPECT_EQ(player->DlPortReadPortUchar(c.probed + 2), c.configured == c.probed ? 0x4C : 0xFF);
        EXPECT_EQ(player->DlPortReadPortUchar(0x100), 0xFF);
    }
}

TEST_F(PlayerTest, DataLinesTurnAroundOnlyInByteMode) {
    wire->Control(0xCC);
    for (std::uint8_t v : kWakeUpSequence) wire->Data(v);  // no ECR write: standard mode
    wire->WriteRegister(0x0A, 0x05);
    EXPECT_EQ(wire->ReadRegister(0x0A), 0xFF);  // the PC reads back its own latch
    player->DlPortWritePortUchar(0x378 + 0x402, 0x35);
    EXPECT_EQ(wire->ReadRegister(0x0A), 0x05);
}

TEST_F(PlayerTest, UnpluggedPlayerAnswersNothingAndNeedsWakingWhenBack) {
    Wake();
    wire->WriteRegister(0x0A, 0x05);
    player->Unplug();
    EXPECT_EQ(wire->ReadRegister(0x0A), 0xFF);
    player->Plug();
    EXPECT_EQ(wire->ReadRegister(0x0A), 0xFF);
    wire->SetUpAndWake();
    EXPECT_EQ(wire->ReadRegister(0x0A), 0x00);  // power-up value, not the one written before
    EXPECT_EQ(wire->ReadRegister(0x09), 0x05);
}

TEST_F(PlayerTest, UnplugAfterCutsTheLinkAtTheGivenAccess) {
    RecordingPort counted(*player, false);
    Wire link(counted);
    const std::uint64_t before = player->AccessCount();
    link.SetUpAndWake();
    link.WriteRegister(0x0B, 0);
    EXPECT_EQ(player->AccessCount() - before, counted.Writes() + counted.Reads());

    // A program whose stream is cut after 100 bytes never reaches the flash.
    std::vector<std::uint8_t> page(512);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);  // no repeats
    player->UnplugAfter(2 * 3 + 3 * 3 + 2 + 100);  // two commands, three address bytes, stream opcode, bytes
    link.ProgramPage(1, 0, page);
    player->Plug();
    Wake();
    EXPECT_EQ(wire->ReadPage(1, 0, 512), std::vector<std::uint8_t>(512, 0xFF));
    EXPECT_EQ(player->Memory(0)[512 + 50], 0xFF);
}

struct MalformedCase {
    const char* name;
    std::function<void(Wire&)> send;
    std::uint64_t errors;
};

// Each case sends something the protocol does not allow, then the register 0x0A must
// still hold 0x05 and the first page of chip 0 must still be erased.
TEST_F(PlayerTest, MalformedSequencesAreCountedAndIgnored) {
    const std::vector<MalformedCase> cases = {
        {"unknown opcode", [](Wire& w) { w.Send({0xFF, 0x42, 0x0A, 0x77}); }, 1},
        {"no sync", [](Wire& w) { w.Send({0xFE, 0x0A, 0x77}); }, 1},
        {"address 0xF1 written as data", [](Wire& w) { w.Send({0xFF, 0xF1, 0xF1}); }, 1},
        {"control toggled between transactions",
         [](Wire& w) {
             w.Control(w.ControlCopy() ^ Wire::kClock);
             w.Control(w.ControlCopy() ^ Wire::kClock);  // ignored: the player waits for a sync
         },
         1},
        {"byte read without its clock",
         [](Wire& w) {
             w.Send({0xFF, 0xFD, 0x0A, 0xFF});
             w.Control(w.ControlCopy() | Wire::kDirection);
             w.Control(w.ControlCopy() & ~Wire::kDirection);
         },
         1},
        {"repeat in a stream written as data",
         [](Wire& w) {
             w.Command(0x00), w.Command(0x80), w.Address(0), w.Rows(0, 2);
             w.Send({0xFF, 0xF4, 0x00, 0x00});  // the second 0x00 must be a toggle
             w.Command(0x10);                    // no program set up any more
         },
         2},
        {"program confirm without set-up", [](Wire& w) { w.Command(0x10); }, 1},
        {"address byte where none is expected", [](Wire& w) { w.Command(0x70), w.Address(0x00); }, 1},
        {"three row bytes to a two-row chip",
         [](Wire& w) { w.Command(0x60), w.Address(0), w.Address(0), w.Address(0), w.Command(0xD0); }, 2},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Make(SmallConfig());
        Wake();
        std::vector<std::uint8_t> marker(512, 0x00);
        marker[0] = 0x11;
        wire->ProgramPage(0, 0, marker);  // the erase case must not wipe it
        wire->WriteRegister(0x0A, 0x05);
        c.send(*wire);
        EXPECT_EQ(wire->ReadRegister(0x0A), 0x05);
        EXPECT_EQ(wire->ReadPage(0, 0, 2), (std::vector<std::uint8_t>{0x11, 0x00}));
        EXPECT_EQ(player->ProtocolErrors(), c.errors);
    }
    expectedErrors = cases.back().errors;
}

}  // namespace
}  // namespace zunova::testing

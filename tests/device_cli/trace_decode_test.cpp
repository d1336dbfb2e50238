// zunova-cli --trace, read back: the trace of a detection, of a read across a chip
// boundary and of a program-read-erase cycle is decoded from its lines into the wire
// transactions, which must be exactly what each "# op" line says was done.
#include "device/chip_table.h"
#include "device/emulated_player.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zunova {
namespace {

using testing::CliRun;
using testing::MakeConfig;
using testing::ScratchDir;

constexpr std::uint32_t kBase = 0x378;
constexpr std::uint32_t kChipBytes = 4u << 20;  // device code 0xE3

// One line of the trace that is a port access.
struct Access {
    bool write;
    std::uint32_t port;
    std::uint8_t value;
    int line;
};

enum class Kind { kRegisterWrite, kRegisterRead, kCommand, kAddress, kDataRead, kWriteStream, kReadStream };

struct Transaction {
    Kind kind;
    std::uint8_t code = 0;   // register, command or address byte
    std::uint8_t value = 0;  // register value or data byte
    std::vector<std::uint8_t> bytes;  // streams
};

// The accesses below one "# op" line and what they decode into.
struct Operation {
    std::string what;
    std::vector<Access> accesses;
    std::vector<Transaction> transactions;
};

// Decodes the host side of the wire protocol from a trace, knowing nothing of the
// program's code: a sync byte and an opcode start each transaction, bit 3 of the control
// register clocks repeated bytes and reads, bit 5 turns the data lines around.
class TraceDecoder {
public:
    explicit TraceDecoder(const std::vector<Access>& accesses) : a_(accesses) {}

    // The transactions, or an empty optional and the line where the decoding failed.
    bool Decode(std::vector<Transaction>& out, std::string& why) {
        while (i_ < a_.size()) {
            const Access& next = a_[i_];
            if (!next.write && next.port == kBase + 2) {
                if (!Probe()) return Fail(why, "probe set-up");
                continue;
            }
            if (next.write && next.port == kBase + 2) {  // an idle control write (bit 5 cleared after a stream)
                ++i_;
                continue;
            }
            if (!Data(0xFF)) return Fail(why, "sync byte");
            std::uint8_t opcode = 0;
            if (!AnyData(opcode)) return Fail(why, "opcode");
            Transaction t{};
            bool ok = false;
            switch (opcode) {
                case 0xFE: t.kind = Kind::kRegisterWrite; ok = AnyData(t.code) && AnyData(t.value); break;
                case 0xFD: t.kind = Kind::kRegisterRead; ok = AnyData(t.code) && ReadByte(t.value); break;
                case 0xF0: t.kind = Kind::kCommand; ok = AnyData(t.code); break;
                case 0xF1: t.kind = Kind::kAddress; ok = AddressByte(t.code); break;
                case 0xF3: t.kind = Kind::kDataRead; ok = ReadByte(t.value); break;
                case 0xF4: t.kind = Kind::kWriteStream; ok = WriteStream(t.bytes); break;
                case 0xF5: t.kind = Kind::kReadStream; ok = ReadStream(t.bytes); break;
                default: return Fail(why, "unknown opcode");
            }
            if (!ok) return Fail(why, "transaction body");
            out.push_back(std::move(t));
        }
        return true;
    }

private:
    bool Fail(std::string& why, const char* what) const {
        why = std::string(what) + " at trace line " + (i_ < a_.size() ? std::to_string(a_[i_].line) : "end");
        return false;
    }
    bool Is(bool write, std::uint32_t port) const { return i_ < a_.size() && a_[i_].write == write && a_[i_].port == port; }
    bool AnyData(std::uint8_t& value) {
        if (!Is(true, kBase)) return false;
        value = lines_ = a_[i_++].value;
        return true;
    }
    bool Data(std::uint8_t expected) {
        std::uint8_t value = 0;
        return AnyData(value) && value == expected;
    }
    bool Control(std::uint8_t& value) {
        if (!Is(true, kBase + 2)) return false;
        value = a_[i_++].value;
        return true;
    }
    bool ControlChanging(std::uint8_t bit, bool set) {
        std::uint8_t value = 0;
        if (!Control(value) || ((value & bit) != 0) != set) return false;
        control_ = value;
        return true;
    }
    // Read the control register, write the ECP mode, set the control lines, fifteen wake-up bytes.
    bool Probe() {
        ++i_;
        if (!Is(true, kBase + 0x402) || a_[i_++].value != 0x35) return false;
        if (!Control(control_)) return false;
        for (int n = 0; n < 15; ++n)
            if (std::uint8_t ignored = 0; !AnyData(ignored)) return false;
        return true;
    }
    // FF, bit 5 set, bit 3 cleared, the read, bit 3 set, bit 5 cleared.
    bool ReadByte(std::uint8_t& value) {
        if (!Data(0xFF) || !ControlChanging(0x20, true) || !ControlChanging(0x08, false)) return false;
        if (!Is(false, kBase)) return false;
        value = a_[i_++].value;
        return ControlChanging(0x08, true) && ControlChanging(0x20, false);
    }
    // The byte on the data lines, or a pulse of bit 3 when it equals the lines' 0xF1.
    bool AddressByte(std::uint8_t& value) {
        if (Is(true, kBase)) return AnyData(value);
        value = lines_;
        return ControlChanging(0x08, false) && ControlChanging(0x08, false) && ControlChanging(0x08, true);
    }
    // 512 bytes, each a data write or a toggle of bit 3 repeating the lines, then bit 3 set.
    bool WriteStream(std::vector<std::uint8_t>& bytes) {
        while (bytes.size() < 512) {
            if (std::uint8_t value = 0; AnyData(value)) {
                bytes.push_back(value);
                continue;
            }
            std::uint8_t value = 0;
            if (!Control(value) || ((value ^ control_) != 0x08)) return false;
            control_ = value;
            bytes.push_back(lines_);
        }
        return ControlChanging(0x08, true);
    }
    // FF, bit 5 set, then a toggle of bit 3 and a read per byte; bit 3 cleared and set ends it.
    bool ReadStream(std::vector<std::uint8_t>& bytes) {
        if (!Data(0xFF) || !ControlChanging(0x20, true)) return false;
        for (;;) {
            std::uint8_t value = 0;
            if (!Control(value)) return false;
            if (Is(false, kBase)) {
                if ((value ^ control_) != 0x08) return false;
                control_ = value;
                bytes.push_back(a_[i_++].value);
                continue;
            }
            control_ = value;
            return (control_ & 0x08) == 0 && ControlChanging(0x08, true);
        }
    }

    const std::vector<Access>& a_;
    std::size_t i_ = 0;
    std::uint8_t lines_ = 0;
    std::uint8_t control_ = 0;
};

// Splits a trace file at its "# op" lines and decodes each part.
std::vector<Operation> DecodeTrace(const std::string& text) {
    std::vector<Operation> operations;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.starts_with("# op ")) {
            operations.push_back({line.substr(5), {}, {}});
            continue;
        }
        if (line.starts_with("#")) continue;
        unsigned port = 0;
        unsigned value = 0;
        char direction = 0;
        if (std::sscanf(line.c_str(), "W %x %x", &port, &value) == 2) direction = 'W';
        else if (std::sscanf(line.c_str(), "R %x -> %x", &port, &value) == 2) direction = 'R';
        EXPECT_NE(direction, 0) << "trace line " << number << " is not understood: " << line;
        EXPECT_FALSE(operations.empty()) << "port access before any operation at line " << number;
        if (direction == 0 || operations.empty()) continue;
        operations.back().accesses.push_back({direction == 'W', port, static_cast<std::uint8_t>(value), number});
    }
    for (Operation& op : operations) {
        std::string why;
        EXPECT_TRUE(TraceDecoder(op.accesses).Decode(op.transactions, why)) << op.what << ": " << why;
    }
    return operations;
}

// The operations whose line starts with what, from index from on.
std::vector<const Operation*> Find(const std::vector<Operation>& operations, const std::string& what,
                                   std::size_t from = 0) {
    std::vector<const Operation*> found;
    for (std::size_t k = from; k < operations.size(); ++k)
        if (operations[k].what.starts_with(what)) found.push_back(&operations[k]);
    return found;
}

// The page operations of a range: chip selects, page addresses and the bytes streamed.
struct PageWalk {
    std::vector<std::uint8_t> chips;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> columns;
    std::vector<std::uint8_t> data;  // the streamed bytes, page after page
    std::vector<std::uint8_t> commands;
};

// Pages carry a column byte before their row bytes; erase blocks only the row bytes.
PageWalk Walk(const Operation& op, Kind stream, bool withColumn = true) {
    PageWalk walk;
    std::vector<std::uint8_t> address;
    const auto flushAddress = [&] {
        if (address.empty()) return;
        if (withColumn) {
            walk.columns.push_back(address[0]);
            walk.rows.push_back(address[1] | address[2] << 8);
        } else {
            walk.rows.push_back(address[0] | address[1] << 8);
        }
        address.clear();
    };
    for (const Transaction& t : op.transactions) {
        if (t.kind == Kind::kAddress) {
            address.push_back(t.code);
            continue;
        }
        flushAddress();
        if (t.kind == Kind::kRegisterWrite && t.code == 0x0B) walk.chips.push_back(t.value);
        if (t.kind == Kind::kCommand) walk.commands.push_back(t.code);
        if (t.kind == stream) walk.data.insert(walk.data.end(), t.bytes.begin(), t.bytes.end());
    }
    flushAddress();
    return walk;
}

class TraceDecodeTest : public ::testing::Test {
protected:
    // Two 4 MiB chips inside, no card; the internal image carries a pattern.
    void MakePlayer() {
        auto created = emulator::Player::Create(dir / "player", MakeConfig({0xE3, 0xE3}));
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        const std::vector<std::uint8_t> pattern = testing::Pattern(player->Memory(kInternalMemory).size());
        std::copy(pattern.begin(), pattern.end(), player->Memory(kInternalMemory).data());
    }

    std::vector<Operation> Traced(const std::string& arguments) {
        const std::string trace = dir / "trace.txt";
        const CliRun run = testing::RunCli(ZUNOVA_CLI, dir / "player", "--trace " + trace + " " + arguments, dir);
        EXPECT_EQ(run.status, 0) << arguments << ": " << run.err << run.out;
        last = run;
        return DecodeTrace(testing::ReadWholeFile(trace));
    }

    std::vector<std::uint8_t> Image(std::uint32_t at, std::uint32_t length) {
        const std::string bytes = testing::ReadWholeFile(dir / "player/internal.img").substr(at, length);
        return {bytes.begin(), bytes.end()};
    }

    ScratchDir dir;
    CliRun last;
};

TEST_F(TraceDecodeTest, ADetectionDecodesIntoTheProbeAndTheChipIdentities) {
    MakePlayer();
    const std::vector<Operation> ops = Traced("detect");
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().what, "detect memory=internal");
    const auto probes = Find(ops, "probe base=0x378");
    ASSERT_FALSE(probes.empty());
    // Wake-up, then registers 0 and 2, then the presence test reads register 9.
    const std::vector<Transaction>& probe = probes.front()->transactions;
    ASSERT_GE(probe.size(), 3u);
    EXPECT_EQ(probe[0].kind, Kind::kRegisterWrite);
    EXPECT_EQ(probe[0].code, 0x00);
    EXPECT_EQ(probe[0].value, 9);
    EXPECT_EQ(probe[1].code, 0x02);
    EXPECT_EQ(probe[1].value, 2);
    EXPECT_EQ(probe[2].kind, Kind::kRegisterRead);
    EXPECT_EQ(probe[2].code, 0x09);

    const auto identities = Find(ops, "identify memory=internal");
    ASSERT_FALSE(identities.empty());
    std::vector<std::uint8_t> chips;
    std::vector<std::uint8_t> codes;
    const auto& ts = identities.front()->transactions;
    for (std::size_t k = 0; k < ts.size(); ++k) {
        if (ts[k].kind == Kind::kRegisterWrite && ts[k].code == 0x0B) chips.push_back(ts[k].value);
        // READ ID: command 0x90, address 0, the maker code, the device code.
        if (ts[k].kind == Kind::kCommand && ts[k].code == 0x90 && k + 3 < ts.size()) {
            EXPECT_EQ(ts[k + 1].kind, Kind::kAddress);
            EXPECT_EQ(ts[k + 1].code, 0x00);
            codes.push_back(ts[k + 3].value);
        }
    }
    EXPECT_EQ(chips, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0xE3, 0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Find(ops, "identify memory=card").size(), Find(ops, "identify memory=internal").size());
}

TEST_F(TraceDecodeTest, AReadAcrossAChipBoundaryDecodesIntoItsPagesOnBothChips) {
    MakePlayer();
    const std::uint32_t at = kChipBytes - 0x100;
    const std::vector<Operation> ops = Traced("read 0x3FFF00 0x400");
    const auto reads = Find(ops, "read memory=internal address=0x3FFF00 length=1024");
    ASSERT_EQ(reads.size(), 1u);
    const PageWalk walk = Walk(*reads.front(), Kind::kReadStream);
    EXPECT_EQ(walk.chips, (std::vector<std::uint8_t>{0, 1}));
    // The second half of the last page of chip 0, then the first page and a half of chip 1.
    EXPECT_EQ(walk.rows, (std::vector<std::uint32_t>{0x1FFF, 0, 1}));
    EXPECT_EQ(walk.columns, (std::vector<std::uint32_t>{0x00, 0, 0}));
    EXPECT_EQ(walk.commands, (std::vector<std::uint8_t>{0x01, 0x00, 0x00}));
    EXPECT_EQ(walk.data, Image(at, 0x400));
}

TEST_F(TraceDecodeTest, AWriteAndAnEraseDecodeIntoTheProgramAndEraseOfTheirBlocks) {
    MakePlayer();
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player", "--yes format", dir).status, 0);
    const std::vector<Operation> ops = Traced("selftest --write");
    EXPECT_NE(last.out.find("programmed and read back alike"), std::string::npos) << last.out;
    const auto programs = Find(ops, "program memory=internal");
    const auto erases = Find(ops, "erase memory=internal");
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(erases.size(), 1u);
    unsigned address = 0;
    unsigned length = 0;
    ASSERT_EQ(std::sscanf(programs.front()->what.c_str(), "program memory=internal address=%x length=%u", &address,
                          &length),
              2);
    const std::string range = programs.front()->what.substr(std::string("program memory=internal ").size());
    EXPECT_EQ(erases.front()->what, "erase memory=internal " + range);

    // Every page of the range programmed in order, 512 bytes a stream, and each bracketed
    // by the pointer, set-up and confirm commands.
    const PageWalk programmed = Walk(*programs.front(), Kind::kWriteStream);
    ASSERT_EQ(programmed.rows.size(), length / 512);
    for (std::size_t p = 0; p < programmed.rows.size(); ++p) EXPECT_EQ(programmed.rows[p], address / 512 + p);
    for (std::size_t p = 0; p < programmed.commands.size(); p += 3)
        EXPECT_EQ(std::vector<std::uint8_t>(programmed.commands.begin() + static_cast<long>(p),
                                            programmed.commands.begin() + static_cast<long>(p + 3)),
                  (std::vector<std::uint8_t>{0x00, 0x80, 0x10}));
    // What was programmed is what the read of the same range that follows brought back.
    const auto readBack = Find(ops, "read memory=internal " + range,
                               static_cast<std::size_t>(programs.front() - ops.data()) + 1);
    ASSERT_FALSE(readBack.empty());
    EXPECT_EQ(programmed.data, Walk(*readBack.front(), Kind::kReadStream).data);
    EXPECT_NE(programmed.data, std::vector<std::uint8_t>(length, 0xFF));

    // One erase per 8 KiB block: setup, two row bytes, confirm, then a status read whose bit 0 is clear.
    const PageWalk erased = Walk(*erases.front(), Kind::kDataRead, false);
    ASSERT_EQ(erased.rows.size(), length / 8192);
    for (std::size_t b = 0; b < erased.rows.size(); ++b) EXPECT_EQ(erased.rows[b], (address + b * 8192) / 512);
    for (std::size_t b = 0; b < erased.commands.size(); b += 3)
        EXPECT_EQ(std::vector<std::uint8_t>(erased.commands.begin() + static_cast<long>(b),
                                            erased.commands.begin() + static_cast<long>(b + 3)),
                  (std::vector<std::uint8_t>{0x60, 0xD0, 0x70}));
    std::size_t statuses = 0;
    for (const Transaction& t : erases.front()->transactions)
        if (t.kind == Kind::kDataRead) {
            EXPECT_EQ(t.value & 1, 0);
            ++statuses;
        }
    EXPECT_EQ(statuses, erased.rows.size());
    // And the cycle left the cluster erased, as free clusters are.
    EXPECT_EQ(Image(address, length), std::vector<std::uint8_t>(length, 0xFF));
}

// A chip answers one READ ID per selection: the selftest's second reading of each identity,
// like the first, is made on a chip selected again for it.
TEST_F(TraceDecodeTest, EveryReadIdOfTheSelftestFollowsAChipSelectOfItsOwn) {
    MakePlayer();
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player", "--yes format", dir).status, 0);
    const std::vector<Operation> ops = Traced("selftest");
    std::size_t readIds = 0;
    for (const Operation& op : ops) {
        bool selected = false;
        for (const Transaction& t : op.transactions) {
            if (t.kind == Kind::kRegisterWrite && t.code == 0x0B) selected = true;
            if (t.kind != Kind::kCommand || t.code != 0x90) continue;
            EXPECT_TRUE(selected) << op.what << ": READ ID " << readIds << " without a chip select since the last";
            selected = false;
            ++readIds;
        }
    }
    EXPECT_EQ(Find(ops, "identify twice").size(), 2u);
    EXPECT_GE(readIds, 2u * 9u) << "each slot of both memories read twice";
}

// A changing command writes the tables back once and reads that write-back back once; its
// detection, finding the volume as it would write it, writes nothing of its own.
TEST_F(TraceDecodeTest, AMoveWritesTheTableBlockOnceAndReadsItBackOnce) {
    MakePlayer();
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player", "--yes format", dir).status, 0);
    std::string song(20000, '\x5A');
    song.replace(0, 4, "\xFF\xFB\x90\x44");  // an MPEG-1 layer III header
    for (const char* name : {"A.MP3", "B.MP3"}) std::ofstream(dir / name, std::ios::binary) << song;
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player", "put " + (dir / "A.MP3") + " " + (dir / "B.MP3"), dir).status, 0);
    const std::string trace = dir / "trace.txt";
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player", "--trace " + trace + " mv 1 0", dir).status, 0);
    // The ranges each kind of operation covered, in order.
    std::vector<std::pair<unsigned, unsigned>> erased, programmed, readAfter;
    std::istringstream lines(testing::ReadWholeFile(trace));
    for (std::string line; std::getline(lines, line);) {
        char kind[16] = {};
        unsigned address = 0;
        unsigned length = 0;
        if (std::sscanf(line.c_str(), "# op %15s memory=internal address=%x length=%u", kind, &address, &length) != 3)
            continue;
        const std::string op = kind;
        if (op == "erase") erased.emplace_back(address, length);
        if (op == "program") programmed.emplace_back(address, length);
        if (op == "read" && !programmed.empty()) readAfter.emplace_back(address, length);
    }
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(erased, programmed) << "one erase of the blocks programmed, and nothing else";
    // The read-back tiles the programmed range exactly once.
    const auto [start, length] = programmed.front();
    unsigned next = start;
    for (const auto& [address, bytes] : readAfter) {
        if (address + bytes <= start || address >= start + length) continue;
        EXPECT_EQ(address, next) << "the read-back skipped or repeated bytes";
        next = address + bytes;
    }
    EXPECT_EQ(next, start + length) << "the read-back did not reach the end of the write-back";
}

}  // namespace
}  // namespace zunova

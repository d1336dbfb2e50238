/*
 * Reads and writes the "player.conf" text of a PlayerConfig, and checks whether a configuration
 * can make a player. FormatPlayerConfig writes one "key values" line per setting.
 * ParsePlayerConfig splits the text into lines, skips blank and "#" lines, and hands each line to
 * ApplyLine, which parses and range-checks that key and refuses trailing words. The lines base,
 * version, internal and card must appear; the others fall back to the member defaults of
 * PlayerConfig. Parsing does not check bad blocks against memory sizes or the base against its
 * allowed range; ValidatePlayerConfig does that separately.
 */
#include "emulator/player_config.h"

#include "emulator/chip_catalogue.h"
#include "portio/hex_text.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace zunova::emulator {

namespace {

// An optional "0x" or "0X" prefix is stripped first, because from_chars in base 16 takes digits
// only. Values past 32 bits fail as out of range, and ptr != end refuses trailing characters such
// as "37g". An empty number, "0x" alone, is refused. Example: "0x378" gives 0x378; with max 0xFF,
// "100" gives 256 and is refused.
std::optional<std::uint32_t> ParseHex(std::string_view text, std::uint32_t max) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || ec != std::errc{} || ptr != end || value > max) return std::nullopt;
    return value;
}

// Takes digits only, with no sign or spaces; numbers past 4294967295 are refused, so callers'
// bounds such as version > 15 apply to the whole number.
std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Writes the key even when the list is empty; ApplyLine then reads zero words and accepts the line
// as an empty list.
std::string BadBlockLine(const char* key, const std::vector<std::uint32_t>& blocks) {
    std::string line = key;
    for (std::uint32_t b : blocks) line += " " + std::to_string(b);
    return line + "\n";
}

// Returns a sentence about the first listed block at or beyond MemoryBlockCount for that memory,
// or an empty string when all fit; any index other than the card's counts as internal.
std::string CheckBadBlocks(const PlayerConfig& config, int memory) {
    const auto& blocks = memory == kCardMemoryIndex ? config.badBlocksCard : config.badBlocksInternal;
    const std::uint32_t count = MemoryBlockCount(config, memory);
    const char* name = memory == kCardMemoryIndex ? "card" : "internal";
    for (std::uint32_t b : blocks)
        if (b >= count)
            return "Bad block " + std::to_string(b) + " lies beyond the " + name + " memory, which has " +
                   std::to_string(count) + " erase blocks.";
    return {};
}

// Applies one "key values..." line to config; false when it is not understood.
bool ApplyLine(const std::string& key, std::istringstream& values, PlayerConfig& config) {
    std::string word;
    // Each branch reads exactly the words it needs, and the check at the end refuses any extra
    // word: "version 3 4" sets version 3, then fails on "4".
    if (key == "base") {
        // The outer nullopt means not understood; "none" gives an engaged outer value holding an
        // empty base.
        auto base = values >> word ? ParseBase(word) : std::nullopt;
        if (!base) return false;
        config.base = *base;
    } else if (key == "version") {
        auto version = values >> word ? ParseDecimal(word) : std::nullopt;
        if (!version || *version > 15) return false;
        config.version = static_cast<std::uint8_t>(*version);
    } else if (key == "busy_polls") {
        auto polls = values >> word ? ParseDecimal(word) : std::nullopt;
        if (!polls || *polls > kMaxBusyPolls) return false;
        config.busyPolls = *polls;
    } else if (key == "port") {
        if (!(values >> word) || (word != "ecp" && word != "ps2")) return false;
        config.portMode = word == "ps2" ? PortMode::kPs2 : PortMode::kEcp;
    } else if (key == "access_ns") {
        auto ns = values >> word ? ParseDecimal(word) : std::nullopt;
        if (!ns || *ns > kMaxAccessNs) return false;
        config.accessNs = *ns;
    } else if (key == "internal") {
        // Exactly eight words are needed, one per slot: fewer fails at the missing word, more
        // fails at the trailing-word check.
        for (auto& slot : config.internal) {
            if (!(values >> word)) return false;
            slot = word == "-" ? std::nullopt : ParseChipCode(word);
            if (word != "-" && !slot) return false;
        }
    } else if (key == "card") {
        if (!(values >> word)) return false;
        config.card = word == "-" ? std::nullopt : ParseChipCode(word);
        if (word != "-" && !config.card) return false;
    } else if (key == "bad-internal" || key == "bad-card") {
        auto& blocks = key == "bad-card" ? config.badBlocksCard : config.badBlocksInternal;
        while (values >> word) {
            auto block = ParseDecimal(word);
            if (!block) return false;
            blocks.push_back(*block);
        }
    } else if (key == "process_fault") {
        std::uint64_t access = 0;
        // Needs a mode of kill or stop and an access count of at least 1, since the count starts
        // at 1; a non-numeric count fails the extraction.
        if (!(values >> word >> access) || (word != "kill" && word != "stop") || access == 0) return false;
        config.processFault = word == "kill" ? ProcessFault::Kill : ProcessFault::Stop;
        config.processFaultAccess = access;
    } else {
        return false;
    }
    return !(values >> word);
}

}  // namespace

// Slots 2 to 7 stay empty; base 0x378, ECP mode and the timings keep the member defaults.
PlayerConfig PlayerConfig::Default() {
    PlayerConfig config;
    config.internal[0] = 0x75;
    config.internal[1] = 0x75;
    config.card = 0x73;
    return config;
}

// Checks run in a fixed order and only the first problem is returned; an absent base passes.
std::string ValidatePlayerConfig(const PlayerConfig& config) {
    if (config.base && (*config.base < kLowestPortBase || *config.base > kHighestPortBase))
        return "The base address must lie between 0x100 and 0xFBFD (0x378, 0x278, 0x3BC, or a PCI card's "
               "such as 0xD010), or be none.";
    if (config.accessNs > kMaxAccessNs)
        return "The access time must lie between 0 and " + std::to_string(kMaxAccessNs) + " ns.";
    if (config.version > 15) return "The device version must lie between 0 and 15.";
    if (config.busyPolls > kMaxBusyPolls)
        return "The busy polls must lie between 0 and " + std::to_string(kMaxBusyPolls) + ".";
    if (auto why = CheckBadBlocks(config, kInternalMemoryIndex); !why.empty()) return why;
    return CheckBadBlocks(config, kCardMemoryIndex);
}

// access_ns and process_fault are written only when set, and a missing line parses back to the
// zero and None defaults; the bad-block lines are always written, possibly with no numbers.
std::string FormatPlayerConfig(const PlayerConfig& config) {
    std::string text = "# Emulated player. Chip codes per slot, \"-\" for an empty slot.\n";
    text += "base " + (config.base ? Hex(*config.base) : std::string("none")) + "\n";
    text += "version " + std::to_string(config.version) + "\n";
    text += std::string("port ") + (config.portMode == PortMode::kPs2 ? "ps2" : "ecp") + "\n";
    text += "busy_polls " + std::to_string(config.busyPolls) + "\n";
    if (config.accessNs != 0) text += "access_ns " + std::to_string(config.accessNs) + "\n";
    text += "internal";
    // All eight slots are written, matching the eight words ApplyLine requires.
    for (const auto& code : config.internal) text += " " + FormatChipCode(code);
    text += "\ncard " + FormatChipCode(config.card) + "\n";
    text += BadBlockLine("bad-internal", config.badBlocksInternal);
    text += BadBlockLine("bad-card", config.badBlocksCard);
    if (config.processFault != ProcessFault::None)
        text += std::string("process_fault ") + (config.processFault == ProcessFault::Kill ? "kill " : "stop ") +
                std::to_string(config.processFaultAccess) + "\n";
    return text;
}

// The reported line number counts every line from 1, blank and "#" lines included, so it matches
// the file.
Result<PlayerConfig> ParsePlayerConfig(const std::string& text) {
    PlayerConfig config;
    config.base.reset();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // A key is marked seen only after its line is applied. Given twice, a scalar key keeps its
    // last value, while bad-block lines accumulate.
    bool seen[4] = {};  // base, version, internal, card: none may be missing (the others may)
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string key;
        // Only a first word starting with "#" makes a comment line, so "base 0x378 # port" fails
        // at the trailing-word check.
        if (!(words >> key) || key.starts_with("#")) continue;
        if (!ApplyLine(key, words, config))
            return Failure{"line " + std::to_string(number) + " is not understood: " + line};
        const char* keys[] = {"base", "version", "internal", "card"};
        for (int i = 0; i < 4; ++i) seen[i] = seen[i] || key == keys[i];
    }
    if (!std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; }))
        return Failure{"it lacks one of the lines base, version, internal and card"};
    return config;
}

// "75" and "0x75" both give 0x75; "0x175" exceeds 0xFF and is refused.
std::optional<std::uint8_t> ParseChipCode(const std::string& text) {
    auto value = ParseHex(text, 0xFF);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// Accepts any value up to 0xFFFF, "0x100" or "FFFF" alike; the narrower port range is enforced by
// ValidatePlayerConfig.
std::optional<std::optional<std::uint32_t>> ParseBase(const std::string& text) {
    if (text == "none") return std::optional<std::uint32_t>{};
    auto value = ParseHex(text, 0xFFFF);
    if (!value) return std::nullopt;
    return std::optional<std::uint32_t>{*value};
}

// An empty slot or card becomes "-", which ApplyLine reads back as empty.
std::string FormatChipCode(std::optional<std::uint8_t> code) {
    if (!code) return "-";
    return Hex(*code, 2);
}

}  // namespace zunova::emulator

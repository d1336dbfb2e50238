/*
 * Keeps an emulated parallel-port player in a folder: a configuration file beside two memory
 * images. Create, CreateNew, OpenFolder and Open make or load these, and Impl wires a NandArray,
 * PlayerRegisters and WireDecoder over the mapped images. Each port access goes through
 * Impl::Write or Impl::Read, which first counts it. Counting drives scheduled unplugs, the
 * configured process fault, periodic checks of the cable marker file and pacing. Data and control
 * writes reach the decoder only while plugged, and the marker that SetCableOut writes or removes
 * from another program decides whether the cable is in.
 */
#include "emulator/player.h"

#include "emulator/access_pacer.h"
#include "emulator/chip_catalogue.h"
#include "emulator/memory_image.h"
#include "emulator/nand_array.h"
#include "emulator/player_registers.h"
#include "emulator/wire_decoder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace zunova::emulator {

namespace {

constexpr const char* kConfigFile = "player.conf";
constexpr const char* kImageFiles[2] = {"internal.img", "card.img"};
// Register offsets from the port base for the status, control and extended control registers.
constexpr std::uint32_t kStatusPortOffset = 1;
constexpr std::uint32_t kControlPortOffset = 2;
constexpr std::uint32_t kExtendedControlOffset = 0x402;
constexpr std::uint8_t kStatusPortIdle = 0x7F;     // no printer signals: busy released, no error
constexpr std::uint8_t kControlAtPowerUp = 0xCC;   // Select-In and Init set, unused bits read high
constexpr std::uint8_t kEcrAtPowerUp = 0x15;       // standard mode: the data lines only drive
constexpr std::uint8_t kEcrByteMode = 0x01;        // mode field 001: bidirectional (PS/2)
// accesses_ can never exceed this, so an unplug set to kNever never fires.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::string PathIn(const std::string& dir, const char* name) {
    return (std::filesystem::path(dir) / name).string();
}

// Block numbers of a memory that fall on a chip starting at firstBlock, made chip-local.
std::vector<std::uint32_t> ChipBadBlocks(const std::vector<std::uint32_t>& memoryBlocks,
                                         std::uint32_t firstBlock, std::uint32_t count) {
    std::vector<std::uint32_t> local;
    for (std::uint32_t b : memoryBlocks)
        if (b >= firstBlock && b - firstBlock < count) local.push_back(b - firstBlock);
    std::sort(local.begin(), local.end());
    return local;
}

Result<void> WriteConfigFile(const std::string& dir, const PlayerConfig& config) {
    const std::string path = PathIn(dir, kConfigFile);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << FormatPlayerConfig(config);
        // The flush is checked inside the block, so the stream is closed before the rename.
        if (!out.flush()) return Failure{"Cannot write " + temporary + "."};
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);  // a half-written player is never a player
    if (ec) return Failure{"Cannot write " + path + ": " + ec.message() + "."};
    return {};
}

Result<PlayerConfig> ReadConfigFile(const std::string& dir) {
    const std::string path = PathIn(dir, kConfigFile);
    std::ifstream in(path);
    if (!in) return Failure{"There is no emulated player in " + dir + " (" + kConfigFile + " is missing)."};
    std::stringstream text;
    text << in.rdbuf();
    Result<PlayerConfig> config = ParsePlayerConfig(text.str());
    // Parse errors and validation errors are reported apart, with the config file named only for
    // the first.
    if (!config) return Failure{"The player in " + dir + " is damaged: " + kConfigFile + ": " + config.Error() + "."};
    if (std::string why = ValidatePlayerConfig(*config); !why.empty())
        return Failure{"The player in " + dir + " is damaged: " + why};
    return config;
}

// True when dir holds anything a new player could be made over. Hidden entries do not
// count: a program's lock file may be there before the player is.
bool HoldsFiles(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (!entry.path().filename().string().starts_with(".")) return true;
    // A folder that cannot be read counts as holding files, so no player is made over it.
    return static_cast<bool>(ec);
}

}  // namespace

class Player::Impl {
public:
    Impl(std::string dir, PlayerConfig config, std::unique_ptr<MemoryImage> internal,
         std::unique_ptr<MemoryImage> card)
        : dir_(std::move(dir)), config_(std::move(config)), images_{std::move(internal), std::move(card)} {
        // Chips are built before PowerUp, and the cable is followed last, so a player left
        // unplugged starts unplugged but powered up.
        BuildInternalChips();
        BuildCard();
        nand_.SetBusyPolls(config_.busyPolls);
        base_ = config_.base.value_or(0);
        hasPort_ = config_.base.has_value();
        PowerUp();
        FollowCableAtStart();
    }

    void Write(std::uint32_t port, std::uint8_t value) {
        CountAccess();
        // Without a port, writes are ignored but still counted, so unplugs and faults keep their
        // timing.
        if (!hasPort_) return;
        // Every probe of a detection starts by setting the extended control register: the
        // cable is looked at then, so that one detection sees a plug or unplug made since.
        if (port == base_ + kExtendedControlOffset) FollowCable();
        if (port == base_) {
            // The decoder gets the previous line levels along with the new ones, so it can see
            // what changed.
            const std::uint8_t lines = data_;
            data_ = value;
            // Unplugged, the latch still takes the value, so reads of the data register stay as
            // the PC wrote them.
            if (plugged_) decoder_.OnData(value, lines);
        } else if (port == base_ + kControlPortOffset) {
            const std::uint8_t previous = control_;
            control_ = value;
            if (plugged_) decoder_.OnControl(value, previous, data_);
        } else if (port == base_ + kExtendedControlOffset && config_.portMode == PortMode::kEcp) {
            ecr_ = value;
        }
    }

    std::uint8_t Read(std::uint32_t port) {
        CountAccess();
        if (!hasPort_) return 0xFF;
        if (port == base_) return DataLines();
        if (port == base_ + kControlPortOffset) return control_;
        if (port == base_ + kStatusPortOffset) return kStatusPortIdle;
        if (port == base_ + kExtendedControlOffset && config_.portMode == PortMode::kEcp) return ecr_;
        return 0xFF;
    }

    void PowerUp() {
        registers_.PowerUp(config_.version);
        decoder_.Sleep();
    }

    bool CableMarked() const { return std::filesystem::exists(std::filesystem::path(dir_) / kUnpluggedFile); }

    // The player starts unplugged when zunova-emu unplug left it so.
    void FollowCableAtStart() {
        // Only the marker's presence at start counts; the cable clock starts here for CheckCable's
        // period.
        cableOut_ = CableMarked();
        if (cableOut_) plugged_ = false;
        cableCheckedAt_ = cableClock_();
    }

    std::string dir_;
    PlayerConfig config_;
    std::unique_ptr<MemoryImage> images_[2];
    NandArray nand_;
    // These members hold references to nand_, so they must stay declared after it.
    PlayerRegisters registers_{nand_};
    WireDecoder decoder_{registers_, nand_};
    std::uint32_t base_ = 0;
    bool hasPort_ = false;
    bool plugged_ = true;
    std::uint8_t data_ = 0xFF;
    std::uint8_t control_ = kControlAtPowerUp;
    std::uint8_t ecr_ = kEcrAtPowerUp;
    std::uint64_t accesses_ = 0;
    std::uint64_t unplugAt_ = kNever;
    bool cableOut_ = false;
    CableClock cableClock_ = &std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point cableCheckedAt_;
    // Built from config_, which is declared earlier, so it is set by then.
    AccessPacer pacer_{std::chrono::nanoseconds(config_.accessNs)};

private:
    static constexpr std::uint64_t kCableCheckInterval = 4096;
    static constexpr std::chrono::milliseconds kCableCheckPeriod{20};

    // With bit 5 set on a port in byte mode the PC reads the player's levels; a player that
    // drives nothing leaves the lines floating high.
    std::uint8_t DataLines() const {
        // A PS/2 port is always bidirectional. An ECP port is bidirectional only when the mode
        // field in the top three bits is 001: 0x35 >> 5 = 1 qualifies, but the power-up 0x15 >> 5
        // = 0 does not.
        const bool bidirectional = config_.portMode == PortMode::kPs2 || (ecr_ >> 5) == kEcrByteMode;
        const bool turned = (control_ & WireDecoder::kDirection) != 0 && bidirectional;
        if (!turned) return data_;
        // Unplugged, a turned port reads the floating lines as 0xFF.
        return plugged_ ? decoder_.Driven() : 0xFF;
    }

    void CountAccess() {
        // UnplugAfter(3) at count 10 sets 13, so the 14th access pulls the cable. Resetting to
        // kNever makes it happen once.
        if (++accesses_ > unplugAt_) {
            plugged_ = false;
            unplugAt_ = kNever;
        }
        // The fault fires on exactly one access number, since accesses_ only grows.
        if (accesses_ == config_.processFaultAccess && config_.processFault != ProcessFault::None) {
            std::raise(config_.processFault == ProcessFault::Kill ? SIGKILL : SIGSTOP);
            // Whatever was done to the cable while the program was held counts from its next
            // access, however short the hold was.
            FollowCable();
        }
        // The marker file is looked at once every 4096 accesses at most, and CheckCable also waits
        // out the time period.
        if (accesses_ % kCableCheckInterval == 0) CheckCable();
        // Pacing is skipped entirely when accessNs is 0.
        if (config_.accessNs != 0) Pace();
    }

    // Follows zunova-emu unplug and plug, which run in another program: the marker file's
    // appearance pulls the cable, its removal plugs the player back in. Looked at no more
    // often than every kCableCheckInterval accesses and kCableCheckPeriod on the cable clock.
    void CheckCable() {
        if (cableClock_() - cableCheckedAt_ < kCableCheckPeriod) return;
        FollowCable();
    }

    void FollowCable() {
        cableCheckedAt_ = cableClock_();
        const bool out = CableMarked();
        // Only a change acts. Putting the cable back powers the player up again, as a fresh
        // connection would.
        if (out == cableOut_) return;
        cableOut_ = out;
        if (out) {
            plugged_ = false;
        } else {
            plugged_ = true;
            PowerUp();
        }
    }

    // Makes each access last about accessNs of wall time, against the clock since the run
    // began: time the program lost to pre-emption is made up by the accesses after it.
    void Pace() {
        const auto due = pacer_.Due(std::chrono::steady_clock::now());
        // This busy-waits rather than sleeping, to hold each access close to its due time.
        while (std::chrono::steady_clock::now() < due) {
        }
    }

    NandChip MakeChip(std::uint8_t code, std::uint8_t* storage) {
        NandChip chip;
        chip.present = true;
        chip.deviceCode = code;
        chip.geometry = FindChipGeometry(code);
        // An unlisted code still answers READ ID but gets no storage, so it stores nothing and
        // takes no room in the image.
        if (chip.geometry) chip.storage = storage;
        return chip;
    }

    void BuildInternalChips() {
        std::uint64_t offset = 0;
        std::uint32_t firstBlock = 0;
        // Slots without a code are skipped, and chips without geometry add no offset or blocks.
        // This gives the same layout FlashImage builds from the same configuration.
        for (int slot = 0; slot < kInternalChips; ++slot) {
            if (!config_.internal[slot]) continue;
            NandChip chip = MakeChip(*config_.internal[slot], images_[0]->Bytes().data() + offset);
            if (chip.geometry) {
                const std::uint32_t blocks = chip.geometry->BlockCount();
                chip.badBlocks = ChipBadBlocks(config_.badBlocksInternal, firstBlock, blocks);
                offset += chip.geometry->Bytes();
                firstBlock += blocks;
            }
            nand_.SetChip(slot, std::move(chip));
        }
    }

    void BuildCard() {
        if (!config_.card) return;
        NandChip chip = MakeChip(*config_.card, images_[1]->Bytes().data());
        // The card is alone in its memory, so its blocks start at 0.
        if (chip.geometry) chip.badBlocks = ChipBadBlocks(config_.badBlocksCard, 0, chip.geometry->BlockCount());
        nand_.SetChip(kCardSlot, std::move(chip));
    }

    static constexpr int kInternalChips = 8;
    static constexpr int kCardSlot = 8;
};

Result<std::unique_ptr<Player>> Player::Create(const std::string& dir, const PlayerConfig& config) {
    return Make(dir, config, true);
}

Result<std::unique_ptr<Player>> Player::CreateNew(const std::string& dir, const PlayerConfig& config) {
    return Make(dir, config, false);
}

Result<std::unique_ptr<Player>> Player::Make(const std::string& dir, const PlayerConfig& config, bool replace) {
    // Nothing is touched on disk until the configuration is valid.
    if (std::string why = ValidatePlayerConfig(config); !why.empty()) return Failure{std::move(why)};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Failure{"Cannot make the folder " + dir + ": " + ec.message() + "."};
    // Without replace, an existing config file refuses the folder before any image is made.
    if (!replace && std::filesystem::exists(PathIn(dir, kConfigFile)))
        return Failure{dir + " already holds a player (" + kConfigFile + "); it is left as it is."};
    std::unique_ptr<MemoryImage> images[2];
    for (int memory = 0; memory < 2; ++memory) {
        const std::string path = PathIn(dir, kImageFiles[memory]);
        Result<std::unique_ptr<MemoryImage>> image = MemoryImage::Create(path, MemoryBytes(config, memory), replace);
        if (!image) {
            // Images made by this call go again, so that a refused folder is left as it was.
            if (!replace)
                for (int made = 0; made < memory; ++made) std::filesystem::remove(PathIn(dir, kImageFiles[made]), ec);
            return Failure{image.Error()};
        }
        images[memory] = *std::move(image);
    }
    // The config file is written after both images, so its presence means a complete player.
    if (Result<void> written = WriteConfigFile(dir, config); !written) return Failure{written.Error()};
    return std::unique_ptr<Player>(
        new Player(std::make_unique<Impl>(dir, config, std::move(images[0]), std::move(images[1]))));
}

Result<std::unique_ptr<Player>> Player::OpenFolder(const std::string& dir, MissingFolder missing) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // A missing folder is made into a default player only when the caller asks for it.
    if (!fs::exists(status)) {
        if (missing == MissingFolder::kCreate) return CreateNew(dir, PlayerConfig::Default());
        return Failure{"There is no folder " + dir + ". Make a player there with zunova-emu create " + dir +
                       ", or name the folder of an existing one."};
    }
    if (!fs::is_directory(status)) return Failure{dir + " is not a folder; an emulated player is kept in a folder."};
    // A config file means an existing player; lone images mean a lost configuration, which is
    // refused rather than overwritten.
    if (fs::exists(PathIn(dir, kConfigFile))) return Open(dir);
    if (fs::exists(PathIn(dir, kImageFiles[0])) || fs::exists(PathIn(dir, kImageFiles[1])))
        return Failure{"The player in " + dir + " has lost its configuration: " + kConfigFile +
                       " is missing beside its memory images, which were left as they are. Put " + kConfigFile +
                       " back, or make a new player there with zunova-emu create --force " + dir +
                       " (which erases the images)."};
    // A folder with only hidden entries, or an empty one, gets a new default player.
    if (HoldsFiles(dir))
        return Failure{"There is no emulated player in " + dir + " (" + kConfigFile +
                       " is missing) and the folder is not empty. Name a player's folder or an empty one."};
    return CreateNew(dir, PlayerConfig::Default());
}

Result<std::unique_ptr<Player>> Player::Open(const std::string& dir) {
    Result<PlayerConfig> config = ReadConfigFile(dir);
    if (!config) return Failure{config.Error()};
    std::unique_ptr<MemoryImage> images[2];
    for (int memory = 0; memory < 2; ++memory) {
        Result<std::unique_ptr<MemoryImage>> image =
            MemoryImage::Open(PathIn(dir, kImageFiles[memory]), MemoryBytes(*config, memory));
        // An image that is missing or the wrong size marks the player as damaged.
        if (!image) return Failure{"The player in " + dir + " is damaged: " + image.Error()};
        images[memory] = *std::move(image);
    }
    return std::unique_ptr<Player>(
        new Player(std::make_unique<Impl>(dir, *config, std::move(images[0]), std::move(images[1]))));
}

Result<void> Player::SetCableOut(const std::string& dir, bool out) {
    if (!std::filesystem::exists(PathIn(dir, kConfigFile)))
        return Failure{"There is no emulated player in " + dir + " (" + kConfigFile + " is missing)."};
    const std::string marker = PathIn(dir, kUnpluggedFile);
    if (out) {
        // The file's presence alone marks the cable out; its text is for whoever looks in the
        // folder.
        std::ofstream file(marker, std::ios::trunc);
        file << "The player's cable is out: zunova-emu plug puts it back.\n";
        if (!file.flush()) return Failure{"Cannot write " + marker + "."};
        return {};
    }
    std::error_code ec;
    // Removing a marker that is not there is not an error, so plugging in twice succeeds.
    std::filesystem::remove(marker, ec);
    if (ec) return Failure{"Cannot remove " + marker + ": " + ec.message() + "."};
    return {};
}

Player::Player(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Player::~Player() = default;

void Player::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) { impl_->Write(port, value); }
std::uint8_t Player::DlPortReadPortUchar(std::uint32_t port) { return impl_->Read(port); }
std::string Player::Name() const { return "emulated player in " + impl_->dir_; }

const PlayerConfig& Player::Config() const { return impl_->config_; }
const std::string& Player::Dir() const { return impl_->dir_; }

void Player::SetCableClock(CableClock clock) {
    // An empty clock restores the steady clock.
    impl_->cableClock_ = clock ? std::move(clock) : CableClock(&std::chrono::steady_clock::now);
    // The wait since the last look is counted on the new clock from now on.
    impl_->cableCheckedAt_ = impl_->cableClock_();
}

void Player::Unplug() { impl_->plugged_ = false; }

void Player::Plug() {
    impl_->plugged_ = true;
    // Plugging in cancels any scheduled unplug and powers the player up again.
    impl_->unplugAt_ = kNever;
    impl_->PowerUp();
}

// Counted from the present access count; see CountAccess for which access unplugs.
void Player::UnplugAfter(std::uint64_t accesses) { impl_->unplugAt_ = impl_->accesses_ + accesses; }
std::uint64_t Player::AccessCount() const { return impl_->accesses_; }
std::uint64_t Player::ProtocolErrors() const { return impl_->decoder_.ProtocolErrors(); }

std::span<std::uint8_t> Player::Memory(int memory) {
    // Any index other than internal or card gives an empty span.
    if (memory != kInternalMemoryIndex && memory != kCardMemoryIndex) return {};
    return impl_->images_[memory]->Bytes();
}

}  // namespace zunova::emulator
